// The decoder and encoder on FFmpeg (see mediafile.h).
#include "platform/dshow/mediafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/textcodec.h"

namespace dshow {

namespace {

// Decodes video and sound through FFmpeg and encodes both into an ASF file built in memory.
// MediaFile and MediaWriter each keep their whole state in a heap-held State, whose address
// FFmpeg's read, write and seek callbacks receive. A reader is opened once, then next() is called
// repeatedly: it hands out frames the decoders already hold, and feeds them another packet when
// they have none. A writer needs begin() first, then addFrame() and addAudio(), and finish() last.
// Failures are reported as one line through mediaLog, which uses the handler stored here or,
// without one, stderr.
std::atomic<LogHandler> g_mediaLogHandler{nullptr};

// The containers, protocols and decoders a file may use (FFmpeg's names).
constexpr const char* kContainers = "asf,avi,matroska,mov,mpeg,wav";
// These are names of decoders rather than of formats: openDecoder compares them with the name of
// the decoder FFmpeg picks, and open() also passes them on as a whitelist.
constexpr const char* kVideoCodecs =
    "wmv1,wmv2,wmv3,vc1,msmpeg4v1,msmpeg4v2,msmpeg4,mpeg4,mpeg1video,mpeg2video,h264,mjpeg,vp8,vp9,theora";
// Some formats have two decoders in FFmpeg, such as mp3float and mp3. Both names must be listed,
// because the one picked depends on how the library was built.
constexpr const char* kAudioCodecs =
    "wmav1,wmav2,wmapro,mp3float,mp3,mp2float,mp2,aac,vorbis,opus,pcm_s16le,pcm_u8,pcm_f32le,adpcm_ms,adpcm_ima_wav";
// Packets damaged one after the other before a file counts as unreadable.
constexpr int kMaxDamagedRun = 64;
// A file whose pictures and sound end more than this (and two frames) before
// the length it gives is cut off.
constexpr MediaTime kCutTolerance = kMediaTimePerSecond / 10;
// The longest length a file's header may give (a day); beyond it the header
// is not believed.
constexpr MediaTime kMaxHeaderLength = 24LL * 3600 * kMediaTimePerSecond;
// What one file may make the player hold: probing and one read buffer.
constexpr std::int64_t kProbeBytes = 4 << 20;
// Also the size of the writer's buffer, and the most that headerLength() looks at when it searches
// an ASF header.
constexpr int kReadBufferBytes = 64 << 10;
constexpr int kMaxStreams = 32;

// Shared by MediaFile and MediaWriter, since either may be the first to use FFmpeg.
std::once_flag g_quietLibraries;

// FFmpeg's own messages stay out of the logs: each problem gets one line of
// ours.
void quietLibraries() {
  // The level belongs to the whole process, so other users of FFmpeg in it fall silent too.
  std::call_once(g_quietLibraries, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Compares whole entries, not prefixes: looking for "mp3" in "mp3float,mp3" passes over the first
// entry because its length is 8, then matches the second.
bool inList(const char* list, const char* name) {
  if (name == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* p = list; *p != '\0';) {
    const char* end = std::strchr(p, ',');
    // The last entry has no comma after it, so its length runs to the end of the string.
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (n == length && std::strncmp(p, name, n) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Starts at the highest byte and shifts each lower one in, so the bytes 34 12 (hex) give 0x1234.
// The caller must make sure that p holds that many bytes; 8 is the most that fits the result.
std::uint64_t readLittleEndian(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The length an ASF header gives in its file properties (play duration less
// preroll), 0 when it gives none or none that can be believed. FFmpeg drops
// it when the file's size differs from the one the header gives, which is
// just the case of a file cut off.
MediaTime asfHeaderLength(const std::uint8_t* header, std::size_t size) {
  static const std::uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const std::uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                   0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  // The parts named here take 16 + 8 + 4 + 2 = 30 bytes.
  constexpr std::size_t kObjectsStart = 30;  // GUID, size, object count, two reserved bytes
  // Checked before the fields are read; the last of them ends at byte 92, well inside this size.
  constexpr std::size_t kPropertiesBytes = 104;
  if (size < kObjectsStart || std::memcmp(header, kHeaderObject, 16) != 0) return 0;
  // The walk stops at whichever comes first, the end of the header or the end of the bytes at
  // hand. The smaller is taken in 64 bits, before the cast could shorten a huge size.
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, readLittleEndian(header + 16, 8)));
  // Each object begins with a 16-byte identifier and an 8-byte size, so at least 24 bytes must
  // remain before another is looked at.
  for (std::size_t at = kObjectsStart; at + 24 <= size;) {
    const std::uint64_t objectSize = readLittleEndian(header + at + 16, 8);
    // A size below 24 would not even cover the object's own head, and a size of 0 would keep the
    // loop in place for good. Comparing with size - at avoids the overflow that at + objectSize
    // could have; the loop condition keeps the difference positive.
    if (objectSize < 24 || objectSize > size - at) return 0;
    if (std::memcmp(header + at, kFileProperties, 16) == 0) {
      if (objectSize < kPropertiesBytes) return 0;
      const std::uint8_t* p = header + at;
      if ((readLittleEndian(p + 88, 4) & 1) != 0) return 0;  // a broadcast gives no length
      const std::uint64_t play = readLittleEndian(p + 64, 8);
      // The preroll is in milliseconds while the play duration is already in MediaTime units: a
      // preroll of 3000 becomes 3 * kMediaTimePerSecond.
      const std::uint64_t preroll = readLittleEndian(p + 80, 8) * (kMediaTimePerSecond / 1000);
      // The order matters: both values are unsigned, so the subtraction would wrap round to a huge
      // number if play were the smaller.
      if (play <= preroll || play - preroll > static_cast<std::uint64_t>(kMaxHeaderLength)) return 0;
      return static_cast<MediaTime>(play - preroll);
    }
    at += static_cast<std::size_t>(objectSize);
  }
  return 0;
}

}  // namespace

// A null handler sends the lines to stderr again. The pointer is atomic, so it can be exchanged
// while another thread is logging.
void setLogHandler(LogHandler handler) { g_mediaLogHandler.store(handler); }

namespace detail {
// The attribute makes the compiler check the arguments against the format string as it does for
// printf. It stands on a declaration of its own because GCC does not accept it in this place on a
// definition.
void mediaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mediaLog(const char* format, ...) {
  // Longer messages are cut to 511 characters and the closing zero.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The handler is loaded once into a local, so it cannot become null between the test and the
  // call. The line lives on this stack frame, so a handler that wants to keep it must copy it.
  if (LogHandler handler = g_mediaLogHandler.load()) handler(line);
  else std::fprintf(stderr, "dshow: %s\n", line);
}
}  // namespace detail

using detail::mediaLog;

// ---------------------------------------------------------------------------
// MediaFile

struct MediaFile::State {
  // Where the bytes come from.
  std::FILE* file = nullptr;
  // Borrowed, not owned: the caller's block must stay in place as long as this object may read.
  // When it is null, the bytes come from file instead.
  const std::uint8_t* memory = nullptr;
  std::int64_t size = 0;
  // Offset of the next byte to read, for both sources. For a file it has to agree with the stdio
  // position, which seekTo() and readPacket() see to.
  std::int64_t position = 0;
  std::string label;

  // Without a deadline the time below has no meaning and pastDeadline() stays false.
  bool hasDeadline = false;
  std::chrono::steady_clock::time_point deadline;
  // Set once open() has succeeded; until then next() answers kEnd.
  bool opened = false;
  // Set by endWith(); from then on next() answers kEnd without touching the decoders.
  bool ended = false;
  // The decoders have been told that no packets follow, and just their remaining frames are still
  // to be fetched.
  bool draining = false;

  AVFormatContext* format = nullptr;
  // Allocated here and not by FFmpeg, so closing the format does not free it.
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoStream = -1;
  int audioStream = -1;
  AVPacket* packet = nullptr;
  // One frame serves both decoders in turn; receive() releases its contents before the next use.
  AVFrame* frame = nullptr;
  MediaInfo info;

  // Conversion.
  SwsContext* scaler = nullptr;
  // Zero, here or in outHeight, stands for the size in info.
  int outWidth = 0;
  int outHeight = 0;
  // VideoFrame::bgra points into this buffer, so a picture handed out holds good until the next
  // one is converted.
  std::vector<std::uint8_t> pixels;
  SwrContext* resampler = nullptr;
  // This and the next two fields record the input the resampler was built for; convertAudio()
  // builds a new one when a frame differs.
  int resamplerFormat = -1;
  int resamplerRate = 0;
  AVChannelLayout resamplerLayout{};
  int outRate = 44100;
  int outChannels = 2;
  // AudioBlock::samples points into this buffer, which the next sound frame overwrites.
  std::vector<std::int16_t> samples;

  // Start of the latest picture, with -1 for none so far.
  MediaTime lastVideoTime = -1;
  // End of the latest sound block, which is also the time given to a following block without a
  // time stamp.
  MediaTime nextAudioTime = 0;
  std::int64_t frames = 0;
  // Counts packets a decoder refused as well as frames that could not be decoded or converted, for
  // pictures and sound together.
  std::int64_t skipped = 0;
  int damagedRun = 0;
  bool decoderVideoDone = false;
  bool decoderAudioDone = false;
  // Stays kNotYet while frames come, except that a read error sets kDamaged before the last frames
  // are handed out.
  Ending ending = Ending::kNotYet;
  // The picture sizes the container's header gave, by stream, before the
  // decoders were tried: FFmpeg sets a size it cannot handle to 0x0.
  std::vector<std::pair<int, int>> headerSizes;

  // The format is closed before the reader it uses, and the file goes last because the reader's
  // callbacks work on it. The buffer is freed through io, since FFmpeg may have replaced the one
  // that open() allocated.
  ~State() {
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr) avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (file != nullptr) std::fclose(file);
  }

  bool pastDeadline() const { return hasDeadline && std::chrono::steady_clock::now() >= deadline; }

  // FFmpeg calls this during long operations and gives up when it returns nonzero.
  static int interrupt(void* opaque) { return static_cast<State*>(opaque)->pastDeadline() ? 1 : 0; }

  // The reader's source of bytes: returns how many were copied, or a negative code. It may give
  // fewer than wanted, and FFmpeg then asks again. Checking the deadline here too stops an open or
  // a read that goes through many small pieces.
  static int readPacket(void* opaque, std::uint8_t* buffer, int wanted) {
    State& s = *static_cast<State*>(opaque);
    if (s.pastDeadline()) return AVERROR_EXIT;
    if (wanted <= 0) return 0;
    const std::int64_t left = s.size - s.position;
    if (left <= 0) return AVERROR_EOF;
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, wanted));
    std::size_t got = n;
    if (s.memory != nullptr) {
      std::memcpy(buffer, s.memory + s.position, n);
    } else {
      got = std::fread(buffer, 1, n, s.file);
      if (got == 0) return AVERROR_EOF;  // the file shrank while it was read
    }
    s.position += static_cast<std::int64_t>(got);
    return static_cast<int>(got);
  }

  // Returns the new place or -1, and leaves position as it was on failure.
  static std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    State& s = *static_cast<State*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // Here FFmpeg asks for the size of the source and expects no move.
    if (whence == AVSEEK_SIZE) return s.size;
    std::int64_t target;
    switch (whence) {
      case SEEK_SET:
        target = offset;
        break;
      case SEEK_CUR:
        target = s.position + offset;
        break;
      case SEEK_END:
        target = s.size + offset;
        break;
      default:
        return -1;
    }
    // Standing exactly at the end is allowed; the next read then reports the end of the file.
    if (target < 0 || target > s.size) return -1;
    if (s.file != nullptr && std::fseek(s.file, static_cast<long>(target), SEEK_SET) != 0) return -1;
    s.position = target;
    return target;
  }

  // Up to n bytes from the file's start, without moving the reader's place.
  std::size_t readStart(std::uint8_t* buffer, std::size_t n) const {
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size));
    if (memory != nullptr) {
      std::memcpy(buffer, memory, n);
      return n;
    }
    // pread() takes its own offset and leaves the descriptor's alone, so what stdio has buffered
    // still fits. A failed read counts as no bytes, which asfHeaderLength() answers with 0.
    const ssize_t got = ::pread(fileno(file), buffer, n, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  // The length the file's own header gives where FFmpeg leaves it out.
  MediaTime headerLength() const {
    if (std::strcmp(format->iformat->name, "asf") != 0) return 0;
    std::vector<std::uint8_t> header(kReadBufferBytes);
    header.resize(readStart(header.data(), header.size()));
    return asfHeaderLength(header.data(), header.size());
  }

  // The end of the pictures and sound handed out so far.
  MediaTime reached() const {
    // lastVideoTime is where a picture begins, so its duration is added to get where it ends. The
    // later of picture and sound counts, as one of them may stop sooner.
    const MediaTime video = lastVideoTime < 0 ? 0 : lastVideoTime + info.timePerFrame;
    return std::max(video, nextAudioTime);
  }

  // A container that asks for another file or address gets nothing.
  static int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

  // Returns false in every case, so that callers can log and leave in one statement. A code of 0
  // means there is no FFmpeg error to add.
  bool fail(const char* what, int code = 0) {
    if (code != 0) mediaLog("%s: %s (%s)", label.c_str(), what, errorText(code).c_str());
    else mediaLog("%s: %s", label.c_str(), what);
    return false;
  }

  // Returns a decoder ready for packets, which the caller owns, or null for any failure; the
  // caller writes the log line.
  AVCodecContext* openDecoder(AVStream* stream, const char* allowed) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr || !inList(allowed, codec->name)) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    AVDictionary* options = nullptr;
    // The decoder gets the list as well, so that one it opens inside itself is held to the same
    // names.
    av_dict_set(&options, "codec_whitelist", allowed, 0);
    av_dict_set(&options, "threads", "1", 0);
    // The size in the header is checked by sizeAllowed(), but a stream can change its size later;
    // this makes the decoder refuse such pictures before it allocates them.
    context->max_pixels = kMaxFramePixels;
    // Tells the decoder in which unit the packets' time stamps count.
    context->pkt_timebase = stream->time_base;
    const bool ok =
        avcodec_parameters_to_context(context, stream->codecpar) >= 0 && avcodec_open2(context, codec, &options) >= 0;
    // avcodec_open2() leaves the options it did not use in the dictionary, so it is freed after
    // success and failure alike.
    av_dict_free(&options);
    // Freeing also sets context to null, which makes the return below report the failure.
    if (!ok) avcodec_free_context(&context);
    return context;
  }

