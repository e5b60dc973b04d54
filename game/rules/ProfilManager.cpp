/*
 * Holds the list of profiles with one reference each, remembers which is active, and mirrors both
 * to a file. Loading fills the list, after which every listed profile is watched through its
 * signals, so a change made directly on a profile sets m_unsaved. Changes of the list or the
 * active profile go through writeAfterChange, which saves at once. Whoever takes a profile out of
 * the list must disconnect it before releasing the reference.
 */
#include "game/rules/ProfilManager.h"

#include <algorithm>
#include <cwctype>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/PlayerFile.h"
#include "game/rules/Profil.h"
#include "game/rules/RulesSupport.h"

namespace {

using rules::logLine;

// An empty name counts as blank too, since all_of is true for an empty range.
bool isBlank(const std::wstring& name) {
  return std::all_of(name.begin(), name.end(), [](wchar_t c) { return std::iswspace(c) != 0; });
}

}  // namespace

ProfilManager* ProfilManager::getInstance() {
  // The log outlives the manager, which may still write at exit.
  static ProfilManager* instance = [] {
    // Called before the manager is constructed, because statics are destroyed in the reverse order
    // of their construction.
    gameLog();
    static ProfilManager manager;
    manager.load(kFileName);
    return &manager;
  }();
  return instance;
}

ProfilManager::ProfilManager() = default;

ProfilManager::~ProfilManager() {
  // Must come before the releases, since save reads the listed profiles and the active one. A
  // failed write here has no further retry.
  if (m_unsaved && !m_fileName.empty()) save();
  for (Profil* profile : m_profiles) {
    profile->changedSignal.disconnect(this);
    profile->renamedSignal.disconnect(this);
    profile->release();
  }
}

// Empties the members before emitting, so listeners find a manager without profiles. The
// references are released last, which keeps the old active pointer usable while
// activeChangedSignal hands it out.
void ProfilManager::releaseAll() {
  std::vector<Profil*> profiles;
  profiles.swap(m_profiles);
  Profil* old = m_active;
  m_active = nullptr;
  for (Profil* profile : profiles) {
    profile->changedSignal.disconnect(this);
    profile->renamedSignal.disconnect(this);
  }
  activeChangedSignal.emit(old, nullptr);
  listChangedSignal.emit();
  for (Profil* profile : profiles) profile->release();
}

// Must be called once for each profile put into the list; removeProfil, releaseAll and the
// destructor undo it.
void ProfilManager::watch(Profil* profile) {
  profile->changedSignal.connect(this, &ProfilManager::onProfilChanged);
  profile->renamedSignal.connect(this, &ProfilManager::onProfilRenamed);
}

void ProfilManager::onProfilChanged(Profil&) { m_unsaved = true; }

void ProfilManager::onProfilRenamed(Trov::NamedObject*, const std::wstring&, const std::wstring&) { m_unsaved = true; }

bool ProfilManager::load(const std::wstring& fileName) {
  // Pending changes are dropped here, not written: a caller who wants to keep them has to call
  // save first.
  releaseAll();
  m_fileName = fileName;
  m_unsaved = false;
  m_mustNotWrite = false;

  Trov::XMLNode root;
  const PlayerFile::ReadResult read = PlayerFile::read(fileName, L"PROFILE", root);
  // The flag blocks save until the next load. A file kept aside needs no such block, as its name
  // is free again.
  if (read == PlayerFile::ReadResult::Unreadable) m_mustNotWrite = true;

  for (const Trov::XMLNode* child : root.getChildren()) {
    if (child->getName() != L"PROFIL") continue;
    auto* profile = new Profil(*child);
    // The profile is not in m_profiles yet, so it cannot collide with itself in this check.
    if (!checkNewName(profile->getName()).empty()) {
      const std::wstring base = isBlank(profile->getName()) ? std::wstring(L"Profil") : profile->getName();
      std::wstring name = base;
      // With "Anna" three times in the file, the second becomes "Anna (2)"; the third finds both
      // taken and becomes "Anna (3)". A blank name tries plain "Profil" first.
      for (int n = 2; findProfil(name) != nullptr || isBlank(name); ++n)
        name = base + L" (" + std::to_wstring(n) + L")";
      logLine(75, Trov::LOG_TYPE_WARNING,
              L"ProfilManager::load " + fileName + L": the profile \"" + profile->getName() + L"\" is called \"" +
                  name + L"\" now, its name was blank or taken");
      // The profile is not watched yet, so the rename does not reach onProfilRenamed and m_unsaved
      // has to be set by hand.
      profile->setName(name);
      m_unsaved = true;
    }
    m_profiles.push_back(profile);
    watch(profile);
  }
  listChangedSignal.emit();

  if (const Trov::XMLAttribute* active = root.getAttribute(L"ACTIVE_PROFIL")) {
    // Looked up after the renaming, so a name that stood twice in the file selects the first
    // profile that had it.
    if (Profil* profile = findProfil(active->getValue())) {
      m_active = profile;
      activeChangedSignal.emit(nullptr, profile);
    } else {
      logLine(75, Trov::LOG_TYPE_WARNING,
              L"ProfilManager::load " + fileName + L": no profile \"" + active->getValue() + L"\" to make active");
    }
  }
  // False also after a damaged file was kept aside, although the manager is usable and may be
  // saved.
  return read == PlayerFile::ReadResult::Loaded;
}

