// ID3DXFont on FreeType: glyphs rasterised on demand into atlas textures,
// text laid out with the DrawText rules and drawn as sprites.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3dx9/d2d_internal.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/fontfaces.h"

// Turns text into textured quads for a Direct3D 9 device. The creation functions at the end look
// up and open a face, wrap it in a Font and let init() settle metrics, scaling and synthetic
// styles before anyone receives the object. Both text-drawing entry points end in drawText(),
// which asks layout() for positioned lines, aligns them in the rectangle and then either reports
// their box or emits one sprite per inked character. Measuring and drawing share one glyph cache,
// so a character is rasterised when it is first measured and merely looked up when it is drawn.
const IID IID_ID3DXFont = {0xd79dbb70, 0x5f21, 0x4d36, {0xbb, 0xc2, 0xff, 0x52, 0x5c, 0x21, 0x3c, 0xdc}};

namespace d3dx9::d2d {
namespace {

// Glyph cache textures: at least 256 texels square, large enough for a few
// rows of the font's tallest glyphs.
constexpr UINT kMinAtlasSize = 256;
constexpr UINT kMaxAtlasSize = 2048;
// Sizes beyond this are refused (a glyph would not fit any cache texture).
constexpr int kMaxFontSize = 1024;
// Empty texels kept around each glyph, so that filtered sampling at a glyph's edge does not pick
// up its neighbour.
constexpr int kPadding = 1;

// Cache entry for one character. The advance is valid even when atlas is -1, which lets blanks
// move the pen without drawing anything.
struct Glyph {
  int atlas = -1;  // -1: nothing to draw (blank or no room)
  RECT src{};
  int left = 0;     // from the pen to the bitmap's left edge
  int top = 0;      // from the baseline up to the bitmap's top edge
  int advance = 0;  // pixels
};

// One cache texture, filled in rows from left to right and top to bottom. x and y are where the
// next glyph goes; rowHeight is the tallest glyph of the current row and decides where the next
// row starts.
struct Atlas {
  IDirect3DTexture9* texture = nullptr;
  int x = 0, y = 0, rowHeight = 0;
};

// One laid-out character.
struct Placed {
  wchar_t ch;
  int x;  // pen position relative to the line start
};
struct TextLine {
  std::vector<Placed> chars;
  int width = 0;  // advance width (and ink, whichever reaches further)
};

// Windows-1252 bytes 0x80..0x9F.
constexpr wchar_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class Font final : public RefCounted<ID3DXFont> {
 public:
  // Takes over the face, which the destructor closes, and holds a reference on the device. The
  // object is not usable until init() has succeeded.
  Font(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, const fonts::FaceSource& source, FT_Face face)
      : RefCounted(IID_ID3DXFont), device_(device), desc_(desc), source_(source), face_(face) {
    device_->AddRef();
  }

  // Must run once before any glyph is loaded: it fixes the face size, the transform and the atlas
  // size that cached glyphs depend on. On false the caller releases the font.
  bool init() {
    const int h = desc_.Height == 0 ? 16 : desc_.Height;
    FT_Size_RequestRec req{};
    // Positive heights are cell heights (ascent + descent), negative ones
    // the em height, as in LOGFONT.
    req.type = h > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    // FreeType takes sizes in 1/64 pixel, so a height of 20 is requested as 1280.
    req.height = static_cast<FT_Long>(std::abs(h)) * 64;
    if (FT_Request_Size(face_, &req) != 0) {
      logLine("D3DXCreateFontW: size %d not usable with \"%s\"", h, source_.family.c_str());
      return false;
    }
    const FT_Size_Metrics& m = face_->size->metrics;
    ascent_ = static_cast<int>(std::lround(static_cast<double>(m.ascender) / 64.0));
    int descent = static_cast<int>(std::lround(static_cast<double>(-m.descender) / 64.0));
    // For a cell height the descent is whatever the rounded ascent leaves, so the line height is
    // exactly the one asked for: height 20 with ascent 16 gives descent 4, even if the face's own
    // descent rounds to 5.
    if (h > 0) descent = h - ascent_;
    if (descent < 0) descent = 0;
    lineHeight_ = std::max(1, ascent_ + descent);
    descent_ = lineHeight_ - ascent_;
    while (atlasSize_ < kMaxAtlasSize && atlasSize_ < static_cast<UINT>(lineHeight_) * 4) atlasSize_ *= 2;

    // Average character width: the face's own, or a horizontal scale to
    // reach the asked one.
    double avg = 0;
    // The OS/2 average is in font units; multiplying by x_scale gives 1/64 pixels, and the
    // division by 64 gives pixels.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0)
      avg = static_cast<double>(FT_MulFix(os2->xAvgCharWidth, m.x_scale)) / 64.0;
    // Without a usable OS/2 value, half the widest advance stands in: max_advance 1280 is 20
    // pixels, so the average becomes 10.
    if (avg <= 0) avg = static_cast<double>(m.max_advance) / 128.0;
    if (desc_.Width > 0 && avg > 0) {
      // Width 12 on a face averaging 8 pixels gives 1.5, or 0x18000 in the matrix's 16.16 format.
      // Only x is scaled, and FreeType applies the matrix to outlines and advances as each glyph
      // is loaded.
      scaleX_ = static_cast<double>(desc_.Width) / avg;
      FT_Matrix mat{static_cast<FT_Fixed>(scaleX_ * 65536.0), 0, 0, 0x10000};
      FT_Set_Transform(face_, &mat, nullptr);
      avg = desc_.Width;
    }
    // At least 1, because tabAdvance() divides by a multiple of this.
    avgWidth_ = std::max(1, static_cast<int>(std::lround(avg)));
    // Styles are synthesised only when the face found lacks them; otherwise a bold face would be
    // thickened a second time.
    synthBold_ = desc_.Weight >= FW_SEMIBOLD && !source_.bold;
    synthItalic_ = desc_.Italic && !source_.italic;
    // The family actually used.
    std::wstring fam;
    for (unsigned char c : source_.family) fam += static_cast<wchar_t>(c);
    // Clearing the whole array first, and stopping the copy one short of its end, keeps the name
    // null-terminated.
    std::memset(desc_.FaceName, 0, sizeof(desc_.FaceName));
    for (size_t i = 0; i < fam.size() && i + 1 < LF_FACESIZE; ++i) desc_.FaceName[i] = fam[i];
    return true;
  }

  HRESULT GetDevice(IDirect3DDevice9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    // The caller gets its own reference and has to release it.
    device_->AddRef();
    *out = device_;
    return D3D_OK;
  }
  // Returns the description as requested, except that FaceName is the family init() actually
  // found.
  HRESULT GetDescW(D3DXFONT_DESCW* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc_;
    return D3D_OK;
  }
  BOOL GetTextMetricsW(TEXTMETRICW* tm) override {
    if (!tm) return FALSE;
    *tm = {};
    tm->tmHeight = lineHeight_;
    tm->tmAscent = ascent_;
    tm->tmDescent = descent_;
    tm->tmAveCharWidth = avgWidth_;
    // The size metrics do not include the transform set in init(), so the horizontal scale is
    // applied here by hand.
    tm->tmMaxCharWidth = static_cast<LONG>(std::lround(face_->size->metrics.max_advance / 64.0 * scaleX_));
    tm->tmWeight = static_cast<LONG>(desc_.Weight);
    tm->tmItalic = desc_.Italic ? 1 : 0;
    return TRUE;
  }
  HRESULT PreloadCharacters(UINT first, UINT last) override {
    // The upper bound also ends the loop when last is UINT_MAX, where c <= last alone would hold
    // forever.
    for (UINT c = first; c <= last && c < 0x110000; ++c) glyph(static_cast<wchar_t>(c));
    return D3D_OK;
  }
  HRESULT PreloadTextW(LPCWSTR text, INT count) override {
    if (!text) return D3DERR_INVALIDCALL;
    // A negative count means null-terminated text. Otherwise exactly count characters are read, so
    // the buffer must hold that many.
    const size_t n = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
    for (size_t i = 0; i < n; ++i) glyph(text[i]);
    return D3D_OK;
  }

  INT DrawTextW(ID3DXSprite* sprite, LPCWSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override {
    if (!text || !rect) return 0;
    const size_t n = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
    return drawText(sprite, text, n, rect, format, color);
  }

  // Widens the bytes as Windows-1252 and then shares the wide path. Only 0x80 to 0x9F need the
  // table: 0x80 becomes U+20AC, while 0xE9 is already U+00E9.
  INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override {
    if (!text || !rect) return 0;
    const size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    std::wstring wide(n, L' ');
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      wide[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<wchar_t>(b);
    }
    return drawText(sprite, wide.data(), wide.size(), rect, format, color);
  }

  // Only the font's own sprite needs telling. The atlas textures are in the managed pool, which
  // Direct3D restores by itself after a reset.
  HRESULT OnLostDevice() override {
    if (sprite_) sprite_->OnLostDevice();
    return D3D_OK;
  }
  HRESULT OnResetDevice() override {
    if (sprite_) sprite_->OnResetDevice();
    return D3D_OK;
  }

 private:
  // The device reference goes last, after the textures and the sprite that were created from it.
  ~Font() override {
    for (Atlas& a : atlases_)
      if (a.texture) a.texture->Release();
    if (sprite_) sprite_->Release();
    FT_Done_Face(face_);
    device_->Release();
  }

  // The cached glyph of a character, rasterised on first use.
  const Glyph& glyph(wchar_t ch) {
    auto it = glyphs_.find(ch);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    const FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(ch));
    const bool mono = desc_.Quality == NONANTIALIASED_QUALITY;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    // Hinting fits the outline to the pixel grid before the transform stretches it, so a scaled
    // font is loaded unhinted.
    if (scaleX_ != 1.0) loadFlags |= FT_LOAD_NO_HINTING;
    if (FT_Load_Glyph(face_, index, loadFlags) == 0) {
      FT_GlyphSlot slot = face_->glyph;
      // Both styles alter the outline and so must come before rendering. Emboldening also widens
      // the advance, which is why the advance is read afterwards.
      if (synthBold_) FT_GlyphSlot_Embolden(slot);
      if (synthItalic_) FT_GlyphSlot_Oblique(slot);
      g.advance = static_cast<int>(std::lround(slot->advance.x / 64.0));
      if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        if (bm.width > 0 && bm.rows > 0) store(bm, &g);
      }
    }
    return glyphs_.emplace(ch, g).first->second;
  }

