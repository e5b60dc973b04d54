/*
 * Holds the look of a text (colours, shadow offset, rings of background copies) and turns it into
 * a list of drawing passes, each a pixel offset with a colour. Values come from an XML node or
 * from blending two styles; colours are kept as floats in red, green, blue, alpha order and packed
 * only when passes are built. Pass counts are limited on reading and again in passes(), since a
 * blend can produce values the reader never saw.
 */
#include "engine/graphics/FontStyle.h"

#include <cmath>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {
// More passes than this per text would stall every frame that draws it.
constexpr float kMaxSamples = 64.0f;
// With both limits reached a style gives 64 * 16 = 1024 background passes plus the text itself.
constexpr float kMaxRings = 16.0f;

float readFloat(const XMLNode& node, const wchar_t* key, float fallback) {
  const XMLAttribute* a = node.getAttribute(key);
  return a ? a->getFloat() : fallback;
}

// Keeps a pass count finite and within bounds; logs a refused value.
float boundedCount(float value, float limit, const wchar_t* key, const std::wstring& style) {
  // With a limit of 16, a value of 20 becomes 16 and is logged, -3 becomes 0 without a log line,
  // and infinity or not-a-number becomes 0 with one.
  if (std::isfinite(value) && value <= limit) return value < 0 ? 0 : value;
  TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
           L"Trov::FontStyle: \"" << key << L"\" of style \"" << style << L"\" is limited to " << limit << std::endl);
  return std::isfinite(value) ? limit : 0.0f;
}

// A pass offset in whole pixels (truncated); values beyond any screen are
// held at a million pixels, not-a-number gives 0.
int wholePixels(float v) {
  // Not-a-number is the only value unequal to itself. It and huge values are caught first because
  // converting them to int is undefined.
  if (v != v) return 0;
  if (v > 1e6f) return 1000000;
  if (v < -1e6f) return -1000000;
  return static_cast<int>(v);
}
}  // namespace

FontStyle::FontStyle() = default;

FontStyle::FontStyle(const XMLNode& node) : NamedObject(node) {
  if (const XMLAttribute* a = node.getAttribute(L"COLOR_VG")) fromHex(a->getHex(), m_textColour);
  if (const XMLAttribute* a = node.getAttribute(L"COLOR_HG")) fromHex(a->getHex(), m_backgroundColour);
  if (const XMLAttribute* a = node.getAttribute(L"DRAW_HG")) m_drawBackground = a->getInt() != 0;
  m_radius = readFloat(node, L"RADIUS", m_radius);
  m_rings = boundedCount(readFloat(node, L"RINGS", m_rings), kMaxRings, L"RINGS", getName());
  m_samples = boundedCount(readFloat(node, L"SAMPLES", m_samples), kMaxSamples, L"SAMPLES", getName());
  if (const XMLAttribute* a = node.getAttribute(L"SHADOW")) {
    std::wistringstream in(a->getValue());
    std::wstring first, second;
    in >> first >> second;
    // One number serves both axes, a second replaces the vertical one: "2" gives (2, 2) and "2 3"
    // gives (2, 3).
    if (!first.empty()) m_shadowX = m_shadowY = XMLProperty(first).getFloat();
    if (!second.empty()) m_shadowY = XMLProperty(second).getFloat();
  }
  // A SHADOW child is read after the attribute and wins over it; an axis it leaves out keeps the
  // value it had.
  if (const XMLNode* shadow = node.getChild(L"SHADOW")) {
    m_shadowX = readFloat(*shadow, L"X", m_shadowX);
    m_shadowY = readFloat(*shadow, L"Y", m_shadowY);
  }
}

FontStyle::FontStyle(const FontStyle& other) : NamedObject(other.getName()) { copyFields(other); }

FontStyle& FontStyle::operator=(const FontStyle& other) {
  if (this != &other) {
    NamedObject::operator=(other);
    copyFields(other);
  }
  return *this;
}

