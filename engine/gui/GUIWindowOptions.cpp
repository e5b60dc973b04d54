/*
 * Copies a window's switches and layout names from an XML node, looking each key up by itself so
 * that their order in the node does not matter.
 */
#include "engine/gui/GUIWindowOptions.h"

#include "engine/core/XMLNode.h"

namespace Trov {

void GUIWindowOptions::load(const XMLNode& node) {
  // A key present with 0 turns a switch off, which differs from leaving the key out.
  auto flag = [&node](const wchar_t* key, bool& value) {
    if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt() != 0;
  };
  flag(L"VISIBLE", visible);
  flag(L"ENABLED", enabled);
  flag(L"DRAW_SUBWINDOWS", drawSubwindows);
  flag(L"ACTIVATE_PARENT", activateParent);
  flag(L"CAN_BRING_PARENT_TO_FRONT", bringParentToFront);
  flag(L"CAN_BRING_TO_FRONT", canBringToFront);
  flag(L"MOUSE_MOVE", mouseMove);
  flag(L"MOVE_PARENT", moveParent);
  flag(L"DRAW_IN_CLIENT_ONLY", drawInClientOnly);
  flag(L"USABLE_FOR_LAYOUTMANAGER", usableForLayoutManager);
  // Both layout values are taken as plain text without a check, so an empty one replaces the
  // default too.
  if (const XMLAttribute* a = node.getAttribute(L"LAYOUTMANAGER")) layoutManager = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"LAYOUT_PARAM")) layoutParam = a->getValue();
  flag(L"INPUT_TO_PARENT", inputToParent);
  flag(L"INPUT_IGNORE", inputIgnore);
}

}  // namespace Trov
