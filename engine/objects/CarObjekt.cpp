/*
 * Builds a car from a configuration node and runs it: body mesh, wheel meshes, driver figures, a
 * PhysX vehicle, tyre data by ground material, dust and sounds. The constructor reads the
 * descriptions and createVehicle turns them into a vehicle. Commands enter through drive;
 * updatePhysXActors rolls and poses the wheels from the physics and leaves skid and velocity
 * behind for updateSounds. poseParts moves meshes and the shown driver with the body, and a bounds
 * link tells the car when their boxes change. releasePhysX must run before the descriptions go.
 */
#include "engine/objects/CarObjekt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/ActorUserData.h"
#include "engine/physics/CarTuningFiles.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/NxVehicleDesc.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/SoundVariable.h"
#include "engine/sound/Soundbank.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kSteerDegToRad = 0.01745329238474369f;

double g_frameStep = 0.0;
ParticleEffects* g_dustSource = nullptr;

BaseObjekt* makeCar(const XMLNode& node, ObjektManager* manager) { return new CarObjekt(node, manager); }

// Visits every wheel shape of the body that carries its data with the shape,
// the data and the wheel's number: the shapes from the last, the numbers
// counting down from the vehicle's wheel count.
template <class Visit>
void forEachWheel(NxActor& body, int wheels, const Visit& visit) {
  NxShape* const* shapes = body.getShapes();
  int w = wheels;
  for (NxU32 i = body.getNbShapes(); i-- > 0;) {
    if (shapes[i]->getType() != NX_SHAPE_WHEEL) continue;
    // The number drops for a wheel shape even when it carries no data, so numbers stay tied to
    // shapes: with 4 wheels the last wheel shape is 3 and the first is 0.
    --w;
    auto* shape = static_cast<NxWheelShape*>(shapes[i]);
    if (auto* d = static_cast<WheelShapeData*>(shape->userData)) visit(*shape, *d, w);
  }
}

// A missing attribute leaves the caller's value alone, so what a field holds before the call is
// its default.
void readFloat(const XMLNode& node, const wchar_t* name, float& value) {
  if (const XMLAttribute* a = node.getAttribute(name)) value = a->getFloat();
}

// Up to count blank-separated floats; missing items keep their values.
void readList(const XMLNode& node, const wchar_t* name, float* values, int count) {
  const XMLAttribute* a = node.getAttribute(name);
  if (!a) return;
  XMLAttribute copy(*a);
  XMLValueList items = copy.split(L' ');
  for (int i = 0; i < count && i < static_cast<int>(items.size()); ++i) values[i] = items.at(i)->getFloat();
}

void readText(const XMLNode& node, const wchar_t* name, std::wstring& value) {
  if (const XMLAttribute* a = node.getAttribute(name)) value = a->getValue();
}

// The physics' column-vector rotation as the objects' row-vector matrix.
D3DXMATRIX toD3DX(const NxMat33& m) {
  // Read column by column and stored row by row, which is the transpose that the change from
  // column to row vectors needs. The identity supplies the fourth row and column.
  float d[9];
  m.getColumnMajor(d);
  D3DXMATRIX r;
  D3DXMatrixIdentity(&r);
  r._11 = d[0], r._12 = d[1], r._13 = d[2];
  r._21 = d[3], r._22 = d[4], r._23 = d[5];
  r._31 = d[6], r._32 = d[7], r._33 = d[8];
  return r;
}

NxVec3 toNx(const D3DXVECTOR3& v) { return NxVec3(v.x, v.y, v.z); }

// Copies the wheels deeply and the plain values, but leaves out carShapes, gearDesc and motorDesc:
// the shape descriptions are deleted by the car that made them, and the other two point to objects
// that car owns. createVehicle fills in all three for the copy.
std::unique_ptr<NxVehicleDesc> copyVehicleDesc(const NxVehicleDesc& source) {
  auto d = std::make_unique<NxVehicleDesc>();
  for (const auto& wheel : source.carWheels) d->carWheels.push_back(std::make_unique<NxWheelDesc>(*wheel));
  d->children = source.children;
  d->position = source.position;
  d->mass = source.mass;
  d->bodyFlags = source.bodyFlags;
  d->motorForce = source.motorForce;
  d->transmissionEfficiency = source.transmissionEfficiency;
  d->differentialRatio = source.differentialRatio;
  d->turnPoint = source.turnPoint;
  d->steerPoint = source.steerPoint;
  d->maxSteeringAngle = source.maxSteeringAngle;
  d->centerOfMass = source.centerOfMass;
  d->digitalSteeringDelta = source.digitalSteeringDelta;
  d->maxVelocity = source.maxVelocity;
  return d;
}

}  // namespace

void installCarDust(ParticleEffects* effects) { g_dustSource = effects; }
ParticleEffects* installedCarDust() { return g_dustSource; }

void CarObjekt::setFrameStep(double seconds) { g_frameStep = seconds; }

void CarObjekt::registerKind() { registerObjektKind(L"CAR", &makeCar); }

// ------------------------------------------------------------ steering animation and tyre sets

void CarObjekt::holdSteeringTrack(ID3DXAnimationController* controller, UINT track, ID3DXAnimationSet* set) {
  if (!controller || !set) return;
  const char* name = set->GetName();
  if (!name || (std::strcmp(name, "rechts") != 0 && std::strcmp(name, "links") != 0)) return;
  D3DXTRACK_DESC desc{};
  if (FAILED(controller->GetTrackDesc(track, &desc))) return;
  const DOUBLE period = set->GetPeriod();
  // With a period of 1.0, a position of 1.02 stops the track and is put back to 0.99, so the
  // figure keeps the turned pose. The 0.01 keeps the position short of the period, where a looping
  // animation would begin again.
  if (desc.Position >= period || desc.Position <= 0.0) desc.Speed = 0.0f;
  desc.Position = std::max(0.0, std::min(desc.Position, period - 0.01));
  controller->SetTrackDesc(track, &desc);
}

// The entries follow the order of the child nodes, and that order is the wheel number by which
// getEntry and getMaterialData look them up.
CarObjekt::MaterialData::MaterialData(const XMLNode& node) : NamedObject(node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"WHEEL_MATERIAL_DATA") continue;
    auto entry = std::make_unique<GroundTireData>();
    entry->load(*child);
    m_entries.push_back(std::move(entry));
  }
  if (const XMLAttribute* a = node.getAttribute(L"DEFAULT")) {
    const int index = a->getInt();
    // A copy of one entry, made before the DEFAULT child is read, so that the child is loaded on
    // top of it.
    if (index >= 0 && index < static_cast<int>(m_entries.size())) m_default = *m_entries[index];
  }
  if (const XMLNode* def = node.getChild(L"DEFAULT")) m_default.load(*def);
}

CarObjekt::MaterialData::MaterialData(const MaterialData& other) : NamedObject(other), m_default(other.m_default) {
  for (const auto& entry : other.m_entries) m_entries.push_back(std::make_unique<GroundTireData>(*entry));
}

CarObjekt::MaterialData::~MaterialData() = default;

void CarObjekt::MaterialData::clear() { m_entries.clear(); }

const GroundTireData& CarObjekt::MaterialData::getEntry(int wheel) const {
  if (wheel < 0 || wheel >= static_cast<int>(m_entries.size())) return m_default;
  return *m_entries[wheel];
}

// A negative grip, accelerate or mass is filled in from m_default in the entry itself, so a grip
// of -1 with a default of 0.8 reads 0.8 from then on, through getEntry too. The pointer leads into
// the set: a caller that wants to scale values must copy them first.
GroundTireData* CarObjekt::MaterialData::getMaterialData(const int& index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return &m_default;
  GroundTireData* e = m_entries[index].get();
  if (e->grip < 0.0f) e->grip = m_default.grip;
  if (e->accelerate < 0.0f) e->accelerate = m_default.accelerate;
  if (e->mass < 0.0f) e->mass = m_default.mass;
  return e;
}

// ------------------------------------------------------------ dust emitters

WheelEmitterSet::WheelEmitterSet(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"WHEEL_NUMBER")) wheelNumber = a->getInt();
  for (int i = 0; i < node.getPropertyCount(); ++i) emitterNames.push_back(node.getProperty(i)->getValue());
}

