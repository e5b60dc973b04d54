// CarObjekt: the scene object of a car ("TYPE" "CAR").
//
// A mesh object that draws the car body and owns what makes it a car: the
// vehicle, motor and gear descriptions read from its "VEHICLE_DATA" section
// and its tuning folders, the tyre data sets by ground, the dust emitters
// of its wheels, the names of its motor, steering and skid cues, boost and
// damage settings, the wheel meshes ("OBJEKT" children), the driver figures
// ("DRIVER" children) and the running raycast vehicle whose body actor the
// physics moves.
//
// Life cycle: constructed (descriptions, sets, names; no vehicle) ->
// createVehicle (body actor in the scene, one tyre-set slot per wheel, dust
// emitters attached) -> releasePhysX (vehicle, actor records and dust gone;
// descriptions, sets, wheels and drivers stay; a later createVehicle builds
// the vehicle again, without dust) -> destroyed. Without a motor or gearbox
// description the car drives with the built-in ones, which it then keeps.
//
// Every frame the car follows its body actor, poses its wheel meshes and
// driver, picks each wheel's tyre data by the ground under it and scales
// its stiffness with speed, narrows the steering angle at speed, switches
// the dust of slipping wheels, adds its extra force and feeds its three cue
// variables (motor rpm fraction, steering moving, skid amount). What of
// that the physics step takes (prepareStep) runs again before every further
// step a frame runs, and the body, its wheel meshes and its driver always
// take their poses together, from the same step. Its driver drives it once
// per physics step (drive).
//
// Main thread only; vehicle creation and release wait until the physics
// scene accepts writes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/CarCommand.h"
#include "engine/objects/CarParts.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ParticleEffects.h"
#include "engine/objects/RaceCar.h"
#include "engine/physics/GroundTireData.h"
#include "platform/d3dx9/d3dx9anim.h"
#include "platform/xact3/xact3.h"

class IXACT3Cue;

