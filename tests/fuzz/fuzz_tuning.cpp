// Fuzz target of the car's tuning-file and configuration readers.
//
// The input is a tuning file's bytes. It is read as a configuration tree and
// handed to every car-data reader; what the motor, gear and tyre readers
// yield is written, read and written again: from the first written text on
// the text stays the same (six-digit numbers may merge torque points that
// differ only beyond them, once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/physics/CarTuningFiles.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <typename Desc, typename Load, typename Save>
void roundTrip(const Desc& desc, const wchar_t* rootName, Load load, Save save) {
  Trov::XMLNode first(rootName);
  save(first, desc);
  Trov::XMLNode read;
  check(read.load(first.toText(), 1));
  Trov::XMLNode second(rootName);
  save(second, *load(read));
  Trov::XMLNode readAgain;
  check(readAgain.load(second.toText(), 1));
  Trov::XMLNode third(rootName);
  save(third, *load(readAgain));
  check(third.toText() == second.toText());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;

  if (auto motor = Trov::loadMotorDesc(root)) {
    for (std::size_t i = 0; i < motor->torqueCurve.size(); ++i)
      (void)motor->torqueCurve.getValue(motor->torqueCurve.getRpmAt(i) + 0.5f);
    roundTrip(*motor, L"MOTOR_DESC", Trov::loadMotorDesc, Trov::saveMotorDesc);
  }
  roundTrip(*Trov::loadGearDesc(root), L"GEAR_DESC", Trov::loadGearDesc, Trov::saveGearDesc);
  (void)Trov::readMotorTuning(root);
  (void)Trov::readGearTuning(root);
  auto vehicle = Trov::loadVehicleDesc(root);
  check(vehicle != nullptr);

  for (const Trov::XMLNode* set : Trov::wheelTuningSets(root)) {
    for (const Trov::XMLNode* child : set->getChildren()) {
      Trov::GroundTireData entry;
      entry.load(*child);
      Trov::XMLNode first(L"DEFAULT");
      entry.save(first);
      Trov::XMLNode read;
      check(read.load(first.toText(), 1));
      Trov::GroundTireData again;
      again.load(read);
      Trov::XMLNode second(L"DEFAULT");
      again.save(second);
      check(second.toText() == first.toText());
    }
  }
  return 0;
}
