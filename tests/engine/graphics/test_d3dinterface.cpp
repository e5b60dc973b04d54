// The Direct3D device object on the null device behind a scripted adapter:
// the display-mode list and the closest-mode choice, init and its failure
// boxes, lost and reset devices with the order of the signals, display-mode
// changes, the "D3D_" console commands, and the report line of failed calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/ModuleLogCapture.h"

namespace {

// Checks the sign bit of the HRESULT through FAILED, so any error code passes. For calls where the
// exact code does not matter.
#define EXPECT_FAILED(call) EXPECT_TRUE(FAILED(call))

using devicetest::AdapterScript;
using devicetest::describe;
using devicetest::mode;
using devicetest::SignalLog;
using devicetest::TestD3D;
using Events = std::vector<std::string>;

// Turns modes into "WxH@R/F" strings so that a failed list comparison prints readably. F is the
// numeric format code: 22 is X8R8G8B8, 23 R5G6B5, 25 A1R5G5B5 and 35 A2R10G10B10.
std::vector<std::string> describeAll(const std::vector<D3DDISPLAYMODE>& modes) {
  std::vector<std::string> out;
  for (const D3DDISPLAYMODE& m : modes) out.push_back(describe(m));
  return out;
}

// The adapter most tests run on.
void addDesktopModes(AdapterScript& script) {
  // Unsorted on purpose, so a sorted list proves that the sort ran. 1024x768 comes at 60 and 85 Hz
  // but not at 75; many tests wish for 75 and expect 85, which is 10 Hz away where 60 is 15.
  script.add(D3DFMT_X8R8G8B8, {{1024, 768, 85}, {640, 480, 60}, {1024, 768, 60}, {800, 600, 75}, {800, 600, 60}});
  script.add(D3DFMT_R5G6B5, {{800, 600, 75}, {800, 600, 60}, {1024, 768, 60}});
  script.add(D3DFMT_A2R10G10B10, {{1024, 768, 60}});
}

// Sends the line through the shared command hub, not to a given device object, and returns the
// reply. A test must have built its device object before, since that object supplies the "D3D_"
// commands.
std::wstring run(const std::wstring& line) {
  Trov::TypedConsoleCommand typed(line);
  Trov::ConsoleCommandHub::getInstance().execute(typed);
  return typed.getReply();
}

// ------------------------------------------------------------ mode list

TEST(D3DInterfaceModes, ListAsksTheSixFormatsInOrderAndSortsThem) {
  AdapterScript script;
  addDesktopModes(script);
  script.add(D3DFMT_A1R5G5B5, {{640, 480, 60}});
  TestD3D d3d(&script);
  d3d.createDisplayModeList();

  // Formats without modes, such as A8R8G8B8 here, are asked for too. The vector comparison also
  // fails if a format is asked for twice.
  EXPECT_EQ(script.formatsAsked, (std::vector<D3DFORMAT>{D3DFMT_A1R5G5B5, D3DFMT_A2R10G10B10, D3DFMT_A8R8G8B8,
                                                         D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8}));
  // One entry means that one Direct3D object served all six formats.
  EXPECT_EQ(script.sdkVersions, std::vector<UINT>{32u});
  EXPECT_EQ(script.alive, 0);  // the list's Direct3D object is released again
  // Width, height ascending; format code descending; refresh ascending.
  EXPECT_EQ(describeAll(d3d.getDisplayModes()),
            (std::vector<std::string>{"640x480@60/25", "640x480@60/22", "800x600@60/23", "800x600@75/23",
                                      "800x600@60/22", "800x600@75/22", "1024x768@60/35", "1024x768@60/23",
                                      "1024x768@60/22", "1024x768@85/22"}));

  // Format first: 35, 25, 23, 22, each by resolution, then refresh.
  d3d.sortDisplayModeList(1, 0, 2);
  // The arguments name the sort keys by priority: 0 is the resolution, 1 the format, 2 the refresh
  // rate. The direction belongs to the key, so formats still run from the highest code down and
  // the other two ascend.
  EXPECT_EQ(describeAll(d3d.getDisplayModes()),
            (std::vector<std::string>{"1024x768@60/35", "640x480@60/25", "800x600@60/23", "800x600@75/23",
                                      "1024x768@60/23", "640x480@60/22", "800x600@60/22", "800x600@75/22",
                                      "1024x768@60/22", "1024x768@85/22"}));

  // The result is an index into the list as sorted now, and another sort makes it stale. All of
  // width, height, rate and format must match: 70 Hz is close to 75 and code 21 close to 22, yet
  // both give -1.
  EXPECT_EQ(d3d.findDisplayMode(mode(800, 600, 75, D3DFMT_R5G6B5)), 3);
  EXPECT_EQ(d3d.findDisplayMode(mode(800, 600, 70, D3DFMT_R5G6B5)), -1);
  EXPECT_EQ(d3d.findDisplayMode(mode(800, 600, 75, D3DFMT_A8R8G8B8)), -1);
}

// Modes no key tells apart must not upset the sort (they compare equal).
TEST(D3DInterfaceModes, ManyEqualModesSortSafely) {
  // 202 entries are enough to take std::sort past the small ranges that common libraries finish
  // with a plain insertion sort. A comparison that called equal modes "less" would break the
  // strict weak ordering std::sort requires, and could then run out of bounds.
  AdapterScript script;
  std::vector<D3DDISPLAYMODE>& list = script.modes[D3DFMT_X8R8G8B8];
  for (int i = 0; i < 200; ++i) list.push_back(mode(800, 600, 60, D3DFMT_X8R8G8B8));
  list.push_back(mode(640, 480, 60, D3DFMT_X8R8G8B8));
  list.push_back(mode(1024, 768, 60, D3DFMT_X8R8G8B8));
  TestD3D d3d(&script);
  d3d.createDisplayModeList();
  // Each number packs two keys, so 12 becomes (1, 2). Repeated keys, and 3, which is not one of
  // the keys 0 to 2, leave many modes equal. The order is then unspecified, so the loop checks the
  // size alone.
  for (const int keys : {12, 22, 33}) {  // (1, 2), (2, 2), (3, 3) then 0
    d3d.sortDisplayModeList(keys / 10, keys % 10, 0);
    ASSERT_EQ(d3d.getDisplayModes().size(), 202u);
  }
  // Sorting by all three real keys gives a known order again. The two odd modes at the ends and
  // the count of 200 between them show that the earlier sorts neither lost nor duplicated an
  // entry.
  d3d.sortDisplayModeList(0, 1, 2);
  const auto& modes = d3d.getDisplayModes();
  EXPECT_EQ(describe(modes.front()), "640x480@60/22");
  EXPECT_EQ(describe(modes.back()), "1024x768@60/22");
  EXPECT_EQ(std::count_if(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& m) { return m.Width == 800; }), 200);
}