  // Whether the picture size of a video stream is within the limits; else one
  // line naming the size the file gives and the limit it breaks.
  bool sizeAllowed(int stream) {
    const AVCodecParameters* p = format->streams[stream]->codecpar;
    int width = p->width;
    int height = p->height;
    // The fallback keeps the log line from saying 0x0 when the header gave a real size. Streams
    // found after the header was read have no entry in headerSizes, hence the bounds test.
    if (width == 0 && height == 0 && static_cast<std::size_t>(stream) < headerSizes.size()) {
      width = headerSizes[static_cast<std::size_t>(stream)].first;
      height = headerSizes[static_cast<std::size_t>(stream)].second;
    }
    // Widened before multiplying, as two large int values could overflow.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (width <= 0 || height <= 0) {
      mediaLog("%s: picture size %dx%d refused (at least 1x1)", label.c_str(), width, height);
    } else if (width > kMaxFrameWidth || height > kMaxFrameHeight) {
      mediaLog("%s: picture size %dx%d refused (at most %dx%d)", label.c_str(), width, height, kMaxFrameWidth,
               kMaxFrameHeight);
    } else if (pixels > kMaxFramePixels) {
      mediaLog("%s: picture size %dx%d refused: %lld pixels (at most %lld)", label.c_str(), width, height,
               static_cast<long long>(pixels), static_cast<long long>(kMaxFramePixels));
    } else {
      return true;
    }
    return false;
  }

  // Sets up FFmpeg on the source chosen by openFile() or openMemory(), picks one video and one
  // audio stream and fills in info. What has been allocated when a step fails stays in the members
  // for the destructor to free.
  bool open() {
    quietLibraries();
    const std::string containers = kContainers;
    const std::string codecs = std::string(kVideoCodecs) + "," + kAudioCodecs;
    // Must come from av_malloc(), because FFmpeg may free or reallocate the buffer itself.
    std::uint8_t* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr) return fail("out of memory");
    // FFmpeg keeps the pointer to this State, so the State must not move while io exists. The 0
    // marks the context as one for reading.
    io = avio_alloc_context(buffer, kReadBufferBytes, 0, this, &State::readPacket, nullptr, &State::seekTo);
    if (io == nullptr) {
      av_free(buffer);
      return fail("out of memory");
    }
    format = avformat_alloc_context();
    if (format == nullptr) return fail("out of memory");
    // With pb set beforehand, avformat_open_input() reads through the callbacks and does not open
    // anything by the name it is given.
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback.callback = &State::interrupt;
    format->interrupt_callback.opaque = this;
    format->io_open = &State::refuseOpen;
    // Together with the next two limits this bounds how much data, play time and how many streams
    // are looked at before opening gives up.
    format->probesize = kProbeBytes;
    format->max_analyze_duration = 5 * AV_TIME_BASE;
    format->max_streams = kMaxStreams;
    // The lists are copied with av_strdup() because the format context frees them with av_free().
    format->format_whitelist = av_strdup(containers.c_str());
    format->codec_whitelist = av_strdup(codecs.c_str());
    format->protocol_whitelist = av_strdup("none");
    int code = avformat_open_input(&format, label.c_str(), nullptr, nullptr);
    if (code < 0) {
      format = nullptr;  // freed by the failed open
      return fail(pastDeadline() ? "took too long to open" : "is no video file this player reads", code);
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
      headerSizes.emplace_back(format->streams[i]->codecpar->width, format->streams[i]->codecpar->height);
    if ((code = avformat_find_stream_info(format, nullptr)) < 0)
      return fail(pastDeadline() ? "took too long to open" : "streams cannot be read", code);

    // A negative result means there is no such stream, and it keeps that number out of the
    // comparisons with packet stream indexes.
    videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoStream < 0 && audioStream < 0) return fail("holds neither pictures nor sound");

    if (videoStream >= 0) {
      AVStream* stream = format->streams[videoStream];
      const AVCodecParameters* p = stream->codecpar;
      const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
      // Comes before openDecoder(), so no decoder is set up for a picture size that is refused.
      if (!sizeAllowed(videoStream)) return false;
      // The average rate is measured from the time stamps; the other is only
      // a guess (often the container's clock), used for the frame time when
      // it is plausible.
      const AVRational rate = stream->avg_frame_rate;
      if (rate.num > 0 && rate.den > 0) {
        const double fps = av_q2d(rate);
        // Written as a negation so that a value that is no number would be refused as well.
        if (!(fps <= kMaxFrameRate)) {
          mediaLog("%s: frame rate %.6g frames/s refused (at most %.6g)", label.c_str(), fps, kMaxFrameRate);
          return false;
        }
        // Rates below one picture a minute leave timePerFrame at its initial value. At 25 frames/s
        // it becomes kMediaTimePerSecond / 25.
        if (fps >= 1.0 / 60) info.timePerFrame = static_cast<MediaTime>(std::llround(kMediaTimePerSecond / fps));
      } else if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0) {
        const double fps = av_q2d(stream->r_frame_rate);
        if (fps >= 1 && fps <= kMaxFrameRate)
          info.timePerFrame = static_cast<MediaTime>(std::llround(kMediaTimePerSecond / fps));
      }
      video = openDecoder(stream, kVideoCodecs);
      if (video == nullptr) {
        mediaLog("%s: video codec \"%s\" cannot be decoded here", label.c_str(), d != nullptr ? d->name : "unknown");
        return false;
      }
      info.width = p->width;
      info.height = p->height;
      const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
      // Pictures with pixels that are not square are stretched in width, while the height stays. A
      // width of 720 with an aspect of 16:15 is shown as 768.
      if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        const double shown = p->width * av_q2d(aspect);
        // The lowest bit is cleared to keep the width even: 720 at 32:27 gives 853.3, rounded to
        // 853, then 852.
        if (shown >= 1 && shown <= kMaxFrameWidth) info.width = static_cast<int>(std::lround(shown)) & ~1;
        // Clearing the bit can turn a width of 1 into 0; the stored width is used then.
        if (info.width < 2) info.width = p->width;
      }
    }
    if (audioStream >= 0) {
      AVStream* stream = format->streams[audioStream];
      const AVCodecParameters* p = stream->codecpar;
      const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
      // Set to a reason when the sound cannot be used. That ends the open just for a file without
      // pictures; otherwise the file plays silently.
      const char* why = nullptr;
      if (p->sample_rate < 8000 || p->sample_rate > 192000) why = "sample rate out of range";
      else if (p->ch_layout.nb_channels < 1 || p->ch_layout.nb_channels > 8) why = "channel count out of range";
      else if ((audio = openDecoder(stream, kAudioCodecs)) == nullptr) why = "codec cannot be decoded here";
      if (why != nullptr) {
        if (videoStream < 0) {
          mediaLog("%s: sound \"%s\": %s", label.c_str(), d != nullptr ? d->name : "unknown", why);
          return false;
        }
        mediaLog("%s: sound \"%s\" left out: %s", label.c_str(), d != nullptr ? d->name : "unknown", why);
        // From here on the stream counts as absent: the loop below discards it and next() finds no
        // decoder for its packets.
        audioStream = -1;
      } else {
        info.hasAudio = true;
        info.sampleRate = p->sample_rate;
        info.channels = p->ch_layout.nb_channels;
      }
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      // Unused streams are marked so that the demuxer can drop their packets instead of handing
      // them to next().
      if (static_cast<int>(i) != videoStream && static_cast<int>(i) != audioStream)
        format->streams[i]->discard = AVDISCARD_ALL;
    }
    if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
      info.duration = av_rescale(format->duration, kMediaTimePerSecond, AV_TIME_BASE);
    // Should this give 0 as well, the length stays unknown and next() cannot tell a cut file from
    // a whole one.
    if (info.duration <= 0) info.duration = headerLength();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return fail("out of memory");
    // A decoder that does not exist counts as finished.
    decoderVideoDone = video == nullptr;
    decoderAudioDone = audio == nullptr;
    return true;
  }

  // Turns a stream's time stamp into MediaTime from the start of the file, or -1 when there is
  // none. With a time base of 1/1000 and a start of 500, a stamp of 1500 gives one second.
  MediaTime timeOf(const AVStream* stream, std::int64_t ts) const {
    if (ts == AV_NOPTS_VALUE) return -1;
    std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (format->start_time != AV_NOPTS_VALUE) {
      // All streams count from the file's first moment.
      start = av_rescale_q(format->start_time, AV_TIME_BASE_Q, stream->time_base);
    }
    const MediaTime t = av_rescale_q(ts - start, stream->time_base, AVRational{1, kMediaTimePerSecond});
    // Stamps before the start are moved up to 0, which keeps -1 free to mean that there is no
    // stamp.
    return std::max<MediaTime>(t, 0);
  }

  // Scales the decoded frame into pixels as BGRA and points out at it. A false result counts as
  // skipped and leaves lastVideoTime alone, so a lost picture does not shift the clock.
  bool convertVideo(VideoFrame& out) {
    const int w = frame->width;
    const int h = frame->height;
    // Checked for every picture, because the size may differ from the one checked at opening.
    if (w <= 0 || h <= 0 || w > kMaxFrameWidth || h > kMaxFrameHeight ||
        static_cast<std::int64_t>(w) * h > kMaxFramePixels || frame->format < 0) {
      ++skipped;
      return false;
    }
    const int tw = outWidth > 0 ? outWidth : info.width;
    const int th = outHeight > 0 ? outHeight : info.height;
    // Gives back the same scaler while sizes and format stay the same, else frees it and makes a
    // new one. The result must therefore replace the old pointer.
    scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(frame->format), tw, th, AV_PIX_FMT_BGRA,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
      ++skipped;
      return false;
    }
    pixels.resize(static_cast<std::size_t>(tw) * th * 4);
    std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {tw * 4, 0, 0, 0};
    if (sws_scale(scaler, frame->data, frame->linesize, 0, h, planes, pitches) != th) {
      ++skipped;
      return false;
    }
    MediaTime t = timeOf(format->streams[videoStream], frame->best_effort_timestamp);
    // A picture without a stamp follows the last one by a frame time, or by at least one unit when
    // that is 0, so that time still moves on.
    if (t < 0) t = lastVideoTime < 0 ? 0 : lastVideoTime + std::max<MediaTime>(info.timePerFrame, 1);
    lastVideoTime = t;
    out.time = t;
    out.width = tw;
    out.height = th;
    out.pitch = tw * 4;
    out.bgra = pixels.data();
    ++frames;
    return true;
  }

  // Converts the decoded sound to interleaved 16-bit samples at the output rate, and moves
  // nextAudioTime to the end of the block.
  bool convertAudio(AudioBlock& out) {
    const int channels = frame->ch_layout.nb_channels;
    if (frame->nb_samples <= 0 || channels < 1 || channels > 8 || frame->sample_rate < 8000 ||
        frame->sample_rate > 192000) {
      ++skipped;
      return false;
    }
    // Rate, sample format or channel layout can change within a stream, and a resampler is tied to
    // those it was built with.
    if (resampler == nullptr || resamplerFormat != frame->format || resamplerRate != frame->sample_rate ||
        av_channel_layout_compare(&resamplerLayout, &frame->ch_layout) != 0) {
      swr_free(&resampler);
      AVChannelLayout outLayout{};
      av_channel_layout_default(&outLayout, outChannels);
      const int code = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, outRate, &frame->ch_layout,
                                           static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&outLayout);
      if (code < 0 || swr_init(resampler) < 0) {
        swr_free(&resampler);
        ++skipped;
        return false;
      }
      resamplerFormat = frame->format;
      resamplerRate = frame->sample_rate;
      av_channel_layout_uninit(&resamplerLayout);
      av_channel_layout_copy(&resamplerLayout, &frame->ch_layout);
    }
    // An upper bound for what may come out, including samples the resampler still holds from
    // earlier frames.
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    // The limit is 768000 samples per channel, four seconds at the highest rate accepted.
    if (room <= 0 || room > 4 * 192000) {
      ++skipped;
      return false;
    }
    samples.resize(static_cast<std::size_t>(room) * outChannels);
    // The output format is packed, so one pointer is enough for all channels.
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(samples.data());
    const int got = swr_convert(resampler, &target, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got <= 0) {
      ++skipped;
      return false;
    }
    MediaTime t = timeOf(format->streams[audioStream], frame->best_effort_timestamp);
    if (t < 0) t = nextAudioTime;
    // Reckoned from the samples that came out, not those that went in: 22050 of them at 44100 Hz
    // move the time on by half a second.
    nextAudioTime = t + static_cast<MediaTime>(got) * kMediaTimePerSecond / outRate;
    out.time = t;
    out.frames = got;
    out.samples = samples.data();
    return true;
  }

  // Takes a decoded frame from either decoder, if one is waiting.
  bool receive(VideoFrame& videoOut, AudioBlock& audioOut, Item& item) {
    // Pictures are asked for before sound, so a waiting picture is handed out first.
    for (int which = 0; which < 2; ++which) {
      AVCodecContext* context = which == 0 ? video : audio;
      // A reference, so that setting it below marks the right decoder as finished.
      bool& done = which == 0 ? decoderVideoDone : decoderAudioDone;
      if (context == nullptr || done) continue;
      // Goes round again when a frame was decoded but could not be converted, as the decoder may
      // hold more.
      for (;;) {
        const int code = avcodec_receive_frame(context, frame);
        // The decoder needs another packet before it can give a frame.
        if (code == AVERROR(EAGAIN)) break;
        if (code == AVERROR_EOF) {
          done = true;
          break;
        }
        if (code < 0) {  // a damaged frame: the decoder goes on with the next packet
          ++skipped;
          break;
        }
        const bool ok = which == 0 ? convertVideo(videoOut) : convertAudio(audioOut);
        // Both conversions have copied the data into buffers of this State, so the frame can be
        // released before the caller sees the result.
        av_frame_unref(frame);
        if (ok) {
          item = which == 0 ? Item::kVideo : Item::kAudio;
          return true;
        }
      }
    }
    return false;
  }

  // The single way to finish playback: it records the reason and makes later calls of next()
  // return kEnd at once.
  Item endWith(Ending why) {
    ending = why;
    ended = true;
    return Item::kEnd;
  }

  // A null packet tells a decoder that the stream is over and makes it release the frames it was
  // holding back.
  void startDraining() {
    draining = true;
    if (video != nullptr) avcodec_send_packet(video, nullptr);
    if (audio != nullptr) avcodec_send_packet(audio, nullptr);
  }

  // Returns one picture or one sound block per call, in the order the decoders give them. Packets
  // are read just as far as needed to get one.
  Item next(VideoFrame& videoOut, AudioBlock& audioOut) {
    if (!opened || ended) return Item::kEnd;
    Item item = Item::kEnd;
    for (;;) {
      if (pastDeadline()) return endWith(Ending::kDeadline);
      // Waiting frames are taken out before more is read, which makes room in the decoders for the
      // next packet.
      if (receive(videoOut, audioOut, item)) return item;
      if (draining) {  // the decoders have given all they had
        // For a file of 10 s at 25 frames/s this is 10 - 0.1 - 0.08 = 9.82 s; ending earlier
        // counts as cut off. With an unknown length of 0 the value is not above 0, so the file
        // counts as whole.
        const MediaTime wanted = info.duration - kCutTolerance - 2 * info.timePerFrame;
        if (ending == Ending::kNotYet) ending = reached() < wanted ? Ending::kCut : Ending::kWhole;
        return endWith(ending);
      }
      const int code = av_read_frame(format, packet);
      if (code < 0) {
        // An interrupted read also comes back as an error, so the deadline is tested before the
        // file is called damaged.
        if (pastDeadline()) return endWith(Ending::kDeadline);
        if (code != AVERROR_EOF) ending = Ending::kDamaged;  // what was decoded still comes
        startDraining();
        continue;
      }
      // Packets of any other stream get no decoder and are dropped.
      AVCodecContext* context = packet->stream_index == videoStream   ? video
                                : packet->stream_index == audioStream ? audio
                                                                      : nullptr;
      if (context != nullptr) {
        const int sent = avcodec_send_packet(context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          ++skipped;
          // The 65th refused packet in a row ends the file. The run is shared by sound and
          // pictures, so a packet accepted by either decoder starts it afresh.
          if (++damagedRun > kMaxDamagedRun) {
            av_packet_unref(packet);
            return endWith(Ending::kDamaged);
          }
        } else {
          damagedRun = 0;
        }
      }
      av_packet_unref(packet);
    }
  }
};

