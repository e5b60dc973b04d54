// The car's tuning files, written by the tuning keys and read back when the
// car is built: "<car>_<set>.wdata" (root "WHEEL_MATERIAL_TYPE" with "NAME"
// and a "DEFAULT" entry, or any root holding "WHEEL_MATERIAL_TYPE"
// children), "<car>_MOTOR.mdata" (root "MOTOR_DESC") and "<car>_GEARS.gdata"
// (root "GEAR_DESC"). Files are written as UTF-16 and replaced whole or not
// at all. A file that is missing, broken or holds no such node is logged and
// gives nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/physics/GroundTireData.h"
#include "engine/physics/NxVehicleDesc.h"

namespace Trov {

std::wstring wheelTuningFileName(const std::wstring& carName, const std::wstring& setName);
std::wstring motorTuningFileName(const std::wstring& carName);
std::wstring gearTuningFileName(const std::wstring& carName);

bool saveWheelTuning(const std::wstring& path, const std::wstring& setName, const GroundTireData& entry);
bool saveMotorTuning(const std::wstring& path, const NxVehicleMotorDesc& motor);
bool saveGearTuning(const std::wstring& path, const NxVehicleGearDesc& gears);

// The motor and gear tuning trees as read: from a root of that name, else
// from the root's first child of that name; null (logged) without one.
std::unique_ptr<NxVehicleMotorDesc> readMotorTuning(const XMLNode& root);
std::unique_ptr<NxVehicleGearDesc> readGearTuning(const XMLNode& root);
// The tyre data sets of a wheel tuning tree ("WHEEL_MATERIAL_TYPE" nodes;
// they stay the root's).
std::vector<const XMLNode*> wheelTuningSets(const XMLNode& root);

// Reads a tuning file (a name the file layer finds) into root; false,
// logged, when it is missing or unreadable.
bool loadTuningFile(const std::wstring& fileName, XMLNode& root);

}  // namespace Trov
