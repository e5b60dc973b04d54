#include "game/rules/NamenManager.h"

#include "engine/core/XMLNode.h"
#include "platform/win32/crt.h"

namespace {

void appendValues(const Trov::XMLNode* node, std::vector<std::wstring>& list) {
  if (node == nullptr) return;
  for (const Trov::XMLProperty* value : node->getProperties()) list.push_back(value->getValue());
}

// The value is drawn also for an empty list, so that the sequence of draws
// does not depend on the lists.
std::wstring draw(const std::vector<std::wstring>& list) {
  const int r = win32::rand();
  if (list.empty()) return L"Noname";
  return list[static_cast<std::size_t>(r) % list.size()];
}

}  // namespace

NamenManager* NamenManager::getInstance() {
  static NamenManager instance;
  return &instance;
}

void NamenManager::load(const Trov::XMLNode& node) {
  appendValues(node.getChild(L"VORNAMEN"), m_vornamen);
  appendValues(node.getChild(L"NACHNAMEN"), m_nachnamen);
}

void NamenManager::clear() {
  m_vornamen.clear();
  m_nachnamen.clear();
}

std::wstring NamenManager::getRandomVorname() const { return draw(m_vornamen); }

std::wstring NamenManager::getRandomNachname() const { return draw(m_nachnamen); }
