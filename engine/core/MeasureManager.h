// Profiling scopes: a tree of named stopwatches under one root.
//
// A stage of a frame is bracketed by begin and end on the root with a dotted
// name ("UpdateLoop.Scenegraph", "RenderManager.ZBuffer"); the scope is made
// on first use and sums the time and the calls of the current tick. Closing
// a tick compares it with the previous tick: more than twice the time writes
// a warning to the main log, less than half an info line.
//
// One process-wide switch turns profiling on; while it is off begin and end
// return the root and create nothing, and the root ignores endTick.
//
//   MeasureManager& root = MeasureManager::getInstance();
//   root.begin(L"RenderManager.ZBuffer");
//   ...
//   root.end(L"RenderManager.ZBuffer");
//   root.endTick(2);                       // at the end of each frame tick
//
// or, closing on every return:
//   ProfileScope scope(L"RenderManager.ZBuffer");
//
// Each scope keeps two halves that alternate per tick: one collects the
// current tick while the other holds the previous one for the comparison.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/MeasureTime.h"
#include "engine/core/NamedObject.h"

namespace Trov {

class MyLogger;

// value rounded to the given decimals, halves away from zero. Decimals are
// held to 0 .. 9 (the scale must fit an int).
double roundToDecimals(const double& value, const int& decimals);

class Measures : public NamedObject {
 public:
  // A scope named name (one component of the dotted path) below path, at
  // depth (0 for the root).
  Measures(const std::wstring& name, const std::wstring& path, int depth);
  // Releases every child.
  ~Measures() override;
  Measures(const Measures&) = delete;
  Measures& operator=(const Measures&) = delete;

  // mode 0: a loop scope closes its tick; mode 2: a scope that is not a loop
  // scope closes its tick (a loop scope ignores the call and keeps it from
  // its children); any other mode: the scope closes its tick. The children
  // then get mode 2.
  virtual void endTick(const int& mode);
  // Finds or makes the scope of a dotted name below this one and closes its
  // tick; returns it.
  virtual Measures* closeTick(const std::wstring& name);
  // The scope of a dotted name below this one; made on the way when create
  // is set, otherwise null when any part of the path is missing.
  virtual Measures* getOrCreate(const std::wstring& name, const bool& create);
  // Appends the children in name order, then their children down to levels
  // (a negative count goes all the way down), and with sort orders the whole
  // list by full name.
  virtual void collect(std::vector<Measures*>& list, const int& levels, const bool& sort);

  // With profiling on: the scope of the dotted name (made when missing),
  // started / stopped. With profiling off: this object, untouched.
  Measures* begin(const std::wstring& name);
  Measures* end(const std::wstring& name);

  // Nested starts of one scope measure only the outermost pair. An
  // unbalanced stop leaves the scope measuring nothing until its tick closes.
  void start();
  void stop();

  // Path, ".", name; for example "MeasureManager.UpdateLoop" or
  // "UpdateLoop.Scenegraph".
  std::wstring getFullName() const;
  const std::wstring& getPath() const { return m_path; }
  int getDepth() const { return m_depth; }
  bool isLoop() const { return m_loop; }
  void setLoop(bool loop) { m_loop = loop; }
  int getNestingCount() const { return m_nesting; }
  const std::map<std::wstring, Measures*>& getChildren() const { return m_children; }

  // The tick being collected.
  double getCurrentTime() const { return m_time[m_half]; }
  int getCurrentCalls() const { return m_calls[m_half]; }
  const std::vector<double>& getCurrentSamples() const { return m_samples[m_half]; }
  // The last closed tick.
  double getLastTime() const { return m_time[m_half ^ 1]; }
  int getLastCalls() const { return m_calls[m_half ^ 1]; }
  const std::vector<double>& getLastSamples() const { return m_samples[m_half ^ 1]; }

  // The process-wide switches (both off at start). Sampling keeps every
  // measured duration of a tick in its half's sample list.
  static void setProfilingEnabled(bool on);
  static bool isProfilingEnabled();
  static void setSamplingEnabled(bool on);
  static bool isSamplingEnabled();

  // Where the tick comparisons are written; nullptr (the default) means the
  // main log of the process.
  static void setLogTarget(MyLogger* log);

 protected:
  // Switches halves, compares the closed tick with the one before and
  // clears the new half; the nesting count returns to 0.
  void closeOwnTick();
  void releaseChildren();

 private:
  Measures* findOrMakeChild(const std::wstring& name, bool create);

  std::vector<double> m_samples[2];
  double m_time[2] = {0.0, 0.0};
  int m_calls[2] = {0, 0};
  unsigned short m_half = 0;
  int m_nesting = 0;
  std::wstring m_path;
  int m_depth;
  bool m_loop = false;
  MeasureTime m_stopwatch;
  std::map<std::wstring, Measures*> m_children;  // each holds one reference
};

// The root of the profiling tree: "MeasureManager", path empty, depth 0.
class MeasureManager : public Measures {
 public:
  static MeasureManager& getInstance();

  // Do nothing (closeTick, getOrCreate: return the root) while profiling is
  // off; otherwise as for every scope.
  void endTick(const int& mode) override;
  Measures* closeTick(const std::wstring& name) override;
  Measures* getOrCreate(const std::wstring& name, const bool& create) override;
  void collect(std::vector<Measures*>& list, const int& levels, const bool& sort) override;

  // Releases every scope below the root (for tests and tools that need a
  // fresh tree; nothing may hold a scope pointer across the call).
  void clearScopes();

 private:
  MeasureManager();
};

// Begins a dotted scope on the root at construction and ends it at
// destruction. Costs one flag test while profiling is off (the name is only
// turned into a string when profiling is on), so it may sit on hot paths.
class ProfileScope {
 public:
  explicit ProfileScope(const wchar_t* name) : m_name(name), m_active(Measures::isProfilingEnabled()) {
    if (m_active) MeasureManager::getInstance().begin(m_name);
  }
  ~ProfileScope() {
    if (m_active) MeasureManager::getInstance().end(m_name);
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  const wchar_t* m_name;
  bool m_active;
};

}  // namespace Trov
