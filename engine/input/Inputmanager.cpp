// Inputmanager: the owner of the named inputs.
#include "engine/input/Inputmanager.h"

namespace Trov {

Inputmanager* Inputmanager::getInstance() {
  static Inputmanager instance;
  return &instance;
}

Inputmanager::~Inputmanager() {
  std::vector<Input*> inputs;
  inputs.swap(m_inputs);
  for (Input* input : inputs) input->release();
}

Input* Inputmanager::findInput(const std::wstring& name) const {
  for (Input* input : m_inputs) {
    if (input->getName() == name) return input;
  }
  return nullptr;
}

}  // namespace Trov
