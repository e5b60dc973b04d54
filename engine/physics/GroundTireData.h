// The tyre data of one wheel on one kind of ground: the two tyre functions,
// grip, acceleration and mass factors (negative: take the "DEFAULT" entry's),
// and stiffness factors that change with speed between a low and a high
// speed.
#pragma once

#include "platform/physx/NxPhysics.h"

namespace Trov {

class XMLNode;

class GroundTireData {
 public:
  // Starts from the defaults, then reads the node.
  void load(const XMLNode& node);
  // Appends the entry's keys to the node.
  void save(XMLNode& node) const;
  // The stiffness factor for a speed: direction 0 longitudinal, 1 lateral;
  // the low-speed value up to the low speed, the high-speed value from the
  // high speed on, linear in between.
  float getStiffness(const int& direction, const float& speed) const;

  NxTireFunctionDesc lateralTireForceFunction;
  NxTireFunctionDesc longitudalTireForceFunction;
  float grip = -1.0f;
  float accelerate = -1.0f;
  float mass = -1.0f;
  float stiffnessLongLow = 1.0f;
  float stiffnessLongHigh = 1.0f;
  float stiffnessLatLow = 1.0f;
  float stiffnessLatHigh = 1.0f;
  float longLowSpeed = 0.0f;
  float longHighSpeed = 100.0f;
  float latLowSpeed = 0.0f;
  float latHighSpeed = 100.0f;
};

}  // namespace Trov
