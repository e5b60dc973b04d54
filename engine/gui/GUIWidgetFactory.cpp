// The widget factory of the GUI system: the class of a window by the exact
// value of its node's TYPE attribute.
//
// Each widget class has one line in kWidgetTypes. A TYPE that is not in the
// table gives a plain GUIWindow and one log line; an absent or empty TYPE
// gives a GUIWindow without a line.
#include "engine/core/XMLNode.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUIFrame.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUISlider.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"

namespace Trov {

namespace {

using WidgetMaker = GUIWindow* (*)(const XMLNode& node);

template <class Widget>
GUIWindow* makeWidget(const XMLNode& node) {
  return new Widget(node);
}

struct WidgetType {
  const wchar_t* type;
  WidgetMaker make;  // null: the class is not built yet
};

const WidgetType kWidgetTypes[] = {
    {L"WINDOW", &makeWidget<GUIWindow>},
    {L"LABEL", &makeWidget<GUILabel>},
    {L"CHECKBOX_BUTTON", &makeWidget<GUICheckboxButton>},
    {L"CHECKBOX", &makeWidget<GUICheckbox>},
    {L"FRAME", &makeWidget<GUIFrame>},
    {L"PROGRESSBAR", &makeWidget<GUIProgressBar>},
    {L"BUTTON", &makeWidget<GUIButton>},
    {L"SCROLL_PANEL", &makeWidget<GUIScrollPanel>},
    {L"SLIDER", &makeWidget<GUISlider>},
};

// Counts the nesting of windows being built for the life of the guard.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
  ~DepthGuard() { --m_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& m_depth;
};

}  // namespace

GUIWindow* GUISystem::createWindow(const XMLNode& node) {
  const XMLAttribute* nameAttribute = node.getAttribute(L"NAME");
  const std::wstring name = nameAttribute ? nameAttribute->getValue() : std::wstring(L"(unnamed)");
  if (m_buildDepth >= kMaxWindowDepth) {
    GUIBuildScope scope(name);
    report(L"WINDOW", L"nested deeper than " + std::to_wstring(kMaxWindowDepth) +
                          L" windows; this window and its children are left out");
    return nullptr;
  }
  DepthGuard depth(m_buildDepth);
  const XMLAttribute* typeAttribute = node.getAttribute(L"TYPE");
  const std::wstring type = typeAttribute ? typeAttribute->getValue() : std::wstring();
  if (type.empty()) return new GUIWindow(node);
  for (const WidgetType& entry : kWidgetTypes) {
    if (type != entry.type) continue;
    if (entry.make) return entry.make(node);
    GUIBuildScope scope(name);
    report(L"TYPE", L"\"" + type + L"\" is not available yet; a plain window stands in");
    return new GUIWindow(node);
  }
  GUIBuildScope scope(name);
  report(L"TYPE", L"unknown type \"" + type + L"\"; a plain window stands in");
  return new GUIWindow(node);
}

}  // namespace Trov
