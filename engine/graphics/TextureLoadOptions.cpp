/*
 * Reads and writes the size limits of a texture load and applies them to an image size. limitSize
 * combines the options with the global limits, or with a record passed in, and handles width and
 * height separately through limitAxis. The factors it returns are taken from the final sizes, so
 * they include clamping and rounding.
 */
#include "engine/graphics/TextureLoadOptions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureLimits.h"

namespace Trov {

namespace {

constexpr UINT kNoLimit = 4294967295u;

// "size [flag]": a size alone switches the limit on.
void readLimit(const XMLNode& node, const wchar_t* key, UINT& size, bool& on) {
  const XMLAttribute* attribute = node.getAttribute(key);
  if (attribute == nullptr) return;
  XMLProperty value(attribute->getValue());  // the node stays as it was
  XMLValueList values = value.split(L' ');
  if (values.size() >= 1) {
    // A lone size switches the limit on; the second value may then override that. "1024 0" stores
    // 1024 but leaves the limit off.
    on = true;
    size = static_cast<UINT>(values.at(0)->getInt());
  }
  if (values.size() >= 2) on = values.at(1)->getInt() != 0;
}

// The signed cast writes "no limit" (4294967295) as -1, which readLimit's cast turns back into
// 4294967295.
std::wstring limitText(UINT size, bool on) { return std::to_wstring(static_cast<int>(size)) + (on ? L" 1" : L" 0"); }

// One axis; returns the factor.
float limitAxis(UINT& size, const TextureLoadOptions& options, const TextureLimits& limits) {
  const UINT n = size;
  // Avoids dividing by zero when the factor is computed.
  if (n == 0) return 1.0f;
  UINT scaled = n;
  if (limits.scaleOn) {
    const float product = static_cast<float>(n) * limits.scale;
    // A scale that is not a number or not positive gives 0 (the floor then
    // decides); a product beyond 32 bits cannot enlarge anything either.
    if (!(product > 0.0f)) {
      scaled = 0;
    } else if (product >= 4294967295.0f) {
      // Converting a float outside the range of UINT is undefined in C++, so large products must
      // not reach the cast below.
      scaled = kNoLimit;
    } else {
      scaled = static_cast<UINT>(product);
    }
  }
  // kNoLimit makes the floor equal n, which blocks any reduction when the minimum is off.
  const UINT lower =
      options.minimumOn ? std::max(limits.minimumOn ? limits.minimumSize : 0u, options.minimumSize) : kNoLimit;
  const UINT upper =
      options.maximumOn ? std::min(limits.maximumOn ? limits.maximumSize : kNoLimit, options.maximumSize) : kNoLimit;
  const UINT floor = std::min(n, lower);
  const UINT ceiling = std::min(n, upper);
  // The floor is applied last and wins over the ceiling. With n 1024, scale 0.5 and minimum 256
  // the result is 512; with a minimum of 512 and a maximum of 256 it is also 512.
  size = std::max(floor, std::min(scaled, ceiling));
  return static_cast<float>(size) / static_cast<float>(n);
}

}  // namespace

TextureLoadOptions::TextureLoadOptions(const UINT& minimumSize_, const UINT& maximumSize_, const bool& minimumOn_,
                                       const bool& maximumOn_)
    : minimumSize(minimumSize_), maximumSize(maximumSize_), minimumOn(minimumOn_), maximumOn(maximumOn_) {}

TextureLoadOptions TextureLoadOptions::load(const XMLNode& node) {
  TextureLoadOptions options;
  readLimit(node, L"MIN_SIZE", options.minimumSize, options.minimumOn);
  readLimit(node, L"MAX_SIZE", options.maximumSize, options.maximumOn);
  return options;
}

void TextureLoadOptions::save(XMLNode& node) const {
  node.addAttribute(new XMLAttribute(L"MIN_SIZE", limitText(minimumSize, minimumOn)));
  node.addAttribute(new XMLAttribute(L"MAX_SIZE", limitText(maximumSize, maximumOn)));
}

TextureLoadOptions::Factors TextureLoadOptions::limitSize(UINT& width, UINT& height) const {
  return limitSize(width, height, TextureLimits::global());
}

TextureLoadOptions::Factors TextureLoadOptions::limitSize(UINT& width, UINT& height,
                                                          const TextureLimits& limits) const {
  Factors factors{};
  // The axes can get different factors: 1024 x 256 at scale 0.5 with minimum 256 becomes 512 x
  // 256, factors 0.5 and 1.
  factors.x = limitAxis(width, *this, limits);
  factors.y = limitAxis(height, *this, limits);
  return factors;
}

}  // namespace Trov