// The State lives on the heap, which gives the FFmpeg callbacks an address that stays the same.
MediaFile::MediaFile() : m_state(std::make_unique<State>()) {}
MediaFile::~MediaFile() = default;

// Covers opening as well as each later next(); to limit the opening, it must be set beforehand.
void MediaFile::setDeadline(std::chrono::steady_clock::time_point deadline) {
  m_state->hasDeadline = true;
  m_state->deadline = deadline;
}

bool MediaFile::openFile(std::wstring_view path) {
  State& s = *m_state;
  s.label = win32::wideToUtf8(std::wstring(path));
  // A failed open() leaves io or format set, so such an object cannot be tried again; one that
  // failed before that point can.
  if (s.opened || s.format != nullptr || s.io != nullptr) return s.fail("opened twice");
  // Only a regular file is read: a pipe or a device could keep the open
  // waiting or never end (opened without waiting, then checked).
  const std::string native = win32::toNativePath(path);
  // O_NONBLOCK keeps open() from waiting for the other end of a pipe. The type is then checked on
  // the open descriptor, so it is that of the very file being read.
  const int fd = native.empty() ? -1 : ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return s.fail("cannot be opened");
  struct stat facts {};
  // Setting the flags to 0 takes O_NONBLOCK off again. When fdopen() succeeds the stream owns the
  // descriptor; if any of these steps fails, it is still ours to close.
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || fcntl(fd, F_SETFL, 0) != 0 ||
      (s.file = fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return s.fail("is no file");
  }
  if (facts.st_size <= 0) return s.fail("is empty");
  if (facts.st_size > kMaxFileBytes) return s.fail("is too large");
  // The size is fixed here: bytes added to the file later are not read.
  s.size = facts.st_size;
  s.opened = s.open();
  return s.opened;
}

