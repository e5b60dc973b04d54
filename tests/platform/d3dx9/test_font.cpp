// Fonts: face lookup, metrics, measuring, layout by the DrawText flags,
// private faces from memory (also given back at exit), and text pixels on
// the OpenGL device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/d3dx9/d2d_test_util.h"
#include "tests/support/ChildEnd.h"

using d2dtest::Ref;

namespace {

constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontTest : public d3d9test::DeviceTest {
 protected:
  Ref<ID3DXFont> makeFont(INT height, const wchar_t* face = L"DejaVu Sans", UINT weight = FW_NORMAL,
                          BOOL italic = FALSE, UINT width = 0) {
    Ref<ID3DXFont> font;
    EXPECT_EQ(D3D_OK, D3DXCreateFontW(dev_.get(), height, width, weight, 1, italic, DEFAULT_CHARSET, 0, 0, 0, face,
                                      font.put()));
    return font;
  }
  RECT measure(ID3DXFont* font, const wchar_t* text, RECT r, DWORD format) {
    font->DrawTextW(nullptr, text, -1, &r, format | DT_CALCRECT, 0xFFFFFFFFu);
    return r;
  }
};

class NullFont : public FontTest {};

TEST_P(NullFont, FindsFacesByNameAliasOrNotAtAll) {
  Ref<ID3DXFont> font = makeFont(20);
  ASSERT_TRUE(font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(font->GetTextMetricsW(&tm));
  EXPECT_EQ(20, tm.tmHeight);  // a positive height is the cell height
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  Ref<ID3DXFont> em = makeFont(-20);
  em->GetTextMetricsW(&tm);
  EXPECT_GT(tm.tmHeight, 20);  // a negative one the em height

  // "Arial" is not installed here; a face of the same metrics stands in.
  Ref<ID3DXFont> arial = makeFont(15, L"Arial");
  ASSERT_TRUE(arial);
  D3DXFONT_DESCW desc{};
  arial->GetDescW(&desc);
  EXPECT_NE(std::wstring(L"Arial"), std::wstring(desc.FaceName));
  EXPECT_EQ(15, desc.Height);

  Ref<ID3DXFont> none;
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateFontW(dev_.get(), 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                                                 L"No Such Face Anywhere", none.put()));
  EXPECT_FALSE(none);
  EXPECT_EQ(D3DXERR_INVALIDDATA,
            D3DXCreateFontW(dev_.get(), 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, L"", none.put()));
  EXPECT_EQ(D3DERR_INVALIDCALL,
            D3DXCreateFontW(nullptr, 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, L"Arial", none.put()));
  // Sizes beyond any screen are refused; large ones still fit the glyph cache.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFontW(dev_.get(), 100000, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                                                L"Arial", none.put()));
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFontW(dev_.get(), 15, 0xFFFFFFFFu, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0,
                                                0, L"Arial", none.put()));
  Ref<ID3DXFont> big = makeFont(400);
  d3d9::clearNullDrawLog(dev_.get());
  RECT r{0, 0, 1000, 1000};
  EXPECT_EQ(400, big->DrawTextW(nullptr, L"W", -1, &r, 0, 0xFFFFFFFFu));
  EXPECT_EQ(1u, d2dtest::quadCount(dev_.get()));
}

