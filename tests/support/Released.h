// A unique_ptr deleter for engine objects, which are released, not deleted.
#pragma once

#include <memory>

#include "engine/core/NamedObject.h"

namespace testsupport {

struct Released {
  void operator()(Trov::NamedObject* o) const {
    if (o != nullptr) o->release();
  }
};

// Holds an engine object until the end of its scope.
template <class T>
using Ref = std::unique_ptr<T, Released>;

}  // namespace testsupport
