// Inputmanager: the owner of the named inputs.
//
// A process-wide singleton holding one reference to each Input and
// re-emitting their activated / held / released signals. Loading the input
// files and evaluating the inputs come with the named-input layer; until then
// the list stays empty.
#pragma once

#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Inputmanager : public sigslot::has_slots<> {
 public:
  // Constructed on the first call, destroyed at exit.
  static Inputmanager* getInstance();

  Inputmanager() = default;
  // Releases every Input.
  ~Inputmanager() override;
  Inputmanager(const Inputmanager&) = delete;
  Inputmanager& operator=(const Inputmanager&) = delete;

  // The first Input whose name equals the text exactly; null when none.
  Input* findInput(const std::wstring& name) const;
  // A copy of the list of Inputs.
  std::vector<Input*> getInputs() const { return m_inputs; }

  sigslot::signal1<Input&> activatedSignal;
  sigslot::signal1<Input&> heldSignal;
  sigslot::signal1<Input&> releasedSignal;

 private:
  std::vector<Input*> m_inputs;  // one reference each
};

}  // namespace Trov