// Returns the number of names, whether their emitters started or not. Emitters of an earlier call
// are let go first, so a second call does not leave two per name.
int WheelEmitterSet::createEmitters(std::vector<AttachPoint*>& attachPoints, NxVehicle* vehicle,
                                    const NxVehicleDesc* desc, const std::wstring& carName) {
  releaseEmitters();
  ParticleEffects* source = installedCarDust();
  for (std::size_t i = 0; i < emitterNames.size(); ++i) {
    // An empty slot goes in first and is filled at the end, which keeps emitters[i] matching
    // emitterNames[i] when a template is missing. The loops over emitters therefore test for null.
    emitters.push_back(nullptr);
    if (!source) continue;
    ParticleEmitterControl* emitter = source->startEmitter(emitterNames[i]);
    if (!emitter) {
      MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                    L"Trov::WheelEmitterSet::createEmitters " + carName +
                                        L" has no emitter template \"" + emitterNames[i] + L"\"\n");
      continue;
    }
    const int wheels = vehicle ? static_cast<int>(vehicle->getNbWheels()) : 0;
    if (wheelNumber >= 0 && wheelNumber < wheels && desc && wheelNumber < static_cast<int>(desc->carWheels.size())) {
      const NxWheelDesc& w = *desc->carWheels[wheelNumber];
      auto* point = new AttachPoint(L"RAD_" + std::to_wstring(wheelNumber) + L"_STAUB_EMITTER_" + std::to_wstring(i));
      // Three quarters of a radius below the wheel's centre: with the centre at 0.5 and a radius
      // of 0.4 the dust starts at 0.2, a little above the wheel's lowest point at 0.1.
      point->setPosition(D3DXVECTOR3(w.position.x, w.position.y - 0.75f * w.wheelRadius, w.position.z));
      attachPoints.push_back(point);
      emitter->attachTo(point);
    }
    emitters.back() = emitter;
  }
  return static_cast<int>(emitterNames.size());
}

void WheelEmitterSet::setSurface(const std::wstring& name) {
  for (ParticleEmitterControl* e : emitters)
    if (e) e->setActivePartikel(name);
}

void WheelEmitterSet::setEnabled(const bool& on) {
  for (ParticleEmitterControl* e : emitters)
    if (e) e->setEmitting(on);
  enabled = on;
}

void WheelEmitterSet::releaseEmitters() {
  for (ParticleEmitterControl* e : emitters) {
    if (e == nullptr) continue;
    e->setDead(true);
    e->releaseControl();
  }
  emitters.clear();
}

void CarObjekt::applyToPartGroup(const std::wstring& name, const int& wheel) {
  for (WheelEmitterSet& set : m_emitterSets)
    if (wheel < 0 || set.wheelNumber == wheel) set.setSurface(name);
}

// A negative wheel number means the sets of all wheels. Sets already in the wanted state are
// passed over, so emitters hear of a change once and not on each update.
void CarObjekt::switchPartGroup(const bool& on, const int& wheel) {
  for (WheelEmitterSet& set : m_emitterSets)
    if (set.enabled != on && (wheel < 0 || set.wheelNumber == wheel)) set.setEnabled(on);
}

// ------------------------------------------------------------ construction

CarObjekt::CarObjekt(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {
  if (const XMLNode* data = node.getChild(L"VEHICLE_DATA")) {
    m_vehicleData = std::make_unique<XMLNode>(*data);
    readVehicleData(*data);
  }
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) {
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_DAMAGE")) {
      // The name is stored even when the texture cannot be had, for instance without a device, so
      // save does not lose it.
      m_damageTextureName = a->getValue();
      D3DInterface* d3d = D3DInterface::getInstance();
      TextureManager* manager2 = d3d != nullptr ? d3d->getTextureManager() : nullptr;
      m_damageTexture = manager2 != nullptr ? manager2->getTexture2D(a->getValue()) : nullptr;
    }
  }
  connectDrivers();
  watchParts();
}

void CarObjekt::readVehicleData(const XMLNode& data) {
  if (const XMLNode* sounds = data.getChild(L"SOUND_PARAMS")) {
    readText(*sounds, L"MOTOR_SOUND", m_motorSound);
    readText(*sounds, L"RPM_VARIABLE", m_rpmVariable);
    readText(*sounds, L"STEERING_SOUND", m_steeringSound);
    readText(*sounds, L"STEERING_VARIABLE", m_steeringVariable);
    readText(*sounds, L"SCHLITTERN_SOUND", m_skidSound);
    readText(*sounds, L"SCHLITTERN_VARIABLE", m_skidVariable);
  }
  if (const XMLNode* desc = data.getChild(L"VEHICLE_DESC")) {
    m_vehicleDesc = loadVehicleDesc(*desc);
    if (const XMLAttribute* a = desc->getAttribute(L"SAME_COLLISIONGROUP")) m_sameCollisionGroup = a->getBool();
  }
  // Motor and gears may be replaced further down: a readable file in their folder takes the place
  // of the description given here.
  if (const XMLNode* motor = data.getChild(L"MOTOR_DESC")) m_motorDesc = loadMotorDesc(*motor);
  if (const XMLNode* gears = data.getChild(L"GEAR_DESC")) m_gearDesc = loadGearDesc(*gears);
  if (const XMLNode* boost = data.getChild(L"BOOST")) {
    const wchar_t* keys[7] = {L"BOOST_MAX",        L"BOOST_MULTIPLIER",   L"BOOST_MINSPEED",      L"BOOST_UP_SPEED",
                              L"BOOST_DOWN_SPEED", L"BOOST_UP_COLLISION", L"BOOST_DOWN_COLLISION"};
    // The order of the keys is the index into m_boostParams that boostedThrottle and
    // getBoostParams rely on.
    for (int i = 0; i < 7; ++i) readFloat(*boost, keys[i], m_boostParams[i]);
  }
  readFloat(data, L"SCHADEN_MAX", m_damageMax);
  float force[3] = {0.0f, 0.0f, 0.0f};
  readList(data, L"EXTRA_FORCE", force, 3);
  readList(data, L"STEERING_ANGLE", m_steeringAngle, 4);
  // Values that are no finite numbers would reach the physics every frame:
  // they keep their defaults.
  const float steeringDefaults[4] = {30.0f, 5.0f, 10.0f, 40.0f};
  bool refused = false;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(force[i])) force[i] = 0.0f, refused = true;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(m_steeringAngle[i])) m_steeringAngle[i] = steeringDefaults[i], refused = true;
  for (float& value : m_boostParams)
    if (!std::isfinite(value)) value = 0.0f, refused = true;
  if (!std::isfinite(m_damageMax)) m_damageMax = 1.0f, refused = true;
  if (refused) logError(L"CarObjekt", L" has values that are no numbers in VEHICLE_DATA; they keep their defaults");
  m_extraForce = D3DXVECTOR3(force[0], force[1], force[2]);

  for (const XMLNode* child : data.getChildren()) {
    if (child->getName() == L"DRIVER") {
      BaseObjekt* object = createObjekt(*child, m_objektManager);
      if (!object) continue;
      if (!dynamic_cast<CarDriverFigure*>(object)) {
        MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                      L"Trov::CarObjekt::CarObjekt " + getName() + L" driver " + object->getName() +
                                          L" is no animated figure and is dropped\n");
        object->release();
        continue;
      }
      // The driver's configured place is relative to the car and is kept as a seat, because
      // poseParts later overwrites the driver's own position with world values. Driver i sits on
      // seat i, so the two lists must grow together.
      auto* point = new AttachPoint(object->getName());
      point->setPosition(object->getPosition());
      point->setRotation(object->getRotation());
      m_drivers.push_back(object);
      m_driverAttachPoints.push_back(point);
    } else if (child->getName() == L"OBJEKT") {
      BaseObjekt* object = createObjekt(*child, m_objektManager);
      if (!object) continue;
      auto* mesh = dynamic_cast<MeshObjekt*>(object);
      if (!mesh || dynamic_cast<CarObjekt*>(object)) {
        // A part of a car is no car (which would nest cars without end).
        if (mesh) {
          MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                        L"Trov::CarObjekt::CarObjekt " + getName() + L" part " + object->getName() +
                                            L" is a car itself and is dropped\n");
        }
        object->release();
        continue;
      }
      mesh->setFarDistances(m_farDistEnabled, m_farDist);
      // The order matters: poseParts puts the first part on the first wheel shape, the second on
      // the second, and so on.
      m_subObjects.push_back(mesh);
    }
  }
  for (BaseObjekt* driver : m_drivers) driver->setFarDistances(m_farDistEnabled, m_farDist);

  // Folder sets come before those in the node because addWheelMaterial keeps the first of a name:
  // a set from a file wins over one written in the node.
  readTuningFolders(data);
  for (const XMLNode* child : data.getChildren())
    if (child->getName() == L"WHEEL_MATERIAL_TYPE") addWheelMaterial(new MaterialData(*child));
  for (const XMLNode* child : data.getChildren())
    if (child->getName() == L"STAUB_EMITTER") m_emitterSets.emplace_back(*child);
}