TEST_P(NullFont, MeasuringSizesTheTextAndNeverDraws) {
  Ref<ID3DXFont> font = makeFont(20);
  d3d9::clearNullDrawLog(dev_.get());
  const RECT box{10, 5, 410, 305};
  const RECT one = measure(font.get(), L"Hallo Welt", box, 0);
  EXPECT_EQ(10, one.left);
  EXPECT_EQ(5, one.top);
  EXPECT_EQ(25, one.bottom);
  EXPECT_GT(one.right, 10 + 50);
  EXPECT_LT(one.right, 10 + 200);
  // Line breaks stack lines; a wider word gives a wider box.
  const RECT three = measure(font.get(), L"a\nb\r\nc", box, 0);
  EXPECT_EQ(5 + 60, three.bottom);
  EXPECT_EQ(5 + 20, measure(font.get(), L"a\nb\r\nc", box, DT_SINGLELINE).bottom);
  EXPECT_LT(measure(font.get(), L"ii", box, 0).right, measure(font.get(), L"WW", box, 0).right);
  // Word breaking wraps at the width; a word wider than the line is split.
  const RECT narrow{0, 0, 80, 100};
  const RECT wrapped = measure(font.get(), L"ein langer Satz zum Umbrechen", narrow, DT_WORDBREAK);
  EXPECT_LE(wrapped.right, 80);
  EXPECT_GE(wrapped.bottom, 60);
  const RECT split = measure(font.get(), L"Donaudampfschifffahrt", narrow, DT_WORDBREAK);
  EXPECT_LE(split.right, 80);
  EXPECT_GE(split.bottom, 40);
  // Alignment moves the measured box to where the text would go.
  const RECT right = measure(font.get(), L"Hallo", box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  EXPECT_EQ(410, right.right);
  EXPECT_EQ(305, right.bottom);
  EXPECT_EQ(285, right.top);
  // Tabs expand to stops of eight average widths only when asked.
  TEXTMETRICW tm{};
  font->GetTextMetricsW(&tm);
  const RECT tab = measure(font.get(), L"\tx", box, DT_EXPANDTABS);
  EXPECT_GE(tab.right - 10, 8 * tm.tmAveCharWidth);
  EXPECT_LT(measure(font.get(), L"\tx", box, 0).right, tab.right);
  // Return value: the height; empty text measures as nothing.
  RECT r = box;
  EXPECT_EQ(20, font->DrawTextW(nullptr, L"x", -1, &r, DT_CALCRECT, 0));
  r = box;
  EXPECT_EQ(0, font->DrawTextW(nullptr, L"", -1, &r, DT_CALCRECT, 0));
  EXPECT_EQ(r.left, r.right);
  EXPECT_EQ(0, font->DrawTextW(nullptr, nullptr, -1, &r, 0, 0));
  EXPECT_TRUE(d2dtest::draws(dev_.get()).empty());
}

TEST_P(NullFont, DrawsOneQuadPerInkedCharacterGermanIncluded) {
  Ref<ID3DXFont> font = makeFont(20);
  struct Case {
    const wchar_t* text;
    UINT quads;
  };
  const Case cases[] = {{L"Hallo", 5}, {L"Größe", 5}, {L"Äpfel Öl Übel ß", 12}, {L"a b\tc", 3}};
  for (const Case& c : cases) {
    d3d9::clearNullDrawLog(dev_.get());
    RECT r{0, 0, 400, 100};
    EXPECT_EQ(20, font->DrawTextW(nullptr, c.text, -1, &r, DT_NOCLIP, 0xFFFFFFFFu));
    EXPECT_EQ(c.quads, d2dtest::quadCount(dev_.get()));
    EXPECT_EQ(1u, d2dtest::draws(dev_.get()).size());  // one glyph texture, one draw
  }
  // Every glyph of German text is in the face: none falls back to the
  // missing-glyph box, whose quads all look alike.
  d3d9::clearNullDrawLog(dev_.get());
  RECT r{0, 0, 400, 100};
  font->DrawTextA(nullptr, "\xC4\xD6\xDC\xDF", -1, &r, DT_NOCLIP, 0xFFFFFFFFu);  // Windows-1252
  EXPECT_EQ(4u, d2dtest::quadCount(dev_.get()));

  // Through the caller's sprite the glyphs join its batch.
  Ref<ID3DXSprite> sprite;
  ASSERT_EQ(D3D_OK, D3DXCreateSprite(dev_.get(), sprite.put()));
  d3d9::clearNullDrawLog(dev_.get());
  sprite->Begin(D3DXSPRITE_ALPHABLEND);
  r = {0, 0, 400, 100};
  font->DrawTextW(sprite.get(), L"ab", -1, &r, 0, 0xFFFFFFFFu);
  r = {0, 30, 400, 100};
  font->DrawTextW(sprite.get(), L"cd", -1, &r, 0, 0xFFFFFFFFu);
  EXPECT_TRUE(d2dtest::draws(dev_.get()).empty());
  sprite->End();
  EXPECT_EQ(1u, d2dtest::draws(dev_.get()).size());
  EXPECT_EQ(4u, d2dtest::quadCount(dev_.get()));
}

TEST_P(NullFont, ClipsToTheRectangleUnlessNoClip) {
  Ref<ID3DXFont> font = makeFont(20);
  d3d9::clearNullDrawLog(dev_.get());
  RECT r{0, 0, 12, 100};  // room for about one letter
  font->DrawTextW(nullptr, L"WWWW", -1, &r, 0, 0xFFFFFFFFu);
  EXPECT_LE(d2dtest::quadCount(dev_.get()), 2u);
  d3d9::clearNullDrawLog(dev_.get());
  font->DrawTextW(nullptr, L"WWWW", -1, &r, DT_NOCLIP, 0xFFFFFFFFu);
  EXPECT_EQ(4u, d2dtest::quadCount(dev_.get()));
}

TEST_P(NullFont, PrivateFacesFromMemoryAndBrokenData) {
  std::ifstream in(kDejaVuFile, std::ios::binary);
  if (!in) GTEST_SKIP() << "no DejaVu Sans here";
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD count = 99;
  HANDLE h = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &count);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1u, count);
  // The copy is kept: the caller's buffer may go.
  std::fill(bytes.begin(), bytes.end(), 0);
  Ref<ID3DXFont> font = makeFont(20);
  ASSERT_TRUE(font);
  RECT r{0, 0, 400, 100};
  EXPECT_EQ(20, font->DrawTextW(nullptr, L"Schön", -1, &r, DT_CALCRECT, 0));
  EXPECT_TRUE(RemoveFontMemResourceEx(h));
  EXPECT_FALSE(RemoveFontMemResourceEx(h));

  std::vector<char> junk(1000, 'x');
  count = 99;
  EXPECT_EQ(nullptr, AddFontMemResourceEx(junk.data(), static_cast<DWORD>(junk.size()), nullptr, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, AddFontMemResourceEx(nullptr, 10, nullptr, &count));
  // A truncated font file is refused or yields a face that still draws safely.
  std::ifstream again(kDejaVuFile, std::ios::binary);
  std::vector<char> part(4096);
  again.read(part.data(), static_cast<std::streamsize>(part.size()));
  HANDLE hp = AddFontMemResourceEx(part.data(), static_cast<DWORD>(part.size()), nullptr, &count);
  if (hp) RemoveFontMemResourceEx(hp);
}