bool ProfilManager::save() {
  if (m_fileName.empty()) {
    logLine(100, Trov::LOG_TYPE_ERROR, L"ProfilManager::save: the manager has no file");
    return false;
  }
  if (m_mustNotWrite) {
    logLine(100, Trov::LOG_TYPE_ERROR,
            L"ProfilManager::save: " + m_fileName + L" is damaged and could not be moved aside; not written over");
    return false;
  }
  Trov::XMLNode root(L"PROFILE");
  for (Profil* profile : m_profiles) {
    auto* child = new Trov::XMLNode(L"PROFIL");
    profile->save(*child);
    root.addChild(child);
  }
  if (m_active != nullptr) root.addAttribute(new Trov::XMLAttribute(L"ACTIVE_PROFIL", m_active->getName()));
  if (!PlayerFile::write(root, m_fileName)) return false;
  // Cleared only after a successful write, so a failed one leaves the changes pending.
  m_unsaved = false;
  return true;
}

Profil* ProfilManager::getProfil(int index) const {
  if (index < 0 || index >= getProfilCount()) return nullptr;
  return m_profiles[static_cast<std::size_t>(index)];
}

Profil* ProfilManager::findProfil(const std::wstring& name) const {
  for (Profil* profile : m_profiles)
    if (profile->getName() == name) return profile;
  return nullptr;
}

std::wstring ProfilManager::checkNewName(const std::wstring& name) const {
  if (isBlank(name)) return L"A profile needs a name.";
  if (findProfil(name) != nullptr) return L"There is a profile of that name already.";
  return std::wstring();
}

ProfilManager::Result ProfilManager::writeAfterChange(std::wstring* reason) {
  // Marked before the attempt, so a failed save leaves the flag set. Without a file the result is
  // Done, but the flag stays set as well.
  m_unsaved = true;
  if (m_fileName.empty() || save()) return Result::Done;
  if (reason != nullptr) *reason = L"The profiles could not be saved to " + m_fileName + L".";
  return Result::NotSaved;
}

ProfilManager::Result ProfilManager::addProfil(Profil* profile, std::wstring* reason) {
  std::wstring why;
  if (profile == nullptr) {
    why = L"No profile.";
  } else if (std::find(m_profiles.begin(), m_profiles.end(), profile) != m_profiles.end()) {
    why = L"The profile is listed already.";
  } else {
    why = checkNewName(profile->getName());
  }
  // All refusals leave before the list is touched, so the caller still owns its reference.
  if (!why.empty()) {
    logLine(75, Trov::LOG_TYPE_WARNING, L"ProfilManager::addProfil refused: " + why);
    if (reason != nullptr) *reason = why;
    return Result::Refused;
  }
  m_profiles.push_back(profile);
  watch(profile);
  listChangedSignal.emit();
  if (m_active == nullptr) {
    m_active = profile;
    activeChangedSignal.emit(nullptr, profile);
  }
  return writeAfterChange(reason);
}

ProfilManager::Result ProfilManager::removeProfil(Profil* profile, std::wstring* reason) {
  if (profile == nullptr || std::find(m_profiles.begin(), m_profiles.end(), profile) == m_profiles.end()) {
    if (reason != nullptr) *reason = L"The profile is not listed.";
    return Result::Refused;
  }
  // The pointer leaves the list first, but its reference is held until both signals are out, so
  // listeners can still use the profile they are handed.
  m_profiles.erase(std::remove(m_profiles.begin(), m_profiles.end(), profile), m_profiles.end());
  profile->changedSignal.disconnect(this);
  profile->renamedSignal.disconnect(this);
  if (m_active == profile) {
    m_active = nullptr;
    activeChangedSignal.emit(profile, nullptr);
  }
  listChangedSignal.emit();
  profile->release();
  return writeAfterChange(reason);
}

// Null is allowed and clears the choice. Setting the profile that is active already still emits
// the signal and writes the file.
ProfilManager::Result ProfilManager::setActiveProfil(Profil* profile, std::wstring* reason) {
  if (profile != nullptr && std::find(m_profiles.begin(), m_profiles.end(), profile) == m_profiles.end()) {
    if (reason != nullptr) *reason = L"The profile is not listed.";
    return Result::Refused;
  }
  Profil* old = m_active;
  m_active = profile;
  activeChangedSignal.emit(old, profile);
  return writeAfterChange(reason);
}
