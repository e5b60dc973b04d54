#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/Interpolation.h"
#include "platform/d3dx9/d3dx9math.h"

namespace {

using Trov::Interpolation;

// Counts the signals of one interpolation; "E", "S" and "C" in order of arrival.
template <class T>
class Observer : public sigslot::has_slots<> {
 public:
  explicit Observer(Interpolation<T>& i) {
    i.reachedEndSignal.connect(this, &Observer::onEnd);
    i.reachedStartSignal.connect(this, &Observer::onStart);
    i.changedSignal.connect(this, &Observer::onChanged);
  }
  void onEnd(Interpolation<T>&) { log += 'E'; }
  void onStart(Interpolation<T>&) { log += 'S'; }
  void onChanged(Interpolation<T>&) { log += 'C'; }
  std::string take() {
    std::string out;
    out.swap(log);
    return out;
  }
  std::string log;
};

TEST(Interpolation, NewInterpolationRestsAtItsStartValue) {
  Interpolation<float> i(5.0f);
  Observer<float> obs(i);
  EXPECT_EQ(i.from, 5.0f);
  EXPECT_EQ(i.to, 5.0f);
  EXPECT_EQ(i.current, 5.0f);
  EXPECT_EQ(i.getFraction(), 0.0f);
  EXPECT_EQ(i.exponent, 1.0f);
  EXPECT_FALSE(i.autoAdvance);
  EXPECT_EQ(i.speed, 1.0f);
  i.setFraction(0.0f);
  EXPECT_EQ(obs.take(), "");
}

TEST(Interpolation, SetFractionFollowsTheCurve) {
  Interpolation<float> i(0.0f);
  Observer<float> obs(i);
  i.to = 10.0f;
  i.exponent = 2.0f;

  i.setFraction(0.5f);
  EXPECT_FLOAT_EQ(i.current, 2.5f);
  EXPECT_EQ(obs.take(), "C");

  i.setFraction(1.0f);
  EXPECT_FLOAT_EQ(i.current, 10.0f);
  EXPECT_EQ(obs.take(), "EC");
  i.setFraction(1.0f);
  EXPECT_EQ(obs.take(), "");

  i.setFraction(0.0f);
  EXPECT_FLOAT_EQ(i.current, 0.0f);
  EXPECT_EQ(obs.take(), "SC");

  // Beyond the ends the fraction is stored held to 0 .. 1.
  i.setFraction(1.7f);
  EXPECT_EQ(i.getFraction(), 1.0f);
  EXPECT_FLOAT_EQ(i.current, 10.0f);
  EXPECT_EQ(obs.take(), "EC");
  i.setFraction(-0.3f);
  EXPECT_EQ(i.getFraction(), 0.0f);
  EXPECT_FLOAT_EQ(i.current, 0.0f);
  EXPECT_EQ(obs.take(), "SC");
}

TEST(Interpolation, AutoAdvanceRunsPastTheEndAndStaysThere) {
  Interpolation<float> i(1.0f);
  Observer<float> obs(i);
  i.to = 3.0f;
  i.update(0.4f);  // auto-advance off: nothing
  EXPECT_EQ(i.getFraction(), 0.0f);
  EXPECT_EQ(obs.take(), "");

  i.autoAdvance = true;
  const float expected[] = {0.4f, 0.8f, 1.2f, 1.6f};
  for (float f : expected) {
    i.update(0.4f);
    EXPECT_NEAR(i.getFraction(), f, 1e-6f);
  }
  EXPECT_EQ(obs.take(), "CCECC");
  EXPECT_FLOAT_EQ(i.current, 3.0f);

  // A negative speed runs it back; the start is announced once.
  i.speed = -1.25f;  // steps of -0.5: 1.1, 0.6, 0.1, -0.4, -0.9, -1.4
  for (int n = 0; n < 6; ++n) i.update(0.4f);
  EXPECT_NEAR(i.getFraction(), -1.4f, 1e-5f);
  EXPECT_FLOAT_EQ(i.current, 1.0f);
  EXPECT_EQ(obs.take(), "CCCSCCC");

  i.advance(0.0f);  // no change: no signal
  EXPECT_EQ(obs.take(), "");
}

// A fraction that ran below 0 keeps the value at `from` for every exponent:
// neither a fractional power (not a number) nor an even power may pull it
// towards `to`.
TEST(Interpolation, FractionBelowZeroStaysAtTheStart) {
  for (float exponent : {0.5f, 2.0f, 1.0f, 3.0f}) {
    Interpolation<float> i(0.0f);
    i.to = 10.0f;
    i.exponent = exponent;
    i.advance(0.5f);
    i.advance(-1.0f);
    EXPECT_FLOAT_EQ(i.getFraction(), -0.5f);
    EXPECT_FLOAT_EQ(i.current, 0.0f) << "exponent " << exponent;
  }
  // Past the end with a negative exponent the value also stays at `to`.
  Interpolation<float> i(0.0f);
  i.to = 10.0f;
  i.exponent = -1.0f;
  i.advance(1.5f);
  EXPECT_FLOAT_EQ(i.current, 10.0f);
}

TEST(Interpolation, SetRange) {
  Interpolation<float> i(0.0f);
  Observer<float> obs(i);
  i.setRange(0.0f, 10.0f, 10.0f);
  EXPECT_EQ(i.getFraction(), 1.0f);
  EXPECT_EQ(obs.take(), "EC");
  i.setRange(0.0f, 10.0f, 10.0f);  // announced again: no comparison with the old fraction
  EXPECT_EQ(obs.take(), "EC");

  i.exponent = 2.0f;
  i.setRange(2.0f, 6.0f, 3.0f);  // current is taken as given, not from the curve
  EXPECT_FLOAT_EQ(i.getFraction(), 0.25f);
  EXPECT_EQ(i.current, 3.0f);
  EXPECT_EQ(obs.take(), "C");

  i.setRange(0.0f, 10.0f, -5.0f);  // not held to 0 .. 1
  EXPECT_FLOAT_EQ(i.getFraction(), -0.5f);
  EXPECT_EQ(obs.take(), "SC");

  // Equal ends: 0 / 0 is not a number and announces only the change; a
  // current off the ends gives an infinite fraction.
  i.setRange(4.0f, 4.0f, 4.0f);
  EXPECT_TRUE(std::isnan(i.getFraction()));
  EXPECT_EQ(i.current, 4.0f);
  EXPECT_EQ(obs.take(), "C");
  i.setRange(4.0f, 4.0f, 5.0f);
  EXPECT_TRUE(std::isinf(i.getFraction()));
  EXPECT_EQ(obs.take(), "EC");
}

TEST(Interpolation, VectorsMoveComponentByComponent) {
  Interpolation<D3DXVECTOR3> i(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  Observer<D3DXVECTOR3> obs(i);
  i.to = D3DXVECTOR3(3.0f, -2.0f, 3.0f);
  i.exponent = 0.5f;
  i.advance(0.25f);
  EXPECT_FLOAT_EQ(i.current.x, 2.0f);
  EXPECT_FLOAT_EQ(i.current.y, 0.0f);
  EXPECT_FLOAT_EQ(i.current.z, 3.0f);
  i.autoAdvance = true;
  i.speed = -2.0f;
  i.update(0.5f);  // fraction -0.75: back at the start
  EXPECT_TRUE(i.current == D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(obs.take(), "CSC");
}

}  // namespace
