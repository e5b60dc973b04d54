// A motor's torque over its speed: points (rpm, torque) in ascending rpm,
// with the smallest and largest rpm inserted so far.
#pragma once

#include <cstddef>
#include <map>

namespace Trov {

class TorqueCurve {
 public:
  // Adds the point or replaces the torque at that rpm; widens the bounds.
  // A non-finite rpm is refused (logged).
  void insert(float rpm, float torque);
  // Copies the points and the bounds.
  void assign(const TorqueCurve& other) { *this = other; }

  std::size_t size() const { return m_points.size(); }
  bool empty() const { return m_points.empty(); }
  float getMinKey() const { return m_minKey; }
  float getMaxKey() const { return m_maxKey; }

  // The i-th point (0-based, ascending rpm). A position past the end is a
  // caller's error: logged, and 0 (or a scratch point) comes back.
  float getTorqueAt(std::size_t i) const;
  float getRpmAt(std::size_t i) const;
  void setTorqueAt(std::size_t i, float torque);
  // The rpm of a point is its key and cannot change here.
  std::pair<const float, float>& pointAt(std::size_t i);

  // The torque at that rpm: the end points' torques outside the bounds,
  // linear between points. 0 for an empty curve; the first point's torque
  // for an rpm that is not a number.
  float getValue(float rpm) const;

  const std::map<float, float>& points() const { return m_points; }

 private:
  std::map<float, float> m_points;
  float m_minKey = 0.0f;
  float m_maxKey = 0.0f;
};

}  // namespace Trov
