// The filter graph playing clips headless (SDL's offscreen driver, dummy
// sound) on a hand-driven clock: pictures come when their time has come, the
// end is reported once, Stop ends it without an event.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoClip.h"

namespace {

using dshow::kMediaTimePerSecond;
using dshow::MediaTime;

// Plays generated clips through the filter graph and compares what the playback observer saw with
// what the clip should give. The fixture's observer callbacks write each picture and sound block
// into one shared record under its mutex, and the tests read it back under the same mutex. Time
// moves only when a test advances the manual clock, so a picture's arrival can be checked against
// its own time stamp. A test writes a clip, renders it, queries the control interfaces, runs, and
// then advances the clock until an event or enough output has come. At the end it releases the
// queried interfaces before the graph, whose last Release must return 0.
struct Seen {
  std::mutex mutex;
  // In units of 100 ns, like clockAt. times, clockAt and rightColour grow together, so one index
  // means the same picture in all three.
  std::vector<MediaTime> times;    // of each picture
  std::vector<MediaTime> clockAt;  // the clock when it came
  std::vector<bool> rightColour;
  int width = 0;
  int height = 0;
  long soundFrames = 0;
  // The largest absolute sample value; 0 after sound has arrived means that every sample was zero.
  int loudest = 0;
};

// Returns an interface pointer that holds its own reference, which the caller must release; a
// refused query records a failure and gives null. The cast from void* is unchecked, so T and iid
// must name the same interface.
template <class T>
T* query(IGraphBuilder* graph, REFIID iid) {
  void* p = nullptr;
  EXPECT_EQ(graph->QueryInterface(iid, &p), S_OK);
  return static_cast<T*>(p);
}

class FilterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dshow::setPlaybackObserver({[this](const dshow::VideoFrame& f) {
                                  std::lock_guard<std::mutex> lock(seen.mutex);
                                  // The colour is checked before the time is pushed, so
                                  // times.size() is still this picture's index: 0 for the first
                                  // one, 1 for the second.
                                  seen.rightColour.push_back(
                                      testsupport::showsColourOf(f, static_cast<int>(seen.times.size())));
                                  seen.times.push_back(f.time);
                                  // The clock counts nanoseconds and media time counts 100 ns
                                  // units, hence the division: 40 ms is 40000000 on the clock and
                                  // 400000 here.
                                  seen.clockAt.push_back(clock.now() / 100);
                                  seen.width = f.width;
                                  seen.height = f.height;
                                },
                                [this](const dshow::AudioBlock& b) {
                                  std::lock_guard<std::mutex> lock(seen.mutex);
                                  seen.soundFrames += b.frames;
                                  // A frame holds one sample for each of two channels, so a block
                                  // has twice as many samples as frames.
                                  for (int i = 0; i < b.frames * 2; ++i)
                                    seen.loudest = std::max(seen.loudest, std::abs(int(b.samples[i])));
                                }});
  }
  void TearDown() override {
    // The callbacks hold this, so they must be gone before the fixture and its record are
    // destroyed.
    dshow::setPlaybackObserver({});
    dshow::setLogHandler(nullptr);
  }

  IGraphBuilder* newGraph() {
    IGraphBuilder* graph = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    return graph;
  }

  // Writes the clip into the test's own folder and returns its path. The path is widened byte by
  // byte, which is right only while it is plain ASCII.
  std::wstring writeClip(const char* name, const testsupport::ClipSpec& spec) {
    const std::string bytes = testsupport::makeColourClip(spec);
    EXPECT_FALSE(bytes.empty());
    dir.write(name, bytes);
    const std::string p = dir.path(name);
    return std::wstring(p.begin(), p.end());
  }

  // Moves the clock on in steps of 10 ms until the event comes or 30 s of
  // real time pass; the clock's value when it came (-1: never).
  MediaTime runUntilEvent(IMediaEventEx* events, long wanted, long& code) {
    // The limit is in real time because the manual clock advances with every round, whether or not
    // the playback makes progress.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
      LONG_PTR p1 = 0;
      LONG_PTR p2 = 0;
      // Waits up to 2 ms of real time, which gives the playback a chance to react to the last
      // step. Events with another code are taken and dropped, and code keeps the last one
      // received.
      if (events->GetEvent(&code, &p1, &p2, 2) == S_OK && code == wanted) return clock.now() / 100;
      clock.advanceMilliseconds(10);
    }
    return -1;
  }

  win32::ManualClock clock{0};
  testsupport::TempDir dir;
  Seen seen;
};

