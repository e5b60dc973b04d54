/*
 * Picks the two sound names for a contact from the actors' group numbers and energy flags. Loading
 * builds matrices whose entries hold group names; initEntries must run afterwards to turn these
 * into numbers, because loading does not do so and match compares numbers only. A lookup goes from
 * the manager to its active matrix and through that matrix's entries from last to first. The
 * manager keeps its matrices until releaseAll.
 */
#include "engine/sound/KollisionsSoundMatrix.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

std::wstring text(const XMLNode& node, const wchar_t* key) {
  const XMLAttribute* a = node.getAttribute(key);
  return a ? a->getValue() : std::wstring();
}

}  // namespace

void KollisionSoundEintrag::load(const XMLNode& node) {
  groupNameA = text(node, L"ACTOR_GROUP_A");
  groupNameB = text(node, L"ACTOR_GROUP_B");
  // ENERGY has to be read first, since the two nodes below overwrite its names. An ENERGY_LOW that
  // carries only SOUND_A still empties lowSoundB, because a missing attribute reads as empty text.
  if (const XMLNode* both = node.getChild(L"ENERGY")) {
    lowSoundA = highSoundA = text(*both, L"SOUND_A");
    lowSoundB = highSoundB = text(*both, L"SOUND_B");
  }
  if (const XMLNode* low = node.getChild(L"ENERGY_LOW")) {
    lowSoundA = text(*low, L"SOUND_A");
    lowSoundB = text(*low, L"SOUND_B");
  }
  if (const XMLNode* high = node.getChild(L"ENERGY_HIGH")) {
    highSoundA = text(*high, L"SOUND_A");
    highSoundB = text(*high, L"SOUND_B");
  }
}

void KollisionSoundEintrag::init(const ActorGroupLookup* scene) {
  if (!scene) {
    MyLogger::getInstance().write(75, LOG_TYPE_WARNING, L"Trov::KollisionSoundEintrag::init failed! No PhysXScene\n",
                                  true);
    return;
  }
  groupA = scene->findGroupNumber(groupNameA);
  groupB = scene->findGroupNumber(groupNameB);
}

bool KollisionSoundEintrag::match(std::uint16_t a, std::wstring& soundA, bool lowA, std::uint16_t b,
                                  std::wstring& soundB, bool lowB) const {
  if (a == groupA && b == groupB) {
    soundA = lowA ? lowSoundA : highSoundA;
    soundB = lowB ? lowSoundB : highSoundB;
    return true;
  }
  // Reversed contact: the names swap sides, but each energy flag stays with its actor. For an
  // entry with groups 3 and 5, a = 5, b = 3 and lowA true put lowSoundB into soundA. If both
  // groups of the entry are equal, the test above has already answered.
  if (a == groupB && b == groupA) {
    soundA = lowA ? lowSoundB : highSoundB;
    soundB = lowB ? lowSoundA : highSoundA;
    return true;
  }
  return false;
}

KollisionsSoundMatrix::KollisionsSoundMatrix(const XMLNode& node) : NamedObject(node) {
  for (int i = 0; const XMLNode* child = node.getChild(L"KOLL_EINTRAG", i); ++i) {
    KollisionSoundEintrag entry;
    entry.load(*child);
    m_entries.push_back(std::move(entry));
  }
}

void KollisionsSoundMatrix::initEntries(const ActorGroupLookup* scene) {
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) it->init(scene);
}

bool KollisionsSoundMatrix::findSounds(std::uint16_t a, std::wstring& soundA, bool lowA, std::uint16_t b,
                                       std::wstring& soundB, bool lowB) const {
  // A match ends the search even when its names are empty, so a later entry can blank out an
  // earlier one for the same groups.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
    if (it->match(a, soundA, lowA, b, soundB, lowB)) return true;
  return false;
}

KollisionsSoundMatrixManager* KollisionsSoundMatrixManager::getInstance() {
  static KollisionsSoundMatrixManager instance;
  return &instance;
}

KollisionsSoundMatrixManager::~KollisionsSoundMatrixManager() { releaseAll(); }

void KollisionsSoundMatrixManager::loadMatrices(const XMLNode& root) {
  for (int i = 0; const XMLNode* child = root.getChild(L"COLL_MATRIX", i); ++i)
    m_matrices.push_back(new KollisionsSoundMatrix(*child));
  const XMLAttribute* def = root.getAttribute(L"DEFAULT_MATRIX");
  if (!def) return;
  m_active = nullptr;
  for (auto it = m_matrices.rbegin(); it != m_matrices.rend(); ++it) {
    if ((*it)->getName() == def->getValue()) {
      m_active = *it;
      break;
    }
  }
}

bool KollisionsSoundMatrixManager::findSounds(std::uint16_t a, std::wstring& soundA, bool lowA, std::uint16_t b,
                                              std::wstring& soundB, bool lowB) const {
  return m_active && m_active->findSounds(a, soundA, lowA, b, soundB, lowB);
}

void KollisionsSoundMatrixManager::releaseAll() {
  for (KollisionsSoundMatrix* matrix : m_matrices) matrix->release();
  m_matrices.clear();
  // Points into the list without a reference of its own, so it must not outlast the matrices
  // released above.
  m_active = nullptr;
}

}  // namespace Trov
