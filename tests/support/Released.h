// A unique_ptr deleter for engine objects, which are released, not deleted.
#pragma once

#include "engine/core/NamedObject.h"

namespace testsupport {

struct Released {
  void operator()(Trov::NamedObject* o) const {
    if (o != nullptr) o->release();
  }
};

}  // namespace testsupport
