// Releases a COM-style object (anything with Release()) and clears the
// pointer; a null pointer is left alone.
#pragma once

namespace Trov {

template <class T>
void releaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace Trov
