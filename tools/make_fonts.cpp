// make_fonts <source.ttf> <data tree>: writes the demo's font data (under the
// tree's "data\fonts\", where the game looks) from a
// free TrueType font (DejaVu Sans):
//   fonts/TolvoSans.ttf     the font under the family name "Tolvo Sans", so
//                           the game finds it only through its font resource;
//   fonts/tolvo_bitmap.tga  the glyph texture of the bitmap font (white
//                           glyphs, coverage in alpha, 512 x 512, RLE);
//   fonts/fonts.fnt         the font configuration: styles, the font
//                           resource, D3DX fonts, the glyph set with its
//                           letter table, and the bitmap font.
// The output depends only on the source font and this program.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// TrueType stores its numbers big-endian, so the byte at the lower index is the high one: the
// bytes 01 02 read as 258. Nothing here checks the bounds; the caller has to know that the bytes
// at the index exist.
std::uint16_t get16(const Bytes& b, size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t get32(const Bytes& b, size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v >> 16));
  put16(b, static_cast<std::uint16_t>(v));
}
// Overwrites four bytes that are already there, unlike put32, which appends. renameFont needs this
// for a field whose value is known only after the rest has been written.
void set32(Bytes& b, size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}
// Adds the range up as big-endian 32-bit words, wrapping on overflow. A last word that is cut
// short counts as if filled with zeros: 01 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304.
// The sum of a table is therefore the same with or without its padding.
std::uint32_t checksum(const Bytes& b, size_t from, size_t len) {
  std::uint32_t sum = 0;
  for (size_t i = 0; i < len; i += 4) {
    std::uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (from + i + k < b.size() && i + k < len ? b[from + i + k] : 0);
    sum += word;
  }
  return sum;
}

// The name table with family (1), full name (4), PostScript name (6) and
// typographic family (16) replaced; the other names stay.
Bytes renameTable(const Bytes& font, size_t at, size_t len, const std::string& family, const std::string& full,
                  const std::string& postscript) {
  // Works on a copy of the table alone, because the string offsets inside it count from the
  // table's start and not from the start of the file.
  const Bytes table(font.begin() + static_cast<long>(at), font.begin() + static_cast<long>(at + len));
  const std::uint16_t count = get16(table, 2);
  const std::uint16_t stringsAt = get16(table, 4);
  Bytes records, strings;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Six header bytes come first, then records of 12 bytes: record 2 starts at 6 + 24 = 30.
    const size_t r = 6 + static_cast<size_t>(i) * 12;
    const std::uint16_t platform = get16(table, r), encoding = get16(table, r + 2), language = get16(table, r + 4);
    const std::uint16_t nameId = get16(table, r + 6), length = get16(table, r + 8), offset = get16(table, r + 10);
    Bytes text(table.begin() + stringsAt + offset, table.begin() + stringsAt + offset + length);
    const std::string* replacement = nameId == 1 || nameId == 16 ? &family
                                     : nameId == 4               ? &full
                                     : nameId == 6               ? &postscript
                                                                 : nullptr;
    if (replacement) {
      text.clear();
      // Platforms 0 and 3 hold two-byte characters, the others get one byte each. The replacement
      // names are plain ASCII, so a zero high byte is enough: "Tolvo Sans" becomes 20 bytes there
      // and 10 elsewhere.
      const bool wide = platform == 0 || platform == 3;
      for (char c : *replacement) {
        if (wide) text.push_back(0);
        text.push_back(static_cast<std::uint8_t>(c));
      }
    }
    put16(records, platform);
    put16(records, encoding);
    put16(records, language);
    put16(records, nameId);
    put16(records, static_cast<std::uint16_t>(text.size()));
    // The offset is the size of the string area before this text is added, so it has to be written
    // ahead of the insert below. Each record gets its own copy of its text, even where two records
    // shared one in the source.
    put16(records, static_cast<std::uint16_t>(strings.size()));
    strings.insert(strings.end(), text.begin(), text.end());
  }
  Bytes out;
  put16(out, 0);
  put16(out, count);
  // The strings follow directly after the records, so this is the header plus all records: 6 + 2 *
  // 12 = 30 for two names.
  put16(out, static_cast<std::uint16_t>(6 + records.size()));
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

