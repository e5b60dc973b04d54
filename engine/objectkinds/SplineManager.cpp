#include "engine/objectkinds/SplineManager.h"

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/spline/Spline.h"

namespace Trov {

SplineManager::SplineManager() {
  addCommand(new ConsoleCommand(L"SPL_reload", 1, L"SPL_reload Name; lädt das Objekt erneut"));
}

SplineManager::~SplineManager() { clear(); }

void SplineManager::load(const XMLNode& node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() == L"SPLINE") m_splines.push_back(new Spline(*child));
  }
}

Spline* SplineManager::getSpline(const std::wstring& name) const { return findNamedObject(m_splines, name); }

void SplineManager::clear() {
  std::vector<Spline*> splines;
  splines.swap(m_splines);
  for (Spline* spline : splines) spline->release();
}

void SplineManager::onCommand(ConsoleCommand& command, TypedConsoleCommand& typed) {
  if (!command.isCommand(L"SPL_reload")) return;
  Spline* spline = getSpline(typed.getArgument(0));
  if (spline == nullptr) return;
  spline->reload();
  typed.setReply(L"Spline reloaded!");
}

void SplineManager::suggestArguments(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
  if (!typed.isCommand(L"SPL_reload")) return;
  const std::wstring prefix = typed.getArgument(0);
  for (const Spline* spline : m_splines) {
    if (spline->getName().compare(0, prefix.size(), prefix) == 0) suggestions.push_back(spline->getName());
  }
}

}  // namespace Trov