namespace Trov {

class XMLNode;
class NxVehicle;
struct NxVehicleDesc;
struct NxVehicleMotorDesc;
struct NxVehicleGearDesc;
class RennwagenData;
class Texture2D;
class Playing3DSoundCue;
class CueSoundVariable;

// The first actor's state as the physics holds it.
struct PhysXState {
  NxMat34 pose;
  NxVec3 linearVelocity;
  NxVec3 angularVelocity;
};

// The user data of every shape of a car's body actor; the wheel shapes
// carry their visual pose in it.
struct WheelShapeData {
  std::int32_t id = 0;
  std::int32_t reserved[2] = {0, 0};
  float rollingAngle = 0.0f;  // radians
  NxMat33 orientation;        // identity
  NxVec3 position;
  std::int32_t lastGroundMaterial[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The dust emitters of one wheel (one "STAUB_EMITTER" entry).
class WheelEmitterSet {
 public:
  WheelEmitterSet() = default;
  // "WHEEL_NUMBER" and the node's unnamed properties (template names).
  explicit WheelEmitterSet(const XMLNode& node);

  // One emitter per name from the installed dust source, attached below
  // the set's wheel ("RAD_<w>_STAUB_EMITTER_<i>", 0.75 radii below its
  // centre) when the wheel exists. Returns the number of names.
  int createEmitters(std::vector<AttachPoint*>& attachPoints, NxVehicle* vehicle, const NxVehicleDesc* desc,
                     const std::wstring& carName);
  void setSurface(const std::wstring& name);
  void setEnabled(const bool& on);
  // Marks every emitter dead (the particle system deletes it) and gives
  // back the controls.
  void releaseEmitters();

  bool enabled = false;
  std::int32_t wheelNumber = -1;
  std::vector<std::wstring> emitterNames;
  std::vector<ParticleEmitterControl*> emitters;  // one reference each; null for a missing template
};

class CarObjekt : public MeshObjekt, public RaceCar, private BoundsListener {
 public:
  // A steering animation ("rechts" or "links") plays towards one end and
  // stays there instead of looping: at or past its period, or at or before
  // 0, the track stops; its position is kept within 0 .. period - 0.01.
  // Other animation sets are left alone.
  static void holdSteeringTrack(ID3DXAnimationController* controller, UINT track, ID3DXAnimationSet* set);

  // The car's tyre data on one kind of ground, named after a physics
  // material of the scene: one entry per vehicle wheel and a "DEFAULT"
  // entry for wheels beyond the list. Reference counted.
  class MaterialData : public NamedObject {
   public:
    // From a "WHEEL_MATERIAL_TYPE" node: "NAME", one entry per
    // "WHEEL_MATERIAL_DATA" child in order, the attribute "DEFAULT" naming
    // the entry copied into the "DEFAULT" entry, and a "DEFAULT" child
    // replacing it.
    explicit MaterialData(const XMLNode& node);
    // The name (with a new id), the "DEFAULT" entry and copies of the entries.
    MaterialData(const MaterialData& other);
    ~MaterialData() override;

    // Deletes every entry; the "DEFAULT" entry stays.
    void clear();
    // The entry of that wheel, or the "DEFAULT" entry for a wheel beyond
    // the list.
    const GroundTireData& getEntry(int wheel) const;
    // As getEntry, but a negative grip, accelerate or mass of the entry is
    // replaced, in the entry itself, by the "DEFAULT" entry's value.
    GroundTireData* getMaterialData(const int& index);
    GroundTireData& getDefault() { return m_default; }
    const GroundTireData& getDefault() const { return m_default; }
    int getNumEntries() const { return static_cast<int>(m_entries.size()); }

   private:
    GroundTireData m_default;
    std::vector<std::unique_ptr<GroundTireData>> m_entries;
  };

  CarObjekt(const XMLNode& node, ObjektManager* manager);
  CarObjekt(const CarObjekt& other);
  ~CarObjekt() override;

  // Registers "CAR" with the object factory.
  static void registerKind();
  BaseObjekt* clone() const override { return new CarObjekt(*this); }
  // The mesh object's keys with "TYPE" "CAR", "TEX_DAMAGE" and the
  // "VEHICLE_DATA" section as it was read, so a saved car loads as a car.
  void save(XMLNode& node) override;

  // ---- vehicle ----
  // Builds the vehicle in scene (or the car's scene, or the active scene);
  // the existing vehicle when there is one; null (logged) on failure.
  NxVehicle* createVehicle(PhysXScene* scene);
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  void releasePhysX() override;
  bool isDynamic() const { return m_vehicle != nullptr; }
  NxVehicle* getVehicle() const override { return m_vehicle; }
  NxVehicleDesc* getVehicleDesc() const { return m_vehicleDesc.get(); }
  NxVehicleMotorDesc* getMotorDesc() const { return m_motorDesc.get(); }
  NxVehicleGearDesc* getGearDesc() const { return m_gearDesc.get(); }
  bool getPhysXState(PhysXState& state) const;
  bool setPhysXState(const PhysXState& state);

  // ---- per frame ----
  void update(Camera& camera, const bool& takePhysXPose) override;
  void updatePhysXActors(const bool& takePose) override;
  // Cue positions and the three cue variables (the motor's rpm fraction,
  // 1 while the steering moves, the skid amount).
  void updateSounds();
  // Starts the motor, steering and skid cues once.
  void startAmbientSounds() override;
  void render(Camera& camera) override;
  // The body's glow, its parts' and the shown driver's (drawn with it).
  bool mayGlow() override;
  // The box of body and parts, and the driver's when that can glow.
  BoundingBox glowBounds() override;
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) override;

  // ---- transform and look (the body actor and the parts follow) ----
  bool setPosition(const D3DXVECTOR3& position, const bool& alsoPhysX = false) override;
  bool setScale(const D3DXVECTOR3& scale) override;
  bool setRotationQuaternion(const D3DXQUATERNION& rotation, const bool& alsoPhysX = false) override;
  bool setWorldMatrix(const D3DXMATRIX& world, const bool& alsoPhysX = false) override;
  void setLinearVelocity(const D3DXVECTOR3& velocity);
  void setAlpha(const float& alpha) override;
  void setRenderTechnique(const unsigned& passKind, const int& shadowQuality) override;
  void setMaskColor(const D3DXCOLOR& colour) override;

  // ---- driving ----
  // Every driver's way in, once per physics step: the command's reset puts
  // the car back on the road (putBackOnRoad), its gear step shifts; then the
  // boost bar drains by the step's time while the command's boost is on and,
  // while it holds some, the throttle is scaled by the boost multiplier; the
  // bar fills by the step's time above the boost's least speed and stays
  // within 0 .. its maximum. Last the steering, pedals and hand brake go to
  // the vehicle, and the shown driver leans into the curve (blending to
  // "links", "rechts" or "normal" as the steering passes 0.1 either way
  // above 1 unit/s). A car that waits for the start drives the released
  // command: its steps act, no boost is used. Nothing without vehicle.
  void drive(const CarCommand& command, const DriveStep& step = DriveStep());
  // The computer driver's command: steering towards the race state's target
  // point, analog, with its throttle (-0.25 once finished). False (command
  // untouched) without vehicle or race state.
  bool aiCommand(CarCommand& command) const;
  // Puts the car back on the road: on its street by its race state when that
  // allows a reset, else upright above the ground under it with its dust
  // off. The caller tells the physics that the car moved.
  void putBackOnRoad();
  // Advances the computer driver's random walks and, when allowed, puts the
  // car back on its street.
  void updateAI(const double& dt, const bool& allowReset, const D3DXVECTOR3& offset, const D3DXVECTOR3& velocity);
  // What the next physics step takes from the car as its body stands now:
  // the car takes its body's pose (its wheel meshes and shown driver follow
  // it, and its box takes them where they now stand), each wheel the tyre
  // data of the ground under it with its stiffness scaled by the speed, the
  // steering angle narrows at speed and the extra force is added for the
  // step.
  // updatePhysXActors does it whenever it takes the pose; a caller that runs
  // more than one physics step between two updates calls it before each
  // further step. Nothing without vehicle.
  void prepareStep();

  // ---- tyre data ----
  // Applies the set of that name (or "DEFAULT") to one wheel, or to all for
  // wheel < 0.
  void setWheelMaterialType(const std::wstring& name, const int& wheel);
  MaterialData* getWheelMaterialTable(const int& n) const;
  MaterialData* findWheelMaterial(const std::wstring& name) const;
  const std::map<std::wstring, MaterialData*>& getWheelMaterials() const { return m_wheelMaterials; }

  // ---- dust ----
  void applyToPartGroup(const std::wstring& name, const int& wheel);
  void switchPartGroup(const bool& on, const int& wheel);
  void switchAllPartsOff() override { switchPartGroup(false, -1); }
  const std::vector<WheelEmitterSet>& getEmitterSets() const { return m_emitterSets; }
  // The places the dust emitters hang on ("RAD_<w>_STAUB_EMITTER_<i>").
  const std::vector<AttachPoint*>& getWheelAttachPoints() const { return m_wheelAttachPoints; }

  // ---- race and game ----
  RennwagenData* getRennwagenData() const { return m_rennwagenData; }
  void setRennwagenData(RennwagenData* data) override { m_rennwagenData = data; }
  void setRaceLink(const int& index) { m_driverIndex = index; }
  float getBoost() const { return m_boost; }
  void setBoost(const float& boost) { m_boost = boost; }
  void getBoostParams(float& max, float& multiplier, float& minSpeed, float& upSpeed, float& downSpeed,
                      float& upCollision, float& downCollision) const;

  // ---- read back ----
  const std::vector<MeshObjekt*>& getSubObjects() const { return m_subObjects; }
  const std::vector<BaseObjekt*>& getDrivers() const { return m_drivers; }
  // The shown driver, or null without drivers.
  BaseObjekt* getShownDriver() const;
  const float* getSteeringAngleParams() const { return m_steeringAngle; }
  const D3DXVECTOR3& getExtraForce() const { return m_extraForce; }
  float getSkid() const { return m_skid; }
  float getSteeringInput() const { return m_steeringInput; }
  bool getSameCollisionGroup() const { return m_sameCollisionGroup; }
  float getDamageMax() const { return m_damageMax; }
  Texture2D* getDamageTexture() const { return m_damageTexture; }
  const std::wstring& getMotorSound() const { return m_motorSound; }
  const std::wstring& getRpmVariable() const { return m_rpmVariable; }
  const std::wstring& getSteeringSound() const { return m_steeringSound; }
  const std::wstring& getSteeringVariable() const { return m_steeringVariable; }
  const std::wstring& getSkidSound() const { return m_skidSound; }
  const std::wstring& getSkidVariable() const { return m_skidVariable; }
  // The values the three cue variables received in the last sound update:
  // 0 motor, 1 steering, 2 skid.
  float getCueValue(int which) const { return which >= 0 && which < 3 ? m_cueValues[which] : 0.0f; }
  // The playing cue (0 motor, 1 steering, 2 skid), null when none plays.
  Playing3DSoundCue* getCue(int which) const { return which >= 0 && which < 3 ? m_cues[which] : nullptr; }
  bool getSteerLeft() const { return m_steerLeft; }
  bool getSteerRight() const { return m_steerRight; }

  // The game-time step the wheels roll by (the engine hands in its clock's
  // game delta each frame; 0 until then).
  static void setFrameStep(double seconds);

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

 private:
  void readVehicleData(const XMLNode& data);
  void readTuningFolders(const XMLNode& data);
  // Enters the set unless one of its name exists (then it is released).
  void addWheelMaterial(MaterialData* set);
  void holdSteeringAnimation(CarDriverFigure& figure, UINT track, ID3DXAnimationSet* set);
  void connectDrivers();
  void deleteWheelShapeData();
  void deleteBodyShapeDescs();
  void logError(const std::wstring& function, const std::wstring& message) const;
  // Steering, pedals and hand brake on the vehicle, and the driver's lean
  // (see drive).
  void control(const float& steering, const bool& analogSteering, const float& acceleration,
               const bool& analogAcceleration, const bool& handbrake, const bool& reverseMode);
  // The boost bar after one step of that long, and the throttle it leaves.
  float boostedThrottle(const CarCommand& command, double seconds);
  // The wheels and drivers report changes of their boxes to the car.
  void watchParts();
  void onBoundsChanged(BaseObjekt& part) override;
  // The boxes of the wheels and the shown driver as they are now, kept for
  // the car's box while no part reports a change.
  void refreshPartBoxes();
  // The wheel meshes and the shown driver where the body stands (its actor's
  // pose, the car's matrix): each wheel at its shape, let down to the ground
  // it touches, steered and rolled; the driver in its seat. The car's box is
  // taken again when any of them moved.
  void poseParts(const NxMat34& bodyPose);

  std::vector<MeshObjekt*> m_subObjects;           // owned (one reference each)
  std::vector<BaseObjekt*> m_drivers;              // one reference each; all are CarDriverFigures
  std::vector<AttachPoint*> m_driverAttachPoints;  // one reference each
  std::int32_t m_driverIndex = 0;
  std::map<std::wstring, MaterialData*> m_wheelMaterials;  // one reference each
  std::vector<WheelEmitterSet> m_emitterSets;
  std::unique_ptr<NxVehicleDesc> m_vehicleDesc;
  std::unique_ptr<NxVehicleMotorDesc> m_motorDesc;
  std::unique_ptr<NxVehicleGearDesc> m_gearDesc;
  NxVehicle* m_vehicle = nullptr;            // owned
  RennwagenData* m_rennwagenData = nullptr;  // not owned
  bool m_sameCollisionGroup = true;
  std::wstring m_motorSound, m_rpmVariable, m_steeringSound, m_steeringVariable, m_skidSound, m_skidVariable;
  bool m_steerLeft = false;
  bool m_steerRight = false;
  float m_steeringInput = 0.0f;
  float m_skid = 0.0f;
  // The body's velocity as the last collected physics step left it (for the
  // engine sounds, which play on ticks whose step is still running too).
  NxVec3 m_bodyVelocity{0.0f, 0.0f, 0.0f};
  float m_damage = 0.0f;
  float m_damageMax = 1.0f;
  Texture2D* m_damageTexture = nullptr;
  std::wstring m_damageTextureName;
  std::unique_ptr<XMLNode> m_vehicleData;  // the section as read, saved back
  float m_steeringAngle[4] = {30.0f, 5.0f, 10.0f, 40.0f};
  std::vector<MaterialData*> m_wheelTables;  // not owned, one per wheel
  D3DXVECTOR3 m_extraForce{0.0f, 0.0f, 0.0f};
  float m_boost = 0.0f;
  float m_boostParams[7] = {3.0f, 2.0f, 75.0f, 0.25f, 1.0f, 0.1f, 0.5f};
  // The car's three cues (motor, steering, skid), one reference each, and
  // the values their variables last received.
  Playing3DSoundCue* m_cues[3] = {nullptr, nullptr, nullptr};
  float m_cueValues[3] = {0.0f, 0.0f, 0.0f};
  // The cue each value was last sent to (none: send it) and that value.
  IXACT3Cue* m_sentCue[3] = {nullptr, nullptr, nullptr};
  float m_sentCueValue[3] = {0.0f, 0.0f, 0.0f};
  // The index of each variable in its cue, and the cue and variable it was
  // looked up for.
  XACTVARIABLEINDEX m_cueIndex[3] = {0, 0, 0};
  IXACT3Cue* m_indexedCue[3] = {nullptr, nullptr, nullptr};
  const CueSoundVariable* m_indexedVariable[3] = {nullptr, nullptr, nullptr};
  // The parts' boxes in the order the car's box takes them (wheels, then
  // the shown driver): current while m_partBoxesCurrent holds, which needs
  // every part to report to m_partsLink.
  std::shared_ptr<BoundsLink> m_partsLink;
  std::vector<BoundingBox> m_partBoxes;
  const BaseObjekt* m_partBoxesDriver = nullptr;
  bool m_partBoxesCurrent = false;
  bool m_ambientSoundsStarted = false;
  bool m_silenceLogged = false;
  bool m_dustLogged = false;
};

}  // namespace Trov
