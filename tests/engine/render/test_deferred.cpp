// The deferred renderer and its lights on the null device.
#include <gtest/gtest.h>

namespace {}  // namespace
