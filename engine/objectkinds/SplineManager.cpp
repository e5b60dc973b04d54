/*
 * Keeps the level's splines in one list: load appends to it, getSpline searches it for its callers
 * and the console command, and clear, which the destructor also calls, gives back the one
 * reference held on each.
 */
#include "engine/objectkinds/SplineManager.h"

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/spline/Spline.h"

namespace Trov {

SplineManager::SplineManager() {
  addCommands({
      {L"SPL_reload", 1, L"SPL_reload Name; lädt das Objekt erneut",
       [this](TypedConsoleCommand& typed) {
         Spline* spline = getSpline(typed.getArgument(0));
         if (spline == nullptr) return;
         spline->reload();
         typed.setReply(L"Spline reloaded!");
       },
       [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
         suggestNames(m_splines, typed.getArgument(0), suggestions);
       }},
  });
}

SplineManager::~SplineManager() { clear(); }

void SplineManager::load(const XMLNode& node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() == L"SPLINE") m_splines.push_back(new Spline(*child));
  }
}

Spline* SplineManager::getSpline(const std::wstring& name) const { return findNamedObject(m_splines, name); }

void SplineManager::clear() {
  // The list is emptied before the first release, so code that runs during a release can't find a
  // spline that is already gone.
  std::vector<Spline*> splines;
  splines.swap(m_splines);
  for (Spline* spline : splines) spline->release();
}

}  // namespace Trov