// Reads from the caller's memory without copying it, so data must outlive this object. The label
// is used as the name in log lines.
bool MediaFile::openMemory(const std::uint8_t* data, std::size_t size, std::string_view label) {
  State& s = *m_state;
  s.label = std::string(label);
  if (s.opened || s.format != nullptr || s.io != nullptr) return s.fail("opened twice");
  if (data == nullptr || size == 0) return s.fail("is empty");
  if (size > static_cast<std::size_t>(kMaxFileBytes)) return s.fail("is too large");
  s.memory = data;
  s.size = static_cast<std::int64_t>(size);
  s.opened = s.open();
  return s.opened;
}

const MediaInfo& MediaFile::info() const { return m_state->info; }

// A size out of range goes back to the file's own size. It applies from the next picture on, since
// the scaler is fetched anew for each.
void MediaFile::setVideoOutput(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxFrameWidth || height > kMaxFrameHeight) width = height = 0;
  m_state->outWidth = width;
  m_state->outHeight = height;
}

// Belongs before the first next(), since the resampler is built with these values when the first
// sound frame arrives. Values out of range are moved to the nearest limit.
void MediaFile::setAudioOutput(int sampleRate, int channels) {
  m_state->outRate = std::clamp(sampleRate, 8000, 192000);
  m_state->outChannels = std::clamp(channels, 1, 2);
}