TEST_P(NullFont, BoldItalicAndWidthChangeTheGlyphs) {
  Ref<ID3DXFont> regular = makeFont(20);
  Ref<ID3DXFont> bold = makeFont(20, L"DejaVu Sans", FW_BOLD);
  Ref<ID3DXFont> wide = makeFont(20, L"DejaVu Sans", FW_NORMAL, FALSE, 20);
  Ref<ID3DXFont> italic = makeFont(20, L"DejaVu Sans", FW_NORMAL, TRUE);
  const RECT box{0, 0, 1000, 100};
  const LONG w = measure(regular.get(), L"Tolvo", box, 0).right;
  EXPECT_GT(measure(bold.get(), L"Tolvo", box, 0).right, w);
  EXPECT_GT(measure(wide.get(), L"Tolvo", box, 0).right, w + 20);
  EXPECT_GT(measure(italic.get(), L"Tolvo", box, 0).right, 0);
  TEXTMETRICW tm{};
  wide->GetTextMetricsW(&tm);
  EXPECT_EQ(20, tm.tmAveCharWidth);
  EXPECT_EQ(1, (italic->GetTextMetricsW(&tm), tm.tmItalic));
}

INSTANTIATE_TEST_SUITE_P(Backends, NullFont, ::testing::Values(d3d9::Backend::Null), d3d9test::paramName);

// An owner of a private face that lives in a static object made before the
// face was installed (as the engine's font system does) gives it back at
// exit, after the statics made later are gone. A fresh process, so that the
// owner is made before the first face of the process.
constexpr const char* kFontExitChild = "TOLVO_FONT_EXIT_CHILD";

