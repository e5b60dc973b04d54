// ProfilManager: the player profiles and the active one, kept in
// "profile.prf" in the working folder.
//
// File (root "PROFILE", written as UTF-16 with byte-order mark): one
// "PROFIL" child per profile in list order (see Profil), and the attribute
// "ACTIVE_PROFIL" naming the active profile when there is one. Names are
// stored exactly, whatever the player typed.
//
// Loading (load, and the process-wide instance on first use with
// "profile.prf") releases every profile, reads the file from the working
// folder, appends one profile per "PROFIL" child with everything it holds,
// emits list-changed and then makes "ACTIVE_PROFIL" active (active-changed).
// A missing file gives an empty manager. A file that exists but cannot be
// read is kept aside as "<name>.broken" (PlayerFile) and the manager starts
// empty; when it cannot even be moved aside, nothing is ever written over it.
// A profile of the file whose name is blank or equal to an earlier one's is
// renamed to a free name (logged), so names stay unique.
//
// Adding, removing and activating a profile write the file at once (whole
// or not at all); a change of a profile's money, distance, time or unlocked
// parts marks the file as changed, and save writes it (the game saves after
// every such change). A failed write is logged, reported to the caller, and
// the file stays marked, so the next save or the exit tries again. The
// destructor (process exit for the shared instance) writes the file only
// when it holds unsaved changes, then releases every profile.
//
// A manager made with the default constructor has no file until load names
// one; without a file nothing is written.
//
// Signals: list-changed when profiles are added, removed or reloaded;
// active-changed (old, new) whenever the active profile is set (also to the
// same one) or cleared.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/sigslot/sigslot.h"

class Profil;
namespace Trov {
class NamedObject;
}

class ProfilManager : public sigslot::has_slots<> {
 public:
  static constexpr const wchar_t* kFileName = L"profile.prf";

  // What a change of the list or the active profile came to.
  enum class Result {
    Done,      // changed, and written when the manager has a file
    Refused,   // nothing changed; the reason says why
    NotSaved,  // changed in memory, but the file could not be written
  };

  // The shared manager; on first use it loads "profile.prf".
  static ProfilManager* getInstance();

  ProfilManager();
  ~ProfilManager() override;
  ProfilManager(const ProfilManager&) = delete;
  ProfilManager& operator=(const ProfilManager&) = delete;

  // Reads the profiles of that file (see the top); the manager writes to it
  // from now on. False when the file was missing or could not be read.
  bool load(const std::wstring& fileName);
  // Writes the file. False (logged) when it could not be written, or when
  // the manager has no file or must not write over a damaged one.
  bool save();
  bool hasUnsavedChanges() const { return m_unsaved; }
  const std::wstring& getFileName() const { return m_fileName; }

  int getProfilCount() const { return static_cast<int>(m_profiles.size()); }
  // Null past the end.
  Profil* getProfil(int index) const;
  // The profile of exactly that name, or null.
  Profil* findProfil(const std::wstring& name) const;
  Profil* getActiveProfil() const { return m_active; }

  // Why a new profile could not take that name (blank, or another profile
  // has it); empty when it can.
  std::wstring checkNewName(const std::wstring& name) const;

  // Appends the profile, taking over the caller's reference; the first
  // profile also becomes active. Refused (the caller keeps its reference):
  // null, a profile already listed, a blank name, a name another profile
  // has.
  Result addProfil(Profil* profile, std::wstring* reason = nullptr);
  // Takes the profile out of the list and releases the list's reference;
  // when it was active, no profile is active afterwards. Refused for a
  // profile that is not listed.
  Result removeProfil(Profil* profile, std::wstring* reason = nullptr);
  // Makes the profile (or none, for null) active. Refused for a profile that
  // is not listed.
  Result setActiveProfil(Profil* profile, std::wstring* reason = nullptr);

  sigslot::signal0<> listChangedSignal;
  sigslot::signal2<Profil*, Profil*> activeChangedSignal;

 private:
  void releaseAll();
  void watch(Profil* profile);
  void onProfilChanged(Profil& profile);
  void onProfilRenamed(Trov::NamedObject* profile, const std::wstring& newName, const std::wstring& oldName);
  // Writes after a change of the list or the active profile.
  Result writeAfterChange(std::wstring* reason);

  std::vector<Profil*> m_profiles;  // one reference each
  Profil* m_active = nullptr;       // one of m_profiles, or null
  std::wstring m_fileName;
  bool m_unsaved = false;
  bool m_mustNotWrite = false;  // the file is damaged and still in place
};
