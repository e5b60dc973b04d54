/*
 * Builds the race modes from XML children and finds them again by index or exact name. The list
 * holds the reference that createFromXml hands over and gives it back in releaseAll; the active
 * mode is a plain pointer without a reference of its own.
 */
#include "game/rules/RennmodusManager.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/Rennmodus.h"

RennmodusManager* RennmodusManager::getInstance() {
  // The log outlives the manager, whose modes log when they go.
  static RennmodusManager* instance = [] {
    gameLog();
    static RennmodusManager manager;
    return &manager;
  }();
  return instance;
}

RennmodusManager::~RennmodusManager() { releaseAll(); }

void RennmodusManager::releaseAll() {
  std::vector<Rennmodus*> modes;
  // The list and the active mode are emptied before the first release, so code that runs while a
  // mode goes finds no half-released entries here.
  modes.swap(m_modes);
  m_active = nullptr;
  for (Rennmodus* modus : modes) modus->release();
}

void RennmodusManager::load(const Trov::XMLNode& node) {
  for (const Trov::XMLNode* child : node.getChildren())
    if (child->getName() == L"RENNMODUS") m_modes.push_back(Rennmodus::createFromXml(*child));
  // The search covers modes of earlier loads too. Without the attribute the previous choice stays;
  // an unknown name clears it.
  if (const Trov::XMLAttribute* active = node.getAttribute(L"ACTIVE_MODUS")) m_active = findModus(active->getValue());
}

Rennmodus* RennmodusManager::getModus(int index) const {
  if (index < 0 || index >= getModusCount()) return nullptr;
  return m_modes[static_cast<std::size_t>(index)];
}

Rennmodus* RennmodusManager::findModus(const std::wstring& name) const {
  // With duplicate names the mode loaded first wins.
  for (Rennmodus* modus : m_modes)
    if (modus->getName() == name) return modus;
  return nullptr;
}

void RennmodusManager::resetAll() {
  for (Rennmodus* modus : m_modes) modus->reset();
}
