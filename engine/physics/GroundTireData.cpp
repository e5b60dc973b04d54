/*
 * Holds the reading, writing and speed lookup of one tyre's grip data. load accepts separate
 * entries for the two directions as well as shared ones that set both, and the order in which it
 * reads them decides which wins. save writes only the separate entries, in the layout load
 * expects. getStiffness blends between the two stiffness values loaded for a direction.
 */
#include "engine/physics/GroundTireData.h"

#include <string>

#include "engine/core/XMLNode.h"
#include "engine/physics/NxVehicleDesc.h"

namespace Trov {

namespace {

// Sets as many of the four fields as the blank-separated list has numbers.
void readList(const XMLNode& node, const wchar_t* name, float* const (&fields)[4]) {
  const XMLAttribute* a = node.getAttribute(name);
  if (!a) return;
  XMLProperty value(a->getValue());
  const XMLValueList items = value.split(L' ');
  // A shorter list leaves the remaining fields as they were, and numbers after the fourth are
  // ignored.
  for (unsigned i = 0; i < items.size() && i < 4; ++i) *fields[i] = items.at(i)->getFloat();
}

// Formats through XMLProperty, the same class that readList uses to take the text apart.
std::wstring numberText(float v) {
  XMLProperty p;
  p.setDouble(static_cast<double>(v));
  return p.getValue();
}

}  // namespace

// Everything is first set back to the defaults, so a key missing from the node gives the default
// and not a value from an earlier load.
void GroundTireData::load(const XMLNode& node) {
  *this = GroundTireData();
  if (const XMLAttribute* a = node.getAttribute(L"GRIP")) grip = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"ACCELERATE")) accelerate = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"MASS")) mass = a->getFloat();
  if (const XMLNode* c = node.getChild(L"TIRE_FUNC_LONGITUDAL")) loadTireFunction(longitudalTireForceFunction, *c);
  if (const XMLNode* c = node.getChild(L"TIRE_FUNC_LATERAL")) loadTireFunction(lateralTireForceFunction, *c);
  // Read after the two separate functions, so the shared one replaces the lateral function
  // outright.
  if (const XMLNode* c = node.getChild(L"TIRE_FUNC")) {
    loadTireFunction(longitudalTireForceFunction, *c);
    lateralTireForceFunction = longitudalTireForceFunction;
  }
  readList(node, L"STIFFNESS_LONG", {&stiffnessLongLow, &stiffnessLongHigh, &longLowSpeed, &longHighSpeed});
  readList(node, L"STIFFNESS_LAT", {&stiffnessLatLow, &stiffnessLatHigh, &latLowSpeed, &latHighSpeed});
  // Both directions at once, over the two above.
  const XMLAttribute* both = node.getAttribute(L"STIFFNESS");
  if (both) {
    XMLProperty value(both->getValue());
    const XMLValueList items = value.split(L' ');
    float* const longs[4] = {&stiffnessLongLow, &stiffnessLongHigh, &longLowSpeed, &longHighSpeed};
    float* const lats[4] = {&stiffnessLatLow, &stiffnessLatHigh, &latLowSpeed, &latHighSpeed};
    // Each number goes to both directions. "STIFFNESS" with only two numbers replaces the
    // stiffness values and leaves the speeds that the separate lists or the defaults gave.
    for (unsigned i = 0; i < items.size() && i < 4; ++i) *longs[i] = *lats[i] = items.at(i)->getFloat();
  }
}

void GroundTireData::save(XMLNode& node) const {
  node.addAttribute(new XMLAttribute(L"GRIP", static_cast<double>(grip)));
  node.addAttribute(new XMLAttribute(L"ACCELERATE", static_cast<double>(accelerate)));
  node.addAttribute(new XMLAttribute(L"MASS", static_cast<double>(mass)));
  auto* lon = new XMLNode(L"TIRE_FUNC_LONGITUDAL");
  saveTireFunction(longitudalTireForceFunction, *lon);
  node.addChild(lon);
  auto* lat = new XMLNode(L"TIRE_FUNC_LATERAL");
  saveTireFunction(lateralTireForceFunction, *lat);
  node.addChild(lat);
  // The order (stiffness at low speed, at high speed, then the low and high speed) must match the
  // field order load passes to readList, or a saved file would come back with its values swapped.
  node.addAttribute(
      new XMLAttribute(L"STIFFNESS_LONG", numberText(stiffnessLongLow) + L" " + numberText(stiffnessLongHigh) + L" " +
                                              numberText(longLowSpeed) + L" " + numberText(longHighSpeed)));
  node.addAttribute(new XMLAttribute(L"STIFFNESS_LAT", numberText(stiffnessLatLow) + L" " +
                                                           numberText(stiffnessLatHigh) + L" " +
                                                           numberText(latLowSpeed) + L" " + numberText(latHighSpeed)));
}

// Direction 1 means lateral; every other value is treated as longitudinal. Between the two speeds
// the stiffness changes linearly, and outside them it stays at the nearer end. With 1000 at speed
// 10 and 2000 at speed 30, a speed of 15 gives f = 0.25 and a result of 1250.
float GroundTireData::getStiffness(const int& direction, const float& speed) const {
  const bool lateral = direction == 1;
  const float low = lateral ? latLowSpeed : longLowSpeed;
  const float high = lateral ? latHighSpeed : longHighSpeed;
  const float atLow = lateral ? stiffnessLatLow : stiffnessLongLow;
  const float atHigh = lateral ? stiffnessLatHigh : stiffnessLongHigh;
  float f = (speed - low) / (high - low);
  // Equal speeds give +-infinity or NaN: not below 1 counts as 1.
  if (!(f < 1.0f)) f = 1.0f;
  // Together with the check above, equal speeds act as a step: a speed below them gives minus
  // infinity, which becomes 0 and selects the low value, while one at or above them selects the
  // high value.
  if (!(f > 0.0f)) f = 0.0f;
  return atLow + (atHigh - atLow) * f;
}

}  // namespace Trov