void CarObjekt::readTuningFolders(const XMLNode& data) {
  GOBOrder& order = GOBManager::getInstance().getOrder(L"DEFAULT");
  auto files = [&](const wchar_t* key, const wchar_t* pattern) {
    std::vector<std::wstring> list;
    if (const XMLAttribute* a = data.getAttribute(key)) listFiles(combinePath(a->getValue(), pattern), list, order);
    return list;
  };
  // Each wheel file adds its sets, while for motor and gears just the first file found counts. A
  // file that does not load or holds no description leaves the earlier description in place.
  for (const std::wstring& name : files(L"WHEEL_MATERIAL_FOLDER", L"*.wdata")) {
    XMLNode root;
    if (!loadTuningFile(name, root)) continue;
    for (const XMLNode* set : wheelTuningSets(root)) addWheelMaterial(new MaterialData(*set));
  }
  const std::vector<std::wstring> motors = files(L"MOTOR_DESC_FOLDER", L"*.mdata");
  if (!motors.empty()) {
    XMLNode root;
    if (loadTuningFile(motors.front(), root)) {
      if (auto motor = readMotorTuning(root)) m_motorDesc = std::move(motor);
    }
  }
  const std::vector<std::wstring> gears = files(L"GEAR_DESC_FOLDER", L"*.gdata");
  if (!gears.empty()) {
    XMLNode root;
    if (loadTuningFile(gears.front(), root)) {
      if (auto gearbox = readGearTuning(root)) m_gearDesc = std::move(gearbox);
    }
  }
}

// Takes over the caller's reference. A second set of the same name is released at once, so
// pointers already held to the first stay valid.
void CarObjekt::addWheelMaterial(MaterialData* set) {
  if (m_wheelMaterials.count(set->getName())) {
    set->release();
    return;
  }
  m_wheelMaterials[set->getName()] = set;
}

// Lets the figures report their animation tracks to this car; the destructor disconnects them. The
// copy constructor calls it too, so that cloned figures report to the copy.
void CarObjekt::connectDrivers() {
  for (BaseObjekt* driver : m_drivers) {
    if (auto* figure = dynamic_cast<CarDriverFigure*>(driver))
      figure->animationEvent.connect(this, &CarObjekt::holdSteeringAnimation);
  }
}

void CarObjekt::holdSteeringAnimation(CarDriverFigure& figure, UINT track, ID3DXAnimationSet* set) {
  holdSteeringTrack(figure.getAnimationController(), track, set);
}

// Gives the copy its own descriptions, parts, drivers and tyre sets, as each car releases what it
// holds and getMaterialData writes into a set. Sound cues are not copied, because the destructor
// stops and releases them and two cars must not share one.
CarObjekt::CarObjekt(const CarObjekt& other)
    : MeshObjekt(other),
      m_driverIndex(other.m_driverIndex),
      m_sameCollisionGroup(other.m_sameCollisionGroup),
      m_motorSound(other.m_motorSound),
      m_rpmVariable(other.m_rpmVariable),
      m_steeringSound(other.m_steeringSound),
      m_steeringVariable(other.m_steeringVariable),
      m_skidSound(other.m_skidSound),
      m_skidVariable(other.m_skidVariable),
      m_steeringInput(other.m_steeringInput),
      m_damage(other.m_damage),
      m_damageMax(other.m_damageMax),
      m_damageTexture(other.m_damageTexture),
      m_damageTextureName(other.m_damageTextureName),
      m_vehicleData(other.m_vehicleData ? std::make_unique<XMLNode>(*other.m_vehicleData) : nullptr),
      m_extraForce(other.m_extraForce),
      m_boost(other.m_boost) {
  std::copy(other.m_steeringAngle, other.m_steeringAngle + 4, m_steeringAngle);
  std::copy(other.m_boostParams, other.m_boostParams + 7, m_boostParams);
  if (other.m_vehicleDesc) m_vehicleDesc = copyVehicleDesc(*other.m_vehicleDesc);
  if (other.m_gearDesc) m_gearDesc = std::make_unique<NxVehicleGearDesc>(*other.m_gearDesc);
  if (other.m_motorDesc) m_motorDesc = std::make_unique<NxVehicleMotorDesc>(*other.m_motorDesc);
  for (MeshObjekt* sub : other.m_subObjects) {
    BaseObjekt* copy = sub->clone();
    auto* mesh = dynamic_cast<MeshObjekt*>(copy);
    if (mesh) {
      m_subObjects.push_back(mesh);
    } else if (copy) {
      copy->release();
    }
  }
  for (BaseObjekt* driver : other.m_drivers) {
    BaseObjekt* copy = driver->clone();
    if (copy && dynamic_cast<CarDriverFigure*>(copy)) {
      m_drivers.push_back(copy);
    } else if (copy) {
      copy->release();
    }
  }
  for (AttachPoint* point : other.m_driverAttachPoints) m_driverAttachPoints.push_back(new AttachPoint(*point));
  // Has to follow the descriptions, which createVehicle reads. The copy's vehicle goes into the
  // scene of the source; a source without a vehicle gives a copy without one.
  if (other.m_vehicle) createVehicle(other.m_physXScene);
  for (const auto& [name, set] : other.m_wheelMaterials) m_wheelMaterials[name] = new MaterialData(*set);
  for (const WheelEmitterSet& set : other.m_emitterSets) {
    WheelEmitterSet copy;
    copy.enabled = set.enabled;
    copy.wheelNumber = set.wheelNumber;
    copy.emitterNames = set.emitterNames;
    m_emitterSets.push_back(copy);
  }
  for (AttachPoint* point : m_wheelAttachPoints) point->release();
  m_wheelAttachPoints.clear();
  connectDrivers();
  watchParts();
}

CarObjekt::~CarObjekt() {
  // Done first, since a part may outlive the car when someone else holds a reference: with the
  // listener gone, its bounds reports end at the link and not at a dead car.
  m_partsLink->listener = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (!m_cues[i]) continue;
    m_cues[i]->stop();
    m_cues[i]->release();
    m_cues[i] = nullptr;
  }
  // Must precede the resets below: it still empties m_vehicleDesc, and the vehicle was built from
  // the motor and gear descriptions.
  releasePhysX();
  m_vehicleDesc.reset();
  m_motorDesc.reset();
  m_gearDesc.reset();
  for (MeshObjekt* sub : m_subObjects) sub->release();
  m_subObjects.clear();
  for (BaseObjekt* driver : m_drivers) {
    if (auto* figure = dynamic_cast<CarDriverFigure*>(driver)) figure->animationEvent.disconnect(this);
    driver->release();
  }
  m_drivers.clear();
  for (AttachPoint* point : m_driverAttachPoints) point->release();
  m_driverAttachPoints.clear();
  for (auto& [name, set] : m_wheelMaterials) set->release();
  m_wheelMaterials.clear();
  m_emitterSets.clear();
  m_wheelTables.clear();
}

// Motor, gear and tyre files are not written out: the kept VEHICLE_DATA node names their folders,
// and loading it reads them again.
void CarObjekt::save(XMLNode& node) {
  MeshObjekt::save(node);
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) type->setValue(L"CAR");
  if (!m_damageTextureName.empty()) {
    XMLNode* textures = node.getChild(L"TEXTURES");
    if (!textures) {
      textures = new XMLNode(L"TEXTURES");
      node.addChild(textures);
    }
    textures->addAttribute(new XMLAttribute(L"TEX_DAMAGE", m_damageTextureName));
  }
  if (m_vehicleData) node.addChild(new XMLNode(*m_vehicleData));
}

void CarObjekt::logError(const std::wstring& function, const std::wstring& message) const {
  MyLogger::getInstance().write(100, LOG_TYPE_ERROR,
                                L"Trov::CarObjekt::" + function + L" " + getName() + message + L"\n");
}

// ------------------------------------------------------------ vehicle