// The mode with the smallest score wins: |dW| + |dH| + 10 * (|dR| + 2 * |dF|), with R the refresh
// rate and F the format code. One Hz thus weighs as much as 10 pixels and one format step as much
// as 20.
TEST(D3DInterfaceModes, BestModeScore) {
  struct Case {
    const char* what;
    std::vector<D3DDISPLAYMODE> modes;
    // Tells a null wish from an all-zero one, as both leave the wish field as {}. Null takes the
    // last entry; zeros are scored like any other numbers.
    bool noWish;
    D3DDISPLAYMODE wish;
    D3DDISPLAYMODE expected;
  };
  // The rate has to be read as signed. Then 60, 75 and 85 Hz lie 61, 76 and 86 away from -1 and 60
  // wins; read as the largest unsigned value, 85 would be nearest.
  const UINT lowest = static_cast<UINT>(-1);
  // Traced by the score: for 75 Hz, 60 costs 150 and 85 costs 100. For 800x600 in code 21, the
  // right size in code 22 costs 20 and 819 pixels in code 21 cost 19. For 900 pixels, 800 and 1000
  // both cost 100, and 800 comes first in the sorted list. The all-zero wish gives 1120 + 10 * (60
  // + 46) = 2180, against 2310 and 2832. In the last case ten times the refresh difference alone
  // exceeds 32 bits, so the sum needs a wider type.
  const Case cases[] = {
      {"75 Hz wished, 60 and 85 offered: 85 is closer",
       {mode(1024, 768, 60, D3DFMT_X8R8G8B8), mode(1024, 768, 85, D3DFMT_X8R8G8B8)},
       false,
       mode(1024, 768, 75, D3DFMT_X8R8G8B8),
       mode(1024, 768, 85, D3DFMT_X8R8G8B8)},
      {"refresh -1 takes the lowest rate",
       {mode(800, 600, 85, D3DFMT_R5G6B5), mode(800, 600, 60, D3DFMT_R5G6B5), mode(800, 600, 75, D3DFMT_R5G6B5),
        mode(800, 600, 60, D3DFMT_X8R8G8B8)},
       false,
       mode(800, 600, lowest, D3DFMT_R5G6B5),
       mode(800, 600, 60, D3DFMT_R5G6B5)},
      {"an unlisted format lands on the nearest code",
       {mode(1024, 768, 60, D3DFMT_R5G6B5), mode(1024, 768, 60, D3DFMT_X8R8G8B8),
        mode(1024, 768, 60, D3DFMT_A2R10G10B10)},
       false,
       mode(1024, 768, 60, D3DFMT_A8R8G8B8),
       mode(1024, 768, 60, D3DFMT_X8R8G8B8)},
      {"a format step costs 20, more than 19 pixels",
       {mode(800, 600, 60, D3DFMT_X8R8G8B8), mode(819, 600, 60, D3DFMT_A8R8G8B8)},
       false,
       mode(800, 600, 60, D3DFMT_A8R8G8B8),
       mode(819, 600, 60, D3DFMT_A8R8G8B8)},
      {"equal scores: the earlier entry",
       {mode(1000, 600, 60, D3DFMT_X8R8G8B8), mode(800, 600, 60, D3DFMT_X8R8G8B8)},
       false,
       mode(900, 600, 60, D3DFMT_X8R8G8B8),
       mode(800, 600, 60, D3DFMT_X8R8G8B8)},
      {"no wish: the last entry",
       {mode(1024, 768, 60, D3DFMT_R5G6B5), mode(1024, 768, 85, D3DFMT_X8R8G8B8), mode(640, 480, 60, D3DFMT_X8R8G8B8)},
       true,
       {},
       mode(1024, 768, 85, D3DFMT_X8R8G8B8)},
      {"an all-zero wish: W + H + 10 * (R + 2 * F) is smallest",
       {mode(1024, 768, 60, D3DFMT_X8R8G8B8), mode(640, 480, 75, D3DFMT_X8R8G8B8), mode(640, 480, 60, D3DFMT_R5G6B5)},
       false,
       {},
       mode(640, 480, 60, D3DFMT_R5G6B5)},
      {"absurd console numbers do not overflow the score",
       {mode(640, 480, 60, D3DFMT_X8R8G8B8), mode(1920, 1080, 60, D3DFMT_X8R8G8B8)},
       false,
       mode(2147483647u, 2147483648u, 2147483648u, static_cast<D3DFORMAT>(2147483647)),
       mode(1920, 1080, 60, D3DFMT_X8R8G8B8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterScript script;
    // The script keeps modes by format, so a case's order across formats is not kept. It does not
    // matter, because building the list sorts it; "earlier" and "last" in the cases mean the
    // sorted order.
    for (const D3DDISPLAYMODE& m : c.modes) script.modes[m.Format].push_back(m);
    TestD3D d3d(&script);
    d3d.createDisplayModeList();
    // The result points to a mode, or is null if there is none to choose, hence the ASSERT before
    // it is dereferenced.
    const D3DDISPLAYMODE* best = d3d.getBestDisplayMode(c.noWish ? nullptr : &c.wish);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(describe(*best), describe(c.expected));
  }

  // An adapter without modes leaves the list empty, and then even a null wish has no last entry to
  // return. Callers must be ready for null.
  AdapterScript empty;
  TestD3D d3d(&empty);
  d3d.createDisplayModeList();
  const D3DDISPLAYMODE wish = mode(800, 600, 60, D3DFMT_X8R8G8B8);
  EXPECT_EQ(d3d.getBestDisplayMode(&wish), nullptr);
  EXPECT_EQ(d3d.getBestDisplayMode(nullptr), nullptr);
}

TEST(D3DInterfaceModes, DisplayModeToString) {
  struct Case {
    D3DDISPLAYMODE mode;
    const wchar_t* separator;
    const wchar_t* expected;
  };
  // The depth text depends on the format: "32 bit" for the two 8-bit-per-channel formats, "16 bit"
  // for R5G6B5, the name for A2R10G10B10 and nothing for X1R5G5B5. The separator goes in as given,
  // so the caller brings its own spaces, and without a depth it directly follows the size.
  const Case cases[] = {
      {mode(1024, 768, 75, D3DFMT_X8R8G8B8), L" - ", L"1024x768 32 bit - 75 Hz"},
      {mode(1280, 720, 60, D3DFMT_A8R8G8B8), L"@", L"1280x720 32 bit@60 Hz"},
      {mode(800, 600, 85, D3DFMT_R5G6B5), L", ", L"800x600 16 bit, 85 Hz"},
      {mode(1920, 1080, 120, D3DFMT_A2R10G10B10), L" ", L"1920x1080 A2R10G10B10 120 Hz"},
      {mode(640, 480, 60, D3DFMT_X1R5G5B5), L"|", L"640x480|60 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trov::displayModeToString(c.mode, c.separator), c.expected);
}

// ------------------------------------------------------------------ init

class D3DInterfaceDevice : public ::testing::Test {
 protected:
  // Recorded message boxes outlive a test, so leftovers are thrown away first; otherwise the tests
  // that count boxes could fail because of an earlier one.
  void SetUp() override {
    win32::takeMessageBoxes();
    addDesktopModes(script);
    // init reads this field as the wish and writes the chosen mode back into it. After a plain
    // init it holds 85 Hz, not 75.
    params.m_displayMode = mode(1024, 768, 75, D3DFMT_X8R8G8B8);
  }

  // A fresh device object on the script.
  TestD3D& makeD3D() {
    // On a repeated call the new object is built before the assignment destroys the old one, so
    // both exist for a moment. The log comes second because it connects to the signals of the new
    // object.
    d3d = std::make_unique<TestD3D>(&script);
    signals = std::make_unique<SignalLog>(*d3d);
    return *d3d;
  }

  // A device that is already running. It drops the "created" event, so that tests see just what
  // they cause themselves. It uses EXPECT and not ASSERT because gtest's fatal checks return
  // without a value, which a function with a result cannot do.
  TestD3D& initialised() {
    makeD3D();
    EXPECT_TRUE(d3d->init(params));
    signals->take();
    return *d3d;
  }

  // Members are destroyed in reverse order: the log first, then the device object, and after that
  // the script, parameters and window it works with. Keep the window and parameters above the
  // device object.
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  AdapterScript script;
  std::unique_ptr<TestD3D> d3d;
  std::unique_ptr<SignalLog> signals;
};

TEST_F(D3DInterfaceDevice, InitCreatesTheDeviceInTheClosestMode) {
  TestD3D& device = makeD3D();
  EXPECT_EQ(device.getDevice(), nullptr);
  // True without a device as well, so a caller cannot take it as proof that getDevice() is usable.
  EXPECT_TRUE(device.TestCooperative());  // nothing to lose yet

  ASSERT_TRUE(device.init(params));
  EXPECT_TRUE(device.isInitialized());
  ASSERT_NE(device.getDevice(), nullptr);
  // Guards the whole suite: the tests must run on the null backend and not open a real device.
  EXPECT_EQ(d3d9::backendOf(device.getDevice()), d3d9::Backend::Null);
  EXPECT_EQ(*device.getDevicePtr(), device.getDevice());
  EXPECT_EQ(signals->take(), Events{"created"});

  // A reference into the caller's parameters, which init fills in. The checks below therefore read
  // what init wrote back, while script.createParams holds what reached CreateDevice.
  const D3DPRESENT_PARAMETERS& p = params.m_presentParams;
  EXPECT_EQ(describe(params.m_displayMode), "1024x768@85/22");
  EXPECT_EQ(p.BackBufferWidth, 1024u);
  EXPECT_EQ(p.BackBufferHeight, 768u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);  // windowed
  EXPECT_EQ(p.hDeviceWindow, window.getHWND());
  EXPECT_EQ(script.createParams.hDeviceWindow, window.getHWND());
  EXPECT_EQ(script.behaviourFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  // The device object hands out pointers into the caller's parameters, not copies. They must
  // outlive it, and later mode changes show up in them.
  EXPECT_EQ(device.getPresentParams(), &p);
  EXPECT_EQ(device.getInitParams(), &params);
  EXPECT_EQ(device.getScreenWidth(), 1024u);
  EXPECT_EQ(device.getScreenHeight(), 768u);
  const RECT screen = device.getScreenRect();
  EXPECT_EQ(screen.right, 1024);
  EXPECT_EQ(screen.bottom, 768);
  // init also gives the window the size of the mode and shows it.
  EXPECT_EQ(window.getWidth(), 1024);
  EXPECT_EQ(window.getHeight(), 768);
  EXPECT_TRUE(IsWindowVisible(window.getHWND()));
  EXPECT_TRUE(win32::takeMessageBoxes().empty());
  EXPECT_EQ(script.alive, 1);  // the held Direct3D object

  // Called once: a second call changes nothing.
  EXPECT_TRUE(device.init(params));
  // No second "created", so holders do not build their resources twice.
  EXPECT_TRUE(signals->take().empty());

  // The Direct3D object is held for as long as the device object lives, so the count can reach
  // zero only after this.
  d3d.reset();
  EXPECT_EQ(script.alive, 0);
}

TEST_F(D3DInterfaceDevice, CreationChoicesFollowTheCaps) {
  struct Case {
    const char* what;
    bool failCaps;
    bool hardware;
    D3DMULTISAMPLE_TYPE samples;
    // Number of quality levels the adapter reports for a format; a format missing here has no
    // multisampling.
    std::map<D3DFORMAT, DWORD> levels;
    DWORD flags;
    D3DMULTISAMPLE_TYPE expectedSamples;
    DWORD expectedQuality;
  };
  // Valid qualities run from 0 to the number of levels minus one, and Direct3D 9 wants the back
  // buffer and depth buffer to agree in type and quality. With 4 levels on the colour format and 3
  // on D24S8, quality 2 is the highest both can take. If D24S8 has none, multisampling is switched
  // off altogether. Unreadable caps count as no hardware transform, although the script's hardware
  // flag is set.
  const Case cases[] = {
      {"hardware transform",
       false,
       true,
       D3DMULTISAMPLE_NONE,
       {},
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       D3DMULTISAMPLE_NONE,
       0},
      {"no hardware transform",
       false,
       false,
       D3DMULTISAMPLE_NONE,
       {},
       D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       D3DMULTISAMPLE_NONE,
       0},
      {"caps not readable",
       true,
       true,
       D3DMULTISAMPLE_NONE,
       {},
       D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       D3DMULTISAMPLE_NONE,
       0},
      {"multisampling on both surfaces: the depth buffer's count minus one",
       false,
       true,
       D3DMULTISAMPLE_4_SAMPLES,
       {{D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 3}},
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       D3DMULTISAMPLE_4_SAMPLES,
       2},
      {"no multisampling on the depth buffer: none",
       false,
       true,
       D3DMULTISAMPLE_4_SAMPLES,
       {{D3DFMT_X8R8G8B8, 4}},
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       D3DMULTISAMPLE_NONE,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.failCaps = c.failCaps;
    script.hardwareTransform = c.hardware;
    script.multisampleLevels = c.levels;
    // Set anew in each pass because init writes the type and quality it settled on back into the
    // same parameters.
    params.m_presentParams.MultiSampleType = c.samples;
    // A stale value that init has to overwrite: the cases expect 0 or 2, so a 9 that got through
    // would show.
    params.m_presentParams.MultiSampleQuality = 9;
    makeD3D();
    ASSERT_TRUE(d3d->init(params));
    EXPECT_EQ(script.behaviourFlags, c.flags);
    EXPECT_EQ(script.createParams.MultiSampleType, c.expectedSamples);
    EXPECT_EQ(script.createParams.MultiSampleQuality, c.expectedQuality);
    EXPECT_EQ(params.m_presentParams.MultiSampleType, c.expectedSamples);
    EXPECT_EQ(params.m_presentParams.MultiSampleQuality, c.expectedQuality);
  }
}

// What "config.cfg" would get: display mode, full screen, window size.
std::string savedSettings(const Trov::D3DInitParams& params) {
  Trov::XMLNode node(L"D3DINITPARAMS");
  params.save(node);
  // A missing child or attribute becomes "?", so a changed key shows up as a failed comparison and
  // not as a null dereference. Copying wide characters one by one into a narrow string works here
  // because the values are plain digits.
  const auto value = [&](const wchar_t* child, const wchar_t* key) {
    const Trov::XMLNode* n = node.getChild(child);
    const Trov::XMLAttribute* a = n != nullptr ? n->getAttribute(key) : nullptr;
    return a != nullptr ? std::string(a->getValue().begin(), a->getValue().end()) : std::string("?");
  };
  return value(L"DISP_MODE", L"RES_X") + "x" + value(L"DISP_MODE", L"RES_Y") + "@" +
         value(L"DISP_MODE", L"REFRESH_RATE") + " full " + value(L"PRESENTER_PARAMS", L"FULLSCREEN") + " window " +
         value(L"WINDOW", L"SIZE_X") + "x" + value(L"WINDOW", L"SIZE_Y");
}

// A mode the display cannot give falls back for the run, says so, and the
// player's setting is what gets saved. A window needs no listed mode.
TEST_F(D3DInterfaceDevice, UnavailableModesFallBackForTheRunOnly) {
  struct Case {
    D3DDISPLAYMODE wish;
    BOOL windowed;
    const char* running;  // the mode the device was made in
    bool warned;
    const char* saved;
  };
  // 1000x700 is unlisted but smaller than the largest mode, and runs as a window of that size.
  // 1280x1024 is larger than every listed mode and drops to 1024x768, yet is saved unchanged. In
  // full screen the rate counts too: 1024x768 at 75 Hz runs at 85 with a warning, while 800x600 at
  // 75 Hz is listed and runs silently.
  const Case cases[] = {
      {mode(1000, 700, 75, D3DFMT_X8R8G8B8), TRUE, "1000x700", false, "1000x700@75 full 0 window 1000x700"},
      {mode(1280, 1024, 60, D3DFMT_X8R8G8B8), TRUE, "1024x768", true, "1280x1024@60 full 0 window 1280x1024"},
      {mode(1024, 768, 75, D3DFMT_X8R8G8B8), FALSE, "1024x768@85", true, "1024x768@75 full 1 window 1280x1024"},
      {mode(800, 600, 75, D3DFMT_X8R8G8B8), FALSE, "800x600@75", false, "800x600@75 full 1 window 1280x1024"},
      // No size a window can have: the run's mode is saved instead.
      {mode(0, 0, 60, D3DFMT_X8R8G8B8), TRUE, "640x480", true, "640x480@60 full 0 window 640x480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.wish));
    // Captured per pass, so a warning from an earlier case cannot satisfy this one.
    testsupport::ModuleLogCapture log(Trov::LogModule::RenderInterface);
    Trov::Window ownWindow;
    Trov::D3DInitParams own{&ownWindow};
    // Unlike any mode in the list, so the full-screen cases can show that the saved window size is
    // the window's own and not that of the mode. The windowed cases replace it with the wished
    // size.
    ownWindow.setSize(1280, 1024, false);
    if (c.windowed) ownWindow.setSize(static_cast<int>(c.wish.Width), static_cast<int>(c.wish.Height), false);
    own.m_displayMode = c.wish;
    own.m_presentParams.Windowed = c.windowed;
    TestD3D device(&script);
    ASSERT_TRUE(device.init(own));
    // The rate is left out for a window because the present parameters hold 0 there.
    const std::string running =
        std::to_string(own.m_presentParams.BackBufferWidth) + "x" +
        std::to_string(own.m_presentParams.BackBufferHeight) +
        (c.windowed ? "" : "@" + std::to_string(own.m_presentParams.FullScreen_RefreshRateInHz));
    EXPECT_EQ(running, c.running);
    EXPECT_EQ(log.contains("is not available here; this run uses"), c.warned) << log.text();
    EXPECT_EQ(savedSettings(own), c.saved);
  }

  // Without "config.cfg" nobody gave the window a size: it is the mode's,
  // in full screen and windowed alike, never the window's first 100 x 100.
  for (const BOOL windowed : {FALSE, TRUE}) {
    SCOPED_TRACE(windowed ? "windowed" : "full screen");
    Trov::Window ownWindow;
    Trov::D3DInitParams own{&ownWindow};
    // The saved rate must stay 75 even though the adapter offers 1024x768 at 60 and 85 Hz only.
    own.m_displayMode = mode(1024, 768, 75, D3DFMT_UNKNOWN);
    own.m_presentParams.Windowed = windowed;
    TestD3D device(&script);
    ASSERT_TRUE(device.init(own));
    EXPECT_EQ(savedSettings(own), std::string("1024x768@75 full ") + (windowed ? "0" : "1") + " window 1024x768");
  }
}

// A display that cannot go full screen: the request is refused and reported,
// the device goes on windowed and usable, and the player's wish is kept.
TEST_F(D3DInterfaceDevice, RefusedFullScreenStaysWindowed) {
  TestD3D& device = initialised();
  // From here on the null device turns down full-screen resets; windowed ones still work.
  ASSERT_EQ(d3d9::refuseFullScreen(device.getDevice(), true), D3D_OK);
  testsupport::ModuleLogCapture log(Trov::LogModule::RenderInterface);

  EXPECT_EQ(run(L"D3D_setFullscreen 1"), L"Vollbildmodus konnte nicht angepasst werden");
  EXPECT_TRUE(log.contains("Reset D3DDevice Failed"));
  EXPECT_TRUE(log.contains("full screen failed, windowed again"));
  // This reports on the reset that was asked for. It stays false although the windowed reset after
  // it succeeded, so it does not say whether the device is usable; TestCooperative does.
  EXPECT_FALSE(device.lastResetSucceeded());
  EXPECT_EQ(params.m_presentParams.Windowed, TRUE);
  EXPECT_EQ(params.m_presentParams.FullScreen_RefreshRateInHz, 0u);
  // One pair for the whole request, although the device was reset twice: holders release once and
  // rebuild once, after the windowed reset has worked.
  EXPECT_EQ(signals->take(), (Events{"lost", "reset"}));
  EXPECT_TRUE(device.TestCooperative());
  EXPECT_EQ(device.getDevice()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The player asked for 1024 x 768 at 75 Hz before; now in full screen.
  EXPECT_EQ(savedSettings(params).substr(0, 18), "1024x768@75 full 1");
}

TEST_F(D3DInterfaceDevice, FullScreenTakesTheModesRefreshRate) {
  // Has to be set before init, which derives the rate from it: the chosen mode's 85 Hz in full
  // screen, 0 in a window.
  params.m_presentParams.Windowed = FALSE;
  initialised();
  EXPECT_EQ(script.createParams.FullScreen_RefreshRateInHz, 85u);
  EXPECT_EQ(params.m_presentParams.FullScreen_RefreshRateInHz, 85u);
}

TEST_F(D3DInterfaceDevice, FailuresShowAMessageBoxAndFail) {
  struct Case {
    const char* what;
    // Zero-based number of the first Direct3D creation that fails; the ones after it fail too, and
    // -1 lets all succeed.
    int failFromCall;
    bool noModes;
    HRESULT createDevice;
    const wchar_t* text;
  };
  // With 0 the mode list cannot get its Direct3D object and stays empty, so init gives the same
  // message as for an adapter without modes. With 1 the list is built and init's own object is the
  // one that fails.
  const Case cases[] = {
      // The mode list's Direct3D object is the first, init's own the second.
      {"Direct3DCreate9", 1, false, D3D_OK, L"Direct3DCreate9() schlug fehl"},
      {"no Direct3D at all: no display modes", 0, false, D3D_OK, L"createDisplayModeList() schlug fehl"},
      {"an adapter without display modes", -1, true, D3D_OK, L"createDisplayModeList() schlug fehl"},
      {"CreateDevice", -1, false, D3DERR_NOTAVAILABLE, L"CreateDevice() schlug fehl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh script also restarts the count of creations that failFromCall is compared with.
    script = AdapterScript();
    if (!c.noModes) addDesktopModes(script);
    script.failFromCall = c.failFromCall;
    script.createDeviceResult = c.createDevice;
    makeD3D();
    EXPECT_FALSE(d3d->init(params));
    EXPECT_FALSE(d3d->isInitialized());
    EXPECT_EQ(d3d->getDevice(), nullptr);
    // "created" is sent for a working device alone, so holders do not start building on a null
    // one.
    EXPECT_TRUE(signals->take().empty());
    EXPECT_TRUE(d3d->TestCooperative());
    const auto boxes = win32::takeMessageBoxes();
    // An ASSERT because boxes[0] is read next. Exactly one box: the failure must not be reported
    // again further up.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, L"Fehler!");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);

    // The engine tries a second time after a failed start: no leak, the
    // same answer.
    EXPECT_FALSE(d3d->init(params));
    EXPECT_EQ(win32::takeMessageBoxes().size(), 1u);
    // Destroyed inside the pass, so the count is checked on the script that did the counting,
    // before the next pass replaces that script.
    d3d.reset();
    EXPECT_EQ(script.alive, 0);
  }

  makeD3D();
  // Null parameters fail quietly, without a message box, unlike the failures above.
  EXPECT_FALSE(d3d->init(nullptr));
  EXPECT_TRUE(win32::takeMessageBoxes().empty());
}

// ------------------------------------------------------ lost and reset

TEST_F(D3DInterfaceDevice, LostDeviceSkipsFramesThenResets) {
  TestD3D& device = initialised();
  ASSERT_TRUE(device.TestCooperative());
  // The null device answers "lost" to the next two checks and "can be reset" to the third, the two
  // stages Direct3D 9 reports for a lost device.
  ASSERT_EQ(d3d9::forceDeviceLost(device.getDevice(), 2), D3D_OK);

  EXPECT_FALSE(device.TestCooperative());  // lost
  EXPECT_FALSE(device.TestCooperative());  // lost
  EXPECT_TRUE(signals->take().empty());
  // The pass that resets still returns false, so the caller skips one more frame and draws again
  // from the next pass on.
  EXPECT_FALSE(device.TestCooperative());  // can be reset: reset, still false
  EXPECT_EQ(signals->take(), (Events{"lost", "reset"}));
  EXPECT_TRUE(device.lastResetSucceeded());
  EXPECT_TRUE(device.TestCooperative());
  EXPECT_TRUE(signals->take().empty());
  // The reset reuses the mode already chosen; it does not search the list again.
  EXPECT_EQ(describe(params.m_displayMode), "1024x768@85/22");
  EXPECT_EQ(params.m_presentParams.BackBufferWidth, 1024u);
  EXPECT_EQ(device.getDevice()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A reset that fails is no reset: holders hear deviceLost but no
// deviceReset, and the next passes try again until the reset succeeds.
TEST_F(D3DInterfaceDevice, FailedResetIsNotReportedAsReset) {
  TestD3D& device = initialised();
  IDirect3DDevice9* dev = device.getDevice();
  // A holder that does not release its default-pool texture blocks Reset.
  IDirect3DTexture9* kept = nullptr;
  // Direct3D 9 refuses a Reset while resources in the default pool still exist; managed ones may
  // stay.
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &kept, nullptr),
            D3D_OK);
  ASSERT_EQ(d3d9::forceDeviceLost(dev, 1), D3D_OK);

  EXPECT_FALSE(device.TestCooperative());  // lost
  EXPECT_FALSE(device.TestCooperative());  // reset refused
  // Each attempt sends "lost" anew, so holders can hear it several times with no "reset" between
  // and must cope with having nothing left to release.
  EXPECT_EQ(signals->take(), Events{"lost"});
  EXPECT_FALSE(device.lastResetSucceeded());
  EXPECT_FALSE(device.TestCooperative());  // tried again
  EXPECT_EQ(signals->take(), Events{"lost"});

  // A command that needs a reset fails the same way while the texture is held: an error reply,
  // "lost" and no "reset".
  EXPECT_EQ(run(L"D3D_setFullscreen 0"), L"Vollbildmodus konnte nicht angepasst werden");
  EXPECT_EQ(signals->take(), Events{"lost"});

  // With the last obstacle gone, the regular check recovers the device without any further call.
  kept->Release();
  EXPECT_FALSE(device.TestCooperative());  // reset now
  EXPECT_EQ(signals->take(), (Events{"lost", "reset"}));
  EXPECT_TRUE(device.TestCooperative());
}

// The engine's holders rebuild by their stage, whatever order they connected
// in, and the holders outside the engine after them; a loss goes the other way.
class StageListener : public sigslot::has_slots<> {
 public:
  // All listeners write into one shared vector, which is what makes the order between them
  // visible. It is kept by reference and must outlive them.
  StageListener(std::string name, std::vector<std::string>& heard) : m_name(std::move(name)), m_heard(heard) {}
  void onLost() { m_heard.push_back("lost " + m_name); }
  void onReset() { m_heard.push_back("reset " + m_name); }

 private:
  std::string m_name;
  std::vector<std::string>& m_heard;
};

TEST_F(D3DInterfaceDevice, HoldersRebuildStageByStageAfterAResetAndLetGoTheOtherWay) {
  using Stage = Trov::D3DInterface::ResetStage;
  // The listeners are locals and die before the fixture's device object. The has_slots base
  // disconnects them then, so no signal reaches a dead listener.
  TestD3D& device = initialised();
  std::vector<std::string> heard;
  StageListener game("game", heard), view("view", heard), scene("scene", heard), targets("targets", heard),
      resources("resources", heard);
  // Connected in an order unlike the stages': the game first, a texture last.
  device.deviceLost.connect(&game, &StageListener::onLost);
  device.deviceReset.connect(&game, &StageListener::onReset);
  // Listed in neither stage order nor its reverse, so the expected order can come only from the
  // stages.
  const std::pair<StageListener*, Stage> engineHolders[] = {
      {&view, Stage::kView}, {&targets, Stage::kTargets}, {&scene, Stage::kScene}, {&resources, Stage::kResources}};
  for (const auto& [holder, stage] : engineHolders) {
    device.lostAt(stage).connect(holder, &StageListener::onLost);
    device.resetAt(stage).connect(holder, &StageListener::onReset);
  }

  // A null pointer keeps the current parameters and still forces a reset, which makes this a
  // simple way to trigger one. The result is non-null when the reset worked.
  ASSERT_NE(device.setPresenterParams(nullptr, true), nullptr);
  EXPECT_EQ(heard, (Events{"lost game", "lost view", "lost scene", "lost targets", "lost resources", "reset resources",
                           "reset targets", "reset scene", "reset view", "reset game"}));

  // A reset that fails lets every stage go and rebuilds none.
  heard.clear();
  // A default-pool texture held on purpose, to make the next reset fail.
  IDirect3DTexture9* kept = nullptr;
  ASSERT_EQ(device.getDevice()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &kept,
                                              nullptr),
            D3D_OK);
  device.setPresenterParams(nullptr, true);
  EXPECT_EQ(heard, (Events{"lost game", "lost view", "lost scene", "lost targets", "lost resources"}));
  // Released before the test ends, since the device would otherwise be torn down with a resource
  // still held.
  kept->Release();
}

TEST_F(D3DInterfaceDevice, SetDisplayModeResetsAndReportsTheMode) {
  struct Case {
    D3DDISPLAYMODE wish;
    // 1 is full screen, 0 a window, and -1 keeps whichever is current.
    int fullscreen;
    const char* mode;
    BOOL windowed;
    UINT refresh;
  };
  // The cases share one device and their order matters: the second inherits full screen from the
  // first, the fourth the window from the third. Wished rates move to the nearest one listed: 50
  // to 60, 90 to 85, and 70 to 75, which is 5 Hz away where 60 is 10. In a window the mode still
  // names its rate while the present parameters hold 0.
  const Case cases[] = {
      {mode(800, 600, 60, D3DFMT_R5G6B5), 1, "800x600@60/23", FALSE, 60},
      {mode(640, 480, 50, D3DFMT_X8R8G8B8), -1, "640x480@60/22", FALSE, 60},  // keeps full screen
      {mode(1024, 768, 90, D3DFMT_X8R8G8B8), 0, "1024x768@85/22", TRUE, 0},
      {mode(800, 600, 70, D3DFMT_X8R8G8B8), -1, "800x600@75/22", TRUE, 0},  // keeps the window
  };
  TestD3D& device = initialised();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    D3DDISPLAYMODE* now = device.setDisplayMode(c.wish, c.fullscreen, true);
    // The result points at the mode inside the caller's parameters, so the next call changes what
    // it shows.
    ASSERT_EQ(now, &params.m_displayMode);
    EXPECT_EQ(describe(*now), c.mode);
    EXPECT_EQ(signals->take(), (Events{"lost", "reset"}));
    const D3DPRESENT_PARAMETERS& p = params.m_presentParams;
    EXPECT_EQ(p.Windowed, c.windowed);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.refresh);
    EXPECT_EQ(p.BackBufferWidth, now->Width);
    EXPECT_EQ(p.BackBufferHeight, now->Height);
    EXPECT_EQ(p.BackBufferFormat, now->Format);
    EXPECT_EQ(window.getWidth(), static_cast<int>(now->Width));
    EXPECT_TRUE(device.TestCooperative());
    // Asks the device for its real back buffer, because the parameters could be right without the
    // reset having used them.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device.getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // GetBackBuffer adds a reference, and one still held would make the reset in the next pass
    // fail.
    back->Release();
    EXPECT_EQ(desc.Width, now->Width);
    EXPECT_EQ(desc.Format, now->Format);
  }
}

// Without a device these calls must return null or do nothing, and send no signals. The console
// commands already answer at this point, so they exist from construction on and not from init.
TEST_F(D3DInterfaceDevice, ResetsAndModeChangesBeforeInitDoNothing) {
  makeD3D();
  const D3DDISPLAYMODE wish = mode(800, 600, 60, D3DFMT_X8R8G8B8);
  EXPECT_EQ(d3d->setDisplayMode(wish, 1, true), nullptr);
  EXPECT_EQ(d3d->setPresenterParams(&params.m_presentParams, true), nullptr);
  d3d->flipCullMode();
  EXPECT_TRUE(signals->take().empty());
  // No device means size 0, while the depth still reads 32.
  EXPECT_EQ(run(L"D3D_getResolution"), L"0 0 32");
  EXPECT_EQ(run(L"D3D_setResolution 800 600 32"), L"Auflösung konnte nicht angepasst werden");
}

TEST_F(D3DInterfaceDevice, FlipCullMode) {
  TestD3D& device = initialised();
  IDirect3DDevice9* dev = device.getDevice();
  DWORD cull = 0;
  // Pairs of the state before and after a flip. D3DCULL_NONE has no opposite side and must stay as
  // it is.
  const DWORD flips[][2] = {{D3DCULL_CCW, D3DCULL_CW}, {D3DCULL_CW, D3DCULL_CCW}, {D3DCULL_NONE, D3DCULL_NONE}};
  for (const auto& flip : flips) {
    dev->SetRenderState(D3DRS_CULLMODE, flip[0]);
    device.flipCullMode();
    dev->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, flip[1]);
  }
}

// ---------------------------------------------------------------- console

TEST_F(D3DInterfaceDevice, ConsoleCommands) {
  TestD3D& device = initialised();
  // Command names are found whatever their case.
  EXPECT_NE(device.getCommand(L"d3d_getresolution"), nullptr);
  EXPECT_EQ(run(L"D3D_getResolution"), L"1024 768 32");

  // Any depth but 32 asks for R5G6B5, at the lowest refresh rate.
  EXPECT_EQ(run(L"D3D_setResolution 800 600 24"), L"Auflösung wurde angepasst");
  // The command carries no refresh rate, so 60 is taken although 75 is listed as well. 24 bits
  // turned into R5G6B5, which is why the next query answers 16.
  EXPECT_EQ(describe(params.m_displayMode), "800x600@60/23");
  EXPECT_EQ(signals->take(), (Events{"lost", "reset"}));
  EXPECT_EQ(run(L"d3d_getresolution"), L"800 600 16");
  EXPECT_EQ(run(L"D3D_setResolution 1024 768 32"), L"Auflösung wurde angepasst");
  // The device started at 85 Hz, but going back to this size by command gives the lowest rate, 60.
  EXPECT_EQ(describe(params.m_displayMode), "1024x768@60/22");
  // Clears the events so that the check further down counts the two full-screen switches alone.
  signals->take();

  // Full screen keeps the resolution and gives the device the refresh rate.
  EXPECT_EQ(run(L"D3D_setFullscreen 1"), L"Vollbildmodus wurde angepasst");
  EXPECT_EQ(describe(params.m_displayMode), "1024x768@60/22");
  EXPECT_EQ(params.m_presentParams.Windowed, FALSE);
  EXPECT_EQ(params.m_presentParams.FullScreen_RefreshRateInHz, 60u);
  EXPECT_EQ(run(L"D3D_setFullscreen 0"), L"Vollbildmodus wurde angepasst");
  EXPECT_EQ(params.m_presentParams.Windowed, TRUE);
  EXPECT_EQ(params.m_presentParams.FullScreen_RefreshRateInHz, 0u);
  EXPECT_EQ(signals->take(), (Events{"lost", "reset", "lost", "reset"}));

  // Too few arguments: the help text, nothing done.
  EXPECT_EQ(run(L"D3D_setResolution 640 480"), L"D3D_setResolution res rey bpp; setzt die Auflösung");
  EXPECT_EQ(run(L"D3D_setFullscreen"), L"D3D_setFullscreen 0/1; Volbildmodus an/aus");
  EXPECT_TRUE(signals->take().empty());
  // Unreadable numbers form the wish all the same: the closest mode.
  EXPECT_EQ(run(L"D3D_setResolution abc -5 x"), L"Auflösung wurde angepasst");
  // The wish is for R5G6B5, yet 640x480 in X8R8G8B8 wins. For a size of zero or less, the smallest
  // R5G6B5 mode, 800x600, is 280 pixels further off, while the wrong format costs just 20.
  EXPECT_EQ(describe(params.m_displayMode), "640x480@60/22");
}

// ------------------------------------------------------- D3DX's messages

// Refused mesh and texture files: D3DX's reasons land in the engine's mesh
// and texture logs, not on stderr.
TEST_F(D3DInterfaceDevice, D3DXMessagesGoIntoTheEngineLogs) {
  TestD3D& device = initialised();
  // Two separate captures, so the test also shows that each message lands in the log of its own
  // module.
  testsupport::ModuleLogCapture meshLog(Trov::LogModule::Mesh);
  testsupport::ModuleLogCapture textureLog(Trov::LogModule::TextureManager);
  // Starts with a valid header of a text .x file, so the mesh loader gets past the header and
  // fails on the body. As a texture the same bytes are no image at all. The "sizeof garbage - 1"
  // below leaves out the terminating zero.
  const char garbage[] = "xof 0302txt 0032\nMesh broken { 3; 1.0; }";
  ID3DXMesh* mesh = nullptr;
  EXPECT_FAILED(D3DXLoadMeshFromXInMemory(garbage, sizeof garbage - 1, D3DXMESH_MANAGED, device.getDevice(), nullptr,
                                          nullptr, nullptr, nullptr, &mesh));
  IDirect3DTexture9* texture = nullptr;
  EXPECT_FAILED(D3DXCreateTextureFromFileInMemory(device.getDevice(), garbage, sizeof garbage - 1, &texture));
  EXPECT_TRUE(meshLog.contains("d3dx9: refused .x data")) << meshLog.text();
  EXPECT_TRUE(textureLog.contains("d3dx9: D3DXCreateTextureFromFileInMemory")) << textureLog.text();
}

// ------------------------------------------------------- failed-call line

int reportingFunction(IDirect3DDevice9* device) {
  // 9999 lies outside the render states Direct3D 9 defines, so the call is refused without any
  // special setup of the device.
  return TROV_D3D_DEVICE_CALL(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(9999), 0));
}

TEST(D3DCheck, FailedCallLine) {
  struct Case {
    const char* signature;
    const wchar_t* name;
  };
  // The name is what remains once the return type, the parameter list and a trailing const are cut
  // off. Spaces and parentheses inside template brackets must not count as the cut, as in
  // "Trov::A<B (C)>::f(int) const". Text without a parameter list comes back unchanged.
  const Case cases[] = {
      {"bool Trov::D3DInterface::init(Trov::D3DInitParams*)", L"Trov::D3DInterface::init"},
      {"Trov::D3DInterface::D3DInterface()", L"Trov::D3DInterface::D3DInterface"},
      {"const D3DDISPLAYMODE* Trov::D3DInterface::getBestDisplayMode(const D3DDISPLAYMODE*)",
       L"Trov::D3DInterface::getBestDisplayMode"},
      {"std::vector<int, std::allocator<int> > Trov::A<B (C)>::f(int) const", L"Trov::A<B (C)>::f"},
      {"void {anonymous}::helper()", L"{anonymous}::helper"},
      {"no signature", L"no signature"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trov::qualifiedFunctionName(c.signature), c.name) << c.signature;
  // The line starts with a space and joins function name, line number, the call as written and
  // "failed!".
  EXPECT_EQ(Trov::failedCallText("void Trov::D3DInterface::flipCullMode()", 212,
                                 "m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW)"),
            L" Trov::D3DInterface::flipCullMode Line: 212 m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW) "
            L"failed!");

  // The macro hands the call's result back.
  IDirect3D9* d3d = d3d9::createNullDirect3D();
  // The size is given explicitly because a windowed device with a size of 0 takes it from its
  // window, and none is passed here.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = 8;
  pp.BackBufferHeight = 8;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  // The exact code is compared, so a macro that logged the failure but returned something else
  // would be noticed.
  EXPECT_EQ(reportingFunction(device), D3DERR_INVALIDCALL);
  device->Release();
  d3d->Release();
}

}  // namespace
