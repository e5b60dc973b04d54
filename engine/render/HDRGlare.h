// The glare library of the HDR chain: twelve glare types, each a glare
// (bloom and star strength, chromatic aberration) with one of six stars (a
// set of streak lines). The tables are built before main and live until
// exit; the HDR renderer copies the entry it uses.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

struct StarLine {
  int passes = 0;
  float sampleLength = 0.0f;
  float attenuation = 0.0f;
  float inclination = 0.0f;  // radians
};

struct StarDefinition {
  std::wstring name;  // at most 256 characters
  std::vector<StarLine> lines;
  float inclination = 0.0f;  // of the whole star, radians
  int getLineCount() const { return static_cast<int>(lines.size()); }
};

struct GlareDefinition {
  std::wstring name;  // at most 256 characters
  float glareLuminance = 0.0f;
  float bloomLuminance = 0.0f;
  float starLuminance = 0.0f;
  float starInclination = 0.0f;  // radians
  float chromaticAberration = 0.0f;
  StarDefinition star;
};

constexpr int kStarTypeCount = 6;
constexpr int kGlareTypeCount = 12;

// The star library (index 0 "Disable" to 5 "SunnyCross").
const StarDefinition& starLibrary(int index);
// The glare library (index 0 "Disable" to 11 "Cine Camera Horizontal Slits").
const GlareDefinition& glareLibrary(int index);

// The eight tint colours of a star's samples and the star's white.
extern const D3DXVECTOR4 chromaticAberrationColors[8];
extern const D3DXVECTOR4 starWhite;

}  // namespace Trov
