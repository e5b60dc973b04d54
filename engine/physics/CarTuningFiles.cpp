/*
 * Names, writes and reads back a car's wheel, motor and gear tuning files. Saving builds a small
 * XML tree around the matching save function and writes it to the path. Reading takes two steps:
 * loadTuningFile fills a root node, then the function for that kind of data picks its nodes out of
 * it.
 */
#include "engine/physics/CarTuningFiles.h"

#include "engine/core/MyLogger.h"

namespace Trov {

namespace {

void refuse(const XMLNode& root, const wchar_t* expected) {
  MyLogger::getInstance().write(100, LOG_TYPE_ERROR,
                                L"Trov::CarTuningFiles: a tuning file with the root " + root.getName() +
                                    L" instead of " + expected + L" is left out\n");
}

}  // namespace

// Car "Car1" with set "Gras" gives "Car1_Gras.wdata".
std::wstring wheelTuningFileName(const std::wstring& carName, const std::wstring& setName) {
  return carName + L"_" + setName + L".wdata";
}
std::wstring motorTuningFileName(const std::wstring& carName) { return carName + L"_MOTOR.mdata"; }
std::wstring gearTuningFileName(const std::wstring& carName) { return carName + L"_GEARS.gdata"; }

// The values go into a "DEFAULT" child and not onto the root, which carries only the set's name.
bool saveWheelTuning(const std::wstring& path, const std::wstring& setName, const GroundTireData& entry) {
  XMLNode root(L"WHEEL_MATERIAL_TYPE");
  root.addAttribute(new XMLAttribute(L"NAME", setName));
  auto* def = new XMLNode(L"DEFAULT");
  entry.save(*def);
  root.addChild(def);
  return root.save(path);
}

bool saveMotorTuning(const std::wstring& path, const NxVehicleMotorDesc& motor) {
  XMLNode root(L"MOTOR_DESC");
  saveMotorDesc(root, motor);
  return root.save(path);
}

bool saveGearTuning(const std::wstring& path, const NxVehicleGearDesc& gears) {
  XMLNode root(L"GEAR_DESC");
  saveGearDesc(root, gears);
  return root.save(path);
}

// The root's own name is tried first, so a bare motor file and one that wraps the node in another
// root both work.
std::unique_ptr<NxVehicleMotorDesc> readMotorTuning(const XMLNode& root) {
  if (root.getName() == L"MOTOR_DESC") return loadMotorDesc(root);
  if (const XMLNode* child = root.getChild(L"MOTOR_DESC")) return loadMotorDesc(*child);
  refuse(root, L"MOTOR_DESC");
  return nullptr;
}

std::unique_ptr<NxVehicleGearDesc> readGearTuning(const XMLNode& root) {
  if (root.getName() == L"GEAR_DESC") return loadGearDesc(root);
  if (const XMLNode* child = root.getChild(L"GEAR_DESC")) return loadGearDesc(*child);
  refuse(root, L"GEAR_DESC");
  return nullptr;
}

// A root that is itself a set is returned alone, without looking at its children. Otherwise the
// direct children are collected in file order. The pointers lead into the root's tree, so they
// must not be used once it is cleared or destroyed.
std::vector<const XMLNode*> wheelTuningSets(const XMLNode& root) {
  std::vector<const XMLNode*> sets;
  if (root.getName() == L"WHEEL_MATERIAL_TYPE") {
    sets.push_back(&root);
    return sets;
  }
  for (const XMLNode* child : root.getChildren())
    if (child->getName() == L"WHEEL_MATERIAL_TYPE") sets.push_back(child);
  if (sets.empty()) refuse(root, L"WHEEL_MATERIAL_TYPE");
  return sets;
}

bool loadTuningFile(const std::wstring& fileName, XMLNode& root) {
  // Clearing first keeps an earlier file's content from mixing with the new one.
  root.clear();
  if (root.load(fileName)) return true;
  MyLogger::getInstance().write(100, LOG_TYPE_ERROR,
                                L"Trov::CarTuningFiles: the tuning file " + fileName + L" cannot be read\n");
  // A failed load may have filled part of the tree; the caller gets an empty root instead.
  root.clear();
  return false;
}

}  // namespace Trov
