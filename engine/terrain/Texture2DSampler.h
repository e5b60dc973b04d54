// Texture2DSampler: a TextureSampler over a Texture2D, and
// Texture2DSamplerSource: the source that opens them from texture lists and
// files through the graphics library.
//
// The sampler holds one reference to its texture and keeps mip level 0 of
// the texture's rectangle locked for reading from construction to
// destruction; sampling goes straight to Texture2D::sampleBicubic. A texture
// that cannot be locked gives no sampler (logged). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/terrain/TextureSampler.h"

namespace Trov {

class Texture2D;

class Texture2DSampler : public TextureSampler {
 public:
  // Takes a reference of its own and locks level 0; isLocked tells whether
  // that worked.
  explicit Texture2DSampler(Texture2D* texture);
  ~Texture2DSampler() override;
  Texture2DSampler(const Texture2DSampler&) = delete;
  Texture2DSampler& operator=(const Texture2DSampler&) = delete;

  bool sample(float rgba[4], const float* uv, int interpolation) const override;
  bool isLocked() const { return m_locked; }
  Texture2D* getTexture() const { return m_texture; }

  // A sampler of the texture, or null (logged) when there is no texture or
  // its level 0 cannot be locked.
  static std::shared_ptr<Texture2DSampler> open(Texture2D* texture, const std::wstring& what);

 private:
  Texture2D* m_texture;
  bool m_locked = false;
};

class Texture2DSamplerSource : public TextureSamplerSource {
 public:
  // Loads the list into a texture manager of its own (lower limit 0, no
  // upper limit, both limits on), takes the texture of that name and lets
  // the manager go.
  std::shared_ptr<TextureSampler> openFromList(const XMLNode& list, const std::wstring& name) override;
  // Loads the file at its full size.
  std::shared_ptr<TextureSampler> openFromFile(const std::wstring& fileName) override;

  // The source ParameterMap starts with.
  static Texture2DSamplerSource& instance();
};

}  // namespace Trov
