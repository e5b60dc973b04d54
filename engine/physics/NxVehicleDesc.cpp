/*
 * Turns configuration nodes into vehicle, wheel, motor and gearbox descriptions, and writes
 * motors, gearboxes and tyre functions back. Loaders start from a description's defaults, and the
 * attribute readers touch a field only when its key is there, so where two keys set the same field
 * the order of the reads decides. loadVehicleDesc calls loadWheelDesc for its wheels but leaves
 * the motor and gear pointers, the shapes and the children unset. Flag names are matched against
 * two tables, one for the body and one for the wheels.
 */
#include "engine/physics/NxVehicleDesc.h"

#include <algorithm>

#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

// The caller puts the fallback into value first; an absent attribute leaves it alone.
void readDouble(const XMLNode& node, const wchar_t* name, float& value) {
  if (const XMLAttribute* a = node.getAttribute(name)) value = static_cast<float>(a->getDouble());
}

// Same contract as readDouble, but with the attribute's own float conversion instead of a narrowed
// double; the tyre functions are read through this one.
void readVehicleFloat(const XMLNode& node, const wchar_t* name, float& value) {
  if (const XMLAttribute* a = node.getAttribute(name)) value = a->getFloat();
}

void writeNumber(XMLNode& node, const wchar_t* name, float value) {
  node.addAttribute(new XMLAttribute(name, static_cast<double>(value)));
}

// A child with "X", "Y", "Z"; 0 for what is missing.
NxVec3 readVector(const XMLNode& node, const wchar_t* name) {
  NxVec3 v;
  if (const XMLNode* child = node.getChild(name)) {
    readDouble(*child, L"X", v.x);
    readDouble(*child, L"Y", v.y);
    readDouble(*child, L"Z", v.z);
  }
  return v;
}

struct VehicleFlagName {
  const wchar_t* name;
  std::uint32_t value;
};

// The combined names are the sums of their axes: FROZE_POS is 2 + 4 + 8 = 14 and FROZE_ROT is 16 +
// 32 + 64 = 112. The bits are ORed together, so combined and single names can be mixed in one
// node.
constexpr VehicleFlagName kVehicleBodyFlags[] = {
    {L"DISABLE_GRAVITY", 1}, {L"FROZE_POS_X", 2},  {L"FROZE_POS_Y", 4},  {L"FROZE_POS_Z", 8}, {L"FROZE_POS", 14},
    {L"FROZE_ROT_X", 16},    {L"FROZE_ROT_Y", 32}, {L"FROZE_ROT_Z", 64}, {L"FROZE_ROT", 112}, {L"KINEMATIC", 128},
};

constexpr VehicleFlagName kWheelFlags[] = {
    {L"NX_WF_STEERABLE_INPUT", NX_WF_STEERABLE_INPUT},
    {L"NX_WF_ACCELERATED", NX_WF_ACCELERATED},
    {L"NX_WF_AFFECTED_BY_HANDBRAKE", NX_WF_AFFECTED_BY_HANDBRAKE},
};

// An absent attribute counts as false, the same as one written as false, so loadWheelDesc can use
// this to add a flag but not to clear one.
bool readTruth(const XMLNode& node, const wchar_t* name) {
  const XMLAttribute* a = node.getAttribute(name);
  return a && a->getBool();
}

}  // namespace

// Gears count from 1, slots from 0. Both limits are needed because loadGearDesc can leave
// nbForwardGears above the array size: with 40 gears, gear 33 gives 0 instead of reading past slot
// 31. Neutral and backward gears give 0 too.
float NxVehicleGearDesc::getRatio(int gear) const {
  if (gear < 1 || gear > std::min(nbForwardGears, kMaxForwardGears)) return 0.0f;
  return forwardGearRatios[gear - 1];
}

NxTireFunctionDesc defaultWheelTireFunction() {
  NxTireFunctionDesc f;
  f.extremumSlip = 0.01f;
  f.extremumValue = 0.8f;
  f.asymptoteSlip = 0.04f;
  f.asymptoteValue = 0.6f;
  f.stiffnessFactor = 5000.0f;
  return f;
}

// These defaults last only while the wheel has no tyre node. A node that gives just STIFFNESS
// takes its other values from NxTireFunctionDesc, not from here.
NxWheelDesc::NxWheelDesc()
    : lateralTireForceFunction(defaultWheelTireFunction()), longitudalTireForceFunction(defaultWheelTireFunction()) {}

