// Angle constants in single precision.
#pragma once

namespace Trov {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = 0.01745329238474369f;  // pi / 180 as the nearest float

}  // namespace Trov
