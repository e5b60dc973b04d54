#include "game/rules/MyGlobals.h"

#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureLimits.h"

namespace {

using Trov::XMLAttribute;
using Trov::XMLNode;

void readInt(const XMLNode& node, const wchar_t* key, int& value) {
  if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt();
}

void readBool(const XMLNode& node, const wchar_t* key, bool& value) {
  if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt() != 0;
}

// A value that is not a finite number ("nan", "inf", 1e39) is refused with a
// warning: it would reach the cameras and the sound engine and be written
// back at every exit.
void readFloat(const XMLNode& node, const wchar_t* key, float& value) {
  const XMLAttribute* a = node.getAttribute(key);
  if (a == nullptr) return;
  const float read = a->getFloat();
  if (std::isfinite(read)) {
    value = read;
    return;
  }
  TROV_LOG(Trov::MyLogger::getInstance(), 80, Trov::LOG_TYPE_WARNING,
           L"API_PARAMS: " << key << L" \"" << a->getValue() << L"\" is not a number; keeping " << value << std::endl);
}

std::uint32_t thresholdOf(int typeBit) {
  return static_cast<std::uint32_t>(Trov::MyLogger::getInstance().getThreshold(typeBit));
}

}  // namespace

MyGlobals::MyGlobals()
    : m_errorThresholdAtStart(thresholdOf(Trov::LOG_BIT_ERROR)),
      m_warningThresholdAtStart(thresholdOf(Trov::LOG_BIT_WARNING)),
      m_infoThresholdAtStart(thresholdOf(Trov::LOG_BIT_INFO)) {}

MyGlobals::~MyGlobals() = default;

bool MyGlobals::load(XMLNode& node) {
  readInt(node, L"SHADOW", m_shadowQuality);
  readInt(node, L"WATER", m_waterQuality);
  readInt(node, L"POSTEFFECTS", m_postEffects);
  readFloat(node, L"VIEWDIST", m_viewDistance);
  readBool(node, L"MBLUR", m_motionBlur);
  readBool(node, L"BLOOMLIGHTS", m_bloomLights);
  readInt(node, L"PFEIL", m_arrowMode);
  readInt(node, L"TEXTUR", m_textureQuality);
  readFloat(node, L"SOUNDVOLUME", m_soundVolume);
  readFloat(node, L"MUSICVOLUME", m_musicVolume);
  readBool(node, L"HIGHRES", m_highRes);
  readBool(node, L"AUTO_REVERSE", m_autoReverse);
  setTextureQuality(static_cast<unsigned>(m_textureQuality));
  return true;
}

bool MyGlobals::save(XMLNode& node) {
  node.addAttribute(new XMLAttribute(L"SHADOW", m_shadowQuality));
  node.addAttribute(new XMLAttribute(L"WATER", m_waterQuality));
  node.addAttribute(new XMLAttribute(L"POSTEFFECTS", m_postEffects));
  node.addAttribute(new XMLAttribute(L"VIEWDIST", m_viewDistance));
  node.addAttribute(new XMLAttribute(L"MBLUR", m_motionBlur ? 1 : 0));
  node.addAttribute(new XMLAttribute(L"BLOOMLIGHTS", m_bloomLights ? 1 : 0));
  node.addAttribute(new XMLAttribute(L"PFEIL", m_arrowMode));
  node.addAttribute(new XMLAttribute(L"TEXTUR", m_textureQuality));
  node.addAttribute(new XMLAttribute(L"SOUNDVOLUME", m_soundVolume));
  node.addAttribute(new XMLAttribute(L"MUSICVOLUME", m_musicVolume));
  node.addAttribute(new XMLAttribute(L"HIGHRES", m_highRes ? 1 : 0));
  node.addAttribute(new XMLAttribute(L"AUTO_REVERSE", m_autoReverse ? 1 : 0));
  return true;
}

bool MyGlobals::setTextureQuality(const unsigned& level) {
  m_textureQuality = static_cast<int>(level);
  Trov::TextureLimits& limits = Trov::TextureLimits::global();
  limits.scaleOn = false;
  limits.minimumOn = false;
  limits.maximumOn = false;
  switch (level) {
    case 0:
    case 1:
      limits.scale = level == 0 ? 0.25f : 0.5f;
      limits.scaleOn = true;
      limits.minimumSize = 128;
      limits.minimumOn = true;
      return true;
    case 2:
    case 3:
      limits.maximumSize = level == 2 ? 256 : 512;
      limits.maximumOn = true;
      return false;
    default:
      return false;
  }
}

// The box drawer

#include <algorithm>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/trov/TrovEngine.h"

namespace {

// The box texture's configuration and the texture it declares.
constexpr const wchar_t* kBoxTextureFile = L"Data\\Textures\\Misc\\rects.tex";
constexpr const wchar_t* kBoxTextureName = L"RECTS";
// The grid of the box texture and the nine-patch inside each cell.
constexpr LONG kBoxCellSize = 100;
constexpr LONG kBoxPieceSize = 30;

}  // namespace