NxTireFunctionDesc& loadTireFunction(NxTireFunctionDesc& function, const XMLNode& node) {
  // Clearing first lets loadWheelDesc pass the same object for several nodes without values of one
  // leaking into the next.
  function = NxTireFunctionDesc();
  readVehicleFloat(node, L"EXTREMA_VALUE", function.extremumValue);
  readVehicleFloat(node, L"EXTREMA_SLIP", function.extremumSlip);
  readVehicleFloat(node, L"ASYMPTODE_VALUE", function.asymptoteValue);
  readVehicleFloat(node, L"ASYMPTODE_SLIP", function.asymptoteSlip);
  readVehicleFloat(node, L"STIFFNESS", function.stiffnessFactor);
  // Must follow both slip reads, since either may come from the node or from the defaults. An
  // extremum slip of 0.05 with an asymptote slip of 0.04 ends as 0.05 for both.
  if (function.asymptoteSlip < function.extremumSlip) function.asymptoteSlip = function.extremumSlip;
  return function;
}

// The keys must match those of loadTireFunction letter for letter; one changed on this side alone
// would be ignored on loading and its default used.
void saveTireFunction(const NxTireFunctionDesc& function, XMLNode& node) {
  writeNumber(node, L"EXTREMA_VALUE", function.extremumValue);
  writeNumber(node, L"EXTREMA_SLIP", function.extremumSlip);
  writeNumber(node, L"ASYMPTODE_VALUE", function.asymptoteValue);
  writeNumber(node, L"ASYMPTODE_SLIP", function.asymptoteSlip);
  writeNumber(node, L"STIFFNESS", function.stiffnessFactor);
}

std::unique_ptr<NxWheelDesc> loadWheelDesc(const XMLNode& node) {
  auto wheel = std::make_unique<NxWheelDesc>();
  NxTireFunctionDesc f;
  if (const XMLNode* c = node.getChild(L"TIRE_FUNC_LATERAL")) wheel->lateralTireForceFunction = loadTireFunction(f, *c);
  if (const XMLNode* c = node.getChild(L"TIRE_FUNC_LONGITUDAL"))
    wheel->longitudalTireForceFunction = loadTireFunction(f, *c);
  // Read after the separate functions, so a common TIRE_FUNC replaces both directions even when
  // the node has those as well.
  if (const XMLNode* c = node.getChild(L"TIRE_FUNC")) {
    loadTireFunction(f, *c);
    wheel->lateralTireForceFunction = wheel->longitudalTireForceFunction = f;
  }
  if (const XMLAttribute* a = node.getAttribute(L"GROUP_ID")) wheel->group = static_cast<std::uint16_t>(a->getInt());
  if (const XMLAttribute* a = node.getAttribute(L"GROUP")) wheel->groupName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"MATERIAL")) wheel->materialName = a->getValue();
  readDouble(node, L"BRAKE_FORCE", wheel->maxBrakeForce);
  readDouble(node, L"SPRING_BIAS", wheel->springBias);
  readDouble(node, L"SPRING_DAMPING", wheel->springDamping);
  readDouble(node, L"SPRING_REST", wheel->springRestitution);
  readDouble(node, L"RADIUS", wheel->wheelRadius);
  readDouble(node, L"SUSPENSION", wheel->wheelSuspension);
  readDouble(node, L"WIDTH", wheel->wheelWidth);
  const XMLAttribute* flags = node.getAttribute(L"FLAGS");
  // This assigns while the steps below only add bits, so it has to come first; later it would wipe
  // out what STEERABLE, ACCELERATE and HANDBRAKE had set.
  if (flags) wheel->wheelFlags = static_cast<std::uint32_t>(flags->getInt());
  if (readTruth(node, L"STEERABLE")) wheel->wheelFlags |= NX_WF_STEERABLE_INPUT;
  if (readTruth(node, L"ACCELERATE")) wheel->wheelFlags |= NX_WF_ACCELERATED;
  if (readTruth(node, L"HANDBRAKE")) wheel->wheelFlags |= NX_WF_AFFECTED_BY_HANDBRAKE;
  // The same attribute may hold names separated by spaces. Each known name adds its bit and
  // unknown words are skipped, so the names add to the truth attributes above and do not replace
  // them.
  if (flags) {
    XMLProperty names(flags->getValue());
    const XMLValueList items = names.split(L' ');
    for (unsigned i = 0; i < items.size(); ++i)
      for (const VehicleFlagName& f : kWheelFlags)
        if (items.at(i)->getValue() == f.name) wheel->wheelFlags |= f.value;
  }
  // Only the inverse is kept: a MASS of 20 gives 0.05. Without the key the default 0.1 stays,
  // which is a mass of 10.
  if (const XMLAttribute* a = node.getAttribute(L"MASS"))
    wheel->inverseWheelMass = 1.0f / static_cast<float>(a->getDouble());
  wheel->position = readVector(node, L"POSITION");
  return wheel;
}

