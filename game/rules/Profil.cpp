/*
 * Keeps one player's money, driving amounts and unlocked part names, and turns them into a node
 * and back. The node constructor refuses bad values instead of failing, so a damaged entry costs
 * that value and not the profile. Each setter stores first and then emits changedSignal, so a
 * listener already reads the new state; the constructors fill the members directly and emit
 * nothing.
 */
#include "game/rules/Profil.h"

#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/PlayerFile.h"
#include "game/rules/RulesSupport.h"

namespace {

using rules::warn;

// A time or distance of the node: a finite number, not negative; else 0.
double readAmount(const Trov::XMLNode& node, const wchar_t* key, const std::wstring& profile) {
  const Trov::XMLAttribute* attribute = node.getAttribute(key);
  if (attribute == nullptr) return 0.0;
  double value = 0.0;
  if (!PlayerFile::readNumber(attribute, value) || value < 0.0) {
    warn(L"Profil " + profile + L": " + key + L" \"" + attribute->getValue() + L"\" is no valid amount; 0 is taken");
    return 0.0;
  }
  return value;
}

}  // namespace

Profil::Profil(const std::wstring& name) : NamedObject(name) {}

Profil::Profil(const Trov::XMLNode& node) : NamedObject(node) {
  if (const Trov::XMLAttribute* money = node.getAttribute(L"MONEY")) {
    // The reset to 0 below makes the result independent of whatever a refused read leaves in
    // m_money.
    if (!PlayerFile::readInteger(money, m_money)) {
      m_money = 0;
      warn(L"Profil " + getName() + L": MONEY \"" + money->getValue() + L"\" is no integer; 0 is taken");
    }
  }
  m_time = readAmount(node, L"TIME", getName());
  m_distance = readAmount(node, L"DISTANCE", getName());
  if (const Trov::XMLNode* unlocked = node.getChild(L"UNLOCKED")) {
    for (const Trov::XMLProperty* value : unlocked->getProperties()) {
      // Repeated names are dropped and the first position is kept: A, B, A loads as A, B.
      if (std::find(m_unlocked.begin(), m_unlocked.end(), value->getValue()) == m_unlocked.end())
        m_unlocked.push_back(value->getValue());
    }
  }
}

void Profil::setMoney(int amount) {
  gameLog().write(75, Trov::LOG_TYPE_INFO,
                  getName() + L" setMoney: " + std::to_wstring(m_money) + L" -> " + std::to_wstring(amount) + L"\n");
  m_money = amount;
  changedSignal.emit(*this);
}

void Profil::setDistance(double distance) {
  m_distance = distance;
  changedSignal.emit(*this);
}

void Profil::setTime(double time) {
  m_time = time;
  changedSignal.emit(*this);
}

bool Profil::isUnlocked(const Trov::NamedObject* part) const {
  // Compares names, not pointers, so another part object of the same name counts as unlocked too.
  return part != nullptr && std::find(m_unlocked.begin(), m_unlocked.end(), part->getName()) != m_unlocked.end();
}

void Profil::unlock(const Trov::NamedObject* part) {
  // This early return keeps the list free of duplicates and avoids a change signal when nothing
  // changed.
  if (part == nullptr || isUnlocked(part)) return;
  m_unlocked.push_back(part->getName());
  changedSignal.emit(*this);
}

void Profil::save(Trov::XMLNode& node) {
  NamedObject::save(node);
  node.addAttribute(new Trov::XMLAttribute(L"MONEY", m_money));
  node.addAttribute(new Trov::XMLAttribute(L"TIME", PlayerFile::numberText(m_time)));
  node.addAttribute(new Trov::XMLAttribute(L"DISTANCE", PlayerFile::numberText(m_distance)));
  // Written even when nothing is unlocked; the constructor accepts the node with or without this
  // child.
  auto* unlocked = new Trov::XMLNode(L"UNLOCKED");
  for (const std::wstring& name : m_unlocked) unlocked->addProperty(new Trov::XMLProperty(name));
  node.addChild(unlocked);
}