// The font file rebuilt with a new name table, checksums recomputed.
bool renameFont(const Bytes& font, Bytes* out) {
  // The two size checks cover the header and the whole table directory, so the directory reads in
  // the loop below stay inside the file.
  if (font.size() < 12) return false;
  const std::uint16_t numTables = get16(font, 4);
  if (font.size() < 12 + static_cast<size_t>(numTables) * 16) return false;
  struct Table {
    std::uint32_t tag;
    Bytes data;
  };
  std::vector<Table> tables;
  for (std::uint16_t i = 0; i < numTables; ++i) {
    const size_t d = 12 + static_cast<size_t>(i) * 16;
    const std::uint32_t tag = get32(font, d), offset = get32(font, d + 8), length = get32(font, d + 12);
    // Offset and length come from the file itself. A table that reaches past the end stops the
    // work before anything is copied, and *out is still untouched then.
    if (static_cast<size_t>(offset) + length > font.size()) return false;
    Table t{tag, {}};
    if (tag == 0x6E616D65) {  // 'name'
      t.data = renameTable(font, offset, length, "Tolvo Sans", "Tolvo Sans", "TolvoSans");
    } else {
      t.data.assign(font.begin() + offset, font.begin() + offset + length);
    }
    // The field has to be zero while both the checksum of this table and the sum over the whole
    // file are taken; the real value goes in at the end.
    if (tag == 0x68656164 && t.data.size() >= 12) set32(t.data, 8, 0);  // 'head': checkSumAdjustment
    tables.push_back(std::move(t));
  }
  // The old header can stay as it is, since it depends on the number of tables and that does not
  // change.
  out->assign(font.begin(), font.begin() + 12);
  // Table data starts behind the directory: with 10 tables at 12 + 160 = 172. Adding the body size
  // so far gives the place of the next table, so the entry is written before its data is appended.
  size_t offset = 12 + tables.size() * 16;
  Bytes body;
  for (const Table& t : tables) {
    put32(*out, t.tag);
    put32(*out, checksum(t.data, 0, t.data.size()));
    put32(*out, static_cast<std::uint32_t>(offset + body.size()));
    put32(*out, static_cast<std::uint32_t>(t.data.size()));
    // Zeros after the data bring the next table to a multiple of four. The directory keeps the
    // true length: a table of 10 bytes is listed with 10 but takes up 12.
    body.insert(body.end(), t.data.begin(), t.data.end());
    while (body.size() % 4) body.push_back(0);
  }
  out->insert(out->end(), body.begin(), body.end());
  // checkSumAdjustment = 0xB1B0AFBA - sum of the whole file.
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].tag != 0x68656164) continue;
    // Entry i of the new directory starts at 12 + i * 16 and holds the table's offset in its third
    // field, 8 bytes in. The old offset would not do, as the name table may have changed its
    // length and moved what follows.
    const size_t headAt = get32(*out, 12 + i * 16 + 8);
    set32(*out, headAt + 8, 0xB1B0AFBAu - checksum(*out, 0, out->size()));
  }
  return true;
}

// Does not create folders: if the target folder is missing, the open fails, the write fails with
// it, and the result is false.
bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Hangs a new node under the parent and returns it only so that the caller can fill it in; no
// caller here deletes it.
Trov::XMLNode* child(Trov::XMLNode& parent, const wchar_t* name) {
  auto* n = new Trov::XMLNode(name);
  parent.addChild(n);
  return n;
}
void attr(Trov::XMLNode& node, const wchar_t* name, const std::wstring& value) {
  node.addAttribute(new Trov::XMLAttribute(name, value));
}
void attr(Trov::XMLNode& node, const wchar_t* name, int value) {
  node.addAttribute(new Trov::XMLAttribute(name, value));
}

void addStyle(Trov::XMLNode& root, const wchar_t* name, const wchar_t* text, const wchar_t* background,
              int drawBackground, const wchar_t* shadow, int samples, int rings, int radius) {
  Trov::XMLNode* s = child(root, L"FONTSTYLE");
  attr(*s, L"NAME", name);
  attr(*s, L"COLOR_VG", text);
  attr(*s, L"COLOR_HG", background);
  attr(*s, L"DRAW_HG", drawBackground);
  attr(*s, L"SHADOW", shadow);
  attr(*s, L"SAMPLES", samples);
  attr(*s, L"RINGS", rings);
  attr(*s, L"RADIUS", radius);
}

