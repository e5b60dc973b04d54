#include "game/rules/MyGlobals.h"

#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureLimits.h"
#include "game/rules/GameLog.h"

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
  TROV_LOG(gameLog(), 80, Trov::LOG_TYPE_WARNING,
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