NxVehicle* CarObjekt::createVehicle(PhysXScene* scene) {
  if (scene) {
    m_physXScene = scene;
  } else if (!m_physXScene) {
    m_physXScene = PhysXEngine::getInstance()->getActiveScene();
  }
  if (!m_physXScene || !m_physXScene->getNxScene()) {
    logError(L"createVehicle", L" has no PhysxScene!");
    return nullptr;
  }
  // An existing vehicle is handed back and not rebuilt, so repeated calls give one vehicle per
  // car.
  if (m_vehicle) return m_vehicle;
  if (!m_vehicleDesc) {
    logError(L"createVehicle", L" has no Vehicledesc!");
    return nullptr;
  }
  NxVehicleDesc& d = *m_vehicleDesc;
  deleteBodyShapeDescs();
  NxCollisionGroup group = 0;
  NxGroupsMask groupsMask = parseGroupsMask(L"0");
  for (const PhysXShapeParam& param : m_shapeParams) {
    NxShapeDesc* desc = createPhysXShapeDesc(param);
    if (!desc) continue;
    if (d.carShapes.empty()) {
      // The first shape that can be made sets the group and mask. With m_sameCollisionGroup the
      // later body shapes take them here, and the wheel shapes take them once the vehicle exists.
      group = desc->group;
      groupsMask = desc->groupsMask;
    } else if (m_sameCollisionGroup) {
      desc->group = group;
      desc->groupsMask = groupsMask;
    }
    d.carShapes.push_back(desc);
  }
  if (d.carShapes.empty()) {
    logError(L"createVehicle", L" has no NxShapeDesc created!");
    releaseCookedMeshes();
    return nullptr;
  }

  // Scaled for the build; the stored description stays unscaled.
  const bool scaled = m_scale.x != 1.0f || m_scale.y != 1.0f || m_scale.z != 1.0f;
  // The originals are kept aside, because scaling the stored description again at the next build
  // would multiply the factor: a scale of 2 would become 4.
  const NxVec3 kept[4] = {d.position, d.turnPoint, d.steerPoint, d.centerOfMass};
  std::vector<std::pair<NxVec3, float>> keptWheels;
  if (scaled) {
    auto scale = [&](NxVec3& v) { v.set(v.x * m_scale.x, v.y * m_scale.y, v.z * m_scale.z); };
    scale(d.position), scale(d.turnPoint), scale(d.steerPoint), scale(d.centerOfMass);
    for (auto& wheel : d.carWheels) {
      keptWheels.emplace_back(wheel->position, wheel->wheelRadius);
      scale(wheel->position);
      wheel->wheelRadius *= m_scale.y;
    }
  }

  if (!m_gearDesc) {
    m_gearDesc = std::make_unique<NxVehicleGearDesc>();
    m_gearDesc->nbForwardGears = 5;
    // Falling ratios of 5, 2.5, 1.67, 1.25 and 1 for gears 1 to 5; gear g is stored at index g -
    // 1.
    for (int g = 1; g <= 5; ++g) m_gearDesc->forwardGearRatios[g - 1] = 5.0f / static_cast<float>(g);
    m_gearDesc->backwardGearRatio = -7.0f;
  }
  d.gearDesc = m_gearDesc.get();
  // Used when neither the node nor a file gave a motor: torque rises from 16000 at 1000 rpm to
  // 19600 at 3000 and falls to 17600 at 5000, so the curve covers the whole rev range.
  if (!m_motorDesc) {
    m_motorDesc = std::make_unique<NxVehicleMotorDesc>();
    m_motorDesc->maxRpmToGearUp = 4000.0f;
    m_motorDesc->minRpmToGearDown = 1500.0f;
    m_motorDesc->maxRpm = 5000.0f;
    m_motorDesc->minRpm = 1000.0f;
    m_motorDesc->torqueCurve.insert(1000.0f, 16000.0f);
    m_motorDesc->torqueCurve.insert(3000.0f, 19600.0f);
    m_motorDesc->torqueCurve.insert(5000.0f, 17600.0f);
  }
  d.motorDesc = m_motorDesc.get();

  for (auto& wheel : d.carWheels) {
    // Names are looked up at build time because the indices belong to the scene. A name the scene
    // does not know gives index 0 with materialGiven false; an unknown group leaves the wheel's
    // group as it was.
    const PhysXMaterial* material = findMaterialByName(m_physXScene->getMaterials(), wheel->materialName);
    wheel->materialGiven = !wheel->materialName.empty() && material != nullptr;
    wheel->materialIndex = material ? material->getMaterialIndex() : 0;
    if (const PhysXCollsionGroup* g = findGroupByName(m_physXScene->getCollisionGroups(), wheel->groupName)) {
      wheel->group = getGroupId(*g);
      wheel->groupsMask = getGroupsMask(*g);
    }
  }

  NxScene* nx = m_physXScene->getNxScene();
  // A PhysX scene must not be changed while it simulates, so the build waits until it can be
  // written.
  PhysXScene::waitUntilWritable(*nx);
  m_vehicle = NxVehicle::createVehicleWithChildren(nx, &d);

  // Comes before the null check, so the description is unscaled again after a failed build too.
  if (scaled) {
    d.position = kept[0], d.turnPoint = kept[1], d.steerPoint = kept[2], d.centerOfMass = kept[3];
    for (std::size_t i = 0; i < d.carWheels.size(); ++i) {
      d.carWheels[i]->position = keptWheels[i].first;
      d.carWheels[i]->wheelRadius = keptWheels[i].second;
    }
  }

  if (!m_vehicle) {
    logError(L"createVehicle", L" Vehicle could not created!");
    deleteBodyShapeDescs();  // nothing half-built stays
    releaseCookedMeshes();
    return nullptr;
  }
  NxActor* body = m_vehicle->getActor();
  m_actorUserData.push_back(new ActorUserData(this, body));
  // One slot per wheel, empty until setWheelMaterialType notes a set; prepareStep skips empty
  // slots.
  m_wheelTables.assign(m_vehicle->getNbWheels(), nullptr);
  m_physXScene->releasedSignal.connect(this, &BaseObjekt::onPhysXSceneReleased);
  body->setGlobalPose(getPhysXPose());
  if (!m_shapeParams.empty()) {
    if (const PhysXActorGroup* g = findGroupByName(m_physXScene->getActorGroups(), m_shapeParams[0].m_actorGroupName))
      body->setGroup(getGroupId(*g));
  }
  NxShape* const* shapes = body->getShapes();
  std::int32_t id = 0;
  // Every shape gets data, the body's as well as the wheels', and deleteWheelShapeData frees it
  // for every shape in turn. The ids count from the last shape, which is 0.
  for (NxU32 i = body->getNbShapes(); i-- > 0;) {
    if (m_sameCollisionGroup) {
      shapes[i]->setGroup(group);
      shapes[i]->setGroupsMask(groupsMask);
    }
    auto* data = new WheelShapeData;
    data->id = id++;
    shapes[i]->userData = data;
  }
  if (!m_emitterSets.empty() && !installedCarDust() && !m_dustLogged) {
    m_dustLogged = true;
    logError(L"createVehicle", L" has dust emitters but no particle system to make them: the wheels raise no dust");
  }
  for (WheelEmitterSet& set : m_emitterSets) set.createEmitters(m_wheelAttachPoints, m_vehicle, &d, getName());
  for (AttachPoint* point : m_wheelAttachPoints) point->setParentMatrix(m_worldMatrix);
  if (m_startSleeping) body->putToSleep();
  return m_vehicle;
}

int CarObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  (void)scene;
  // Passes no scene, so the stored or else the active one is used. The result is the number of
  // actors added.
  createVehicle(nullptr);
  if (!m_vehicle) return 0;
  actors.push_back(m_vehicle->getActor());
  return 1;
}

void CarObjekt::deleteBodyShapeDescs() {
  if (!m_vehicleDesc) return;
  for (NxShapeDesc* desc : m_vehicleDesc->carShapes) delete desc;
  m_vehicleDesc->carShapes.clear();
}

void CarObjekt::deleteWheelShapeData() {
  if (!m_vehicle) return;
  NxActor* body = m_vehicle->getActor();
  NxShape* const* shapes = body->getShapes();
  for (NxU32 i = 0; i < body->getNbShapes(); ++i) {
    delete static_cast<WheelShapeData*>(shapes[i]->userData);
    shapes[i]->userData = nullptr;
  }
}

