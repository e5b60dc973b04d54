/*
 * Turns a texture lookup at a uv point into a parameter value. A constructor obtains a sampler,
 * either directly or from the file-wide source, and settles the channel mask. After that, value
 * averages the chosen channels into one number, while value4 scales and offsets all four. Both go
 * through sample, so a missing texture or a failed lookup is handled there and each falls back in
 * its own way.
 */
#include <bit>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/Texture2DSampler.h"
#include "engine/terrain/TextureSampler.h"

namespace Trov {

namespace {

// Textures of the graphics library unless something else is installed.
TextureSamplerSource* g_textureSource = &Texture2DSamplerSource::instance();

void mapLogLine(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, text + L"\n", true);
}

// The channel bit of a letter; 0 for anything else.
unsigned channelBit(const std::wstring& item) {
  // The match is exact: lower-case letters or longer words yield 0, which the XML constructor
  // skips.
  if (item == L"A") return 1;
  if (item == L"R") return 2;
  if (item == L"G") return 4;
  if (item == L"B") return 8;
  return 0;
}

// Null can be installed through setTextureSource, so both constructors that open textures ask here
// and leave the map without a texture when nothing comes back.
TextureSamplerSource* sourceOrLog(const std::wstring& what) {
  if (!g_textureSource) {
    mapLogLine(50, LOG_TYPE_ERROR,
               L"ParameterMap: keine Texturquelle -> \"" + what + L"\" kann nicht abgetastet werden");
  }
  return g_textureSource;
}

}  // namespace

// Only the pointer is kept, so the source must outlive its use here. Maps built earlier keep the
// sampler they already hold.
void ParameterMap::setTextureSource(TextureSamplerSource* source) { g_textureSource = source; }

TextureSamplerSource* ParameterMap::getTextureSource() { return g_textureSource; }

ParameterMap::ParameterMap(const std::wstring& fileName) {
  if (TextureSamplerSource* source = sourceOrLog(fileName)) m_texture = source->openFromFile(fileName);
}

ParameterMap::ParameterMap(std::shared_ptr<TextureSampler> texture, unsigned channels, int interpolation)
    : m_texture(std::move(texture)), m_interpolation(interpolation) {
  setChannels(channels);
}

ParameterMap::ParameterMap(const XMLNode& node) {
  readInvert(node);
  if (const XMLAttribute* a = node.getAttribute(L"CHANNEL")) {
    // Once the attribute exists, the default mask is gone: a list without a known letter leaves 0,
    // and value then starts from 0.
    m_channels = 0;
    m_channelCount = 0;
    XMLAttribute copy(*a);
    XMLValueList items = copy.split(L' ');
    for (unsigned i = 0; i < items.size(); ++i) {
      if (const unsigned bit = channelBit(items.at(i)->getValue())) {
        m_channels |= bit;
        ++m_channelCount;
      }
    }
  }
  // A child node replaces the attribute's selection instead of adding to it.
  if (const XMLNode* child = node.getChild(L"CHANNEL")) {
    m_channels = 0;
    m_channelCount = 0;
    for (const XMLProperty* item : child->getProperties()) {
      if (const unsigned bit = channelBit(item->getValue())) {
        m_channels |= bit;
        ++m_channelCount;
      }
    }
  }
  // A letter given twice counts once, so the value stays the mean of the
  // selected channels.
  setChannels(m_channels);
  if (const XMLAttribute* a = node.getAttribute(L"INTERPOLATION")) {
    // Any other text leaves the interpolation as it was.
    if (a->getValue() == L"LINEAR") m_interpolation = INTERPOLATION_LINEAR;
    if (a->getValue() == L"CATMULL") m_interpolation = INTERPOLATION_CATMULL;
  }
  if (const XMLAttribute* a = node.getAttribute(L"VEC_OFFSET")) m_vecOffset = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"VEC_FAKTOR")) m_vecScale = a->getFloat();

  std::wstring name;
  if (const XMLAttribute* a = node.getAttribute(L"TEXTUR")) name = a->getValue();
  const XMLNode* list = node.getChild(L"TEXTUREN");
  // Stands in for a missing list, so the source can still be asked by name alone.
  const XMLNode empty(L"TEXTUREN");
  if (TextureSamplerSource* source = sourceOrLog(name)) m_texture = source->openFromList(list ? *list : empty, name);
}

void ParameterMap::setChannels(unsigned mask) {
  // Higher bits are stored but not counted: mask 19 gives a count of 2, from bits 1 and 2.
  m_channels = mask;
  m_channelCount = std::popcount(mask & 15u);
}

bool ParameterMap::sample(float rgba[4], const float* uv) const {
  return m_texture && m_texture->sample(rgba, uv, m_interpolation);
}

float ParameterMap::value(const float* uv) const {
  float rgba[4];
  float raw = 0.0f;
  // A mask without a known channel selects nothing: the value is 0.
  if (m_channelCount > 0 && sample(rgba, uv)) {
    float sum = 0.0f;
    // Alpha has the lowest bit but the last slot. With R and G chosen (mask 6), 0.2 and 0.6 give
    // 0.8 / 2 = 0.4.
    if (m_channels & 1u) sum += rgba[3];
    if (m_channels & 2u) sum += rgba[0];
    if (m_channels & 4u) sum += rgba[1];
    if (m_channels & 8u) sum += rgba[2];
    raw = sum / static_cast<float>(m_channelCount);
  }
  // The fallback 0 passes through invert as well, just like a sampled value.
  return invert(raw);
}

D3DXVECTOR4 ParameterMap::value4(const float* uv) const {
  float rgba[4];
  if (!sample(rgba, uv)) return Parameter::value4(uv);
  D3DXVECTOR4 result;
  float* out = result;
  // Inversion comes before scaling. If invert leaves 0.75 unchanged, offset -1 and scale 2 give
  // 0.5.
  for (int i = 0; i < 4; ++i) out[i] = m_vecOffset + m_vecScale * invert(rgba[i]);
  return result;
}

// The copy shares the sampler through its shared pointer; the texture is not opened again.
std::unique_ptr<Parameter> ParameterMap::clone() const { return std::make_unique<ParameterMap>(*this); }

}  // namespace Trov
