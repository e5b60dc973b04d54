/*
 * Splits a dotted name into a chain of child scopes, times the outermost start and stop of each
 * and adds the result to the current half of its counters. Closing a tick flips the halves,
 * compares the finished tick with the one before it and then clears the older half for reuse.
 * endTick carries this down the tree, while closeTick touches a single scope. The switches and the
 * log target are shared by the whole process, and the root's endTick, closeTick and getOrCreate
 * test the profiling switch first.
 */
#include "engine/core/MeasureManager.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/MyLogger.h"
#include "platform/win32/msvcnum.h"

namespace Trov {

namespace {

bool g_profilingEnabled = false;
bool g_samplingEnabled = false;
// Not owned: a log set here must outlive its use or be replaced by nullptr first.
MyLogger* g_measureLogTarget = nullptr;

MyLogger& logTarget() { return g_measureLogTarget ? *g_measureLogTarget : MyLogger::getInstance(); }

}  // namespace

double roundToDecimals(const double& value, const int& decimals) {
  const int n = std::clamp(decimals, 0, 9);
  // Adding 0.5 before the cast keeps a power that comes out slightly low, such as 999.9999, from
  // being cut to 999.
  const int m = static_cast<int>(std::pow(10.0, n) + 0.5);
  if (value >= 0.0) return std::floor(value * m + 0.5) / m;
  // The mirror of the positive case: -2.5 with 0 decimals becomes ceil(-3.0) = -3, where
  // floor(value + 0.5) would give -2.
  return std::ceil(value * m - 0.5) / m;
}

// ------------------------------------------------------------------ Measures

void Measures::setProfilingEnabled(bool on) { g_profilingEnabled = on; }
bool Measures::isProfilingEnabled() { return g_profilingEnabled; }
void Measures::setSamplingEnabled(bool on) { g_samplingEnabled = on; }
bool Measures::isSamplingEnabled() { return g_samplingEnabled; }
void Measures::setLogTarget(MyLogger* log) { g_measureLogTarget = log; }

Measures::Measures(const std::wstring& name, const std::wstring& path, int depth)
    : NamedObject(name), m_path(path), m_depth(depth) {
  // Two closes visit both halves and end on the half they began with; with no calls counted yet,
  // neither logs a comparison.
  closeOwnTick();
  closeOwnTick();
}

Measures::~Measures() { releaseChildren(); }

void Measures::releaseChildren() {
  std::map<std::wstring, Measures*> children;
  // The map is emptied before the first release, so no child can be found through this scope while
  // it is being released.
  children.swap(m_children);
  for (auto& entry : children) entry.second->release();
}

std::wstring Measures::getFullName() const { return m_path + L"." + getName(); }

void Measures::start() {
  // Read only to restart the interval; the time since the last reading lies outside the scope and
  // is dropped.
  if (m_nesting == 0) m_stopwatch.getElapsed();
  ++m_nesting;
}

void Measures::stop() {
  // Only the stop that matches the outermost start is measured. After a surplus stop the count is
  // -1, so the next pair moves it to 0 and back and neither reads the clock.
  if (m_nesting == 1) {
    const double t = m_stopwatch.getElapsed();
    m_time[m_half] += t;
    if (g_samplingEnabled) m_samples[m_half].push_back(t);
    if (m_calls[m_half] < INT_MAX) ++m_calls[m_half];
  }
  if (m_nesting > INT_MIN) --m_nesting;
}

void Measures::closeOwnTick() {
  // After the flip, cur is the half with the older tick, so its figures must be read before they
  // are cleared below.
  m_half ^= 1;
  const unsigned short cur = m_half;
  const unsigned short closed = cur ^ 1;
  m_samples[cur].clear();

  // A tick without calls on either side has nothing to compare, so a scope that was idle for one
  // tick logs nothing.
  if (m_calls[closed] > 0 && m_calls[cur] > 0) {
    const double now = m_time[closed];
    const double before = m_time[cur];
    // With 0.02 s before and 0.05 s now, 0.05 > 0.04 holds and the line reports a factor of 2.5
    // and 50 ms.
    if (now > 2.0 * before) {
      MyLogger& log = logTarget();
      TROV_LOG(log, 100, LOG_TYPE_WARNING,
               getFullName() << L" auf das " << win32::formatG(roundToDecimals(now / before, 1))
                             << L" fache angestiegen! Jetzt " << win32::formatG(roundToDecimals(now * 1000.0, 3))
                             << L"ms" << std::endl);
    } else if (now < 0.5 * before) {
      MyLogger& log = logTarget();
      TROV_LOG(log, 100, LOG_TYPE_INFO,
               getFullName() << L" auf das " << win32::formatG(roundToDecimals(now / before, 4))
                             << L" fache gefallen! Jetzt " << win32::formatG(roundToDecimals(now * 1000.0, 3)) << L"ms"
                             << std::endl);
    }
  }

  m_time[cur] = 0.0;
  m_calls[cur] = 0;
  m_nesting = 0;
}

void Measures::endTick(const int& mode) {
  if (mode == 0) {
    if (m_loop) closeOwnTick();
  } else if (mode == 2) {
    // Returning here also skips the loop below, so the whole subtree of a loop scope keeps
    // collecting.
    if (m_loop) return;
    closeOwnTick();
  } else {
    closeOwnTick();
  }
  const int childMode = 2;
  for (auto& entry : m_children) entry.second->endTick(childMode);
}

Measures* Measures::closeTick(const std::wstring& name) {
  Measures* scope = getOrCreate(name, true);
  scope->closeOwnTick();
  return scope;
}

Measures* Measures::findOrMakeChild(const std::wstring& name, bool create) {
  auto it = m_children.find(name);
  if (it != m_children.end()) return it->second;
  if (!create) return nullptr;
  // The root's name appears only in the paths of its direct children: "UpdateLoop" at depth 1 has
  // the path "MeasureManager", but its child "Scenegraph" has the path "UpdateLoop".
  const std::wstring childPath = m_depth <= 1 ? getName() : m_path + L"." + getName();
  Measures* child = new Measures(name, childPath, m_depth + 1);
  m_children.emplace(name, child);
  return child;
}

Measures* Measures::getOrCreate(const std::wstring& name, const bool& create) {
  // Cuts at the first dot and lets the head resolve the rest: "A.B.C" finds A here, then A looks
  // up "B.C".
  const std::size_t dot = name.find(L'.');
  if (dot == std::wstring::npos) return findOrMakeChild(name, create);
  Measures* head = findOrMakeChild(name.substr(0, dot), create);
  if (!head) return nullptr;
  return head->getOrCreate(name.substr(dot + 1), create);
}

void Measures::collect(std::vector<Measures*>& list, const int& levels, const bool& sort) {
  if (levels == 0) return;
  for (auto& entry : m_children) list.push_back(entry.second);
  // A negative count moves further from 0 and so never stops the descent; the recursion then ends
  // at scopes without children.
  const int below = levels - 1;
  for (auto& entry : m_children) entry.second->collect(list, below, sort);
  if (sort) {
    // Sorts from the start of the list, so entries the caller had already put there are reordered
    // too.
    std::stable_sort(list.begin(), list.end(),
                     [](const Measures* a, const Measures* b) { return a->getFullName() < b->getFullName(); });
  }
}

Measures* Measures::begin(const std::wstring& name) {
  if (!g_profilingEnabled) return this;
  Measures* scope = getOrCreate(name, true);
  scope->start();
  return scope;
}

Measures* Measures::end(const std::wstring& name) {
  // If profiling is switched off between begin and end, the nesting count stays raised until the
  // scope's tick closes.
  if (!g_profilingEnabled) return this;
  Measures* scope = getOrCreate(name, true);
  scope->stop();
  return scope;
}

// ------------------------------------------------------------ MeasureManager

MeasureManager& MeasureManager::getInstance() {
  static MeasureManager instance;
  return instance;
}

MeasureManager::MeasureManager() : Measures(L"MeasureManager", L"", 0) {}

void MeasureManager::endTick(const int& mode) {
  if (!isProfilingEnabled()) return;
  Measures::endTick(mode);
}

Measures* MeasureManager::closeTick(const std::wstring& name) {
  if (!isProfilingEnabled()) return this;
  return Measures::closeTick(name);
}

Measures* MeasureManager::getOrCreate(const std::wstring& name, const bool& create) {
  if (!isProfilingEnabled()) return this;
  return Measures::getOrCreate(name, create);
}

// Not tied to the profiling switch, so a tree gathered earlier can still be listed while profiling
// is off.
void MeasureManager::collect(std::vector<Measures*>& list, const int& levels, const bool& sort) {
  Measures::collect(list, levels, sort);
}

void MeasureManager::clearScopes() {
  releaseChildren();
  // Clears both halves of the root; the first close may still log a comparison if both ticks had
  // calls.
  closeOwnTick();
  closeOwnTick();
}

}  // namespace Trov
