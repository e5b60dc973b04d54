/*
 * Keeps a torque table sorted by rpm and reads it by position or by interpolation. Insertion keeps
 * the bounds in step with the map's keys, and getValue relies on them. Access by position walks
 * the map from its start and first goes through one bounds check, which logs a bad position.
 */
#include "engine/physics/TorqueCurve.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/core/MyLogger.h"

namespace Trov {

namespace {

bool badPosition(std::size_t i, std::size_t size) {
  if (i < size) return false;
  MyLogger::getInstance().write(
      100, LOG_TYPE_ERROR,
      L"Trov::TorqueCurve: no point " + std::to_wstring(i) + L" (the curve has " + std::to_wstring(size) + L")\n");
  return true;
}

}  // namespace

void TorqueCurve::insert(float rpm, float torque) {
  // A NaN key would break the ordering the map depends on.
  if (!std::isfinite(rpm)) {
    MyLogger::getInstance().write(100, LOG_TYPE_WARNING,
                                  L"Trov::TorqueCurve: a point without a finite rpm is left out\n");
    return;
  }
  if (m_points.empty()) {
    // The first point sets both bounds; otherwise the initial 0 would stay as a false minimum.
    m_minKey = m_maxKey = rpm;
  } else {
    m_minKey = std::min(m_minKey, rpm);
    m_maxKey = std::max(m_maxKey, rpm);
  }
  m_points[rpm] = torque;
}

float TorqueCurve::getTorqueAt(std::size_t i) const {
  if (badPosition(i, m_points.size())) return 0.0f;
  return std::next(m_points.begin(), static_cast<std::ptrdiff_t>(i))->second;
}

float TorqueCurve::getRpmAt(std::size_t i) const {
  if (badPosition(i, m_points.size())) return 0.0f;
  return std::next(m_points.begin(), static_cast<std::ptrdiff_t>(i))->first;
}

void TorqueCurve::setTorqueAt(std::size_t i, float torque) {
  if (badPosition(i, m_points.size())) return;
  std::next(m_points.begin(), static_cast<std::ptrdiff_t>(i))->second = torque;
}

std::pair<const float, float>& TorqueCurve::pointAt(std::size_t i) {
  static std::pair<const float, float> scratch{0.0f, 0.0f};
  if (badPosition(i, m_points.size())) {
    // The scratch point is shared by all bad calls, so an earlier caller's write is cleared first.
    scratch.second = 0.0f;
    return scratch;
  }
  return *std::next(m_points.begin(), static_cast<std::ptrdiff_t>(i));
}

float TorqueCurve::getValue(float rpm) const {
  if (m_points.empty()) return 0.0f;
  // NaN fails both bounds tests below, so it is answered here.
  if (std::isnan(rpm)) return m_points.begin()->second;
  if (rpm < m_minKey) return m_points.begin()->second;
  if (rpm > m_maxKey) return m_points.rbegin()->second;
  auto at = m_points.lower_bound(rpm);
  if (at == m_points.end()) return m_points.rbegin()->second;
  if (at == m_points.begin()) return at->second;
  const auto before = std::prev(at);
  // Each torque is weighted by the distance to the other point: with (1000, 100) and (2000, 200),
  // rpm 1250 gives (200 * 250 + 100 * 750) / 1000 = 125.
  const float w1 = rpm - before->first, w2 = at->first - rpm;
  return (at->second * w1 + before->second * w2) / (w1 + w2);
}

}  // namespace Trov
