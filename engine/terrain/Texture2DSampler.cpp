/*
 * Gives the processor read access to a texture by holding one reference and a read-only lock for
 * as long as a sampler lives. The source gets a texture from a list or a file, passes it to
 * Texture2DSampler::open and then gives up its own hold, so that the sampler's reference keeps the
 * texture. A null result means there is no usable sampler, and callers have to check for it.
 */
#include "engine/terrain/Texture2DSampler.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureFileInfo.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"

namespace Trov {

namespace {

void logError(const std::wstring& text) {
  MyLogger::getInstance().write(50, LOG_TYPE_ERROR, L"Texture2DSampler: " + text + L"\n", true);
}

}  // namespace

// Without a texture m_locked stays false, and sample then refuses.
Texture2DSampler::Texture2DSampler(Texture2D* texture) : m_texture(texture) {
  if (m_texture == nullptr) return;
  m_texture->addRef();
  D3DLOCKED_RECT locked{};
  m_locked = m_texture->lockRect(0, locked, m_texture->getRect(), D3DLOCK_READONLY);
}

Texture2DSampler::~Texture2DSampler() {
  if (m_texture == nullptr) return;
  // Unlocking comes before the reference is dropped, because that drop may destroy the texture.
  if (m_locked && m_texture->isLocked()) m_texture->unlockRect(0);
  m_texture->dropReference();
}

bool Texture2DSampler::sample(float rgba[4], const float* uv, int interpolation) const {
  if (!m_locked || m_texture == nullptr) return false;
  D3DXVECTOR4 value(0.0f, 0.0f, 0.0f, 0.0f);
  // The texture keeps its lock for the sampler's whole life; sampling does
  // not change it.
  if (!m_texture->sampleBicubic(value, D3DXVECTOR2(uv[0], uv[1]), interpolation)) return false;
  rgba[0] = value.x;
  rgba[1] = value.y;
  rgba[2] = value.z;
  rgba[3] = value.w;
  return true;
}

std::shared_ptr<Texture2DSampler> Texture2DSampler::open(Texture2D* texture, const std::wstring& what) {
  if (texture == nullptr) return nullptr;
  auto sampler = std::make_shared<Texture2DSampler>(texture);
  // After a failed lock the local pointer is the only owner, so returning null destroys the
  // sampler and gives its texture reference back.
  if (!sampler->isLocked()) {
    logError(L"\"" + what + L"\" kann nicht gesperrt werden");
    return nullptr;
  }
  return sampler;
}

std::shared_ptr<TextureSampler> Texture2DSamplerSource::openFromList(const XMLNode& list, const std::wstring& name) {
  TextureManager manager;
  TextureLoadOptions options(0, 4294967295u, true, true);
  // The list is const, so the manager loads from a copy.
  XMLNode copy(list);
  manager.load(copy, options);
  Texture2D* texture = manager.getTexture2D(name);
  // The sampler's own reference keeps the texture when the manager goes.
  return Texture2DSampler::open(texture, name);
}

std::shared_ptr<TextureSampler> Texture2DSamplerSource::openFromFile(const std::wstring& fileName) {
  auto* texture = new Texture2D;
  TextureLoadOptions options(0, 4294967295u, false, false);
  TextureFileInfo info;
  std::shared_ptr<TextureSampler> sampler;
  if (texture->createFromFileName(fileName, options, info)) {
    sampler = Texture2DSampler::open(texture, fileName);
  } else {
    logError(L"\"" + fileName + L"\" kann nicht geladen werden");
  }
  // Runs on both paths: after a successful open the sampler's reference remains, otherwise this
  // was the last one and the texture goes.
  texture->dropReference();
  return sampler;
}

Texture2DSamplerSource& Texture2DSamplerSource::instance() {
  static Texture2DSamplerSource source;
  return source;
}

}  // namespace Trov
