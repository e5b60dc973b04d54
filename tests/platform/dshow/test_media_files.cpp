// The video reader on files made here and on damaged and hostile ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dshow/mediafile.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoClip.h"

namespace {

using dshow::kMediaTimePerSecond;
using dshow::MediaFile;

// Feeds the media reader whole, damaged and unsuitable input and checks what it returns and what
// it logs. One small clip is encoded once and serves as the source of both the good data and the
// damaged variants. A test opens a file from memory or disk, then calls next until it reports the
// end, telling pictures and sound blocks apart by the returned item. Log lines go to a list shared
// by all tests, which each set-up empties, because a refusal must leave exactly one line and a
// successful opening none.
std::vector<std::string>& loggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

class MediaFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    loggedLines().clear();
    // The handler captures nothing and finds the list through loggedLines(), so it holds no
    // reference to the fixture.
    dshow::setLogHandler([](const char* line) { loggedLines().push_back(line); });
  }
  void TearDown() override { dshow::setLogHandler(nullptr); }

  static const std::string& clip() {
    // Made on first use and kept for the whole run. Tests must build their damaged variants as
    // copies.
    static const std::string bytes = testsupport::makeColourClip({.frames = 20, .sampleRate = 44100});
    return bytes;
  }

  struct Played {
    int frames = 0;
    // Counted per channel pair and not per sample, so 0.8 s at 22050 Hz is about 17640.
    int soundFrames = 0;
    bool inOrder = true;
  };
  // Reads to the end; the test fails on a frame that is not the right colour.
  static Played readAll(MediaFile& file, bool checkColours) {
    Played p;
    dshow::VideoFrame video;
    dshow::AudioBlock audio;
    dshow::MediaTime last = -1;
    // The bound lets the test finish even if the reader never reports its end.
    for (int guard = 0; guard < 10000; ++guard) {
      const MediaFile::Item item = file.next(video, audio);
      if (item == MediaFile::Item::kEnd) break;
      if (item == MediaFile::Item::kAudio) {
        p.soundFrames += audio.frames;
        continue;
      }
      if (checkColours) {
        // p.frames is the index of the picture just read, and the clip's expected colour depends
        // on that index.
        EXPECT_TRUE(testsupport::showsColourOf(video, p.frames));
      }
      if (video.time <= last) p.inOrder = false;
      last = video.time;
      ++p.frames;
    }
    return p;
  }
};

TEST_F(MediaFiles, EveryFrameComesBackInOrderWithItsColourAndTime) {
  ASSERT_FALSE(clip().empty()) << (loggedLines().empty() ? "" : loggedLines().back());
  // 0 x 0 keeps the clip's own 160 x 120; the second pair asks the reader to scale.
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{320, 240}}) {
    SCOPED_TRACE(width);
    MediaFile file;
    ASSERT_TRUE(file.openMemory(reinterpret_cast<const std::uint8_t*>(clip().data()), clip().size(), "clip"));
    EXPECT_EQ(file.info().width, 160);
    EXPECT_EQ(file.info().height, 120);
    EXPECT_EQ(file.info().timePerFrame, kMediaTimePerSecond / 25);
    // 20 pictures at 25 per second are 0.8 s, and the duration may be off by one picture.
    EXPECT_NEAR(file.info().duration, 20 * kMediaTimePerSecond / 25, kMediaTimePerSecond / 25);
    EXPECT_TRUE(file.info().hasAudio);
    file.setVideoOutput(width, height);
    // The clip was encoded at 44100 Hz, so this also makes the reader convert the rate.
    file.setAudioOutput(22050, 2);

    dshow::VideoFrame video;
    dshow::AudioBlock audio;
    int frames = 0;
    int soundFrames = 0;
    for (MediaFile::Item item; (item = file.next(video, audio)) != MediaFile::Item::kEnd;) {
      if (item == MediaFile::Item::kAudio) {
        soundFrames += audio.frames;
        continue;
      }
      EXPECT_EQ(video.width, width == 0 ? 160 : width);
      EXPECT_EQ(video.height, height == 0 ? 120 : height);
      // Comparing each time with its index also checks the order: picture 5 must come at 2000000,
      // within 1 ms.
      EXPECT_NEAR(video.time, frames * kMediaTimePerSecond / 25, 10000) << "frame " << frames;
      EXPECT_TRUE(testsupport::showsColourOf(video, frames));
      ++frames;
    }
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(file.videoFrames(), 20);
    // 0.8 s of sound at the asked rate, give or take the encoder's last block.
    EXPECT_NEAR(soundFrames, 22050 * 0.8, 1100);
    // Asking again after the end must give the end again.
    EXPECT_EQ(file.next(video, audio), MediaFile::Item::kEnd);
    EXPECT_EQ(file.ending(), MediaFile::Ending::kWhole);
    // Reading must get at least as far as the start of the last picture's span, one picture before
    // the duration.
    EXPECT_GE(file.reached(), file.info().duration - kMediaTimePerSecond / 25);
    EXPECT_TRUE(loggedLines().empty()) << loggedLines().front();
  }
}