// The pointers placed in video and audio lead into buffers of this object that later calls reuse.
MediaFile::Item MediaFile::next(VideoFrame& video, AudioBlock& audio) { return m_state->next(video, audio); }

MediaFile::Ending MediaFile::ending() const { return m_state->ending; }
MediaTime MediaFile::reached() const { return m_state->reached(); }

std::int64_t MediaFile::videoFrames() const { return m_state->frames; }
std::int64_t MediaFile::skippedPackets() const { return m_state->skipped; }

// ---------------------------------------------------------------------------
// MediaWriter

struct MediaWriter::State {
  Settings settings;
  // True from the written header until the trailer is written; adding pictures or sound requires
  // it.
  bool begun = false;
  // Once set it stays set, and the writer accepts nothing more.
  bool failed = false;
  // The whole output file, which grows as FFmpeg writes.
  std::vector<std::uint8_t> bytes;
  // Can lie before the end of bytes while the muxer goes back to change what it wrote earlier.
  std::int64_t position = 0;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  // Number of the next picture, which is also its time stamp in units of one frame.
  std::int64_t frameIndex = 0;
  // Counted per channel, including the silence that fills up the last frame.
  std::int64_t samplesWritten = 0;
  std::vector<float> pending[2];  // sound waiting for a whole encoder frame, per channel

