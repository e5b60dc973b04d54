// TextureSampler: a 2D texture held for sampling on the processor, and
// TextureSamplerSource: where the map parameters get theirs.
//
// A map parameter keeps level 0 of its texture readable for its whole life
// and samples it directly. The sampler object stands for that hold: it is
// created with the level made readable and gives it up when the last map
// that shares it lets go (the maps share it through a shared pointer).
//
// One source serves the whole process (see ParameterMap::setTextureSource;
// Texture2DSamplerSource is installed from the start); it opens textures from a texture list of
// a configuration node or from a file.
#pragma once

#include <memory>
#include <string>

namespace Trov {

class XMLNode;

class TextureSampler {
 public:
  virtual ~TextureSampler() = default;

  // The colour at (u, v), each of red, green, blue and alpha in 0..1, with
  // the interpolation 0 (nearest texel), 1 (bilinear) or 2 (Catmull-Rom
  // over 4 x 4 texels). False when the texture cannot be sampled; rgba is
  // then unspecified.
  virtual bool sample(float rgba[4], const float* uv, int interpolation) const = 0;
};

class TextureSamplerSource {
 public:
  virtual ~TextureSamplerSource() = default;

  // Loads the texture list of a configuration node (the "TEXTUREN" child of
  // a map parameter: its "TEXTUR2D", "TEXTUR3D" and "TEXTURCUBE" entries,
  // with the size limits of texture lists switched on) into a private set
  // and returns the 2D texture of exactly that name; null (logged) when the
  // set has none.
  virtual std::shared_ptr<TextureSampler> openFromList(const XMLNode& list, const std::wstring& name) = 0;

  // A texture made from a file without size limits; null (logged) when the
  // file cannot be loaded.
  virtual std::shared_ptr<TextureSampler> openFromFile(const std::wstring& fileName) = 0;
};

}  // namespace Trov