TEST_F(MediaFiles, DamagedAndHostileDataIsRefusedWithOneLineOrEndsEarly) {
  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string& good = clip();
  ASSERT_FALSE(good.empty());
  // The ASF header's length stands at byte 16; the packets follow it and the
  // 50 bytes that open the data.
  const std::size_t header = static_cast<std::uint8_t>(good[16]) | static_cast<std::uint8_t>(good[17]) << 8;
  // If the clip were shorter, substr would return all of it and the case with noise after the
  // header would start with a complete clip.
  ASSERT_LT(header + 50, good.size());

  using Ending = MediaFile::Ending;
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    Ending ending;  // of a file that opens
  };
  // Input whose beginning is unusable must fail to open. The two cases that keep the header and
  // lose or replace what follows must open and then end as cut. The lists name a local file and a
  // network address, and the reader must refuse them as clips.
  const Case cases[] = {
      {"noise", noise, false, Ending::kNotYet},
      {"a header cut short", good.substr(0, 300), false, Ending::kNotYet},
      {"the second half missing", good.substr(0, good.size() / 2), true, Ending::kCut},
      {"noise after the header", good.substr(0, header + 50) + noise, true, Ending::kCut},
      {"an unknown video codec", testsupport::patchedClip(good, "WMV2", 0, "QQQ9"), false, Ending::kNotYet},
      {"an absurd picture size", testsupport::clipWithPictureSize(good, 60000, 60000), false, Ending::kNotYet},
      {"a list of other files", "ffconcat version 1.0\nfile '/etc/passwd'\n", false, Ending::kNotYet},
      {"a stream playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/x.ts\n", false,
       Ending::kNotYet},
      {"a picture file", std::string("BM") + std::string(60, '\0'), false, Ending::kNotYet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loggedLines().clear();
    MediaFile file;
    // Limits how long damaged input can occupy the reader, since such data might otherwise keep it
    // searching.
    file.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    const bool opened = file.openMemory(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), "x");
    EXPECT_EQ(opened, c.opens) << (loggedLines().empty() ? "" : loggedLines()[0]);
    if (!opened) {
      // Exactly one line for each refusal: none would hide the reason, and several would flood the
      // log.
      EXPECT_EQ(loggedLines().size(), 1u);
      continue;
    }
    // Opening alone settles no ending; that is known only after next has reported the end.
    EXPECT_EQ(file.ending(), Ending::kNotYet);
    // Colours are not checked, since damaged data may still decode into wrong pictures.
    const Played played = readAll(file, false);
    EXPECT_LT(played.frames, 20);
    EXPECT_EQ(file.ending(), c.ending);
    // The header still announces the full length, so the point reached must lie before it.
    EXPECT_LT(file.reached(), file.info().duration);
    // The reading's end is for its caller to name.
    EXPECT_TRUE(loggedLines().empty()) << loggedLines()[0];
  }
}

TEST_F(MediaFiles, OnlyRegularFilesAreOpenedAndTheDeadlineHolds) {
  testsupport::TempDir dir;
  dir.write("clip.wmv", clip());
  dir.write("empty.wmv", "");
  // Opening a pipe for reading normally blocks until a writer comes, and there is none here. The
  // reader must therefore find out that it is no regular file without waiting on it.
  ASSERT_EQ(mkfifo(dir.path("pipe.wmv").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "folder.wmv");

  const auto path = [&](const char* name) {
    const std::string p = dir.path(name);
    return std::wstring(p.begin(), p.end());
  };
  for (const char* name : {"missing.wmv", "empty.wmv", "pipe.wmv", "folder.wmv"}) {
    SCOPED_TRACE(name);
    loggedLines().clear();
    MediaFile file;
    EXPECT_FALSE(file.openFile(path(name)));
    ASSERT_EQ(loggedLines().size(), 1u);
    // rfind with position 0 matches only at the start, so this checks that the line begins with
    // the file's path.
    EXPECT_EQ(loggedLines()[0].rfind(dir.path(name), 0), 0u) << loggedLines()[0];
  }

  MediaFile onDisk;
  ASSERT_TRUE(onDisk.openFile(path("clip.wmv")));
  EXPECT_EQ(readAll(onDisk, true).frames, 20);

  loggedLines().clear();
  MediaFile late;
  // The deadline has already passed when openFile is called, so a file that was just played in
  // full must now be refused.
  late.setDeadline(std::chrono::steady_clock::now());
  EXPECT_FALSE(late.openFile(path("clip.wmv")));
  EXPECT_EQ(loggedLines().size(), 1u);
}

}  // namespace
