// The simulation step and gravity the physics tests run with.
#pragma once

namespace testsupport {

inline constexpr float kDt = 1.0f / 60.0f;
inline constexpr float kG = 9.81f;

}  // namespace testsupport