  // Copies a glyph bitmap into an atlas (white texels, coverage in alpha).
  void store(const FT_Bitmap& bm, Glyph* g) {
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (w + 2 * kPadding > static_cast<int>(atlasSize_) || h + 2 * kPadding > static_cast<int>(atlasSize_)) {
      logLine("ID3DXFont: glyph of %dx%d pixels is larger than the glyph cache", w, h);
      return;
    }
    // Only the newest atlas accepts glyphs; earlier ones are full and just stay available for
    // drawing.
    Atlas* atlas = atlases_.empty() ? nullptr : &atlases_.back();
    // Starts a new row when the current one is too narrow. In a 256 texel atlas with x = 240, a
    // glyph 20 wide needs 261, so x returns to 1 and y moves below the tallest glyph of the row.
    if (atlas && atlas->x + w + kPadding > static_cast<int>(atlasSize_)) {
      atlas->x = kPadding;
      atlas->y += atlas->rowHeight + kPadding;
      atlas->rowHeight = 0;
    }
    if (!atlas || atlas->y + h + kPadding > static_cast<int>(atlasSize_)) {
      Atlas fresh;
      if (FAILED(device_->CreateTexture(atlasSize_, atlasSize_, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &fresh.texture,
                                        nullptr))) {
        logLine("ID3DXFont: no texture for the glyph cache");
        return;
      }
      D3DLOCKED_RECT lr{};
      if (SUCCEEDED(fresh.texture->LockRect(0, &lr, nullptr, 0))) {
        // A new texture's contents are undefined, so it is cleared to make the padding between
        // glyphs transparent.
        for (UINT y = 0; y < atlasSize_; ++y)
          std::memset(static_cast<BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch, 0, atlasSize_ * 4);
        fresh.texture->UnlockRect(0);
      }
      fresh.x = kPadding;
      fresh.y = kPadding;
      atlases_.push_back(fresh);
      atlas = &atlases_.back();
    }
    const RECT dst{atlas->x, atlas->y, atlas->x + w, atlas->y + h};
    D3DLOCKED_RECT lr{};
    // Locking just this rectangle makes pBits point at its top-left texel, so rows and columns
    // below count from 0.
    if (FAILED(atlas->texture->LockRect(0, &lr, &dst, 0))) {
      logLine("ID3DXFont: glyph cache texture cannot be written");
      return;
    }
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch);
      const unsigned char* srcRow = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < w; ++x) {
        DWORD cover;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
          // Monochrome bitmaps hold eight pixels per byte, leftmost in the highest bit: x = 10 is
          // byte 1, mask 0x20.
          cover = (srcRow[x >> 3] & (0x80 >> (x & 7))) ? 255u : 0u;
        } else {
          cover = srcRow[x];
        }
        row[x] = (cover << 24) | 0x00FFFFFFu;
      }
    }
    atlas->texture->UnlockRect(0);
    g->atlas = static_cast<int>(atlases_.size() - 1);
    g->src = dst;
    atlas->x += w + kPadding;
    atlas->rowHeight = std::max(atlas->rowHeight, h);
  }

  // Right edge of a character placed at pen x: its advance or its ink,
  // whichever reaches further.
  int extent(wchar_t ch, int x) {
    const Glyph& g = glyph(ch);
    int right = x + g.advance;
    if (g.atlas >= 0) right = std::max(right, x + g.left + static_cast<int>(g.src.right - g.src.left));
    return right;
  }

  // Distance from x to the next tab stop, with stops every eight average widths. With an average
  // of 7 the stops are 56 apart: from x = 60 it returns 52, and from exactly 56 a full 56.
  int tabAdvance(int x) const {
    const int stop = 8 * avgWidth_;
    return (x / stop + 1) * stop - x;
  }

  // Splits the text into lines by line breaks and, with DT_WORDBREAK, by
  // the width.
  std::vector<TextLine> layout(const wchar_t* text, size_t n, DWORD format, int width) {
    std::vector<TextLine> lines;
    const bool single = (format & DT_SINGLELINE) != 0;
    const bool wrap = (format & DT_WORDBREAK) && !single;
    const bool tabs = (format & DT_EXPANDTABS) != 0;
    std::vector<std::wstring> paragraphs(1);
    for (size_t i = 0; i < n; ++i) {
      const wchar_t c = text[i];
      if (c == L'\r' || c == L'\n') {
        // With DT_SINGLELINE break characters are dropped entirely, so the text around them joins
        // up.
        if (single) continue;
        if (c == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
        paragraphs.emplace_back();
        continue;
      }
      paragraphs.back() += c;
    }
    auto advanceOf = [&](wchar_t c, int x) {
      if (c == L'\t') return tabs ? tabAdvance(x) : glyph(L' ').advance;
      return glyph(c).advance;
    };
    // Measures the line, moves it into the result and leaves an empty one for the caller to fill.
    // Since this calls glyph() for all characters but tabs, the whole text is in the cache when
    // layout() returns.
    auto finish = [&](TextLine& line) {
      int w = 0;
      for (const Placed& p : line.chars)
        w = std::max(w, p.ch == L'\t' ? p.x + advanceOf(L'\t', p.x) : extent(p.ch, p.x));
      line.width = w;
      lines.push_back(std::move(line));
      line = TextLine{};
    };
    for (const std::wstring& para : paragraphs) {
      TextLine line;
      int x = 0;
      size_t i = 0;
      while (i < para.size()) {
        if (!wrap) {
          line.chars.push_back({para[i], x});
          x += advanceOf(para[i], x);
          ++i;
          continue;
        }
        // One word and the blanks after it.
        size_t end = i;
        while (end < para.size() && para[end] != L' ' && para[end] != L'\t') ++end;
        int wx = x;
        // The word is measured before it is placed. Its ink counts as well as its advance, so an
        // overhanging last letter can also force a wrap.
        int wordRight = x;
        for (size_t k = i; k < end; ++k) {
          wordRight = std::max(wordRight, extent(para[k], wx));
          wx += advanceOf(para[k], wx);
        }
        if (wordRight > width && !line.chars.empty()) {
          // The word starts the next line; blanks before it are dropped.
          while (!line.chars.empty() && (line.chars.back().ch == L' ' || line.chars.back().ch == L'\t'))
            line.chars.pop_back();
          finish(line);
          x = 0;
          // i has not moved, so the same word is tried again on the empty line, where it is either
          // placed or broken up.
          continue;
        }
        if (wordRight > width && line.chars.empty() && end > i) {
          // A word wider than the line alone is broken between characters.
          size_t k = i;
          int cx = 0;
          while (k < end) {
            // The cx > 0 test lets a first character through even if it is wider than the
            // rectangle; without it the loop could make no progress. At width 25 with 10 pixel
            // characters, two fit and the third, ending at 30, starts a new line.
            if (cx > 0 && extent(para[k], cx) > width) break;
            line.chars.push_back({para[k], cx});
            cx += advanceOf(para[k], cx);
            ++k;
          }
          i = k;
          x = cx;
          // The last piece of a broken word stays open, so the following words can continue on its
          // line.
          if (i < end) {
            finish(line);
            x = 0;
          }
          continue;
        }
        for (size_t k = i; k < end; ++k) {
          line.chars.push_back({para[k], x});
          x += advanceOf(para[k], x);
        }
        i = end;
        while (i < para.size() && (para[i] == L' ' || para[i] == L'\t')) {
          if (line.chars.empty()) {  // blanks at a wrapped line's start are dropped
            ++i;
            continue;
          }
          // Blanks may run past the width without causing a wrap; they are removed again if the
          // next word moves to a new line.
          line.chars.push_back({para[i], x});
          x += advanceOf(para[i], x);
          ++i;
        }
      }
      // Blanks at the paragraph's end would otherwise add to the width and shift centred or
      // right-aligned text.
      if (wrap)
        while (!line.chars.empty() && (line.chars.back().ch == L' ' || line.chars.back().ch == L'\t'))
          line.chars.pop_back();
      finish(line);
    }
    return lines;
  }

  // Shared by both DrawText variants. Returns 0 for empty text or when the font's own sprite
  // cannot be started.
  INT drawText(ID3DXSprite* sprite, const wchar_t* text, size_t n, RECT* rect, DWORD format, D3DCOLOR color) {
    if (n == 0) {
      if (format & DT_CALCRECT) {
        rect->right = rect->left;
        rect->bottom = rect->top;
      }
      return 0;
    }
    const int width = rect->right - rect->left;
    std::vector<TextLine> lines = layout(text, n, format, width);
    const int total = static_cast<int>(lines.size()) * lineHeight_;
    int top = rect->top;
    // DT_BOTTOM wins over DT_VCENTER. Two lines of 20 in a rectangle 100 high start at 60 with the
    // former and at 30 with the latter, giving results of 100 and 70.
    if (format & DT_BOTTOM) {
      top = rect->bottom - total;
    } else if (format & DT_VCENTER) {
      top = rect->top + (rect->bottom - rect->top - total) / 2;
    }
    int maxWidth = 0;
    for (const TextLine& l : lines) maxWidth = std::max(maxWidth, l.width);
    // Each line is aligned by its own width, and DT_RIGHT wins over DT_CENTER.
    auto lineLeft = [&](int w) {
      if (format & DT_RIGHT) return static_cast<int>(rect->right - w);
      if (format & DT_CENTER) return static_cast<int>(rect->left + (width - w) / 2);
      return static_cast<int>(rect->left);
    };
    // The height of the text, or with DT_VCENTER / DT_BOTTOM the distance from
    // the rectangle's top to the text's bottom (never below 0).
    const INT result = std::max(0, (format & (DT_VCENTER | DT_BOTTOM)) ? top + total - rect->top : total);
    // Measuring ends here, before any sprite is touched. The box can be larger than the rectangle
    // passed in, for example when a long line is not wrapped.
    if (format & DT_CALCRECT) {
      // The box the text takes where it would be drawn.
      RECT r;
      if (format & DT_RIGHT) {
        r.left = rect->right - maxWidth;
      } else if (format & DT_CENTER) {
        r.left = rect->left + (width - maxWidth) / 2;
      } else {
        r.left = rect->left;
      }
      r.right = r.left + maxWidth;
      r.top = top;
      r.bottom = top + total;
      *rect = r;
      return result;
    }

    ID3DXSprite* s = sprite;
    // Without a caller's sprite the font creates its own once, keeps it, and brackets the draws
    // with Begin and End. Sorting by texture groups the characters of each atlas. With a caller's
    // sprite, Begin and End remain the caller's business.
    if (!s) {
      if (!sprite_ && FAILED(D3DXCreateSprite(device_, &sprite_))) return 0;
      if (FAILED(sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE))) return 0;
      s = sprite_;
    }
    const bool clip = !(format & DT_NOCLIP);
    for (size_t li = 0; li < lines.size(); ++li) {
      const TextLine& line = lines[li];
      const int x0 = lineLeft(line.width);
      // With top 30, line height 20 and ascent 16, the second line's baseline is at 66; a glyph
      // whose top is 12 is then drawn from y = 54.
      const int baseline = top + static_cast<int>(li) * lineHeight_ + ascent_;
      for (const Placed& p : line.chars) {
        if (p.ch == L'\t') continue;
        const Glyph& g = glyph(p.ch);
        if (g.atlas < 0) continue;
        RECT src = g.src;
        int dx = x0 + p.x + g.left;
        int dy = baseline - g.top;
        // Clipping trims the source rectangle instead of relying on device state. A glyph 10 wide
        // at dx = -3 against a left edge of 0 loses its first 3 texel columns and is drawn 7 wide
        // at 0.
        if (clip) {
          const int w = src.right - src.left, h = src.bottom - src.top;
          const int cl = std::max<int>(dx, rect->left), cr = std::min<int>(dx + w, rect->right);
          const int ct = std::max<int>(dy, rect->top), cb = std::min<int>(dy + h, rect->bottom);
          if (cl >= cr || ct >= cb) continue;
          src.left += cl - dx;
          src.top += ct - dy;
          src.right = src.left + (cr - cl);
          src.bottom = src.top + (cb - ct);
          dx = cl;
          dy = ct;
        }
        const D3DXVECTOR3 pos(static_cast<float>(dx), static_cast<float>(dy), 0.0f);
        s->Draw(atlases_[g.atlas].texture, &src, nullptr, &pos, color);
      }
    }
    if (!sprite) sprite_->End();
    return result;
  }

  IDirect3DDevice9* device_;
  D3DXFONT_DESCW desc_;
  fonts::FaceSource source_;
  FT_Face face_;
  ID3DXSprite* sprite_ = nullptr;  // for draws without the caller's sprite
  int ascent_ = 0, descent_ = 0, lineHeight_ = 1, avgWidth_ = 1;
  // Horizontal stretch for a requested Width; exactly 1.0 means no transform is set and hinting
  // stays on.
  double scaleX_ = 1.0;
  // Side of each square atlas in texels. init() doubles it until four line heights fit or the
  // maximum is reached: a line height of 100 needs 400 and gets 512.
  UINT atlasSize_ = kMinAtlasSize;
  bool synthBold_ = false, synthItalic_ = false;
  std::unordered_map<wchar_t, Glyph> glyphs_;
  // Glyphs refer to these by index, because the vector may move its elements as it grows. Nothing
  // is evicted before the font is destroyed.
  std::vector<Atlas> atlases_;
};

}  // namespace
}  // namespace d3dx9::d2d

