// The descriptions a car is tuned with: the vehicle with its wheels, the
// motor with its torque curve and the gearbox; their readers and writers on
// configuration nodes. The readers never fail: a missing key keeps its
// default and a malformed number reads as 0; the vehicle checks the values
// when it is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/TorqueCurve.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

class XMLNode;

struct NxVehicleMotorDesc {
  NxVehicleMotorDesc() = default;
  TorqueCurve torqueCurve;
  float maxRpmToGearUp = 4000.0f;
  float minRpmToGearDown = 1500.0f;
  float maxRpm = 5000.0f;
  float minRpm = 1000.0f;
};

struct NxVehicleGearDesc {
  static constexpr int kMaxForwardGears = 32;
  // The ratio of forward gear k + 1 in slot k.
  float getRatio(int gear) const;
  std::int32_t nbForwardGears = 0;
  float forwardGearRatios[kMaxForwardGears] = {};
  float backwardGearRatio = -1.0f;
};

// The wheel's tyre functions before reading (the wheel's own defaults).
NxTireFunctionDesc defaultWheelTireFunction();

struct NxWheelDesc {
  NxWheelDesc();
  NxWheelDesc(const NxWheelDesc&) = default;
  NxWheelDesc& operator=(const NxWheelDesc&) = default;

  NxVec3 position;
  float wheelRadius = 1.0f;
  float wheelWidth = 0.1f;
  float wheelSuspension = 1.0f;
  float springRestitution = 1.0f;
  float springDamping = 0.0f;
  float springBias = 0.0f;
  float maxBrakeForce = 0.0f;
  NxTireFunctionDesc lateralTireForceFunction;
  NxTireFunctionDesc longitudalTireForceFunction;
  std::uint32_t wheelFlags = 0;
  std::wstring groupName;
  std::uint16_t group = 0;
  NxGroupsMask groupsMask;
  float inverseWheelMass = 0.1f;
  bool materialGiven = false;
  std::wstring materialName;
  std::uint16_t materialIndex = 0;
};

struct NxVehicleDesc {
  NxVehicleDesc() = default;
  NxVehicleDesc(const NxVehicleDesc&) = delete;
  NxVehicleDesc& operator=(const NxVehicleDesc&) = delete;

  std::vector<NxShapeDesc*> carShapes;                  // the car's
  std::vector<std::unique_ptr<NxWheelDesc>> carWheels;  // owned
  std::vector<NxVehicleDesc*> children;                 // not owned
  NxVehicleMotorDesc* motorDesc = nullptr;              // the car's
  NxVehicleGearDesc* gearDesc = nullptr;                // the car's
  NxVec3 position;
  float mass = 0.0f;
  std::uint32_t bodyFlags = 0;
  float motorForce = 0.0f;
  float transmissionEfficiency = 1.0f;
  float differentialRatio = 1.0f;
  NxVec3 turnPoint;
  NxVec3 steerPoint;
  float maxSteeringAngle = 0.0f;  // degrees
  NxVec3 centerOfMass;
  float digitalSteeringDelta = 0.0f;
  float maxVelocity = 80.0f;
};

// The car's "VEHICLE_DESC" section, with its "WHEEL" children.
std::unique_ptr<NxVehicleDesc> loadVehicleDesc(const XMLNode& node);
std::unique_ptr<NxWheelDesc> loadWheelDesc(const XMLNode& node);
// "MOTOR_DESC": the rpm thresholds and "TORQUE_CURVE_PT" children.
std::unique_ptr<NxVehicleMotorDesc> loadMotorDesc(const XMLNode& node);
void saveMotorDesc(XMLNode& node, const NxVehicleMotorDesc& desc);
// "GEAR_DESC": "BACKWARD_GEAR_RATIO" and one "GEAR_RATIO" per forward gear.
std::unique_ptr<NxVehicleGearDesc> loadGearDesc(const XMLNode& node);
void saveGearDesc(XMLNode& node, const NxVehicleGearDesc& desc);
// A tyre function node: starts from the descriptor's own defaults; the
// asymptote slip is raised to the extremum slip when it is smaller.
NxTireFunctionDesc& loadTireFunction(NxTireFunctionDesc& function, const XMLNode& node);
void saveTireFunction(const NxTireFunctionDesc& function, XMLNode& node);

}  // namespace Trov