  // Freeing the format leaves the custom io context alone, so that is released separately, buffer
  // first.
  ~State() {
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr) avformat_free_context(format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Overwrites what is already there and extends the vector just for the part beyond its end.
  static int writePacket(void* opaque, std::uint8_t* data, int size) {  // FFmpeg 5 has no const here
    State& s = *static_cast<State*>(opaque);
    if (size < 0) return AVERROR(EINVAL);
    const std::size_t end = static_cast<std::size_t>(s.position) + static_cast<std::size_t>(size);
    // If a seek went past the end, resize() fills the gap with zeros.
    if (end > s.bytes.size()) s.bytes.resize(end);
    std::memcpy(s.bytes.data() + s.position, data, static_cast<std::size_t>(size));
    s.position = static_cast<std::int64_t>(end);
    return size;
  }

  // Unlike the reader's seekTo(), this allows a place beyond the end; the vector grows with the
  // next write.
  static std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    State& s = *static_cast<State*>(opaque);
    whence &= ~AVSEEK_FORCE;
    const std::int64_t size = static_cast<std::int64_t>(s.bytes.size());
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.position + offset : size + offset;
    if (target < 0) return -1;
    s.position = target;
    return target;
  }

  // Also marks the writer as failed, so a single refused call, even one with a bad pitch, ends the
  // recording.
  bool fail(const char* what, int code = 0) {
    failed = true;
    if (code != 0) mediaLog("video writer: %s (%s)", what, errorText(code).c_str());
    else mediaLog("video writer: %s", what);
    return false;
  }

