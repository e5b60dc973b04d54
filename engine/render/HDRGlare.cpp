/*
 * Builds two constant tables, stars and glares, and serves their entries by index. Each glare
 * holds its own copy of the star it names by number; the function-local statics make sure the
 * stars are built when the first glare asks for them. Angles are written in degrees and stored in
 * radians, and HDRRenderer::star adds those of the glare, the star and the line to get a streak's
 * direction.
 */
#include "engine/render/HDRGlare.h"
#include "engine/core/MathConstants.h"

#include <algorithm>
#include <array>

namespace Trov {

namespace {

float radians(float degrees) { return degrees * kPi / 180.0f; }

// n lines at i x 360/n degrees, all alike.
StarDefinition genericStar(const wchar_t* name, int lines, int passes, float sampleLength, float attenuation,
                           float inclinationDegrees) {
  StarDefinition star;
  star.name = name;
  star.inclination = radians(inclinationDegrees);
  for (int i = 0; i < lines; ++i) {
    StarLine line;
    line.passes = passes;
    line.sampleLength = sampleLength;
    line.attenuation = attenuation;
    // A line runs one way from its source, so an upright streak takes two lines, at 0 and 180
    // degrees, and a cross four. Six lines stand at 0, 60, 120, 180, 240 and 300 degrees.
    line.inclination = radians(360.0f * static_cast<float>(i) / static_cast<float>(lines));
    star.lines.push_back(line);
  }
  return star;
}

const std::array<StarDefinition, kStarTypeCount>& stars() {
  static const std::array<StarDefinition, kStarTypeCount> table = [] {
    std::array<StarDefinition, kStarTypeCount> t;
    t[0] = genericStar(L"Disable", 0, 0, 0.0f, 0.0f, 0.0f);
    t[1] = genericStar(L"Cross", 4, 3, 1.0f, 0.85f, 0.0f);
    t[2] = genericStar(L"CrossFilter", 4, 3, 1.0f, 0.95f, 0.0f);
    t[3] = genericStar(L"snowCross", 6, 3, 1.0f, 0.96f, 20.0f);
    t[4] = genericStar(L"Vertical", 2, 3, 1.0f, 0.96f, 0.0f);
    // Eight lines at i x 45 degrees; odd lines fade faster than even ones.
    t[5] = genericStar(L"SunnyCross", 8, 3, 1.0f, 0.95f, 0.0f);
    for (std::size_t i = 0; i < t[5].lines.size(); ++i) t[5].lines[i].attenuation = (i % 2 == 1) ? 0.88f : 0.95f;
    return t;
  }();
  return table;
}

GlareDefinition glare(const wchar_t* name, float glareLum, float bloomLum, float starLum, int starType,
                      float starInclinationDegrees, float aberration) {
  GlareDefinition g;
  g.name = name;
  g.glareLuminance = glareLum;
  g.bloomLuminance = bloomLum;
  g.starLuminance = starLum;
  g.starInclination = radians(starInclinationDegrees);
  g.chromaticAberration = aberration;
  // Indexes without a range check, so the star numbers in the table below must stay within 0 to
  // kStarTypeCount - 1.
  g.star = stars()[static_cast<std::size_t>(starType)];
  return g;
}

const std::array<GlareDefinition, kGlareTypeCount>& glares() {
  static const std::array<GlareDefinition, kGlareTypeCount> table = {
      glare(L"Disable", 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.5f),
      glare(L"Camera", 1.5f, 1.2f, 1.0f, 1, 0.0f, 0.5f),
      glare(L"Natural Bloom", 1.5f, 1.2f, 0.0f, 0, 0.0f, 0.0f),
      glare(L"Cheap Lens Camera", 1.25f, 2.0f, 2.0f, 1, 0.0f, 0.5f),
      glare(L"Cross Screen Filter", 1.0f, 2.0f, 1.5f, 2, 25.0f, 0.5f),
      glare(L"Spectral Cross Filter", 1.0f, 2.0f, 1.8f, 2, 70.0f, 1.5f),
      glare(L"Snow Cross Filter", 1.0f, 2.0f, 1.5f, 3, 10.0f, 0.5f),
      glare(L"Spectral Snow Cross", 1.0f, 2.0f, 1.8f, 3, 40.0f, 1.5f),
      glare(L"Sunny Cross Filter", 1.0f, 2.0f, 1.5f, 5, 0.0f, 0.5f),
      glare(L"Spectral Sunny Cross", 1.0f, 2.0f, 1.8f, 5, 45.0f, 1.5f),
      glare(L"Cine Camera Vertical Slits", 1.0f, 2.0f, 1.0f, 4, 90.0f, 0.5f),
      glare(L"Cine Camera Horizontal Slits", 1.0f, 2.0f, 1.0f, 4, 0.0f, 0.5f),
  };
  return table;
}

// Built before main so that no renderer ever waits for them.
[[maybe_unused]] const bool kLibrariesBuilt = (stars(), glares(), true);

}  // namespace

// The fourth component is 0 here and in starWhite, so the sample weights mixed from them carry no
// alpha.
const D3DXVECTOR4 chromaticAberrationColors[8] = {
    {0.5f, 0.5f, 0.5f, 0.0f}, {0.8f, 0.3f, 0.3f, 0.0f}, {1.0f, 0.2f, 0.2f, 0.0f}, {0.5f, 0.2f, 0.6f, 0.0f},
    {0.2f, 0.2f, 1.0f, 0.0f}, {0.2f, 0.3f, 0.7f, 0.0f}, {0.2f, 0.6f, 0.2f, 0.0f}, {0.3f, 0.5f, 0.3f, 0.0f},
};
const D3DXVECTOR4 starWhite{0.63f, 0.63f, 0.63f, 0.0f};

// An index out of range gets the nearest end: -1 gives entry 0, 99 gives entry 5.
const StarDefinition& starLibrary(int index) {
  return stars()[static_cast<std::size_t>(std::clamp(index, 0, kStarTypeCount - 1))];
}

// Clamps as starLibrary does, so 99 gives entry 11. HDRRenderer tests the range before it calls
// and keeps its old definition instead.
const GlareDefinition& glareLibrary(int index) {
  return glares()[static_cast<std::size_t>(std::clamp(index, 0, kGlareTypeCount - 1))];
}

}  // namespace Trov