void CarObjekt::releasePhysX() {
  BaseObjekt::releasePhysX();
  deleteBodyShapeDescs();
  if (m_vehicle) {
    if (m_physXScene && m_physXScene->getNxScene()) PhysXScene::waitUntilWritable(*m_physXScene->getNxScene());
    // The vehicle leaves the registry, then its shape data is freed while the shapes can still be
    // reached, then it is deleted. In another order the data would be lost or the registry would
    // hold a dead pointer.
    VehicleRegistry::remove(m_vehicle);
    deleteWheelShapeData();
    delete m_vehicle;
    m_vehicle = nullptr;
  }
  for (ActorUserData* data : m_actorUserData) delete data;
  m_actorUserData.clear();
  for (WheelEmitterSet& set : m_emitterSets) set.releaseEmitters();
  m_emitterSets.clear();
  m_physXActors.clear();
  m_wheelTables.clear();
}

bool CarObjekt::getPhysXState(PhysXState& state) const {
  if (!m_vehicle) return false;
  NxActor* body = m_vehicle->getActor();
  state.pose = body->getGlobalPose();
  state.linearVelocity = body->getLinearVelocity();
  state.angularVelocity = body->getAngularVelocity();
  return true;
}

bool CarObjekt::setPhysXState(const PhysXState& state) {
  if (!m_vehicle) return false;
  switchPartGroup(false, -1);
  NxActor* body = m_vehicle->getActor();
  body->setGlobalPose(state.pose);
  body->setLinearVelocity(state.linearVelocity);
  body->setAngularVelocity(state.angularVelocity);
  return true;
}

// ------------------------------------------------------------ tyre data

void CarObjekt::setWheelMaterialType(const std::wstring& name, const int& wheel) {
  if (!m_vehicle) return;
  MaterialData* set = findWheelMaterial(name);
  // Ground without a set of its own uses "DEFAULT"; if that is missing too, the wheels keep their
  // current tyre values.
  if (!set) set = findWheelMaterial(L"DEFAULT");
  if (!set) return;
  const int wheels = static_cast<int>(m_vehicle->getNbWheels());
  int first = wheel, last = wheel;
  if (wheel < 0) {
    first = 0, last = wheels - 1;
  } else if (wheel >= wheels) {
    return;
  }
  for (int i = first; i <= last; ++i) {
    NxWheelShape* shape = m_vehicle->getWheel(static_cast<NxU32>(i))->getWheelShape();
    if (!shape) continue;
    const GroundTireData* e = set->getMaterialData(i);
    // PhysX takes the inverse: a mass of 20 is set as 0.05. A mass of 0 or below leaves the
    // wheel's mass alone and avoids dividing by zero.
    if (e->mass > 0.0f) shape->setInverseWheelMass(1.0f / e->mass);
    shape->setLateralTireForceFunction(e->lateralTireForceFunction);
    shape->setLongitudalTireForceFunction(e->longitudalTireForceFunction);
    if (i < static_cast<int>(m_wheelTables.size())) m_wheelTables[i] = set;
  }
}

CarObjekt::MaterialData* CarObjekt::getWheelMaterialTable(const int& n) const {
  if (n < 0 || n >= static_cast<int>(m_wheelTables.size())) return nullptr;
  return m_wheelTables[n];
}

CarObjekt::MaterialData* CarObjekt::findWheelMaterial(const std::wstring& name) const {
  const auto found = m_wheelMaterials.find(name);
  return found != m_wheelMaterials.end() ? found->second : nullptr;
}

void CarObjekt::getBoostParams(float& max, float& multiplier, float& minSpeed, float& upSpeed, float& downSpeed,
                               float& upCollision, float& downCollision) const {
  max = m_boostParams[0], multiplier = m_boostParams[1], minSpeed = m_boostParams[2], upSpeed = m_boostParams[3];
  downSpeed = m_boostParams[4], upCollision = m_boostParams[5], downCollision = m_boostParams[6];
}

BaseObjekt* CarObjekt::getShownDriver() const {
  if (m_drivers.empty()) return nullptr;
  const int n = static_cast<int>(m_drivers.size());
  // Wraps the index both ways: with 3 drivers, 4 shows driver 1 and -1 shows driver 2. A single %
  // would leave -1 negative.
  return m_drivers[((m_driverIndex % n) + n) % n];
}

// ------------------------------------------------------------ per frame

void CarObjekt::update(Camera& camera, const bool& takePhysXPose) {
  updateSounds();
  BaseObjekt::update(camera, takePhysXPose);
  if (BaseObjekt* driver = getShownDriver()) driver->update(camera, takePhysXPose);
  for (MeshObjekt* sub : m_subObjects) sub->update(camera, takePhysXPose);
  // The parts' boxes while their data is at hand: the car's next box (when
  // it moves) takes them from here.
  refreshPartBoxes();
}

// Brings the car in line with its actor: tyre data for the ground under each wheel, the pose of
// body and parts, and the steering limit for the speed. updatePhysXActors calls it after rolling
// the wheels, since poseParts uses the rolling angle.
void CarObjekt::prepareStep() {
  if (!m_vehicle) return;
  NxActor* body = m_vehicle->getActor();
  const float speed = std::fabs(m_vehicle->getLocalVelocity().x);
  forEachWheel(*body, static_cast<int>(m_vehicle->getNbWheels()), [&](NxWheelShape& shape, WheelShapeData& d, int w) {
    NxWheelContactData c;
    if (shape.getContact(c) && m_physXScene && w >= 0 && w < 16) {
      const std::int32_t m = c.otherShapeMaterialIndex;
      // The set is looked up just when the material under the wheel changes, which saves the
      // search by name on the other calls. Index 0 and an index the scene does not know both count
      // as "DEFAULT".
      if (m != d.lastGroundMaterial[w]) {
        std::wstring name = L"DEFAULT";
        if (m != 0) {
          if (const PhysXMaterial* material =
                  findMaterialByIndex(m_physXScene->getMaterials(), static_cast<NxMaterialIndex>(m)))
            name = material->getName();
        }
        setWheelMaterialType(name, w);
        applyToPartGroup(name, w);
        d.lastGroundMaterial[w] = m;
      }
    }
    if (w >= 0 && w < static_cast<int>(m_wheelTables.size()) && m_wheelTables[w]) {
      // A working copy: getMaterialData returns the stored entry, and multiplying there would pile
      // up from call to call. With a factor of 0.9 the stiffness would be down to 0.81 after two
      // calls.
      GroundTireData e = *m_wheelTables[w]->getMaterialData(w);
      e.longitudalTireForceFunction.stiffnessFactor *= e.getStiffness(0, speed);
      e.lateralTireForceFunction.stiffnessFactor *= e.getStiffness(1, speed);
      shape.setLongitudalTireForceFunction(e.longitudalTireForceFunction);
      shape.setLateralTireForceFunction(e.lateralTireForceFunction);
    }
  });

  // The body follows its actor, and its wheels and driver follow the body:
  // what is drawn after any step shows the car of that one step.
  const NxMat34 bodyPose = body->getGlobalPose();
  takePose(toD3DX(bodyPose.M), D3DXVECTOR3(bodyPose.t.x, bodyPose.t.y, bodyPose.t.z), false);
  poseParts(bodyPose);

  // The limit shrinks with speed. With angles 30 and 5 and speeds 10 and 40, a speed of 25 gives f
  // = 0.5 and 17.5 degrees; below 10 it stays 30, above 40 it stays 5.
  float f = (speed - m_steeringAngle[2]) / (m_steeringAngle[3] - m_steeringAngle[2]);
  // Written as negated tests so that a NaN, which 0 / 0 gives when both limits equal the current
  // speed, becomes 1 and does not reach the vehicle.
  if (!(f < 1.0f)) f = 1.0f;
  if (!(f > 0.0f)) f = 0.0f;
  const float angle = m_steeringAngle[0] + (m_steeringAngle[1] - m_steeringAngle[0]) * f;
  m_vehicle->setMaxSteeringAngle(angle * kSteerDegToRad);

  // As an acceleration it acts alike on light and heavy cars, and the false means it does not wake
  // a sleeping body.
  body->addForce(toNx(m_extraForce), NX_ACCELERATION, false);
}