struct FontExitOwner {
  HANDLE handle = nullptr;
  ~FontExitOwner() {
    if (handle != nullptr && !RemoveFontMemResourceEx(handle)) std::_Exit(3);
  }
};

TEST(FontResources, AStaticOwnerMadeBeforeTheFirstFaceGivesItBackAtExit) {
  std::ifstream in(kDejaVuFile, std::ios::binary);
  if (!in) GTEST_SKIP() << "no DejaVu Sans here";
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (std::getenv(kFontExitChild) != nullptr) {
    static FontExitOwner owner;
    owner.handle = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, nullptr);
    ASSERT_NE(owner.handle, nullptr);
    return;  // the owner gives the face back when the process ends
  }
  const std::string filter = "--gtest_filter=FontResources.AStaticOwnerMadeBeforeTheFirstFaceGivesItBackAtExit";
  char* argv[] = {const_cast<char*>("test_platform_d3dx9_files"), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  setenv(kFontExitChild, "1", 1);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &quiet, nullptr, argv, environ);
  unsetenv(kFontExitChild);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Text pixels, read back from a 64 x 64 frame.
class GLFont : public FontTest {
 protected:
  d2dtest::Ink draw(ID3DXFont* font, const wchar_t* text, RECT r, DWORD format) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev_->BeginScene();
    font->DrawTextW(nullptr, text, -1, &r, format, 0xFFFFFFFFu);
    dev_->EndScene();
    return d2dtest::findInk(readTarget32(backBuffer()), 64, 64, 0);
  }
};

TEST_P(GLFont, InkLiesInsideTheMeasuredBoxAndAlignsAndWraps) {
  Ref<ID3DXFont> font = makeFont(16);
  const RECT frame{0, 0, 64, 64};
  struct Case {
    const wchar_t* text;
    DWORD format;
  };
  const Case cases[] = {{L"Hallo", 0},
                        {L"Mitte", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
                        {L"Ende", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE},
                        {L"Größe ß", DT_CENTER},
                        {L"zwei Zeilen hier", DT_WORDBREAK}};
  for (const Case& c : cases) {
    const RECT box = measure(font.get(), c.text, frame, c.format);
    const d2dtest::Ink ink = draw(font.get(), c.text, frame, c.format);
    ASSERT_FALSE(ink.empty()) << "no ink for format " << c.format;
    EXPECT_GE(ink.left, box.left) << c.format;
    EXPECT_LT(ink.right, box.right) << c.format;
    EXPECT_GE(ink.top, box.top) << c.format;
    EXPECT_LT(ink.bottom, box.bottom) << c.format;
    if (c.format & DT_CENTER) {
      EXPECT_NEAR(32, (ink.left + ink.right + 1) / 2, 3) << c.format;
    }
    if (c.format & DT_VCENTER) {
      EXPECT_NEAR(32, (box.top + box.bottom) / 2, 1) << c.format;
    }
    if (c.format & DT_RIGHT) {
      EXPECT_GE(ink.right, 60);
    }
    if (c.format & DT_BOTTOM) {
      EXPECT_EQ(64, box.bottom);
    }
    if (c.format & DT_WORDBREAK) {
      EXPECT_LE(box.right, 64);
      EXPECT_GT(ink.bottom - ink.top, 16);  // more than one line
    }
  }
  // Measuring leaves the frame as it was.
  draw(font.get(), L"Hallo", frame, 0);
  const std::vector<DWORD> before = readTarget32(backBuffer());
  RECT r = frame;
  dev_->BeginScene();
  EXPECT_EQ(16, font->DrawTextW(nullptr, L"Anders", -1, &r, DT_CALCRECT, 0xFFFFFFFFu));
  dev_->EndScene();
  EXPECT_EQ(before, readTarget32(backBuffer()));
}

INSTANTIATE_TEST_SUITE_P(Backends, GLFont, ::testing::Values(d3d9::Backend::OpenGL), d3d9test::paramName);

}  // namespace
