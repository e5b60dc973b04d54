/*
 * Turns a list of part files into owned part objects and answers lookups by type and name. Loading
 * runs in two passes: each readable file becomes an object of the class its TYPE selects, then the
 * finished list is offered to each part for its previews. Selection menus keep pointers into these
 * parts, so they have to be rebuilt after a load before they are used again.
 */
#include "game/rules/ScenePartManager.h"

#include "engine/core/File.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/SelectableScenePart.h"

ScenePartManager* ScenePartManager::getInstance() {
  // The log outlives the manager, whose parts log when they go.
  static ScenePartManager* instance = [] {
    gameLog();
    static ScenePartManager manager;
    return &manager;
  }();
  return instance;
}

ScenePartManager::~ScenePartManager() { releaseAll(); }

void ScenePartManager::releaseAll() {
  std::vector<SelectableScenePart*> parts;
  parts.swap(m_parts);
  for (SelectableScenePart* part : parts) part->release();
}

void ScenePartManager::load(const Trov::XMLNode& node) {
  // The old parts go first, whatever the node holds; without a readable ITEM the manager ends up
  // empty.
  releaseAll();
  for (Trov::XMLNode* child : node.getChildren()) {
    if (child->getName() != L"ITEM") continue;
    Trov::File file(*child);
    Trov::XMLNode root;
    if (!file.isOpen() || !root.load(file.getFILE_DATA(), 1)) {
      const Trov::XMLAttribute* name = child->getAttribute(L"FILENAME");
      gameLog().write(75, Trov::LOG_TYPE_WARNING,
                      L"ScenePartManager::load: the part file \"" + (name ? name->getValue() : std::wstring()) +
                          L"\" is not there or not readable; skipped\n");
      continue;
    }
    m_parts.push_back(createFromXml(root));
  }
  // Waits until the list is complete, because a part gets the manager and can look up others
  // through it; inside the loop above, parts from later files would be absent.
  for (SelectableScenePart* part : m_parts) part->insertPreviews(*this);
}

SelectableScenePart* ScenePartManager::createFromXml(const Trov::XMLNode& node) {
  const Trov::XMLAttribute* type = node.getAttribute(L"TYPE");
  const std::wstring kind = type != nullptr ? type->getValue() : std::wstring();
  if (kind == L"SPEEDWAY") return new SpeedwayScenePart(node);
  if (kind == L"CAR") return new CarScenePart(node);
  if (kind == L"MODUS") return new ModusScenePart(node);
  return new SelectableScenePart(node);
}

std::vector<SelectableScenePart*> ScenePartManager::findByType(const std::wstring& type) const {
  // Compares the type text the part reports, not its class; an unknown type gives an empty list.
  std::vector<SelectableScenePart*> parts;
  for (SelectableScenePart* part : m_parts)
    if (part->getType() == type) parts.push_back(part);
  return parts;
}

SelectableScenePart* ScenePartManager::find(const std::wstring& type, const std::wstring& name) const {
  for (SelectableScenePart* part : m_parts)
    if (part->getType() == type && part->getName() == name) return part;
  return nullptr;
}