TEST_F(FilterGraphTest, PlaysEveryFrameAtItsTimeAndEndsOnce) {
  // 20 pictures at 25 per second last 0.8 s, which is 8000000 units with 400000 for each picture.
  const std::wstring path = writeClip("clip.wmv", {.frames = 20, .sampleRate = 22050});
  IGraphBuilder* graph = newGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
  auto* control = query<IMediaControl>(graph, IID_IMediaControl);
  auto* events = query<IMediaEventEx>(graph, IID_IMediaEventEx);
  auto* seeking = query<IMediaSeeking>(graph, IID_IMediaSeeking);
  auto* window = query<IVideoWindow>(graph, IID_IVideoWindow);
  auto* video = query<IBasicVideo>(graph, IID_IBasicVideo);
  auto* audio = query<IBasicAudio>(graph, IID_IBasicAudio);
  ASSERT_TRUE(control && events && seeking && window && video && audio);

  long width = 0;
  long height = 0;
  EXPECT_EQ(video->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  REFTIME perFrame = 0;
  EXPECT_EQ(video->get_AvgTimePerFrame(&perFrame), S_OK);
  EXPECT_DOUBLE_EQ(perFrame, 0.04);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(duration, 8000000, 400000);
  // A 4:3 picture in a wide window gets black bars at the sides.
  EXPECT_EQ(window->SetWindowPosition(0, 0, 640, 360), S_OK);

  ASSERT_EQ(control->Run(), S_OK);
  long code = 0;
  const MediaTime endedAt = runUntilEvent(events, EC_COMPLETE, code);
  ASSERT_EQ(code, EC_COMPLETE);
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    // An assertion, because the loop below indexes the other two vectors by the same count.
    ASSERT_EQ(seen.times.size(), 20u);
    for (std::size_t i = 0; i < seen.times.size(); ++i) {
      SCOPED_TRACE(i);
      // Picture 3, for example, is due at 1200000; the tolerance of 10000 is 1 ms.
      EXPECT_NEAR(seen.times[i], static_cast<MediaTime>(i) * 400000, 10000);
      EXPECT_GE(seen.clockAt[i], seen.times[i]) << "shown before its time";
      EXPECT_TRUE(seen.rightColour[i]);
    }
    // 160 x 120 fits into 640 x 360 at a factor of min(4, 3) = 3, which gives 480 x 360. The
    // observer sees the scaled picture without the bars.
    EXPECT_EQ(seen.width, 480);
    EXPECT_EQ(seen.height, 360);
    EXPECT_GT(seen.soundFrames, 0);
    EXPECT_GT(seen.loudest, 4000);
  }
  // The last picture keeps its time before the end comes.
  EXPECT_GE(endedAt, 8000000);
  LONGLONG position = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  // The position after the end is the time of the last picture, 19 * 400000 = 7600000, and not the
  // duration.
  EXPECT_NEAR(position, 7600000, 10000);
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 50), E_ABORT) << "a second event " << code;
  EXPECT_EQ(control->Run(), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->Stop(), S_OK);

  // Each successful query added a reference. Once these six are returned, the count of 0 below
  // shows that the graph kept none of its own.
  for (IUnknown* i : std::initializer_list<IUnknown*>{control, events, seeking, window, video, audio}) i->Release();
  EXPECT_EQ(graph->Release(), 0u);
}