void FontStyle::copyFields(const FontStyle& other) {
  for (int i = 0; i < 4; ++i) {
    m_textColour[i] = other.m_textColour[i];
    m_backgroundColour[i] = other.m_backgroundColour[i];
  }
  m_drawBackground = other.m_drawBackground;
  m_radius = other.m_radius;
  m_samples = other.m_samples;
  m_rings = other.m_rings;
  m_shadowX = other.m_shadowX;
  m_shadowY = other.m_shadowY;
}

void FontStyle::blend(FontStyle& result, const FontStyle& a, const FontStyle& b, float t) {
  result = a;
  // t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  for (int i = 0; i < 4; ++i) {
    result.m_textColour[i] = mix(a.m_textColour[i], b.m_textColour[i]);
    result.m_backgroundColour[i] = mix(a.m_backgroundColour[i], b.m_backgroundColour[i]);
  }
  result.m_radius = mix(a.m_radius, b.m_radius);
  // Counts are mixed as floats, so 4 and 5 samples at t = 0.5 give 4.5; passes() has to cope with
  // fractions.
  result.m_samples = mix(a.m_samples, b.m_samples);
  result.m_rings = mix(a.m_rings, b.m_rings);
  result.m_shadowX = mix(a.m_shadowX, b.m_shadowX);
  result.m_shadowY = mix(a.m_shadowY, b.m_shadowY);
  // A flag cannot be mixed, so the background is drawn for the whole blend when either style has
  // it.
  result.m_drawBackground = a.m_drawBackground || b.m_drawBackground;
}

std::vector<FontStyle::Pass> FontStyle::passes() const {
  std::vector<Pass> out;
  const D3DCOLOR background = toD3DColor(m_backgroundColour);
  if (m_drawBackground) {
    // Without samples the background is a single copy at the shadow offset, a plain drop shadow.
    if (m_samples < 1.0f) out.push_back({wholePixels(m_shadowX), wholePixels(m_shadowY), background});
    if (m_samples > 0.0f && m_rings > 0.0f) {
      // A fraction below 1 counts as one direction or ring (no division by 0).
      const float samples = std::fmin(m_samples, kMaxSamples), rings = std::fmin(m_rings, kMaxRings);
      const float n = std::fmax(1.0f, std::trunc(samples));
      const float m = std::fmax(1.0f, std::trunc(rings));
      for (int i = 0; static_cast<float>(i) < samples; ++i) {
        // Directions are spread evenly over a full turn, and 0.017453292 converts degrees to
        // radians. With 4 samples, 2 rings and a radius of 2, the copies lie at 0, 90, 180 and 270
        // degrees at distances 1 and 2, which makes 8 passes around the shadow offset.
        const float angle = static_cast<float>(i) / n * 360.0f * 0.017453292f;
        for (int j = 1; static_cast<float>(j - 1) < rings; ++j) {
          const float dx = static_cast<float>(j) * std::cos(angle) / m * m_radius + m_shadowX;
          const float dy = static_cast<float>(j) * std::sin(angle) / m * m_radius + m_shadowY;
          out.push_back({wholePixels(dx), wholePixels(dy), background});
        }
      }
    }
  }
  // The text comes last so that it covers the background copies; the list therefore always has at
  // least one pass.
  out.push_back({0, 0, toD3DColor(m_textColour)});
  return out;
}

D3DCOLOR FontStyle::toD3DColor(const float rgba[4]) {
  auto byte = [](float v) -> DWORD {
    if (v >= 1.0f) return 255;
    // Written as a negation so that not-a-number also ends up as 0. Other values are rounded: 0.5
    // gives 128.
    if (!(v > 0.0f)) return 0;
    return static_cast<DWORD>(v * 255.0f + 0.5f);
  };
  // D3DCOLOR has alpha in the top byte, then red, green and blue, so opaque red {1, 0, 0, 1}
  // becomes 0xFFFF0000.
  return (byte(rgba[3]) << 24) | (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
}

// The reverse of toD3DColor: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255, about
// 0.502.
void FontStyle::fromHex(unsigned int argb, float rgba[4]) {
  rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  rgba[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

}  // namespace Trov
