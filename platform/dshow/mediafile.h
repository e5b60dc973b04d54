// Video files in and out: the decoder behind the filter graph (MediaFile) and
// the encoder the demo's intro and the tests make their clips with
// (MediaWriter). Both stand on FFmpeg's libraries, which stay inside this
// library.
//
// MediaFile reads one file (or a buffer in memory) from its container to
// converted pictures and sound: every video frame as 32-bit BGRA pixels
// (blue first in memory) of a size the caller chooses, every piece of sound
// as interleaved signed 16-bit samples at the rate and channel count the
// caller chooses. It reads only what it is built for and refuses the rest
// with one log line (see setLogHandler):
// - containers: ASF (".wmv", ".asf"), AVI, Matroska/WebM, QuickTime/MP4,
//   MPEG, WAVE; no other file, network address or protocol is ever opened
//   (a container that names other files gets nothing);
// - codecs: the Windows Media video and audio codecs and a few common others
//   (kVideoCodecs, kAudioCodecs in mediafile.cpp); a file whose video (or, with
//   no video, whose sound) has another codec is refused; a sound track with
//   another codec, an absurd rate or channel count is left out;
// - pictures of at most kMaxFrameWidth x kMaxFrameHeight and kMaxFramePixels
//   (the line names the size the file gives, also one FFmpeg cannot take, and
//   the limit); a frame rate above kMaxFrameRate is refused (the line names
//   the rate and the limit);
// - only regular files of 1 byte to kMaxFileBytes;
// - each call's work ends at the deadline (setDeadline): opening and reading
//   then fail as at the end of a damaged file.
// A damaged packet is skipped; a file cut off or damaged beyond repair ends
// where it can no longer be read. The reading's end writes no line: ending()
// tells how it came, and the caller names it (the filter graph does, in its
// one line for the end of the playback).
//
// One MediaFile belongs to one thread at a time; separate objects may be used
// on separate threads. Pictures and sound that next() hands out belong to the
// object and stay valid until its next call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace dshow {

// Limits on what a file may ask for.
inline constexpr int kMaxFrameWidth = 4096;
inline constexpr int kMaxFrameHeight = 4096;
inline constexpr std::int64_t kMaxFramePixels = 4096LL * 2304;
inline constexpr double kMaxFrameRate = 240.0;
inline constexpr std::int64_t kMaxFileBytes = 1LL << 31;

// Media time: units of 100 ns, as DirectShow counts it.
using MediaTime = LONGLONG;
inline constexpr MediaTime kMediaTimePerSecond = 10000000;

// Receives each log line of this library (without a line end), on the thread
// that wrote it (the caller's, or a graph's playback thread): a handler that
// hands lines on to a log of one thread queues them. Null puts back the
// default: stderr, after "dshow: ".
using LogHandler = void (*)(const char* line);
void setLogHandler(LogHandler handler);

// What an opened file holds.
struct MediaInfo {
  int width = 0;  // the picture's size as it is shown (pixel aspect applied); 0 without video
  int height = 0;
  MediaTime duration = 0;      // the length the file gives (also a file cut off); 0 when it does not say
  MediaTime timePerFrame = 0;  // 0 when the file does not say
  bool hasAudio = false;
  int sampleRate = 0;  // of the file's sound
  int channels = 0;
};

// One converted picture.
struct VideoFrame {
  MediaTime time = 0;  // from the start of the file
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes from one row to the next
  const std::uint8_t* bgra = nullptr;
};

// One piece of converted sound.
struct AudioBlock {
  MediaTime time = 0;
  int frames = 0;  // sample frames (one sample per channel each)
  const std::int16_t* samples = nullptr;
};

class MediaFile {
 public:
  MediaFile();
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Every later call gives up at this point of the steady clock (none: no
  // limit).
  void setDeadline(std::chrono::steady_clock::time_point deadline);

  // Opens a file (a path of the system, win32::toNativePath) or a buffer
  // that the caller keeps alive and unchanged while the object reads it.
  // False with one log line when it cannot be played; the name given (for a
  // buffer: its label) starts the line. Each object opens once.
  bool openFile(std::wstring_view path);
  bool openMemory(const std::uint8_t* data, std::size_t size, std::string_view label);

  const MediaInfo& info() const;

  // The size pictures are converted to (at most kMaxFrameWidth x
  // kMaxFrameHeight; 0 x 0, the default: the size info() gives), and the
  // sound's rate (8000..192000) and channel count (1 or 2; default 44100 Hz
  // stereo). Call before the first next().
  void setVideoOutput(int width, int height);
  void setAudioOutput(int sampleRate, int channels);

  enum class Item { kVideo, kAudio, kEnd };
  // Decodes on to the next picture or piece of sound. kEnd at the end of the
  // file, at a damage it cannot read past, at the deadline, and on every
  // call afterwards.
  Item next(VideoFrame& video, AudioBlock& audio);

  // How the reading ended: not yet (next() has not reported the end); the
  // whole file; cut off (the pictures and sound stop more than a tenth of a
  // second and two frames short of the length the file gives, as in a file
  // whose end is missing); damaged beyond repair; stopped at the deadline.
  enum class Ending { kNotYet, kWhole, kCut, kDamaged, kDeadline };
  Ending ending() const;
  // The end of the pictures and sound next() handed out so far (the last
  // picture's time and its frame time, or the end of the last sound).
  MediaTime reached() const;

  // Video frames handed out so far, and packets skipped as damaged.
  std::int64_t videoFrames() const;
  std::int64_t skippedPackets() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Writes a Windows Media file: WMV 8 video ("wmv2") and, when asked, WMA 2
// sound ("wmav2") in an ASF container. The file is written whole at finish()
// or not at all. For one thread.
class MediaWriter {
 public:
  struct Settings {
    int width = 640;  // even, 16..kMaxFrameWidth
    int height = 480;
    int framesPerSecond = 25;  // 1..1000 (the container counts in milliseconds)
    int videoBitRate = 800000;
    int sampleRate = 44100;  // 0: no sound; else 8000..48000
    int channels = 2;        // 1 or 2
    int audioBitRate = 64000;
  };

  MediaWriter();
  ~MediaWriter();
  MediaWriter(const MediaWriter&) = delete;
  MediaWriter& operator=(const MediaWriter&) = delete;

  // Sets the encoders up; false (with a log line) when the settings are out of
  // range or an encoder is missing.
  bool begin(const Settings& settings);
  // Adds the next picture: BGRA pixels of the settings' size, at the frame
  // number given (counted at the settings' rate; -1: the one after the last,
  // else it must be later than the last).
  bool addFrame(const std::uint8_t* bgra, int pitch, std::int64_t frameNumber = -1);
  // Adds interleaved 16-bit sound of the settings' rate and channel count.
  bool addAudio(const std::int16_t* samples, int frames);
  // Ends the streams and writes the file (win32::writeWholeFileAtomic).
  bool finish(std::wstring_view path);
  // Ends the streams and gives the file's bytes.
  bool finish(std::string& bytes);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace dshow