  // Moves every packet the encoder has ready into the file. It has to follow each frame sent, so
  // that the encoder has room for the next.
  bool drain(AVCodecContext* context, AVStream* stream) {
    for (;;) {
      const int code = avcodec_receive_packet(context, packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return fail("encoding failed", code);
      // The encoder counts in its own time base, while the muxer may have chosen another for the
      // stream when the header was written.
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's contents, so they are not released here, and puts the packets of
      // both streams in order of time.
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return fail("writing failed", written);
    }
  }

  // Encodes the pending sound in frames of the size the encoder asks for. With a size of 2048 and
  // 3000 samples pending, one frame goes out and 952 samples wait; with flush they go out too,
  // followed by 1096 samples of silence.
  bool encodeSound(bool flush) {
    const int size = audio->frame_size > 0 ? audio->frame_size : 1024;
    while (pending[0].size() >= static_cast<std::size_t>(size) || (flush && !pending[0].empty())) {
      const int n = std::min<int>(size, static_cast<int>(pending[0].size()));
      // The encoder may still hold the buffer of the frame sent before; in that case this gives
      // the frame a new one.
      if (av_frame_make_writable(sound) < 0) return fail("out of memory");
      for (int c = 0; c < settings.channels; ++c) {
        float* target = reinterpret_cast<float*>(sound->data[c]);
        std::copy(pending[c].begin(), pending[c].begin() + n, target);
        std::fill(target + n, target + size, 0.0f);
        pending[c].erase(pending[c].begin(), pending[c].begin() + n);
      }
      // The encoder's delay is taken off in the time stamps, so that sound
      // and pictures both start at 0.
      sound->pts = samplesWritten + audio->initial_padding;
      // Moves on by a whole frame even when part of it is silence.
      samplesWritten += size;
      const int code = avcodec_send_frame(audio, sound);
      if (code < 0) return fail("sound encoding failed", code);
      if (!drain(audio, audioStream)) return false;
    }
    return true;
  }

  // The order matters: the rest of the sound is encoded, both encoders are emptied, and just then
  // the trailer can be written.
  bool end() {
    if (!begun || failed) return fail("nothing to finish");
    if (audio != nullptr && !encodeSound(true)) return false;
    // A null frame tells the encoder to give out what it still holds.
    avcodec_send_frame(video, nullptr);
    if (!drain(video, videoStream)) return false;
    if (audio != nullptr) {
      avcodec_send_frame(audio, nullptr);
      if (!drain(audio, audioStream)) return false;
    }
    const int code = av_write_trailer(format);
    if (code < 0) return fail("writing failed", code);
    // Pushes what remains in the I/O buffer through writePacket(); without it the end of the file
    // could be missing from bytes.
    avio_flush(io);
    begun = false;
    return true;
  }
};

MediaWriter::MediaWriter() : m_state(std::make_unique<State>()) {}
MediaWriter::~MediaWriter() = default;

// Builds encoders, streams and converters and writes the header. A writer makes one file: format
// stays set after finish(), so a second begin() is refused.
bool MediaWriter::begin(const Settings& settings) {
  quietLibraries();
  State& s = *m_state;
  if (s.begun || s.format != nullptr) return s.fail("begun twice");
  // Sizes must be even because YUV 4:2:0 stores colour at half the width and height. A sample rate
  // of 0 means a file without sound, and the other sound settings are then not looked at.
  if (settings.width < 16 || settings.height < 16 || settings.width > kMaxFrameWidth ||
      settings.height > kMaxFrameHeight || settings.width % 2 != 0 || settings.height % 2 != 0 ||
      settings.framesPerSecond < 1 || settings.framesPerSecond > 1000 || settings.videoBitRate <= 0 ||
      (settings.sampleRate != 0 && (settings.sampleRate < 8000 || settings.sampleRate > 48000 ||
                                    settings.channels < 1 || settings.channels > 2 || settings.audioBitRate <= 0)))
    return s.fail("settings out of range");
  s.settings = settings;
  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
  const AVCodec* audioCodec = settings.sampleRate != 0 ? avcodec_find_encoder(AV_CODEC_ID_WMAV2) : nullptr;
  if (videoCodec == nullptr || (settings.sampleRate != 0 && audioCodec == nullptr))
    return s.fail("Windows Media encoders missing");
  if (avformat_alloc_output_context2(&s.format, nullptr, "asf", nullptr) < 0 || s.format == nullptr)
    return s.fail("ASF writer missing");
  std::uint8_t* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
  if (buffer == nullptr) return s.fail("out of memory");
  s.io = avio_alloc_context(buffer, kReadBufferBytes, 1, &s, nullptr, &State::writePacket, &State::seekTo);
  if (s.io == nullptr) {
    av_free(buffer);
    return s.fail("out of memory");
  }
  // Lets the muxer return to the header at the end and fill in values not known at the start.
  s.io->seekable = AVIO_SEEKABLE_NORMAL;
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  s.video = avcodec_alloc_context3(videoCodec);
  s.videoStream = avformat_new_stream(s.format, nullptr);
  s.packet = av_packet_alloc();
  s.picture = av_frame_alloc();
  if (s.video == nullptr || s.videoStream == nullptr || s.packet == nullptr || s.picture == nullptr)
    return s.fail("out of memory");
  s.video->width = settings.width;
  s.video->height = settings.height;
  s.video->pix_fmt = AV_PIX_FMT_YUV420P;
  // One unit is one picture, so a frame's number can serve directly as its time stamp.
  s.video->time_base = AVRational{1, settings.framesPerSecond};
  s.video->framerate = AVRational{settings.framesPerSecond, 1};
  s.video->bit_rate = settings.videoBitRate;
  // Puts a key frame at least once a second.
  s.video->gop_size = settings.framesPerSecond;
  s.video->thread_count = 1;
  // Such containers keep the codec's setup data in the file header. The flag must be set before
  // the encoder is opened.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int code = avcodec_open2(s.video, videoCodec, nullptr);
  if (code < 0) return s.fail("video encoder cannot start", code);
  // Copied after opening, because the encoder produces its setup data then.
  avcodec_parameters_from_context(s.videoStream->codecpar, s.video);
  s.videoStream->time_base = s.video->time_base;
  s.videoStream->avg_frame_rate = s.video->framerate;
  s.picture->format = AV_PIX_FMT_YUV420P;
  s.picture->width = settings.width;
  s.picture->height = settings.height;
  // Needs the format and size set above to know how much to allocate.
  if (av_frame_get_buffer(s.picture, 0) < 0) return s.fail("out of memory");
  // Both sizes are the same, so this changes the colour format without scaling.
  s.scaler = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGRA, settings.width, settings.height,
                            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (s.scaler == nullptr) return s.fail("no colour conversion");

  if (audioCodec != nullptr) {
    s.audio = avcodec_alloc_context3(audioCodec);
    // Streams must all exist before the header is written, so sound cannot be added to a file
    // begun without it.
    s.audioStream = avformat_new_stream(s.format, nullptr);
    s.sound = av_frame_alloc();
    if (s.audio == nullptr || s.audioStream == nullptr || s.sound == nullptr) return s.fail("out of memory");
    // Planar float: each channel has its own plane, which is why pending is kept per channel.
    s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.audio->sample_rate = settings.sampleRate;
    av_channel_layout_default(&s.audio->ch_layout, settings.channels);
    s.audio->bit_rate = settings.audioBitRate;
    s.audio->time_base = AVRational{1, settings.sampleRate};
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(s.audio, audioCodec, nullptr);
    if (code < 0) return s.fail("sound encoder cannot start", code);
    avcodec_parameters_from_context(s.audioStream->codecpar, s.audio);
    s.audioStream->time_base = s.audio->time_base;
    s.sound->format = AV_SAMPLE_FMT_FLTP;
    // Must agree with the size encodeSound() works out, since that fills this many samples per
    // channel.
    s.sound->nb_samples = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
    s.sound->sample_rate = settings.sampleRate;
    av_channel_layout_copy(&s.sound->ch_layout, &s.audio->ch_layout);
    if (av_frame_get_buffer(s.sound, 0) < 0) return s.fail("out of memory");
  }
  code = avformat_write_header(s.format, nullptr);
  if (code < 0) return s.fail("ASF header cannot be written", code);
  s.begun = true;
  return true;
}

// Encodes one picture. A negative frameNumber means the next in turn; a larger number may leave a
// gap: after pictures 0 and 1, number 5 is accepted and the next is 6.
bool MediaWriter::addFrame(const std::uint8_t* bgra, int pitch, std::int64_t frameNumber) {
  State& s = *m_state;
  if (!s.begun || s.failed) return s.fail("not begun");
  // Rows must run from top to bottom, as a negative pitch fails this test too.
  if (bgra == nullptr || pitch < s.settings.width * 4) return s.fail("bad picture");
  if (frameNumber >= 0) {
    // Going back or repeating a number would give time stamps that do not rise.
    if (frameNumber < s.frameIndex) return s.fail("frame number out of order");
    s.frameIndex = frameNumber;
  }
  // The encoder may still refer to the last picture, which must not be overwritten.
  if (av_frame_make_writable(s.picture) < 0) return s.fail("out of memory");
  const std::uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
  const int pitches[4] = {pitch, 0, 0, 0};
  sws_scale(s.scaler, planes, pitches, 0, s.settings.height, s.picture->data, s.picture->linesize);
  s.picture->pts = s.frameIndex++;
  const int code = avcodec_send_frame(s.video, s.picture);
  if (code < 0) return s.fail("video encoding failed", code);
  return s.drain(s.video, s.videoStream);
}

// Splits interleaved samples into one queue per channel; frames counts samples per channel.
bool MediaWriter::addAudio(const std::int16_t* samples, int frames) {
  State& s = *m_state;
  if (!s.begun || s.failed || s.audio == nullptr) return s.fail("no sound to add to");
  if (samples == nullptr || frames < 0) return s.fail("bad sound");
  // Scales to the range the encoder expects: 16384 becomes 0.5 and -32768 becomes -1.
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < s.settings.channels; ++c)
      s.pending[c].push_back(samples[i * s.settings.channels + c] / 32768.0f);
  }
  // What does not fill a whole encoder frame waits for more sound or for finish().
  return s.encodeSound(false);
}

// Completes the file and copies it out. It works once: end() clears begun, and a later call fails.
bool MediaWriter::finish(std::string& bytes) {
  State& s = *m_state;
  if (!s.end()) return false;
  bytes.assign(s.bytes.begin(), s.bytes.end());
  return true;
}

bool MediaWriter::finish(std::wstring_view path) {
  std::string bytes;
  if (!finish(bytes)) return false;
  // The file is handed over whole once encoding has succeeded, so a failed encoding does not touch
  // the path.
  if (!win32::writeWholeFileAtomic(path, bytes.data(), bytes.size())) return m_state->fail("file cannot be written");
  return true;
}

}  // namespace dshow