void CarObjekt::updatePhysXActors(const bool& takePhysXPose) {
  if (!takePhysXPose) return;
  m_skid = 0.0f;
  if (!m_vehicle) return;
  NxActor* body = m_vehicle->getActor();
  // The wheels roll on by the frame's time before they are posed.
  forEachWheel(*body, static_cast<int>(m_vehicle->getNbWheels()), [&](NxWheelShape& shape, WheelShapeData& d, int) {
    // Speed times time: 50 rad/s over 0.02 s turns the wheel by 1 radian. The angle is kept within
    // one turn either way, so it does not lose precision on a long drive.
    d.rollingAngle += shape.getAxleSpeed() * static_cast<float>(g_frameStep);
    while (d.rollingAngle > kTwoPi) d.rollingAngle -= kTwoPi;
    while (d.rollingAngle < -kTwoPi) d.rollingAngle += kTwoPi;
  });
  prepareStep();
  const float speed = std::fabs(m_vehicle->getLocalVelocity().x);
  // A car that stands raises no dust and keeps a skid of 0 even if a wheel reports slip, which is
  // why the loop below passes over the slip for it.
  const bool resting = body->isSleeping() || speed < 0.1f;
  if (resting) switchPartGroup(false, -1);

  forEachWheel(*body, static_cast<int>(m_vehicle->getNbWheels()), [&](NxWheelShape& shape, WheelShapeData&, int w) {
    NxWheelContactData c;
    NxShape* touched = shape.getContact(c);
    if (touched && m_physXScene && w >= 0 && w < 16) {
      if (!resting) {
        const float longSlip = std::fabs(c.longitudalSlip), latSlip = std::fabs(c.lateralSlip);
        // A slip above 0.3 along or across raises dust at this wheel. m_skid takes the largest
        // slip found, so one sliding wheel is enough to raise it.
        switchPartGroup(latSlip > 0.3f || longSlip > 0.3f, w);
        m_skid = std::max({m_skid, longSlip, latSlip});
      }
    } else {
      switchPartGroup(false, w);
    }
  });

  m_bodyVelocity = body->getLinearVelocity();
  // Below 1 unit per second the skid fades with the speed: a slip of 0.8 at 0.5 units per second
  // leaves 0.4. A faster car keeps it whole.
  float g = m_bodyVelocity.magnitude();
  if (!(g < 1.0f)) g = 1.0f;
  if (!(g > 0.0f)) g = 0.0f;
  m_skid *= g;
}

// Needs a vehicle and the car's new m_worldMatrix. Wheel poses are first worked out into
// WheelShapeData and then handed to the meshes, while the shown driver is set on its seat in
// between.
void CarObjekt::poseParts(const NxMat34& bodyPose) {
  NxActor* body = m_vehicle->getActor();
  bool moved = false;
  // A wheel's pose is the body's times the wheel's own, its centre let down
  // to the ground it touches or by its whole travel.
  forEachWheel(*body, static_cast<int>(m_vehicle->getNbWheels()), [&](NxWheelShape& shape, WheelShapeData& d, int) {
    const NxMat34 pose = bodyPose * shape.getLocalPose();
    NxWheelContactData c;
    const bool touched = shape.getContact(c) != nullptr;
    const float r = shape.getRadius();
    // contactPosition is measured along the suspension to the ground, so less the radius it is the
    // way the centre moves: 0.5 with a radius of 0.35 gives 0.15. Without a touch, or with a force
    // of -1000 or less, the wheel hangs at full travel.
    const float drop = (touched && c.contactForce > -1000.0f) ? c.contactPosition - r : shape.getSuspensionTravel();
    // Down along the pose's own up axis and not the world's, so the wheels stay in line with a
    // leaning car.
    d.position = pose.t - pose.M.getColumn(1) * drop;
    // The wheel turns about its own up axis by the steer angle, then rolls
    // about its axle.
    NxMat33 steer, roll;
    steer.rotY(shape.getSteerAngle());
    roll.rotX(d.rollingAngle);
    // With column vectors the rightmost matrix acts first: the wheel rolls about its axle, then
    // the steer angle turns the axle. In the other order the steering axis would tumble with the
    // roll.
    d.orientation = pose.M * steer * roll;
  });

  if (BaseObjekt* driver = getShownDriver()) {
    const std::size_t k =
        static_cast<std::size_t>(std::find(m_drivers.begin(), m_drivers.end(), driver) - m_drivers.begin());
    if (k < m_driverAttachPoints.size()) {
      // The seat's place in the world, as the attach point would compute it
      // from the car's matrix (nobody else reads the car's seats).
      D3DXMATRIX seat;
      D3DXMatrixMultiply(&seat, &m_driverAttachPoints[k]->getLocalMatrix(), &m_worldMatrix);
      D3DXVECTOR3 scale, translation;
      D3DXQUATERNION rotation;
      if (D3DXMatrixDecompose(&scale, &rotation, &translation, &seat) == D3D_OK) {
        // The call must stay left of the ||: the other way round, a moved that is already true
        // would skip it, and the pose would not be set. The same holds for the rotation and the
        // wheel meshes below.
        moved = driver->setPosition(translation, false) || moved;
        moved = driver->setRotationQuaternion(rotation, false) || moved;
      }
    }
  }

  // The wheel meshes in the shapes' order.
  NxShape* const* shapes = body->getShapes();
  const NxU32 count = body->getNbShapes();
  std::size_t k = 0;
  for (NxU32 i = 0; i < count && k < m_subObjects.size(); ++i) {
    if (shapes[i]->getType() != NX_SHAPE_WHEEL) continue;
    if (const auto* d = static_cast<const WheelShapeData*>(shapes[i]->userData))
      moved = m_subObjects[k]->takePose(toD3DX(d->orientation),
                                        D3DXVECTOR3(d->position.x, d->position.y, d->position.z), false) ||
              moved;
    // Counts wheel shapes with and without data, so a wheel without data leaves its own mesh
    // unmoved and the others still match.
    ++k;
  }
  // The car's box was taken as the body moved, around its parts where they
  // stood before: it is taken again around them where they stand now.
  if (moved) markBoundsDirty();
}

// Sends the playing cues their variables. Names, variables, m_cues and m_cueValues share one
// index: 0 motor, 1 steering, 2 skid. With a motor range of 1000 to 5000 rpm, 3000 rpm is sent as
// 0.5.
void CarObjekt::updateSounds() {
  if (!m_vehicle) return;
  SoundInterface* sound = SoundInterface::getInstance();
  const std::wstring* variables[3] = {&m_rpmVariable, &m_steeringVariable, &m_skidVariable};
  // Read from the last collected step: the physics may be stepping now.
  const NxVec3& v = m_bodyVelocity;
  float motor = 0.0f;
  // Not clamped: below 0 or above 1 outside the motor's range; 0 for a
  // motor whose range is empty.
  if (const NxVehicleMotor* m = m_vehicle->getMotor(); m && m->getMaxRpm() != m->getMinRpm())
    motor = (m->getRpm() - m->getMinRpm()) / (m->getMaxRpm() - m->getMinRpm());
  m_cueValues[0] = motor;
  // 1 while the wheels are still turning toward the steering that was asked for, 0 once they are
  // there; the 0.001 absorbs rounding.
  m_cueValues[1] = std::fabs(m_steeringInput - m_vehicle->getSteeringState()) > 0.001f ? 1.0f : 0.0f;
  m_cueValues[2] = m_skid;
  const std::wstring* names[3] = {&m_motorSound, &m_steeringSound, &m_skidSound};
  for (int i = 2; i >= 0; --i) {
    Playing3DSoundCue* cue = m_cues[i];
    if (!cue || cue->isStopped()) continue;
    cue->m_emitter.Position = {m_worldPosition.x, m_worldPosition.y, m_worldPosition.z};
    cue->m_emitter.Velocity = {v.x, v.y, v.z};
    // The cue keeps the value it was given last: the same value again is not sent.
    if (m_sentCue[i] == cue->m_cue && m_sentCueValue[i] == m_cueValues[i]) continue;
    CueSoundVariable* variable = variables[i]->empty() ? nullptr : sound->findCueVariable(*variables[i]);
    if (!variable) continue;
    // The variable's index in the cue is looked up once per cue.
    if (m_indexedCue[i] != cue->m_cue || m_indexedVariable[i] != variable) {
      m_cueIndex[i] = variable->indexIn(cue->m_cue);
      m_indexedCue[i] = cue->m_cue;
      m_indexedVariable[i] = variable;
    }
    const bool sent = SUCCEEDED(variable->setValueOn(cue->m_cue, m_cueIndex[i], m_cueValues[i]));
    // A failed send forgets the cue, so the comparison above does not match next time and the
    // value is tried again.
    m_sentCue[i] = sent ? cue->m_cue : nullptr;
    m_sentCueValue[i] = m_cueValues[i];
  }
  // One report per car. The flag is set inside the loop but tested before it, so several silent
  // cues are still named in the same pass.
  if (!m_silenceLogged && m_ambientSoundsStarted) {
    for (int i = 0; i < 3; ++i) {
      if (names[i]->empty() || (m_cues[i] && !m_cues[i]->isStopped())) continue;
      m_silenceLogged = true;
      MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                    L"Trov::CarObjekt::updateSounds " + getName() + L" plays no cue \"" + *names[i] +
                                        L"\": its variable \"" + *variables[i] + L"\" is kept by the car only\n");
    }
  }
}

