// Device parameters: the constructor's defaults, the "D3DINITPARAMS" node
// read and written, repairs of values no device can be made with, and the
// format names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DFormatNames.h"
#include "engine/graphics/D3DInitParams.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

// Shared by the fresh object and the one loaded from an empty node, so both are held to the same
// values.
void expectDefaults(const D3DPRESENT_PARAMETERS& p) {
  EXPECT_EQ(p.BackBufferCount, 1u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(p.Windowed, TRUE);
  EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
  EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(p.Flags, 0u);
  EXPECT_EQ(p.BackBufferWidth, 0u);
}

TEST(D3DInitParams, ConstructorDefaultsAndNodeWithoutChildrenKeepsThem) {
  Window window;
  D3DInitParams params(&window);
  EXPECT_EQ(params.getWindow(), &window);
  EXPECT_EQ(params.m_displayMode.Width, 0u);
  EXPECT_EQ(params.m_displayMode.Format, D3DFMT_UNKNOWN);
  expectDefaults(params.m_presentParams);

  // Without a present node there is nothing to replace the record with, so the constructor's
  // values survive the load. Once such a node exists, its missing attributes no longer keep these
  // defaults.
  auto node = testsupport::parseOwned(L"<D3DINITPARAMS/>");
  EXPECT_TRUE(params.load(*node));
  expectDefaults(params.m_presentParams);
}

TEST(D3DInitParams, SaveThenLoadGivesEveryStoredFieldBack) {
  Window window;
  // The window's size travels with the parameters: save takes it from this window, and load hands
  // it to the window of the loading object.
  window.setSize(800, 600, false);
  D3DInitParams params(&window);
  params.m_displayMode = {1280, 720, 60, D3DFMT_A2R10G10B10};  // a format the name table lacks
  params.m_presentParams.Windowed = FALSE;
  params.m_presentParams.BackBufferCount = 2;
  params.m_presentParams.SwapEffect = D3DSWAPEFFECT_FLIP;
  params.m_presentParams.AutoDepthStencilFormat = D3DFMT_D16;
  params.m_presentParams.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
  params.m_presentParams.MultiSampleQuality = 3;
  params.m_presentParams.Flags = 7;  // written, never read

  XMLNode saved(L"D3DINITPARAMS");
  ASSERT_TRUE(params.save(saved));
  const std::wstring text = saved.toText();
  // D3DPRESENT_INTERVAL_IMMEDIATE is 0x80000000, which written as a signed int is -2147483648. The
  // load has to turn it back into the same bit pattern.
  EXPECT_NE(text.find(L"PRESENTATION_INTERVAL=\"-2147483648\""), std::wstring::npos);
  // A format without a name is stored as its number, 35 here, while D3DFMT_D16 is stored by name.
  // The reader therefore has to accept both forms.
  EXPECT_NE(text.find(L"FORMAT=\"35\""), std::wstring::npos);
  EXPECT_NE(text.find(L"FORMAT=\"D3DFMT_D16\""), std::wstring::npos);
  EXPECT_NE(text.find(L"FLAGS=\"7\""), std::wstring::npos);

  // A second window is used so that the 800 by 600 checked at the end can only come from the text.
  Window window2;
  D3DInitParams loaded(&window2);
  auto node = testsupport::parseOwned(text);
  ASSERT_TRUE(loaded.load(*node));
  EXPECT_EQ(loaded.m_displayMode.Width, 1280u);
  EXPECT_EQ(loaded.m_displayMode.Height, 720u);
  EXPECT_EQ(loaded.m_displayMode.RefreshRate, 60u);
  EXPECT_EQ(loaded.m_displayMode.Format, D3DFMT_A2R10G10B10);
  const D3DPRESENT_PARAMETERS& p = loaded.m_presentParams;
  EXPECT_EQ(p.Windowed, FALSE);
  EXPECT_EQ(p.BackBufferCount, 2u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
  EXPECT_EQ(p.MultiSampleQuality, 3u);
  // The text holds FLAGS="7", yet the loaded record keeps zero.
  EXPECT_EQ(p.Flags, 0u);
  EXPECT_EQ(window2.getWantedWidth(), 800);
  EXPECT_EQ(window2.getWantedHeight(), 600);
}

TEST(D3DInitParams, PresentNodeReplacesTheWholeRecord) {
  D3DInitParams params;
  // No FULLSCREEN: full screen; no AUTO_DEPTH_STENCIL: no depth buffer.
  auto node = testsupport::parseOwned(
      L"<D3DINITPARAMS><PRESENTER_PARAMS SWAP_EFFECT=\"1\" BACKBUFFER_COUNT=\"1\"/>"
      L"<DISP_MODE RES_X=\"640\"/></D3DINITPARAMS>");
  // These values are set before the load to show that none of them survives. Only RES_X is in the
  // node, so the width becomes 640, while height, refresh rate and format drop to zero instead of
  // staying at 2, 3 and D3DFMT_X8R8G8B8.
  params.m_displayMode = {1, 2, 3, D3DFMT_X8R8G8B8};
  ASSERT_TRUE(params.load(*node));
  EXPECT_EQ(params.m_presentParams.Windowed, FALSE);
  EXPECT_EQ(params.m_presentParams.EnableAutoDepthStencil, FALSE);
  // A missing interval gives 0, the default interval of Direct3D, and not the constructor's
  // immediate one.
  EXPECT_EQ(params.m_presentParams.PresentationInterval, 0u);
  EXPECT_EQ(params.m_displayMode.Width, 640u);
  EXPECT_EQ(params.m_displayMode.Height, 0u);
  EXPECT_EQ(params.m_displayMode.RefreshRate, 0u);
  EXPECT_EQ(params.m_displayMode.Format, D3DFMT_UNKNOWN);
}

// Values no device could be created with fall back to the constructor's.
TEST(D3DInitParams, UnusableValuesAreRepaired) {
  struct Case {
    const wchar_t* node;
    D3DSWAPEFFECT swap;
    UINT backBuffers;
    D3DMULTISAMPLE_TYPE samples;
    UINT interval;
    D3DFORMAT depth;
  };
  // A swap effect of 99 or "abc" becomes DISCARD, and a back buffer count far out of range becomes
  // 1, while 3 is kept. Sample types run up to 16, so 17 and -4 both become none. An interval of 3
  // is not a single flag and becomes immediate. X8R8G8B8 is a colour format, so an enabled depth
  // buffer falls back to D24S8, but with the depth buffer disabled an unreadable format simply
  // stays unknown.
  const Case cases[] = {
      // A present node without SWAP_EFFECT.
      {L"<PRESENTER_PARAMS BACKBUFFER_COUNT=\"1\"/>", D3DSWAPEFFECT_DISCARD, 1, D3DMULTISAMPLE_NONE, 0, D3DFMT_UNKNOWN},
      {L"<PRESENTER_PARAMS SWAP_EFFECT=\"99\" BACKBUFFER_COUNT=\"99999999999\" PRESENTATION_INTERVAL=\"3\">"
       L"<MULTISAMPLE TYPE=\"-4\" QUALITY=\"7\"/><AUTO_DEPTH_STENCIL ENABLE=\"1\" FORMAT=\"X8R8G8B8\"/>"
       L"</PRESENTER_PARAMS>",
       D3DSWAPEFFECT_DISCARD, 1, D3DMULTISAMPLE_NONE, D3DPRESENT_INTERVAL_IMMEDIATE, D3DFMT_D24S8},
      {L"<PRESENTER_PARAMS SWAP_EFFECT=\"abc\" BACKBUFFER_COUNT=\"3\" PRESENTATION_INTERVAL=\"1\">"
       L"<MULTISAMPLE TYPE=\"17\"/><AUTO_DEPTH_STENCIL ENABLE=\"0\" FORMAT=\"garbage\"/></PRESENTER_PARAMS>",
       D3DSWAPEFFECT_DISCARD, 3, D3DMULTISAMPLE_NONE, D3DPRESENT_INTERVAL_ONE, D3DFMT_UNKNOWN},
      // Copying swap chains take one back buffer.
      {L"<PRESENTER_PARAMS SWAP_EFFECT=\"3\" BACKBUFFER_COUNT=\"2\"/>", D3DSWAPEFFECT_COPY, 1, D3DMULTISAMPLE_NONE, 0,
       D3DFMT_UNKNOWN},
  };
  for (const Case& c : cases) {
    D3DInitParams params;
    auto node = testsupport::parseOwned(std::wstring(L"<D3DINITPARAMS>") + c.node + L"</D3DINITPARAMS>");
    // Repairs do not count as failure: load still returns true for every row.
    ASSERT_TRUE(params.load(*node));
    const D3DPRESENT_PARAMETERS& p = params.m_presentParams;
    EXPECT_EQ(p.SwapEffect, c.swap);
    EXPECT_EQ(p.BackBufferCount, c.backBuffers);
    EXPECT_EQ(p.MultiSampleType, c.samples);
    // Quality is zero in each row, even where the node says 7, because it has no meaning once the
    // sample type is none.
    EXPECT_EQ(p.MultiSampleQuality, 0u);
    EXPECT_EQ(p.PresentationInterval, c.interval);
    EXPECT_EQ(p.AutoDepthStencilFormat, c.depth);
  }
}

TEST(D3DFormatNames, NamesAndNumbers) {
  // The D3DFMT_ prefix may be left out, but case must match. Text that is a number is taken as the
  // format's value, so "25" gives D3DFMT_A1R5G5B5 although its name is not known. A number too
  // large for an int stops at 2147483647.
  EXPECT_EQ(stringToD3DFormat(L"D3DFMT_X8R8G8B8"), D3DFMT_X8R8G8B8);
  EXPECT_EQ(stringToD3DFormat(L"X8R8G8B8"), D3DFMT_X8R8G8B8);
  EXPECT_EQ(stringToD3DFormat(L"x8r8g8b8"), D3DFMT_UNKNOWN);
  EXPECT_EQ(stringToD3DFormat(L"25"), D3DFMT_A1R5G5B5);
  EXPECT_EQ(stringToD3DFormat(L"D3DFMT_A1R5G5B5"), D3DFMT_UNKNOWN);
  EXPECT_EQ(stringToD3DFormat(L"99999999999999"), static_cast<D3DFORMAT>(2147483647));
  EXPECT_EQ(d3dFormatToString(D3DFMT_DXT1), L"D3DFMT_DXT1");
  // A format without a name becomes the text for unknown, so this direction loses which format it
  // was. Negative values end up there too.
  EXPECT_EQ(d3dFormatToString(D3DFMT_A1R5G5B5), L"D3DFMT_UNKNOWN");
  EXPECT_EQ(d3dFormatToString(static_cast<D3DFORMAT>(-5)), L"D3DFMT_UNKNOWN");
}

}  // namespace
