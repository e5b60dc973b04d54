// Face lookup for the fonts: private faces installed from memory, then
// fontconfig; and AddFontMemResourceEx / RemoveFontMemResourceEx.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/d3dx9/d2d_internal.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/fontfaces.h"

namespace d3dx9::d2d::fonts {
namespace {

// Guards the resource table and the handle counter, and keeps FreeType and fontconfig calls made
// here from running side by side. It is not recursive: the finders below run with it already held
// by findFace and must not lock it again.
std::mutex gMutex;

struct MemoryFace {
  FaceSource source;
};
// One installed block of font data. Its faces share a single copy of the bytes through
// source.memory.
struct MemoryResource {
  std::vector<MemoryFace> faces;
};
// Handles are small numbers cast to pointers; 0 is never used. The table
// is never destroyed: a font system that lives in a static object made
// before the first resource was installed (the engine's) gives its
// resources back at exit after every static made later is gone, so a table
// destroyed at exit would be written to after its end.
std::map<std::uintptr_t, MemoryResource>& resources() {
  static auto* r = new std::map<std::uintptr_t, MemoryResource>();
  return *r;
}
// Only counts up, so a handle that was given back does not come to name a later resource.
std::uintptr_t gNextHandle = 1;

// Folds ASCII letters only. The bytes of multi-byte UTF-8 characters pass through unchanged, so
// accented letters still compare by case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Families that stand in for a family by the same metrics or look.
const std::vector<std::string>& aliasesOf(const std::string& lowerFamily) {
  // Keys must be in lower case, because findFace looks them up with a lowered name. Each list is
  // in order of preference: the first family that is found wins.
  static const std::map<std::string, std::vector<std::string>> table = {
      {"arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
      {"helvetica", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
      {"microsoft sans serif", {"Liberation Sans", "DejaVu Sans"}},
      {"ms sans serif", {"Liberation Sans", "DejaVu Sans"}},
      {"tahoma", {"DejaVu Sans", "Liberation Sans"}},
      {"verdana", {"DejaVu Sans", "Liberation Sans"}},
      {"segoe ui", {"DejaVu Sans", "Liberation Sans"}},
      {"calibri", {"Carlito", "DejaVu Sans"}},
      {"times new roman", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
      {"times", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
      {"georgia", {"DejaVu Serif", "Liberation Serif"}},
      {"courier new", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
      {"courier", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
      {"consolas", {"DejaVu Sans Mono", "Liberation Mono"}},
      {"lucida console", {"DejaVu Sans Mono", "Liberation Mono"}},
  };
  // Static because the function returns a reference, which must stay valid for a family that has
  // no entry.
  static const std::vector<std::string> none;
  auto it = table.find(lowerFamily);
  return it == table.end() ? none : it->second;
}

// A wrong weight costs more than a wrong slant, so the result runs from 0 to 3. When bold italic
// is wanted, an upright bold face (1) beats an italic regular one (2).
int styleDistance(const FaceSource& f, bool bold, bool italic) {
  return (f.bold != bold ? 2 : 0) + (f.italic != italic ? 1 : 0);
}

// Takes the nearest style of the family, so a match may still differ from the style asked for. The
// strict comparison keeps the first of equal faces, and the map runs in handle order, so the
// earliest installed resource wins a tie.
bool findInMemory(const std::string& lowerFamily, bool bold, bool italic, FaceSource* out) {
  const FaceSource* best = nullptr;
  int bestScore = 1000;
  for (auto& [handle, res] : resources()) {
    for (const MemoryFace& f : res.faces) {
      if (lower(f.source.family) != lowerFamily) continue;
      const int score = styleDistance(f.source, bold, italic);
      if (score < bestScore) {
        best = &f.source;
        bestScore = score;
      }
    }
  }
  // best points into the table, so the face is copied out while the caller still holds the lock.
  // The copy shares ownership of the font bytes and stays usable after the resource is removed.
  if (!best) return false;
  *out = *best;
  return true;
}

// Tries to start fontconfig once per process and remembers the outcome, so a failure is logged
// once and later lookups skip the system fonts.
bool fontconfigReady() {
  static const bool ok = [] {
    if (FcInit() != FcTrue) {
      logLine("fontconfig cannot start: only faces installed from memory are found");
      return false;
    }
    // Its configuration and caches are given back at exit.
    std::atexit(FcFini);
    return true;
  }();
  return ok;
}

// The installed face of exactly this family (fontconfig substitutes freely,
// so the match must name the family).
bool findInSystem(const std::string& family, bool bold, bool italic, FaceSource* out) {
  if (!fontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitution steps to have been run on the pattern, the configured
  // rules first and then the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // The match is a pattern of its own, so the request can go now. The match has to live until its
  // strings have been copied.
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool found = false;
  const std::string wanted = lower(family);
  FcChar8* name = nullptr;
  // A font may carry several family names, for instance in different languages, so each is
  // compared before the match is turned down.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (lower(reinterpret_cast<const char*>(name)) == wanted) {
      found = true;
      break;
    }
  }
  // The string belongs to match, so it is copied into out->path before match is destroyed below.
  FcChar8* file = nullptr;
  if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // openFace prefers memory to path, so bytes left in out from earlier use would hide the file
    // found here.
    out->memory.reset();
    out->path = reinterpret_cast<const char*>(file);
    out->index = index;
    out->family = family;
    // The flags tell what was found, not what was asked for: a family with only a regular face
    // gives bold = false even for a bold request. Demibold counts as bold, and oblique as italic.
    out->bold = weight >= FC_WEIGHT_DEMIBOLD;
    out->italic = slant != FC_SLANT_ROMAN;
  } else {
    found = false;
  }
  FcPatternDestroy(match);
  return found;
}

// Installed faces come before system ones, so a private font wins over a system font of the same
// family, even when its style fits less well.
bool findExact(const std::string& family, bool bold, bool italic, FaceSource* out) {
  return findInMemory(lower(family), bold, italic, out) || findInSystem(family, bold, italic, out);
}

}  // namespace

// Takes each wchar_t as one whole code point. Values of 0x110000 and above are left out of the
// result.
std::string toUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example 0xE9 gives 0xC3 0xA9: the top bits are 3 and the low six are 0x29.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For example 0x20AC gives 0xE2 0x82 0xAC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The one FreeType library, made on first use. A failed start is remembered as null, so callers
// must test the result.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      logLine("FreeType cannot start");
      return static_cast<FT_Library>(nullptr);
    }
    return l;
  }();
  return lib;
}

// The family itself is tried in memory and then in the system before any alias, so a face of the
// right family in the wrong style beats an alias in the right style. out is written only on
// success.
bool findFace(const std::wstring& family, bool bold, bool italic, FaceSource* out) {
  std::lock_guard<std::mutex> lock(gMutex);
  const std::string name = toUtf8(family);
  if (name.empty()) return false;
  if (findExact(name, bold, italic, out)) return true;
  for (const std::string& alias : aliasesOf(lower(name)))
    if (findExact(alias, bold, italic, out)) return true;
  return false;
}

// The caller owns the face and must give it to FT_Done_Face. FreeType does not copy memory fonts,
// so source.memory has to be kept alive for as long as the face is open.
FT_Face openFace(const FaceSource& source) {
  FT_Library lib = library();
  if (!lib) return nullptr;
  FT_Face face = nullptr;
  FT_Error err;
  {
    // FreeType needs the opening and closing of faces on one library to be serialised.
    std::lock_guard<std::mutex> lock(gMutex);
    if (source.memory) {
      err = FT_New_Memory_Face(lib, source.memory->data(), static_cast<FT_Long>(source.memory->size()), source.index,
                               &face);
    } else {
      err = FT_New_Face(lib, source.path.c_str(), source.index, &face);
    }
  }
  if (err != 0) {
    logLine("font face of \"%s\" cannot be opened (FreeType error %d)", source.family.c_str(), err);
    return nullptr;
  }
  return face;
}

}  // namespace d3dx9::d2d::fonts

using d3dx9::d2d::fonts::FaceSource;

// Copies the data, so the caller may free its block on return. Each failure returns null with
// *numFonts at 0, and nothing is added to the table.
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID, DWORD* numFonts) {
  if (numFonts) *numFonts = 0;
  if (!data || size == 0) return nullptr;
  FT_Library lib = d3dx9::d2d::fonts::library();
  if (!lib) return nullptr;
  auto bytes = std::make_shared<const std::vector<unsigned char>>(static_cast<const unsigned char*>(data),
                                                                  static_cast<const unsigned char*>(data) + size);
  std::lock_guard<std::mutex> lock(d3dx9::d2d::fonts::gMutex);
  d3dx9::d2d::fonts::MemoryResource res;
  // The real number is known only once a face is open. For a collection of three, count goes from
  // 1 to 3 in the first pass and the loop runs on.
  FT_Long count = 1;
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), i, &face) != 0) {
      // An unreadable first face rejects the whole block, while a later one is just skipped.
      if (i == 0) {
        d3dx9::d2d::logLine("AddFontMemResourceEx: the data is no font file FreeType can read");
        return nullptr;
      }
      continue;
    }
    count = face->num_faces;
    // Lookup goes by family name, so a face without one could not be found. Bitmap-only faces are
    // left out too.
    if (face->family_name && FT_IS_SCALABLE(face)) {
      FaceSource src;
      src.memory = bytes;
      src.index = i;
      src.family = face->family_name;
      src.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      src.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      res.faces.push_back({src});
    }
    // The face was opened just to read its name and style; openFace opens it again from the shared
    // bytes.
    FT_Done_Face(face);
  }
  if (res.faces.empty()) {
    d3dx9::d2d::logLine("AddFontMemResourceEx: the font file holds no scalable face");
    return nullptr;
  }
  const std::uintptr_t handle = d3dx9::d2d::fonts::gNextHandle++;
  if (numFonts) *numFonts = static_cast<DWORD>(res.faces.size());
  d3dx9::d2d::fonts::resources().emplace(handle, std::move(res));
  return reinterpret_cast<HANDLE>(handle);
}

// Gives FALSE for null, an unknown handle or one already removed. The bytes themselves go only
// when the last FaceSource sharing them is gone.
BOOL RemoveFontMemResourceEx(HANDLE h) {
  std::lock_guard<std::mutex> lock(d3dx9::d2d::fonts::gMutex);
  return d3dx9::d2d::fonts::resources().erase(reinterpret_cast<std::uintptr_t>(h)) ? TRUE : FALSE;
}
