// Where font faces come from: the faces installed from memory
// (AddFontMemResourceEx) first, then the system's faces through fontconfig.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

namespace d3dx9::d2d::fonts {

// One face: either file bytes held in memory or a file path, and the index
// of the face inside it.
struct FaceSource {
  std::shared_ptr<const std::vector<unsigned char>> memory;
  std::string path;
  long index = 0;
  std::string family;  // UTF-8
  bool bold = false;
  bool italic = false;
};

// The process's FreeType library (made on first use); null when FreeType
// cannot start.
FT_Library library();

// The face of a family (ASCII letter case ignored) closest to the wanted
// bold and italic style. A family that neither memory nor the system has is
// looked up through its metric aliases ("Arial" finds "Liberation Sans",
// "Arimo" or "DejaVu Sans"). False when nothing fits.
bool findFace(const std::wstring& family, bool bold, bool italic, FaceSource* out);

// Opens a face of a source; null on failure (logged).
FT_Face openFace(const FaceSource& source);

std::string toUtf8(const std::wstring& text);

}  // namespace d3dx9::d2d::fonts
