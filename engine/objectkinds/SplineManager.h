// SplineManager: the owner of the splines of the loaded level.
//
// Created with new and owned by the engine object. The scene loader hands it
// the root of every spline file; each "SPLINE" child becomes a Spline, kept
// in load order under its name (names are not checked for duplicates: the
// first of a name is the one found). clear() lets go of all of them before
// the next level loads.
//
// Console: "SPL_reload Name" builds the spline of that name again from its
// node (its users learn of it through Spline::changed) and replies "Spline
// reloaded!"; a name that no spline has does nothing and gives no reply.
#pragma once

#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"

namespace Trov {

class Spline;
class XMLNode;

class SplineManager : public ConsoleCommandReceiver {
 public:
  SplineManager();
  // Releases every spline once.
  ~SplineManager() override;

  // Builds a spline from every child "SPLINE" of the node, in order.
  void load(const XMLNode& node);
  // The first spline of exactly that name, or null.
  Spline* getSpline(const std::wstring& name) const;
  // Releases every spline once and empties the list.
  void clear();
  const std::vector<Spline*>& getSplines() const { return m_splines; }

 private:
  std::vector<Spline*> m_splines;  // one reference each
};

}  // namespace Trov