void CarObjekt::startAmbientSounds() {
  if (m_ambientSoundsStarted) return;
  // Set before the attempt: a cue that cannot be played is logged once and not tried again on
  // later calls.
  m_ambientSoundsStarted = true;
  Soundbank* bank = SoundInterface::getInstance()->getDefaultSoundbank();
  const std::wstring* names[3] = {&m_motorSound, &m_steeringSound, &m_skidSound};
  for (int i = 0; i < 3; ++i) {
    if (names[i]->empty()) continue;
    m_cues[i] = bank ? bank->play3DByName(*names[i], m_worldPosition) : nullptr;
    // What was remembered for an earlier cue is dropped, as a new cue could lie at the same
    // address and be taken for it.
    m_sentCue[i] = nullptr;
    m_indexedCue[i] = nullptr;
    if (!m_cues[i])
      logError(L"startAmbientSounds", L" cannot play the cue \"" + *names[i] + L"\" (no sound bank has it)");
  }
}

// ------------------------------------------------------------ driving

void CarObjekt::control(const float& steering, const bool& analogSteering, const float& acceleration,
                        const bool& analogAcceleration, const bool& handbrake, const bool& reverseMode) {
  if (!m_vehicle) return;
  m_steeringInput = steering;
  m_vehicle->control(steering, analogSteering, acceleration, analogAcceleration, handbrake, reverseMode);
  const float speed = std::fabs(m_vehicle->getLocalVelocity().x);
  // Small corrections up to 0.1 and a car at 1 unit per second or slower count as neither side, so
  // the figure does not twitch.
  const bool left = steering > 0.1f && speed > 1.0f;
  const bool right = steering < -0.1f && speed > 1.0f;
  // The steering look stays: no blend, nothing to remember.
  if (left == m_steerLeft && right == m_steerRight) return;
  auto* figure = dynamic_cast<CarDriverFigure*>(getShownDriver());
  // Leaves before the flags are noted, so the change is still pending if a figure is shown later.
  if (!figure) return;
  const double blend = 0.5;
  const bool restart = true;
  // Left and right exclude each other, so going from one straight to the other blends directly,
  // and "normal" is played just on the return to neither.
  if (left && !m_steerLeft) {
    figure->blendToAnimation(L"links", blend, 0, restart);
  } else if (right && !m_steerRight) {
    figure->blendToAnimation(L"rechts", blend, 0, restart);
  } else if (!left && !right && (m_steerLeft || m_steerRight)) {
    figure->blendToAnimation(L"normal", blend, 0, restart);
  }
  m_steerLeft = left;
  m_steerRight = right;
}

void CarObjekt::drive(const CarCommand& command, const DriveStep& step) {
  if (!m_vehicle) return;
  // The reset comes first, so that gear and pedals act on the car in its new place. Reset and gear
  // step act while waiting too; what changes then is the held part, with the hand brake on and no
  // boost.
  if (command.reset) putBackOnRoad();
  if (command.gearStep > 0) m_vehicle->gearUp();
  if (command.gearStep < 0) m_vehicle->gearDown();
  const CarCommand& driven = step.waiting ? CarCommand::released() : command;
  control(driven.steering, driven.analogSteering, boostedThrottle(driven, step.seconds), driven.analogThrottle,
          driven.handbrake, driven.reverseMode);
}

// Returns the throttle with the boost applied and moves the bar on. With 5 in the bar, a down
// speed of 10, a step of 0.02 s and a multiplier of 1.5, holding the key takes the bar to 4.8 and
// turns a throttle of 1 into 1.5. Needs a vehicle, which drive has checked.
float CarObjekt::boostedThrottle(const CarCommand& command, double seconds) {
  const float max = m_boostParams[0], multiplier = m_boostParams[1], minSpeed = m_boostParams[2];
  const float upSpeed = m_boostParams[3], downSpeed = m_boostParams[4];
  const float step = static_cast<float>(seconds);
  float throttle = command.throttle;
  if (command.boost) {
    m_boost -= downSpeed * step;
    if (m_boost > 0.0f) throttle *= multiplier;
  }
  // The factor 3.6 turns metres per second into km/h for the comparison with minSpeed. The bar
  // fills by speed whether or not the boost is held, so both changes can meet in one step.
  if (std::fabs(m_vehicle->getLocalVelocity().x) * 3.6f > minSpeed) m_boost += upSpeed * step;
  // The inner max guards the clamp: with an upper bound below the lower one std::clamp has no
  // defined result.
  m_boost = std::clamp(m_boost, 0.0f, std::max(max, 0.0f));
  return throttle;
}

bool CarObjekt::aiCommand(CarCommand& command) const {
  if (!m_vehicle || !m_rennwagenData) return false;
  const D3DXVECTOR3 target = m_rennwagenData->getTargetPoint();
  const NxMat34 pose = m_vehicle->getGlobalPose();
  // After the finish a slight negative throttle brakes the car, whatever the target point says.
  const float throttle = m_rennwagenData->finished ? -0.25f : m_rennwagenData->getThrottle();
  NxVec3 side = pose.M.getColumn(2);
  // Flattened to the ground plane, like the way to the target, so that slopes and a leaning body
  // do not bend the steering.
  side.y = 0.0f;
  side.normalize();
  NxVec3 to(target.x - pose.t.x, 0.0f, target.z - pose.t.z);
  to.normalize();
  command = CarCommand();
  // Both vectors have length 1, so the product is the sine of the angle off the car's heading:
  // dead ahead gives 0, and 30 degrees toward the side axis gives 0.5, which a steeringSpeed of 2
  // makes 1. Larger results are left for the vehicle to clamp.
  command.steering = to.dot(side) * m_rennwagenData->kiData.steeringSpeed;
  command.throttle = throttle;
  return true;
}

void CarObjekt::putBackOnRoad() {
  // Both ways stand the car 2 units up; on the street it starts at 10 units/s.
  if (m_rennwagenData != nullptr && m_rennwagenData->canReset()) {
    m_rennwagenData->resetToStreet(D3DXVECTOR3(0.0f, 2.0f, 0.0f), D3DXVECTOR3(10.0f, 0.0f, 0.0f), false);
  } else if (m_vehicle) {
    switchAllPartsOff();
    m_vehicle->resetOnGround(NxVec3(0.0f, 2.0f, 0.0f), 100.0f, nullptr, 0xFFFF, NxVec3(0.0f, -1.0f, 0.0f),
                             NxVec3(0.0f, 0.1f, 0.0f));
  }
}

void CarObjekt::updateAI(const double& dt, const bool& allowReset, const D3DXVECTOR3& offset,
                         const D3DXVECTOR3& velocity) {
  if (!m_rennwagenData) return;
  // The deviations move on even when resets are not allowed. A reset here follows canReset or
  // mustReset, while putBackOnRoad asks canReset alone.
  m_rennwagenData->kiData.updateDeviations(dt);
  if (allowReset && (m_rennwagenData->canReset() || m_rennwagenData->mustReset()))
    m_rennwagenData->resetToStreet(offset, velocity, false);
}

// ------------------------------------------------------------ transform and look

bool CarObjekt::setPosition(const D3DXVECTOR3& position, const bool& alsoPhysX) {
  const bool changed = BaseObjekt::setPosition(position, alsoPhysX);
  // Takes the world position as the base left it, not the argument. With alsoPhysX false the actor
  // is left alone, as is needed when the position came from it.
  if (alsoPhysX && m_vehicle) m_vehicle->getActor()->setGlobalPosition(toNx(m_worldPosition));
  return changed;
}

