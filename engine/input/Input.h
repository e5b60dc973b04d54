// A named input (GAS, BREMSE, ...): a name bound to keys, mouse buttons and
// axes and controller buttons and axes, with its own activation signals.
//
// Only the name and the signals exist so far; the bindings, their
// evaluation and the file format come with the named-input layer.
#pragma once

#include <string>

#include "engine/core/NamedObject.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Input : public NamedObject {
 public:
  explicit Input(const std::wstring& name = std::wstring()) : NamedObject(name) {}

  sigslot::signal1<Input&> activatedSignal;
  sigslot::signal1<Input&> heldSignal;
  sigslot::signal1<Input&> releasedSignal;
};

}  // namespace Trov
