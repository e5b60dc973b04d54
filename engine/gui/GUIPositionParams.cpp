/*
 * Reads the placement of a window from a GUIRECT node and turns it into an absolute rectangle.
 * Text becomes numbers in parseValue, load gathers four of them per entry, and loadGUIRect reduces
 * the entries to one start and one length per axis, each as a fraction and a pixel part.
 * computeRect then scales the fractions by the parent's extent, adds the pixels and applies aspect
 * keeping around the stored anchor. getSizeInParent runs computeRect twice to express the aspect
 * effect in pixels. Bad numbers are reported and become 0, so loading goes on.
 */
#include "engine/gui/GUIPositionParams.h"

#include <cfloat>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUIWords.h"
#include "platform/win32/msvcnum.h"

namespace Trov {

namespace {

// The number of a word as wcstod reads it; reported and 0 when not finite.
double readNumber(const std::wstring& word, const wchar_t* key) {
  const double value = win32::wcstodC(word);
  if (std::isfinite(value)) return value;
  guiReportProblem(key, L"\"" + word + L"\" is not a finite number; 0 is used");
  return 0.0;
}

// The code of a GUIRECT entry name; fallback for any other name.
std::uint32_t entryCode(const std::wstring& name, std::uint32_t fallback) {
  struct Entry {
    const wchar_t* a;
    const wchar_t* b;
    std::uint32_t code;
  };
  // A code is the vertical bit plus the horizontal bit: POS_BR is 4 + 32 = 36. Both letter orders
  // of a corner give the same code.
  static const Entry kEntries[] = {
      {L"POS_TL", L"POS_LT", 9},  {L"POS_TR", L"POS_RT", 33}, {L"POS_TC", L"POS_CT", 17}, {L"POS_CL", L"POS_LC", 10},
      {L"POS_CR", L"POS_RC", 34}, {L"POS_CC", L"POS_CC", 18}, {L"POS_BL", L"POS_LB", 12}, {L"POS_BR", L"POS_RB", 36},
      {L"POS_BC", L"POS_CB", 20}, {L"SIZE", L"SIZE", 64},
  };
  for (const Entry& e : kEntries)
    if (name == e.a || name == e.b) return e.code;
  return fallback;
}

// The placement of one axis from the two entries, for the REL or the OFF
// part alone: start and length of the axis. near/mid/far are the anchor
// bits of the axis (top, centre, bottom or left, centre, right). Returns
// false when the first entry places nothing on this axis.
bool placeAxis(std::uint32_t c0, std::uint32_t c1, float e0, float e1, std::uint32_t nearBit, std::uint32_t midBit,
               std::uint32_t farBit, float& start, float& length) {
  // The first entry fixes the near edge. A centre as second entry lies half a length away, so the
  // distance is doubled: near edge 0.1 and centre 0.4 give the length 0.6.
  if (c0 & nearBit) {
    start = e0;
    if (c1 & midBit) {
      length = 2.0f * (e1 - e0);
    } else if (c1 & farBit) {
      length = e1 - e0;
    }
    return true;
  }
  if (c0 & midBit) {
    if (c1 & nearBit) {
      length = 2.0f * (e0 - e1);
    } else if (c1 & farBit) {
      length = 2.0f * (e1 - e0);
    }
    // With SIZE as second entry neither branch above ran, and length still holds what the caller
    // stored before the call. The centre 0.5 with the length 0.2 starts at 0.4.
    start = e0 - length / 2.0f;
    return true;
  }
  if (c0 & farBit) {
    if (c1 & nearBit) {
      length = e0 - e1;
    } else if (c1 & midBit) {
      length = 2.0f * (e0 - e1);
    }
    // The far edge is the fixed one here, so the start follows from the length: far edge 1 and
    // length 0.25 start at 0.75.
    start = e0 - length;
    return true;
  }
  return false;
}

}  // namespace

float GUIRelOff::parseValue(const std::wstring& text, const wchar_t* key) {
  // Words after the second are ignored, and empty text gives 0 without a report.
  const std::vector<std::wstring> words = splitGUIWords(text);
  if (words.empty()) return 0.0f;
  const double first = readNumber(words[0], key);
  double value = first;
  if (words.size() > 1) {
    const double second = readNumber(words[1], key);
    if (second == 0.0) {
      guiReportProblem(key, L"\"" + text + L"\" divides by 0; 0 is used");
      return 0.0f;
    }
    value = first / second;
  }
  // Two finite doubles can still give a quotient beyond float, or an infinite one, and converting
  // such a value to float would be undefined. The negated comparison would also catch a value that
  // is not a number.
  if (!(std::fabs(value) <= FLT_MAX)) {
    guiReportProblem(key, L"\"" + text + L"\" is beyond the float range; 0 is used");
    return 0.0f;
  }
  return static_cast<float>(value);
}

void GUIRelOff::load(const XMLNode& node) {
  auto read = [&node](const wchar_t* key) {
    const XMLAttribute* a = node.getAttribute(key);
    return a ? parseValue(a->getValue(), key) : 0.0f;
  };
  xOff = read(L"X_OFF");
  xRel = read(L"X_REL");
  yOff = read(L"Y_OFF");
  yRel = read(L"Y_REL");
}

void GUIPositionParams::loadGUIRect(const XMLNode& node) {
  // An absent attribute leaves the flag as it was; a word other than AS_VERH clears it.
  if (const XMLAttribute* a = node.getAttribute(L"PARAMS_X")) keepAspectX = a->getValue() == L"AS_VERH" ? 1 : 0;
  if (const XMLAttribute* a = node.getAttribute(L"PARAMS_Y")) keepAspectY = a->getValue() == L"AS_VERH" ? 1 : 0;

  struct Slot {
    GUIRelOff values;
    std::uint32_t code;
  };
  // A missing entry counts as zeros under the code given here, so a node with only POS_TL gets the
  // size 0. The same codes stand in for an entry name that entryCode does not know.
  Slot slots[2] = {{GUIRelOff{}, GUI_ANCHOR_TOP | GUI_ANCHOR_LEFT}, {GUIRelOff{}, GUI_ANCHOR_SIZE}};
  int used = 0;
  for (const XMLNode* child : node.getChildren()) {
    // PARAMS does not use up a slot, so it may stand before, between or after the placement
    // entries.
    if (child->getName() == L"PARAMS") {
      GUIRelOff aspect;
      aspect.load(*child);
      aspectRelX = aspect.xRel;
      aspectRelY = aspect.yRel;
      aspectOffX = aspect.xOff;
      aspectOffY = aspect.yOff;
      continue;
    }
    if (used == 2) {
      guiReportProblem(L"GUIRECT", L"more than two entries; \"" + child->getName() + L"\" is left out");
      continue;
    }
    Slot& slot = slots[used++];
    slot.values.load(*child);
    slot.code = entryCode(child->getName(), slot.code);
    // The last entry that is not SIZE decides the anchor. With POS_TL followed by POS_BR it is the
    // bottom right corner that stays fixed under aspect keeping.
    if (child->getName() != L"SIZE") anchor = slot.code;
  }

  const GUIRelOff& e0 = slots[0].values;
  const GUIRelOff& e1 = slots[1].values;
  const std::uint32_t c0 = slots[0].code;
  const std::uint32_t c1 = slots[1].code;
  const std::uint32_t vertical = GUI_ANCHOR_TOP | GUI_ANCHOR_VCENTER | GUI_ANCHOR_BOTTOM;
  const std::uint32_t horizontal = GUI_ANCHOR_LEFT | GUI_ANCHOR_HCENTER | GUI_ANCHOR_RIGHT;
  // The size must be stored before placeAxis runs, because centre and far anchors compute their
  // start from it. The position entry has to come first: a first entry SIZE has no anchor bit, and
  // then neither this copy nor placeAxis changes anything.
  if (c1 == GUI_ANCHOR_SIZE && (c0 & (vertical | horizontal)) != 0) {
    sizeRelX = e1.xRel;
    sizeRelY = e1.yRel;
    sizeOffX = e1.xOff;
    sizeOffY = e1.yOff;
  }
  // Fractions and pixels can be solved apart because the placement formulas are linear. For POS_CC
  // at 0.5 with a SIZE of 200 pixels, the fraction call gives the start 0.5 and the pixel call
  // gives -100.
  placeAxis(c0, c1, e0.yRel, e1.yRel, GUI_ANCHOR_TOP, GUI_ANCHOR_VCENTER, GUI_ANCHOR_BOTTOM, posRelY, sizeRelY);
  placeAxis(c0, c1, e0.yOff, e1.yOff, GUI_ANCHOR_TOP, GUI_ANCHOR_VCENTER, GUI_ANCHOR_BOTTOM, posOffY, sizeOffY);
  placeAxis(c0, c1, e0.xRel, e1.xRel, GUI_ANCHOR_LEFT, GUI_ANCHOR_HCENTER, GUI_ANCHOR_RIGHT, posRelX, sizeRelX);
  placeAxis(c0, c1, e0.xOff, e1.xOff, GUI_ANCHOR_LEFT, GUI_ANCHOR_HCENTER, GUI_ANCHOR_RIGHT, posOffX, sizeOffX);
}

GUIRect GUIPositionParams::computeRect(const GUIRect& parent, bool withAspect) const {
  const float w = parent.width();
  const float h = parent.height();
  GUIRect r;
  // The far edges build on the near ones, so left and top come first. In a parent from 0 to 800,
  // the fraction 0.5 with -100 pixels gives left 400 - 100 = 300, and a size of 200 pixels gives
  // right 500.
  r.left = parent.left + posRelX * w + posOffX;
  r.top = parent.top + posRelY * h + posOffY;
  r.right = r.left + sizeRelX * w + sizeOffX;
  r.bottom = r.top + sizeRelY * h + sizeOffY;
  // The anchored edge stays and the opposite one moves. At a height of 100 and an aspectRelX of 2,
  // a left anchor puts right at left + 200.
  if (withAspect && keepAspectX) {
    const float height = r.bottom - r.top;
    if (anchor & GUI_ANCHOR_LEFT) {
      r.right = r.left + aspectRelX * height + aspectOffX;
    } else if (anchor & GUI_ANCHOR_RIGHT) {
      r.left = r.right - aspectRelX * height - aspectOffX;
    } else if (anchor & GUI_ANCHOR_HCENTER) {
      const float m = (r.left + r.right) / 2.0f;
      // Around the centre the pixel part is added on both sides, so the width grows by twice
      // aspectOffX.
      r.right = m + aspectRelX * height / 2.0f + aspectOffX;
      r.left = m - aspectRelX * height / 2.0f - aspectOffX;
    }
  }
  // This runs after the X step, so with both flags set the height follows the width already
  // adjusted there.
  if (withAspect && keepAspectY) {
    const float width = r.right - r.left;
    if (anchor & GUI_ANCHOR_TOP) {
      r.bottom = r.top + aspectRelY * width + aspectOffY;
    } else if (anchor & GUI_ANCHOR_BOTTOM) {
      r.top = r.bottom - aspectRelY * width - aspectOffY;
    } else if (anchor & GUI_ANCHOR_VCENTER) {
      const float m = (r.top + r.bottom) / 2.0f;
      r.bottom = m + aspectRelY * width / 2.0f + aspectOffY;
      r.top = m - aspectRelY * width / 2.0f - aspectOffY;
    }
  }
  // An inverted rectangle collapses to its middle, which keeps width and height from being
  // negative: left 300 and right 200 both become 250.
  if (r.left > r.right) r.left = r.right = (r.left + r.right) / 2.0f;
  if (r.top > r.bottom) r.top = r.bottom = (r.top + r.bottom) / 2.0f;
  return r;
}

GUIRelOff GUIPositionParams::getSizeInParent(const GUIRect& parent) const {
  const GUIRect plain = computeRect(parent, false);
  const GUIRect kept = computeRect(parent, true);
  GUIRelOff size;
  size.xRel = sizeRelX;
  size.yRel = sizeRelY;
  // If aspect keeping widens the window from 150 to 200 pixels in this parent, 50 is added to the
  // pixel part. The result therefore holds only for the parent rectangle passed in.
  size.xOff = sizeOffX + (kept.width() - plain.width());
  size.yOff = sizeOffY + (kept.height() - plain.height());
  return size;
}

}  // namespace Trov
