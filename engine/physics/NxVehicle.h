// The raycast vehicle: one dynamic body with a wheel shape per wheel, a
// motor with a torque curve and an automatic gearbox, analog or digital
// steering, pedals with an optional brake-then-reverse logic, wheels that
// steer along their own motion, and a reset that stands the car back on the
// ground. The game sets the controls each update; VehicleRegistry::updateAll
// turns them into steer angles and torques before the next physics step.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "engine/physics/NxVehicleDesc.h"
#include "engine/physics/TorqueCurve.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

class NxVehicleMotor {
 public:
  explicit NxVehicleMotor(const NxVehicleMotorDesc& desc);
  // Replaces the curve and finds its largest torque again.
  void setTorqueCurve(const TorqueCurve& curve);
  const TorqueCurve& getTorqueCurve() const { return m_torqueCurve; }
  float getRpm() const { return m_rpm; }
  void setRpm(float rpm) { m_rpm = rpm; }
  float getMaxTorque() const { return m_maxTorque; }
  float getMaxTorquePos() const { return m_maxTorquePos; }
  float getMaxRpmToGearUp() const { return m_maxRpmToGearUp; }
  float getMinRpmToGearDown() const { return m_minRpmToGearDown; }
  float getMaxRpm() const { return m_maxRpm; }
  float getMinRpm() const { return m_minRpm; }
  // The description the running motor would be saved as.
  NxVehicleMotorDesc toDesc() const;
  // Takes the rpm limits and the torque curve of the description (a motor
  // tuned while it runs); the current rpm stays.
  void applyDesc(const NxVehicleMotorDesc& desc);

 private:
  TorqueCurve m_torqueCurve;
  float m_rpm = 0.0f;
  float m_maxTorque = 0.0f;
  float m_maxTorquePos = -1.0f;
  float m_maxRpmToGearUp, m_minRpmToGearDown, m_maxRpm, m_minRpm;
};

class NxVehicleGears {
 public:
  explicit NxVehicleGears(const NxVehicleGearDesc& desc);
  // The ratio of the current gear: forward ratios from gear 1, the backward
  // ratio for -1, 0 in neutral.
  float getCurrentRatio() const;
  int getGear() const { return m_curGear; }
  void setGear(int gear) { m_curGear = gear; }
  int getNbForwardGears() const { return m_nbForwardGears; }
  NxVehicleGearDesc toDesc() const;
  // Takes the gear count and the ratios of the description (a gearbox
  // tuned while it runs); a forward gear beyond the new count becomes the
  // highest one.
  void applyDesc(const NxVehicleGearDesc& desc);

 private:
  int m_nbForwardGears;
  float m_forwardGearRatios[NxVehicleGearDesc::kMaxForwardGears] = {};
  float m_backwardGearRatio;
  int m_curGear = 1;
};

class NxWheel {
 public:
  // Adds the wheel shape to the body; null when the shape cannot be made.
  // createdMaterial receives the wheel's own material when one was created.
  static NxWheel* createWheel(NxActor* actor, const NxWheelDesc& desc, NxMaterial** createdMaterial);
  virtual ~NxWheel() = default;

  // Sets this step's motor torque (driven wheels) and brake torque.
  virtual void tick(bool handbrake, float motorTorque, float brakePedal, float dt);
  // The actor under the wheel, null without ground contact.
  virtual NxActor* getTouchedActor() const;
  virtual NxVec3 getWheelPos() const;
  virtual NxMat34 getWheelPose() const;
  // Turns the wheel (radians; the shape's steer angle is minus this).
  virtual void setAngle(float angle);
  // Spin in turns per minute, never negative.
  virtual float getRpm() const;

  NxWheelShape* getWheelShape() const { return m_wheelShape; }
  bool hasWheelShape() const { return m_wheelShape != nullptr; }
  bool hasGroundContact() const { return getTouchedActor() != nullptr; }
  std::uint32_t getWheelFlags() const { return m_wheelFlags; }
  float getBrakeFactor() const { return m_brakeFactor; }

 private:
  NxWheel() = default;
  std::uint32_t m_wheelFlags = 0;
  float m_brakeFactor = 0.0f;
  NxActor* m_actor = nullptr;
  NxWheelShape* m_wheelShape = nullptr;
};

// The checks a vehicle's descriptions must pass; the failures are printed
// to the standard error stream.
bool isValid(const NxVehicleDesc& desc);
bool isValid(const NxVehicleMotorDesc& desc);
bool isValid(const NxVehicleGearDesc& desc);

class NxVehicle : public NxUserRaycastReport {
 public:
  // Keeps only hits nearer than the one kept, passing over the vehicle's own
  // body; always goes on.
  bool onHit(const NxRaycastHit& hit) override;
  ~NxVehicle() override;

  // Creates and registers the vehicle and its children; null on failure.
  static NxVehicle* createVehicleWithChildren(NxScene* scene, const NxVehicleDesc* desc);
  // Creates the vehicle alone; null (printed) on failure, nothing left in
  // the scene.
  static NxVehicle* createVehicle(NxScene* scene, const NxVehicleDesc* desc);

