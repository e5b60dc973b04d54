// ProfilesScreen: the profile screens, a part of the game (Tolvo).
//
// One object exists while the game runs (Tolvo::m_profileScreen). It owns
// the profile list's rows (one per player profile, the active one standing
// out), the pending profile of the new-profile screen with its typed name,
// and the question before a profile is deleted. A click on a row makes its
// profile the active one; OK on the new-profile screen hands the pending
// profile to the profile manager when its name can be taken (else the
// screen says why), cancel drops it; deleting asks first. A change the
// profile manager could not write is shown as a notice (the manager keeps
// it and writes it with the next change or at exit).
//
// The slots of the profile manager's signals and of the rows are its own.
// What it needs of the game (the menus, the notice, the choice screens) it
// asks of its ProfilesHost; the engine objects and the profile manager it
// works on are handed in at construction. Its rules are ProfileRows.h's and
// TextEntryLogic.h's. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/app/base/ButtonTable.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/ListenerOrder.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class GUILabel;
class GUIWindow;
class KeyState;
class TastaturLayout;
}  // namespace Trov

class Profil;

// What the profile screens ask of the game that holds them.
class ProfilesHost {
 public:
  virtual ~ProfilesHost() = default;
  // Shows the menu of that name as the active one.
  virtual void switchToMenu(const std::wstring& name) = 0;
  // The frame's notice for its usual time.
  virtual void showNotice(const std::wstring& text) = 0;
  // Another player is active: the choice screens (mode, car, track) start
  // from their first entry.
  virtual void restartChoices() = 0;
};

class ProfilesScreen : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Connects to the profile manager's list and active-profile signals.
  // Works on the links' GUI, texts and profile manager (none null).
  ProfilesScreen(std::unique_ptr<ProfilesHost> host, const EngineLinks& links);
  ProfilesScreen(std::unique_ptr<ProfilesHost> host, const EngineLinks&& links) = delete;
  // Lets go of the rows and the pending profile.
  ~ProfilesScreen() override;
  ProfilesScreen(const ProfilesScreen&) = delete;
  ProfilesScreen& operator=(const ProfilesScreen&) = delete;

  // ---- The list ---------------------------------------------------------------------
  // The rows built anew from the profile manager (its list changed, or the
  // profile screen "PROFILMENU" is shown: the part hears the menu changes
  // itself, in its row of the links' MenuChangeOrder), each connected to its
  // click.
  void rebuildList();
  // The profile manager's active profile changed (null: none).
  void onActiveProfileChanged(Profil* oldProfile, Profil* newProfile);
  // The window is one of the rows (they answer their own clicks).
  bool isRow(const Trov::GUIWindow* window) const;

  // ---- Buttons and keys -----------------------------------------------------------
  // The rows (a claim: they are made at run time) and the buttons of the
  // profile, new-profile and delete screens (a table); the game registers
  // them into its router.
  const ButtonRouter& buttons() const { return m_buttons; }
  // The new-profile screen: a pending profile named by the placeholder, the
  // name entry on.
  void startNewProfile();
  // A key typed while the new profile's name is entered goes into its name
  // (the first replaces the placeholder); true when the name entry took the
  // key, whether or not it changed the name. The part takes the typed keys
  // through the links' TypedKeyOrder, first of the entries.
  bool keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout);
  bool isNameEntryOn() const { return m_nameEntry; }

  // After a change of the profiles: a failed write is logged and shown.
  void reportSaved(bool saved);
  // Lets go of the rows and the pending profile (the game's teardown).
  void releaseAll();

 private:
  void onRowClicked(Trov::GUIWindow& row);
  // The fonts and styles of the rows: the active profile's row stands out.
  void styleRows();
  void finishNewProfile();
  void cancelNewProfile();
  void releaseNewProfile();
  void askDelete();
  void deleteActive();
  // The label of the window of that id: the window itself when it is a
  // label, else a button's label; null otherwise.
  Trov::GUILabel* findLabel(const std::wstring& id) const;

  std::unique_ptr<ProfilesHost> m_host;
  const EngineLinks& m_links;
  ButtonRouter m_buttons;
  // The list's rows (one reference each).
  std::vector<Trov::GUIWindow*> m_rows;
  // The profile of the new-profile screen until the manager takes it.
  Profil* m_newProfile = nullptr;
  // Typed keys go into the new profile's name; the placeholder shows until
  // the first.
  bool m_nameEntry = false;
  bool m_placeholderShown = false;
  // keyTyped in the profile name's row of the TypedKeyOrder (the first).
  ListenerRegistration m_typedKeys;
  ListenerRegistration m_menuChanges;
};