// *out is cleared before anything else, so it is null after any failure that had a valid out
// pointer.
HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9* device, const D3DXFONT_DESCW* desc, ID3DXFont** out) {
  if (out) *out = nullptr;
  if (!device || !desc || !out) return D3DERR_INVALIDCALL;
  std::wstring family;
  // The length bound covers a FaceName that fills the array without a terminator.
  for (int i = 0; i < LF_FACESIZE && desc->FaceName[i]; ++i) family += desc->FaceName[i];
  if (desc->Height > d3dx9::d2d::kMaxFontSize || desc->Height < -d3dx9::d2d::kMaxFontSize ||
      desc->Width > static_cast<UINT>(d3dx9::d2d::kMaxFontSize)) {
    d3dx9::d2d::logLine("D3DXCreateFontW: size %d x %u refused (at most %d pixels)", desc->Height, desc->Width,
                        d3dx9::d2d::kMaxFontSize);
    return D3DERR_INVALIDCALL;
  }
  // Same threshold as in init(), which compares the face found here with the request to decide on
  // synthetic bold.
  const bool bold = desc->Weight >= FW_SEMIBOLD;
  d3dx9::d2d::fonts::FaceSource source;
  if (!d3dx9::d2d::fonts::findFace(family, bold, desc->Italic != 0, &source)) {
    d3dx9::d2d::logLine("D3DXCreateFontW: no font face named \"%s\"", d3dx9::d2d::fonts::toUtf8(family).c_str());
    return D3DXERR_INVALIDDATA;
  }
  FT_Face face = d3dx9::d2d::fonts::openFace(source);
  if (!face) return D3DXERR_INVALIDDATA;
  auto* font = new d3dx9::d2d::Font(device, *desc, source, face);
  if (!font->init()) {
    // The font already owns the face and a device reference, so releasing it is the whole cleanup.
    font->Release();
    return D3DXERR_INVALIDDATA;
  }
  *out = font;
  return D3D_OK;
}

// Packs the arguments into a description and leaves all checks to D3DXCreateFontIndirectW.
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName,
                        ID3DXFont** out) {
  D3DXFONT_DESCW desc{};
  desc.Height = height;
  desc.Width = width;
  desc.Weight = weight;
  desc.MipLevels = mipLevels;
  desc.Italic = italic;
  desc.CharSet = static_cast<BYTE>(charSet);
  desc.OutputPrecision = static_cast<BYTE>(outputPrecision);
  desc.Quality = static_cast<BYTE>(quality);
  desc.PitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // The description starts zeroed and the copy stops one short, so an overlong name is cut and
  // still terminated.
  if (faceName)
    for (int i = 0; i + 1 < LF_FACESIZE && faceName[i]; ++i) desc.FaceName[i] = faceName[i];
  return D3DXCreateFontIndirectW(device, &desc, out);
}
