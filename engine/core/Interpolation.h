// Interpolation: moves a value between two ends along a power curve.
//
// A fraction between 0 and 1 selects the point on the curve; the value is
// from + (to - from) * fraction^exponent, held at the ends. The fraction is
// set directly (scalar values only), advanced by a step, or advanced on each
// update by speed * elapsed time when auto-advance is on. Observers hear
// about every change of the fraction and about reaching either end.
//
//   Trov::Interpolation<float> fade(0.0f);
//   fade.to = 1.0f;
//   fade.autoAdvance = true;
//   fade.speed = 2.0f;              // two fractions per second: half a second
//   fade.update(dt);                // once per update
//
// T is the value type (float or D3DXVECTOR3: anything with x, y, z floats),
// F the type of the fraction, the exponent and the speed.
#pragma once

#include <cmath>
#include <type_traits>

#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

namespace interpolation_detail {

template <class T>
concept Vector3Like = requires(T v) {
  v.x;
  v.y;
  v.z;
};

// from + (to - from) * t, computed in double and stored in the value type.
template <class T>
requires std::is_arithmetic_v<T> T blend(const T& from, const T& to, double t) {
  const double f = static_cast<double>(from);
  return static_cast<T>(f + (static_cast<double>(to) - f) * t);
}

template <Vector3Like T>
T blend(const T& from, const T& to, double t) {
  T result = from;
  result.x = blend(from.x, to.x, t);
  result.y = blend(from.y, to.y, t);
  result.z = blend(from.z, to.z, t);
  return result;
}

}  // namespace interpolation_detail

template <class T, class F = float>
class Interpolation {
 public:
  // Each carries the interpolation itself.
  sigslot::signal1<Interpolation&> reachedEndSignal;    // fraction reached 1 from below
  sigslot::signal1<Interpolation&> reachedStartSignal;  // fraction reached 0 from above
  sigslot::signal1<Interpolation&> changedSignal;       // the fraction changed

  T from;     // value at fraction 0
  T to;       // value at fraction 1
  T current;  // the current value

 protected:
  F fraction = F(0);

 public:
  F exponent = F(1);
  bool autoAdvance = false;
  F speed = F(1);  // fraction units per time unit of update()

  explicit Interpolation(const T& start) : from(start), to(start), current(start) {}
  virtual ~Interpolation() = default;

  const F& getFraction() const { return fraction; }

  // The point of the curve for fraction f: f^exponent held to 0 .. 1.
  // The fraction is held to 0 .. 1 before the power, so a fraction that ran
  // past either end keeps the value at that end for every exponent (a
  // fractional power of a negative number would otherwise land on `to`, and
  // an even power would turn back towards `to`). A fraction that is not a
  // number gives a power that is not a number, which counts as 1.
  F curve(const F& f) const {
    F clamped = f;
    if (clamped < F(0)) clamped = F(0);
    else if (clamped > F(1)) clamped = F(1);
    F t = static_cast<F>(std::pow(clamped, exponent));
    if (!(t < F(1))) t = F(1);
    if (!(t > F(0))) t = F(0);
    return t;
  }

  // Sets the fraction (stored held to 0 .. 1) and the value at it.
  void setFraction(const F& f) requires std::is_arithmetic_v<T> {
    const F old = fraction;
    fraction = f;
    setCurrentAt(f);
    if (old == fraction) return;
    fraction = f >= F(1) ? F(1) : f;
    if (!(fraction > F(0))) fraction = F(0);
    notify(old);
  }

  // Stores both ends and the current value as given and derives the
  // fraction from them (not held to 0 .. 1). Always tells the observers.
  void setRange(const T& newFrom, const T& newTo, const T& newCurrent) requires std::is_arithmetic_v<T> {
    from = newFrom;
    to = newTo;
    current = newCurrent;
    const double lo = static_cast<double>(from);
    fraction = static_cast<F>((static_cast<double>(current) - lo) / (static_cast<double>(to) - lo));
    if (fraction >= F(1)) reachedEndSignal.emit(*this);
    if (fraction <= F(0)) reachedStartSignal.emit(*this);
    changedSignal.emit(*this);
  }

  // Moves the fraction by step. The fraction may run beyond either end; the
  // value stays at that end.
  void advance(const F& step) {
    const F old = fraction;
    fraction = static_cast<F>(static_cast<double>(old) + static_cast<double>(step));
    if (old == fraction) return;
    setCurrentAt(fraction);
    notify(old);
  }

  // With auto-advance on: advance by speed * elapsed.
  virtual void update(const F& elapsed) {
    if (autoAdvance) advance(static_cast<F>(speed * elapsed));
  }

 private:
  void setCurrentAt(const F& f) { current = interpolation_detail::blend(from, to, static_cast<double>(curve(f))); }

  void notify(const F& old) {
    if (fraction <= F(0) && old > F(0)) reachedStartSignal.emit(*this);
    if (fraction >= F(1) && old < F(1)) reachedEndSignal.emit(*this);
    changedSignal.emit(*this);
  }
};

}  // namespace Trov