// The weight goes into the attribute SIZE. A null resource leaves USE_FONT_RESOURCE out
// altogether, as for the faces that do not come from the written font file.
void addD3DXFont(Trov::XMLNode& root, const wchar_t* name, const wchar_t* face, int height, int weight,
                 const wchar_t* resource) {
  Trov::XMLNode* f = child(root, L"D3DXFONT");
  attr(*f, L"NAME", name);
  attr(*f, L"FONT_NAME", face);
  attr(*f, L"HEIGHT", height);
  attr(*f, L"SIZE", weight);
  if (resource) attr(*f, L"USE_FONT_RESOURCE", resource);
}

}  // namespace

// Returns 2 for a wrong call, 1 when a step fails and 0 when all is written. The files are written
// one after another, so a late failure leaves the earlier ones in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fonts <source.ttf> <data folder>\n");
    return 2;
  }
  const std::string dataDir = argv[2];
  std::ifstream in(argv[1], std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration. A file that cannot be opened gives an empty vector, which the next check catches.
  const Bytes source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes renamed;
  if (source.empty() || !renameFont(source, &renamed) || !writeFile(dataDir + "/data/fonts/TolvoSans.ttf", renamed)) {
    std::fprintf(stderr, "make_fonts: cannot rename %s\n", argv[1]);
    return 1;
  }

  // The glyph texture: cells of 32 pixels (the zero size), one per letter.
  constexpr int kSize = 512, kCell = 32;
  // FreeType reads from the source buffer without copying it, so the buffer must live until
  // FT_Done_Face.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 ||
      FT_New_Memory_Face(lib, source.data(), static_cast<FT_Long>(source.size()), 0, &face) != 0) {
    std::fprintf(stderr, "make_fonts: FreeType cannot read %s\n", argv[1]);
    return 1;
  }
  FT_Size_RequestRec req{};
  // A cell request fits ascender plus descender, not the em square, into the height, so normal
  // letters fit a cell of 32 rows. The height is in 64ths of a pixel: 32 * 64 = 2048.
  req.type = FT_SIZE_REQUEST_TYPE_CELL;
  req.height = kCell * 64;
  FT_Request_Size(face, &req);
  // Rounds 64ths to whole pixels: 1930 gives (1930 + 32) / 64 = 30. This is the distance from the
  // top of a cell to the baseline that all glyphs share.
  const int ascent = static_cast<int>((face->size->metrics.ascender + 32) / 64);
  // Clear pixels are white with zero alpha, not black, so that filtering at a glyph's edge does
  // not pull in a dark fringe.
  std::vector<std::uint32_t> pixels(static_cast<size_t>(kSize) * kSize, 0x00FFFFFFu);

  Trov::XMLNode root(L"FONTS");
  addStyle(root, L"Standard", L"ffffffff", L"ff000000", 0, L"0", 0, 0, 0);
  addStyle(root, L"Schatten", L"ffffffff", L"c0000000", 1, L"2 2", 0, 0, 0);
  addStyle(root, L"Umriss", L"ffffe060", L"ff202020", 1, L"0", 8, 1, 2);
  addStyle(root, L"Markiert", L"ff80ff80", L"ff000000", 1, L"1 1", 0, 0, 0);
  // The menus: white text with a soft shadow, amber while marked, grey
  // while disabled, and the amber title with a dark rim.
  addStyle(root, L"default", L"fff4f6fa", L"a0000000", 1, L"1 2", 0, 0, 0);
  addStyle(root, L"MenuMarkiert", L"ffffd24a", L"c0000000", 1, L"1 2", 0, 0, 0);
  addStyle(root, L"MenuAus", L"ff8a8e96", L"80000000", 1, L"1 1", 0, 0, 0);
  addStyle(root, L"MenuTitel", L"fff5b029", L"ff101820", 1, L"0", 8, 1, 2);
  // The profile list: the active profile in amber, the others in white,
  // each a shade lighter under the pointer.
  addStyle(root, L"ACTIVE_PROFIL_NORMAL", L"fff5b029", L"c0000000", 1, L"1 2", 0, 0, 0);
  addStyle(root, L"ACTIVE_PROFIL_MARKED", L"ffffe08a", L"c0000000", 1, L"1 2", 0, 0, 0);
  addStyle(root, L"INACTIVE_PROFIL_NORMAL", L"ffd8dde6", L"a0000000", 1, L"1 2", 0, 0, 0);
  addStyle(root, L"INACTIVE_PROFIL_MARKED", L"ffffd24a", L"c0000000", 1, L"1 2", 0, 0, 0);
  // Three names have to agree: the resource name here and in the D3DXFONT entries, the file name
  // with the path written above, and the face "Tolvo Sans" with the family that renameFont puts
  // into the font.
  Trov::XMLNode* resource = child(root, L"FONT_RESOURCE");
  attr(*resource, L"NAME", L"TolvoSans");
  attr(*resource, L"FILENAME", L"data\\fonts\\TolvoSans.ttf");
  addD3DXFont(root, L"Standard", L"Tolvo Sans", 15, 400, L"TolvoSans");
  addD3DXFont(root, L"Titel", L"Tolvo Sans", 30, 700, L"TolvoSans");
  addD3DXFont(root, L"Konsole", L"DejaVu Sans Mono", 14, 400, nullptr);
  addD3DXFont(root, L"Arial", L"Arial", 15, 400, nullptr);
  addD3DXFont(root, L"default", L"Tolvo Sans", 20, 600, L"TolvoSans");
  addD3DXFont(root, L"MenuTitel", L"Tolvo Sans", 44, 700, L"TolvoSans");
  addD3DXFont(root, L"MenuText", L"Tolvo Sans", 17, 400, L"TolvoSans");
  addD3DXFont(root, L"ActiveProfilFont", L"Tolvo Sans", 22, 700, L"TolvoSans");
  addD3DXFont(root, L"ProfilFont", L"Tolvo Sans", 20, 400, L"TolvoSans");

  // The loop below adds its letters to this node. The texture name links TEXTUR to the TEXTUR2D
  // entry, and the node's own name is repeated by the BITMAPFONT at the end.
  Trov::XMLNode* data = child(root, L"BITMAPFONT_DATA");
  attr(*data, L"NAME", L"TolvoBitmapGlyphs");
  Trov::XMLNode* textures = child(*data, L"TEXTUREN");
  Trov::XMLNode* texture = child(*textures, L"TEXTUR2D");
  attr(*texture, L"NAME", L"TolvoBitmapTexture");
  Trov::XMLNode* file = child(*texture, L"FILE");
  attr(*file, L"NAME", L"TolvoBitmapTexture");
  attr(*file, L"FILENAME", L"data\\fonts\\tolvo_bitmap.tga");
  attr(*data, L"TEXTUR", L"TolvoBitmapTexture");
  attr(*data, L"ZERO_SIZE", kCell);

  std::vector<wchar_t> chars;
  for (wchar_t c = 32; c < 127; ++c) chars.push_back(c);
  // Together 95 + 95 = 190 characters; the control codes from 0x7F on and the no-break space 0xA0
  // are left out.
  for (wchar_t c = 0xA1; c <= 0xFF; ++c) chars.push_back(c);
  // Starting at 1 and stepping one pixel further than each cell leaves a clear line around every
  // cell, so a neighbour does not bleed in when the texture is filtered.
  int x = 1, y = 1;
  for (wchar_t c : chars) {
    // A character that fails to load gets no LETTER entry. One that the font merely lacks still
    // loads, as the font's missing-glyph picture.
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const int advance = static_cast<int>((g->advance.x + 32) / 64);
    // A glyph that reaches left of the pen position shifts right by this much inside its cell, so
    // its columns start at 0 or later. The negative A value below takes the shift back.
    const int pad = g->bitmap_left < 0 ? -g->bitmap_left : 0;
    int width = pad + advance;
    if (g->bitmap_left + pad + static_cast<int>(g->bitmap.width) > width)
      width = g->bitmap_left + pad + static_cast<int>(g->bitmap.width);
    // A glyph without advance or picture still gets a cell one pixel wide, so no letter has an
    // empty rectangle.
    if (width < 1) width = 1;
    if (x + width + 1 > kSize) {
      x = 1;
      y += kCell + 1;
    }
    // With rows 33 pixels apart, 15 fit: the last starts at 1 + 14 * 33 = 463. Running out ends
    // the program before the texture and the configuration are written.
    if (y + kCell + 1 > kSize) {
      std::fprintf(stderr, "make_fonts: the glyph texture is full\n");
      return 1;
    }
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const int px = x + pad + g->bitmap_left + static_cast<int>(col);
        // bitmap_top counts upwards from the baseline: with an ascent of 30 and a top of 23, the
        // first glyph row lands 7 rows below the top of the cell.
        const int py = y + ascent - g->bitmap_top + static_cast<int>(row);
        // Drops what sticks out of the cell, such as a high accent, instead of painting it into
        // the cell next to it.
        if (px < x || px >= x + width || py < y || py >= y + kCell) continue;
        // Rows are pitch bytes apart, which may be more than the glyph's width.
        const std::uint8_t cover = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
        pixels[static_cast<size_t>(py) * kSize + static_cast<size_t>(px)] =
            static_cast<std::uint32_t>(cover) << 24 | 0x00FFFFFFu;
      }
    }
    Trov::XMLNode* letter = child(*data, L"LETTER");
    // A character the attribute form cannot hold goes into a TYPE child.
    bool lossy = false;
    // Called for the flag alone; the encoded text is not used.
    Trov::XMLAttribute::encodeAttributeValue(std::wstring(1, c), &lossy);
    if (lossy) {
      child(*letter, L"TYPE")->addProperty(new Trov::XMLProperty(std::wstring(1, c)));
    } else {
      attr(*letter, L"TYPE", std::wstring(1, c));
    }
    attr(*letter, L"L", x);
    attr(*letter, L"T", y);
    attr(*letter, L"W", width);
    attr(*letter, L"H", kCell);
    // The three numbers add up to the advance. With bitmap_left -2, a picture 12 wide and an
    // advance of 9, pad is 2 and width 12, giving "-2 12 -1", in sum 9.
    attr(*letter, L"ABC",
         std::to_wstring(-pad) + L" " + std::to_wstring(width) + L" " + std::to_wstring(advance - (width - pad)));
    x += width + 1;
  }
  // The glyph slot and the metrics belong to the face and are gone after this. The face goes
  // before the library, which would destroy its remaining faces itself.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  Trov::XMLNode* bitmapFont = child(root, L"BITMAPFONT");
  attr(*bitmapFont, L"NAME", L"Bitmap");
  attr(*bitmapFont, L"HEIGHT", 20);
  attr(*bitmapFont, L"BITMAPFONT_DATA", L"TolvoBitmapGlyphs");

  // Run-length encoded 32-bit TGA, top row first (runs stay within a row).
  Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSize & 0xFF, kSize >> 8, kSize & 0xFF, kSize >> 8, 32, 0x28};
  // Low byte first turns 0xAARRGGBB into blue, green, red, alpha, the order a TGA file uses.
  auto pushPixel = [&tga](std::uint32_t p) {
    tga.push_back(static_cast<std::uint8_t>(p));
    tga.push_back(static_cast<std::uint8_t>(p >> 8));
    tga.push_back(static_cast<std::uint8_t>(p >> 16));
    tga.push_back(static_cast<std::uint8_t>(p >> 24));
  };
  for (int row = 0; row < kSize; ++row) {
    const std::uint32_t* line = &pixels[static_cast<size_t>(row) * kSize];
    int x = 0;
    while (x < kSize) {
      int run = 1;
      while (x + run < kSize && run < 128 && line[x + run] == line[x]) ++run;
      if (run > 1) {
        // The top bit marks a run and the other seven hold the length less one, hence the limit of
        // 128. An empty row of 512 pixels becomes four packets of 5 bytes instead of 2048 bytes.
        tga.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        pushPixel(line[x]);
      } else {
        // Literal packet: pixels up to the next repeat.
        int count = 1;
        // Takes in a pixel as long as it differs from the one after it or is the last of the row.
        // For A B C C C the literal stops at A B, and the three C become a run in the next round.
        while (x + count < kSize && count < 128 && (x + count + 1 >= kSize || line[x + count] != line[x + count + 1]))
          ++count;
        tga.push_back(static_cast<std::uint8_t>(count - 1));
        for (int i = 0; i < count; ++i) pushPixel(line[x + i]);
        // Lets the step below move on by the pixels written, whichever packet it was.
        run = count;
      }
      x += run;
    }
  }
  if (!writeFile(dataDir + "/data/fonts/tolvo_bitmap.tga", tga)) return 1;
  std::wstring out;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: E4 becomes
  // 0x00E4, not 0xFFE4.
  for (char c : dataDir + "/data/fonts/fonts.fnt") out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  // The configuration is saved last, after the two files it names, and its success decides the
  // exit code.
  return root.save(out, true) ? 0 : 1;
}
