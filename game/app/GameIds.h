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

// Menu and race cameras: the menu camera's poses per menu-flow state, the
// selection menus with their 3D previews, and the parts of race camera names
// that tell the camera's kind.
inline constexpr const wchar_t* kMenuCameraPresetFile = L"data\\GUI\\Common\\Menupos.pos";
inline constexpr const wchar_t* kSelectMenuFile = L"data\\menuitem.itm";
inline constexpr const wchar_t* kChaseCameraName = L"game_cam";
inline constexpr const wchar_t* kTracksideCameraName = L"spectator_cam";
inline constexpr const wchar_t* kDriverCameraName = L"ego_cam";

// ---- Textures -----------------------------------------------------------
inline constexpr const wchar_t* kMouseTexture = L"Mousetex";

// ---- GUI windows ----------------------------------------------------------
inline constexpr const wchar_t* kQuitYesButton = L"E_BeendenButton";

// ---- Menus ------------------------------------------------------------------
// Selection menus (the 3D previews of "data\menuitem.itm").
inline constexpr const wchar_t* kModusSelectMenu = L"MODUS";
inline constexpr const wchar_t* kAutoSelectMenu = L"AUTO";
inline constexpr const wchar_t* kStreckeSelectMenu = L"STRECKE";

// ---- Texts ------------------------------------------------------------------

// ---- Fonts and styles ---------------------------------------------------------

// ---- Sound cues ---------------------------------------------------------------

}  // namespace GameIds