  // The driver's controls for the next updates. An analog steering value
  // sets the steering wheel at once; a digital one turns it a step towards
  // its side (or back towards the middle at 0). analogAcceleration is taken
  // and not used: the pedals follow the acceleration as it comes, analog or
  // not, as the cars have always driven. A non-finite steering or
  // acceleration counts as 0.
  void control(float steering, bool analogSteering, float acceleration, bool analogAcceleration, bool handbrake,
               bool reverseMode = false);
  void updateVehicle(float dt);
  void gearUp();
  void gearDown();
  int getGear() const { return m_gears ? m_gears->getGear() : -1; }
  void resetOnGround(const NxVec3& offset, float rayLength, const NxGroupsMask* groupsMask, NxU32 groups,
                     const NxVec3& rayDirection, const NxVec3& rayStartOffset);
  NxMat34 getGlobalPose() const { return m_bodyActor->getGlobalPose(); }

  NxActor* getActor() const { return m_bodyActor; }
  NxU32 getNbWheels() const { return static_cast<NxU32>(m_wheels.size()); }
  NxWheel* getWheel(NxU32 i) const { return i < m_wheels.size() ? m_wheels[i].get() : nullptr; }
  NxVehicleMotor* getMotor() const { return m_motor.get(); }
  NxVehicleGears* getGears() const { return m_gears.get(); }
  const std::vector<NxVehicle*>& getChildren() const { return m_children; }
  float getSteeringState() const { return m_steeringWheelState; }
  float getAcceleratePedal() const { return m_accelerationPedal; }
  float getBrakePedal() const { return m_brakePedal; }
  bool getHandbrake() const { return m_handBrake; }
  const NxVec3& getLocalVelocity() const { return m_localVelocity; }
  NxActor* getMostTouchedActor() const { return m_mostTouchedActor; }
  float getMaxSteeringAngle() const { return m_maxSteeringAngle; }
  // Radians; the car narrows it with speed every update.
  void setMaxSteeringAngle(float radians) { m_maxSteeringAngle = radians; }
  float getMaxVelocity() const { return m_maxVelocity; }
  // The car's top speed on a flat road (units a second): where its motor
  // reaches its highest rpm in the top gear, the driven wheels turning
  // maxRpm / (smallest forward ratio x differential) times a minute. The
  // boost pushes harder, not beyond it. 0 when nothing limits the car (no
  // motor, no forward gear, no driven wheel or ratios that are no number).
  float topSpeed() const;
  NxMaterial* getCarMaterial() const { return m_carMaterial; }

  void computeLocalVelocity();
  void computeMostTouchedActor();
  float computeAxleTorque();
  float computeMotorRpm(float wheelRpm);
  float getAverageDrivenWheelRpm() const;

 private:
  NxVehicle() = default;
  void applyPedals(float acceleration, bool reverseMode);
  float gearRatio() const { return m_gears ? m_gears->getCurrentRatio() : 1.0f; }
  // The motor's rpm for this update, shifting as it goes. Wheels that turn
  // on the whole against the way a forward gear drives (a car rolling back
  // down a slope or pushed back) do not drive the motor: its clutch slips,
  // it runs at the rpm of its largest torque (idles without throttle) and
  // the box goes down towards first, so the throttle keeps its pull instead
  // of the box shifting up on the backward speed into a gear the motor has
  // no torque in.
  float updateMotorRpm();
  // Off the throttle (pedal within 0.01 of 0) the drive train holds the
  // driven wheels back as a car in gear does, so a car left to roll slows
  // down and stops instead of rolling on for ever: each driven wheel that
  // neither brake holds gets kEngineDrag of the axle torque the motor gives
  // at its largest torque in the gear it is in (of the motor force without
  // a motor) as brake torque. No drag in neutral; none while the throttle
  // is on; a braked wheel keeps exactly its brake's torque.
  float engineDragPerDrivenWheel() const;
  static constexpr float kEngineDrag = 0.1f;

  std::vector<std::unique_ptr<NxWheel>> m_wheels;
  std::vector<NxVehicle*> m_children;
  NxActor* m_bodyActor = nullptr;
  NxScene* m_nxScene = nullptr;
  std::unique_ptr<NxVehicleMotor> m_motor;
  std::unique_ptr<NxVehicleGears> m_gears;
  float m_steeringWheelState = 0.0f;
  float m_accelerationPedal = 0.0f;
  float m_brakePedal = 0.0f;
  bool m_handBrake = false;
  float m_digitalSteeringDelta = 0.0f;
  NxVec3 m_turnPoint;
  NxVec3 m_steerPoint;
  float m_maxSteeringAngle = 0.0f;
  float m_motorForce = 0.0f;
  float m_transmissionEfficiency = 1.0f;
  float m_differentialRatio = 1.0f;
  NxVec3 m_localVelocity;
  bool m_braking = false;
  bool m_releaseBraking = true;
  float m_maxVelocity = 80.0f;
  NxMaterial* m_carMaterial = nullptr;
  std::vector<NxMaterial*> m_wheelMaterials;  // made for wheels without a material of their own
  NxActor* m_mostTouchedActor = nullptr;
  NxRaycastHit m_nearestHit;
};

// Every vehicle of the process, for the once-per-update tick.
class VehicleRegistry {
 public:
  static void add(NxVehicle* vehicle);
  static void addChild(NxVehicle* vehicle);
  static void remove(NxVehicle* vehicle);
  static bool isVehicle(NxVehicle* vehicle);
  // updateVehicle on every vehicle, then on every child, each in address order.
  static void updateAll(float dt);
  static void updateActivePointer();
  static int getNumberOfVehicles();
  static int getActiveIndex();
  static void setActiveIndex(int index);
  static NxVehicle* getActiveVehicle();
};

}  // namespace Trov
