// The names the game looks up: its data files, GUI windows, menus, texts,
// fonts, textures and sound cues. One place, so that the demo data and the
// code can be checked against each other.
#pragma once

namespace GameIds {

// ---- Data files ---------------------------------------------------------
// The cameras and the day cycle of the menu background.
inline constexpr const wchar_t* kMenuCameraFile = L"data\\scene\\menu_cameras.cfg";
inline constexpr const wchar_t* kMenuSunlightFile = L"data\\scene\\menu_sunlight.cfg";
// The demo's sound banks, sound variables and the cues the objects play.
inline constexpr const wchar_t* kSoundFile = L"data\\Sounds\\Common\\Sounds.snd";
// Objects files the in-game editor saved into the working directory; they
// are loaded over the scene at start.
inline constexpr const wchar_t* kEditedObjectsPattern = L"editor_*.cfg";
// The menus: fonts and styles, the GUI files (windows before the menus that
// name them) and the menus with their links.
inline constexpr const wchar_t* kFontFile = L"data\\fonts\\fonts.fnt";
inline constexpr const wchar_t* kMenuGUIFiles[] = {
    L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui", L"data\\GUI\\Common\\Beenden.gui",
    L"data\\GUI\\Common\\Optionen.gui"};
inline constexpr const wchar_t* kMenuFile = L"data\\GUI\\Common\\Menus.mnu";

// ---- Textures -----------------------------------------------------------
inline constexpr const wchar_t* kMouseTexture = L"Mousetex";

// ---- GUI windows ----------------------------------------------------------
inline constexpr const wchar_t* kQuitYesButton = L"E_BeendenButton";

// ---- Menus ------------------------------------------------------------------

// ---- Texts ------------------------------------------------------------------

// ---- Fonts and styles ---------------------------------------------------------

// ---- Sound cues ---------------------------------------------------------------

}  // namespace GameIds