TEST_F(FilterGraphTest, StopEndsThePlaybackWithoutAnEventAndSilenceIsSilent) {
  // 100 pictures last 4 s, which leaves plenty of clip to play when Stop comes after a handful of
  // them.
  const std::wstring path = writeClip("long.wmv", {.frames = 100, .sampleRate = 22050});
  IGraphBuilder* graph = newGraph();
  ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
  auto* control = query<IMediaControl>(graph, IID_IMediaControl);
  auto* events = query<IMediaEventEx>(graph, IID_IMediaEventEx);
  auto* audio = query<IBasicAudio>(graph, IID_IBasicAudio);
  // Volume is an attenuation with 0 as its loudest value, so a positive one is refused.
  EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(audio->put_Volume(kBasicAudioSilence), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each round advances the clock by 10 ms and sleeps briefly so that the playback can follow. The
  // lock is taken after the sleep and dropped at the end of the round, so the observer callbacks
  // are not held up meanwhile.
  for (bool enough = false; !enough && std::chrono::steady_clock::now() < giveUp;) {
    clock.advanceMilliseconds(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(seen.mutex);
    enough = seen.times.size() >= 5 && seen.soundFrames > 0;
  }
  EXPECT_EQ(control->Stop(), S_OK);
  long code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 100), E_ABORT);
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_GE(seen.times.size(), 5u);
    EXPECT_LT(seen.times.size(), 100u);
    EXPECT_GT(seen.soundFrames, 0);
    // Sound blocks must still arrive while silenced, as the line above checks, but with every
    // sample at zero.
    EXPECT_EQ(seen.loudest, 0);
  }
  EXPECT_EQ(control->Run(), VFW_E_WRONG_STATE);
  control->Release();
  events->Release();
  audio->Release();
  EXPECT_EQ(graph->Release(), 0u);
}

// A file whose time stamps leap an hour ahead: the picture after the leap
// comes one frame after the one before, not an hour later.
TEST_F(FilterGraphTest, TimeStampsThatLeapDoNotHoldThePlayback) {
  // The leap is 25 * 3600 = 90000 frames, one hour at 25 pictures per second, and starts with
  // picture 3.
  const std::wstring path = writeClip("leap.wmv", {.frames = 6, .jumpAt = 3, .jumpFrames = 25 * 3600});
  IGraphBuilder* graph = newGraph();
  ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
  auto* control = query<IMediaControl>(graph, IID_IMediaControl);
  auto* events = query<IMediaEventEx>(graph, IID_IMediaEventEx);
  ASSERT_EQ(control->Run(), S_OK);
  long code = 0;
  const MediaTime endedAt = runUntilEvent(events, EC_COMPLETE, code);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_GE(endedAt, 6 * 400000);
  // Six pictures need 0.24 s; a playback that waited for the leap would need an hour.
  EXPECT_LT(endedAt, 2 * kMediaTimePerSecond);
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_EQ(seen.times.size(), 6u);
    // The picture keeps the stamp from the file, 90003 * 400000 = 36001200000, which needs the LL
    // because it does not fit in 32 bits.
    EXPECT_NEAR(seen.times[3], (3 + 25 * 3600) * 400000LL, 10000);
    // The clock moves in steps of 100000 units, so the tolerance allows two steps either way
    // around one frame.
    EXPECT_NEAR(seen.clockAt[3] - seen.clockAt[2], 400000, 200000);
  }
  control->Release();
  events->Release();
  EXPECT_EQ(graph->Release(), 0u);
}

TEST_F(FilterGraphTest, AFileThatCannotBePlayedGivesNoInterfaces) {
  dir.write("noise.wmv", std::string(4096, 'x'));
  const std::string noise = dir.path("noise.wmv");
  const std::string missing = dir.path("missing.wmv");
  // Swallows the log lines these failures may cause; TearDown takes the handler away again.
  dshow::setLogHandler([](const char*) {});
  struct Case {
    std::string path;
    HRESULT result;
  };
  // A folder must give the same result as a missing file, while a readable file of unknown content
  // gives the stream error.
  for (const Case& c : {Case{missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}, Case{noise, VFW_E_UNSUPPORTED_STREAM},
                        Case{dir.root(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}}) {
    SCOPED_TRACE(c.path);
    IGraphBuilder* graph = newGraph();
    const std::wstring wide(c.path.begin(), c.path.end());
    EXPECT_EQ(graph->RenderFile(wide.c_str(), nullptr), c.result);
    void* control = nullptr;
    // Without a rendered file the graph offers no control interface, so a caller cannot go on to
    // run it.
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, &control), E_NOINTERFACE);
    EXPECT_EQ(graph->Release(), 0u);
  }
}

}  // namespace
