// The rows of the profile screen: one button per player profile, copied
// from a row template into the list's panel, the active profile's row in
// its own font and styles.
//
// Plain functions on the GUI and the profile manager; the profile screens
// (ProfilesScreen.h) connect the rows' clicks. Main thread only.
#pragma once

#include <vector>

namespace Trov {
class GUIButton;
class GUISystem;
class GUIWindow;
}  // namespace Trov

class Profil;
class ProfilManager;

namespace profilerows {

// The row template "P_ProfilNameVorlage" of the GUI: the button of that id
// that is none of the rows (which are copies of it, with its name and id).
// Null when there is none.
Trov::GUIButton* findRowTemplate(Trov::GUISystem& gui, const std::vector<Trov::GUIWindow*>& rows);

// Releases the rows (the list holds one reference each) and empties the
// panel; then, with a template, appends one copy of it per profile, in the
// manager's order: its label shows the profile's name, it holds the profile
// as user data, is visible and docked at the top of the panel (whose layout
// becomes "DEFAULT"), and is added to the rows and to the panel. Without a
// panel nothing is built.
void rebuild(Trov::GUIWindow* panel, const Trov::GUIButton* rowTemplate, const ProfilManager& profiles,
             std::vector<Trov::GUIWindow*>& rows);

// The row of the active profile (none: no row) gets "ActiveProfilFont" with
// "ACTIVE_PROFIL_NORMAL" and "ACTIVE_PROFIL_MARKED"; every other row
// "ProfilFont" with "INACTIVE_PROFIL_NORMAL" and "INACTIVE_PROFIL_MARKED".
void style(const std::vector<Trov::GUIWindow*>& rows, const Profil* active);

}  // namespace profilerows