bool CarObjekt::setScale(const D3DXVECTOR3& scale) {
  // A copy, as the base call overwrites m_scale and the ratio below needs the value from before.
  const D3DXVECTOR3 old = m_scale;
  const bool changed = BaseObjekt::setScale(scale);
  if (changed) {
    for (MeshObjekt* sub : m_subObjects) {
      const D3DXVECTOR3& s = sub->getScale();
      // A component that was 0 cannot give a ratio: the wheel takes the new value.
      auto scaled = [](float current, float now, float before) {
        // A wheel at 0.5 on a car going from 1 to 2 ends at 1.0, so it keeps its size relative to
        // the body.
        return before != 0.0f ? current * now / before : now;
      };
      sub->setScale(
          D3DXVECTOR3(scaled(s.x, m_scale.x, old.x), scaled(s.y, m_scale.y, old.y), scaled(s.z, m_scale.z, old.z)));
    }
  }
  return changed;
}

bool CarObjekt::setRotationQuaternion(const D3DXQUATERNION& rotation, const bool& alsoPhysX) {
  const bool changed = BaseObjekt::setRotationQuaternion(rotation, alsoPhysX);
  if (alsoPhysX && m_vehicle) {
    m_vehicle->getActor()->setGlobalOrientationQuat(NxQuat(m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w));
  }
  return changed;
}

bool CarObjekt::setWorldMatrix(const D3DXMATRIX& world, const bool& alsoPhysX) {
  const bool changed = BaseObjekt::setWorldMatrix(world, alsoPhysX);
  if (alsoPhysX && m_vehicle) {
    D3DXVECTOR3 scale, translation;
    D3DXQUATERNION rotation;
    // A physics pose holds no scale, so the matrix is taken apart and just its rotation is used.
    // If it cannot be decomposed, the actor keeps its pose.
    if (D3DXMatrixDecompose(&scale, &rotation, &translation, &world) == D3D_OK) {
      D3DXMATRIX r;
      D3DXMatrixTransformation(&r, nullptr, nullptr, nullptr, nullptr, &rotation, nullptr);
      NxMat34 pose;
      const float rows[9] = {r._11, r._12, r._13, r._21, r._22, r._23, r._31, r._32, r._33};
      // The objects' row vectors are the physics' columns.
      pose.M.setColumnMajor(rows);
      pose.t = toNx(m_worldPosition);
      m_vehicle->getActor()->setGlobalPose(pose);
    }
  }
  return changed;
}

void CarObjekt::setLinearVelocity(const D3DXVECTOR3& velocity) {
  if (m_vehicle) m_vehicle->getActor()->setLinearVelocity(toNx(velocity));
}

void CarObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  BaseObjekt::calcCameraParams(camera, overridePosition);
  if (BaseObjekt* driver = getShownDriver()) driver->calcCameraParams(camera, overridePosition);
  for (MeshObjekt* sub : m_subObjects) sub->calcCameraParams(camera, overridePosition);
}

void CarObjekt::setAlpha(const float& alpha) {
  BaseObjekt::setAlpha(alpha);
  // Goes to all drivers, shown or not, so that a later change of driver finds the right alpha;
  // setMaskColor does the same. Techniques, drawing and updates go to the shown driver alone.
  for (BaseObjekt* driver : m_drivers) driver->setAlpha(alpha);
  for (MeshObjekt* sub : m_subObjects) sub->setAlpha(alpha);
}

void CarObjekt::setRenderTechnique(const unsigned& passKind, const int& shadowQuality) {
  MeshObjekt::setRenderTechnique(passKind, shadowQuality);
  for (MeshObjekt* sub : m_subObjects) sub->setRenderTechnique(passKind, shadowQuality);
  if (BaseObjekt* driver = getShownDriver()) driver->setRenderTechnique(passKind, shadowQuality);
  m_passKind = passKind;
}

void CarObjekt::setMaskColor(const D3DXCOLOR& colour) {
  m_maskColor = colour;
  for (MeshObjekt* sub : m_subObjects) sub->setMaskColor(colour);
  for (BaseObjekt* driver : m_drivers) driver->setMaskColor(colour);
}

void CarObjekt::render(Camera& camera) {
  ID3DXEffect* effect = m_effect ? m_effect->getD3DXEffect() : nullptr;
  auto setDamage = [effect](IDirect3DBaseTexture9* texture, float amount) {
    effect->SetTexture(effect->GetParameterByName(nullptr, "g_DamageTex"), texture);
    effect->SetFloat(effect->GetParameterByName(nullptr, "g_damageParam"), amount);
  };
  if (effect) {
    if (m_damageTexture) {
      // Damage as a share of its maximum: 50 of 200 gives 0.25. A maximum of 0 counts as undamaged
      // and avoids the division.
      setDamage(m_damageTexture->getBaseTexture(), m_damageMax != 0.0f ? m_damage / m_damageMax : 0.0f);
    } else {
      setDamage(nullptr, 0.0f);
    }
  }
  MeshObjekt::render(camera);
  // Effect parameters keep their value until set again, so the damage is cleared before another
  // mesh draws with the same effect.
  if (effect) setDamage(nullptr, 0.0f);
  bool& instancing = MeshObjekt::instancingSwitch();
  // The switch is shared beyond this car, so its earlier value is put back once the parts are
  // drawn.
  const bool saved = instancing;
  instancing = false;
  for (MeshObjekt* sub : m_subObjects) sub->render(camera);
  if (BaseObjekt* driver = getShownDriver()) driver->render(camera);
  instancing = saved;
}

bool CarObjekt::mayGlow() {
  if (MeshObjekt::mayGlow()) return true;
  for (MeshObjekt* sub : m_subObjects)
    if (sub->mayGlow()) return true;
  BaseObjekt* driver = getShownDriver();
  return driver != nullptr && driver->mayGlow();
}

BoundingBox CarObjekt::glowBounds() {
  BoundingBox box = getBoundingBox();
  BaseObjekt* driver = getShownDriver();
  // The car's own box already holds the parts and the shown driver; this adds what a glowing
  // driver claims beyond its box.
  if (driver != nullptr && driver->mayGlow()) box.merge(driver->glowBounds());
  return box;
}

void CarObjekt::watchParts() {
  // A link with this car as listener. A copied car needs one of its own, or its parts would not
  // report to it.
  m_partsLink = std::make_shared<BoundsLink>(BoundsLink{this});
  for (MeshObjekt* sub : m_subObjects) sub->setBoundsLink(m_partsLink);
  for (BaseObjekt* driver : m_drivers) driver->setBoundsLink(m_partsLink);
  m_partBoxes.reserve(m_subObjects.size() + 1);
}

void CarObjekt::onBoundsChanged(BaseObjekt& part) {
  (void)part;
  // Just a note: the boxes are read again when next needed, so many moving parts cost one refresh.
  m_partBoxesCurrent = false;
}

void CarObjekt::refreshPartBoxes() {
  BaseObjekt* driver = getShownDriver();
  // The list holds as long as no part has reported a change and the same driver is shown. A change
  // of driver moves no part, so without the second test it would go unnoticed.
  if (m_partBoxesCurrent && driver == m_partBoxesDriver) return;
  m_partBoxes.clear();
  bool watched = true;
  for (MeshObjekt* sub : m_subObjects) {
    m_partBoxes.push_back(sub->getBoundingBox());
    watched = watched && sub->getBoundsLink() == m_partsLink;
  }
  if (driver) {
    m_partBoxes.push_back(driver->getBoundingBox());
    watched = watched && driver->getBoundsLink() == m_partsLink;
  }
  m_partBoxesDriver = driver;
  // A part that reports elsewhere (it was given to a scene graph) is read
  // every time.
  m_partBoxesCurrent = watched;
}

void CarObjekt::calcBoundingBox() {
  MeshObjekt::calcBoundingBox();
  // Returns at once if update has refreshed the list and nothing has moved since. The spheres
  // below have no such list and are asked for on each call.
  refreshPartBoxes();
  for (const BoundingBox& box : m_partBoxes) m_boundingBox.merge(box);
}

void CarObjekt::calcBoundingSphere() {
  MeshObjekt::calcBoundingSphere();
  for (MeshObjekt* sub : m_subObjects) m_boundingSphere.merge(sub->getBoundingSphere());
  if (BaseObjekt* driver = getShownDriver()) m_boundingSphere.merge(driver->getBoundingSphere());
}

}  // namespace Trov