MyGlobals::BoxTexture::~BoxTexture() { reset(nullptr); }

void MyGlobals::BoxTexture::reset(Trov::Texture2D* taken) {
  if (taken != nullptr) taken->addRef();
  if (texture != nullptr) texture->dropReference();
  texture = taken;
}

bool MyGlobals::postInit(Trov::D3DInitParams& params) {
  (void)params;
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  TROV_LOG(log, 25, Trov::LOG_TYPE_INFO, L"MyGlobals::postInit" << std::endl);
  Trov::LogBlock<Trov::MyLogger> block(log);
  for (int piece = 0; piece < 9; ++piece) m_boxSources[piece] = boxSource(piece, 0, 0);
  Trov::D3DInterface* d3d = Trov::TrovEngine::getInstance().getD3DInterface();
  Trov::TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
  Trov::XMLNode config;
  if (textures == nullptr ||
      !Trov::optionalFileExists(kBoxTextureFile, Trov::GOBManager::getInstance().getOrder(L"DEFAULT")) ||
      !config.load(kBoxTextureFile)) {
    TROV_LOG(log, 50, Trov::LOG_TYPE_WARNING,
             L"MyGlobals::postInit: " << kBoxTextureFile << L" not loaded; boxes are not drawn" << std::endl);
    return true;
  }
  Trov::TextureLoadOptions options;
  textures->load(config, options);
  Trov::Texture2D* texture = nullptr;
  if (textures->findTexture2D(kBoxTextureName, texture) && texture != nullptr) {
    m_boxTexture.reset(texture);
  } else {
    TROV_LOG(log, 50, Trov::LOG_TYPE_WARNING,
             L"MyGlobals::postInit: no texture " << kBoxTextureName << L"; boxes are not drawn" << std::endl);
  }
  return true;
}

RECT MyGlobals::boxSource(int piece, int row, int column) {
  const LONG left = static_cast<LONG>(column) * kBoxCellSize + (piece % 3) * kBoxPieceSize;
  const LONG top = static_cast<LONG>(row) * kBoxCellSize + (piece / 3) * kBoxPieceSize;
  return RECT{left, top, left + kBoxPieceSize, top + kBoxPieceSize};
}

std::array<RECT, 9> MyGlobals::boxTargets(const RECT& rect, int border) {
  const LONG left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
  const LONG top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
  const LONG halfWidth = (right - left) / 2, halfHeight = (bottom - top) / 2;
  LONG b = std::max(border, 0);
  if (b >= halfWidth || b >= halfHeight) b = std::min(halfWidth, halfHeight);
  // The column and row edges of the three by three grid.
  const LONG xs[4] = {left, left + b, right - b, right};
  const LONG ys[4] = {top, top + b, bottom - b, bottom};
  std::array<RECT, 9> targets{};
  for (int piece = 0; piece < 9; ++piece) {
    const int column = piece % 3, line = piece / 3;
    targets[piece] = RECT{xs[column], ys[line], xs[column + 1], ys[line + 1]};
  }
  return targets;
}

void MyGlobals::drawBox(const RECT& rect, int border, D3DCOLOR colour1, D3DCOLOR colour3, D3DCOLOR colour2, int row,
                        int column1, int column3, int column2) {
  if (m_boxTexture.texture == nullptr) return;
  Trov::D3DInterface* d3d = Trov::TrovEngine::getInstance().getD3DInterface();
  Trov::SpritePair* sprites = d3d != nullptr ? d3d->getSprites() : nullptr;
  if (sprites == nullptr) return;
  Trov::D3DXSprite& sprite = sprites->getD3DXSprite();
  const bool begun = sprite.isBegun();
  if (!begun && !sprite.begin(D3DXSPRITE_ALPHABLEND)) return;
  const std::array<RECT, 9> targets = boxTargets(rect, border);
  const struct {
    int column;
    D3DCOLOR colour;
  } layers[3] = {{column1, colour1}, {column2 + 3, colour2}, {column3 + 6, colour3}};
  for (const auto& layer : layers) {
    for (int piece = 0; piece < 9; ++piece) {
      const RECT& target = targets[piece];
      if (target.right <= target.left || target.bottom <= target.top) continue;
      RECT source = m_boxSources[piece];
      const LONG dx = static_cast<LONG>(layer.column) * kBoxCellSize, dy = static_cast<LONG>(row) * kBoxCellSize;
      source = RECT{source.left + dx, source.top + dy, source.right + dx, source.bottom + dy};
      sprite.drawTexture(&m_boxTexture.texture, &source, target, Trov::SDP_SCALE, Trov::SDP_SCALE, layer.colour);
    }
  }
  if (!begun) sprite.end();
}