std::unique_ptr<NxVehicleDesc> loadVehicleDesc(const XMLNode& node) {
  auto desc = std::make_unique<NxVehicleDesc>();
  // Wheels are appended in the order of their nodes, so that order decides their indices in
  // carWheels.
  for (const XMLNode* child : node.getChildren())
    if (child->getName() == L"WHEEL") desc->carWheels.push_back(loadWheelDesc(*child));
  desc->position = readVector(node, L"POSITION");
  desc->centerOfMass = readVector(node, L"MASS_CENTER");
  desc->steerPoint = readVector(node, L"STEER_POINT");
  desc->turnPoint = readVector(node, L"TURN_POINT");
  readDouble(node, L"MASS", desc->mass);
  readDouble(node, L"DIFFERENTIAL_RATIO", desc->differentialRatio);
  readDouble(node, L"MAX_SPEED", desc->maxVelocity);
  readDouble(node, L"MOTOR_FORCE", desc->motorForce);
  readDouble(node, L"STEERING_ANGLE", desc->maxSteeringAngle);
  readDouble(node, L"TRANSMISSION_EFFICIENCY", desc->transmissionEfficiency);
  readDouble(node, L"DIGITAL_STEERING", desc->digitalSteeringDelta);
  // Unlike a wheel's FLAGS attribute, the body's flags are a child node with one property per
  // name, and no numeric form is read.
  if (const XMLNode* flags = node.getChild(L"FLAGS"))
    for (const XMLProperty* p : flags->getProperties())
      for (const VehicleFlagName& f : kVehicleBodyFlags)
        if (p->getValue() == f.name) desc->bodyFlags |= f.value;
  return desc;
}

std::unique_ptr<NxVehicleMotorDesc> loadMotorDesc(const XMLNode& node) {
  auto motor = std::make_unique<NxVehicleMotorDesc>();
  readDouble(node, L"MIN_RPM", motor->minRpm);
  readDouble(node, L"MAX_RPM", motor->maxRpm);
  readDouble(node, L"MIN_RPM_DOWN", motor->minRpmToGearDown);
  readDouble(node, L"MAX_RPM_UP", motor->maxRpmToGearUp);
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"TORQUE_CURVE_PT") continue;
    // A point without RPM lands on the motor's lowest rpm, so the limits have to be read before
    // the points: with MIN_RPM 800 it goes to 800, not to the default 1000.
    float rpm = motor->minRpm, torque = 1000.0f;
    readDouble(*child, L"RPM", rpm);
    readDouble(*child, L"TORQUE", torque);
    motor->torqueCurve.insert(rpm, torque);
  }
  return motor;
}

// Each curve point gets a child of its own with both values written, so loading it again needs
// none of loadMotorDesc's fallbacks.
void saveMotorDesc(XMLNode& node, const NxVehicleMotorDesc& desc) {
  writeNumber(node, L"MIN_RPM", desc.minRpm);
  writeNumber(node, L"MAX_RPM", desc.maxRpm);
  writeNumber(node, L"MIN_RPM_DOWN", desc.minRpmToGearDown);
  writeNumber(node, L"MAX_RPM_UP", desc.maxRpmToGearUp);
  for (const auto& [rpm, torque] : desc.torqueCurve.points()) {
    auto* point = new XMLNode(L"TORQUE_CURVE_PT");
    writeNumber(*point, L"RPM", rpm);
    writeNumber(*point, L"TORQUE", torque);
    node.addChild(point);
  }
}

std::unique_ptr<NxVehicleGearDesc> loadGearDesc(const XMLNode& node) {
  auto gears = std::make_unique<NxVehicleGearDesc>();
  readDouble(node, L"BACKWARD_GEAR_RATIO", gears->backwardGearRatio);
  // The gear count is the number of GEAR_RATIO children and may exceed the array; only the ratios
  // are cut to kMaxForwardGears.
  gears->nbForwardGears = node.getChildCount(L"GEAR_RATIO");
  const int stored = std::min(gears->nbForwardGears, NxVehicleGearDesc::kMaxForwardGears);
  for (int k = 1; k <= stored; ++k) {
    // Fallback for a gear node without VALUE: the count divided by the gear. Four gears give 4, 2,
    // 1.33 and 1, so the highest gear falls back to a ratio of 1.
    float ratio = static_cast<float>(gears->nbForwardGears) / static_cast<float>(k);
    readDouble(*node.getChild(L"GEAR_RATIO", k - 1), L"VALUE", ratio);
    gears->forwardGearRatios[k - 1] = ratio;
  }
  return gears;
}

void saveGearDesc(XMLNode& node, const NxVehicleGearDesc& desc) {
  writeNumber(node, L"BACKWARD_GEAR_RATIO", desc.backwardGearRatio);
  // Only the stored ratios exist; a count beyond them is not written.
  const int stored = std::clamp(desc.nbForwardGears, 0, NxVehicleGearDesc::kMaxForwardGears);
  // A count of 40 writes 32 nodes, which loadGearDesc then counts as 32 gears; a negative count
  // writes none.
  for (int k = 0; k < stored; ++k) {
    auto* gear = new XMLNode(L"GEAR_RATIO");
    writeNumber(*gear, L"VALUE", desc.forwardGearRatios[k]);
    node.addChild(gear);
  }
}

}  // namespace Trov
