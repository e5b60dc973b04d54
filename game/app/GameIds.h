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
// Loading screens
// The scene part whose resources the loading screens need (name and type).
inline constexpr const wchar_t* kCommonPart = L"COMMON";
inline constexpr const wchar_t* kCommonPartType = L"COMMON";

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
// Loading screens: the window that holds both screens, each screen and its
// progress bar.
inline constexpr const wchar_t* kLoadingScreens = L"LoadingScreens";
inline constexpr const wchar_t* kSplashScreen = L"L_SplashScreen";
inline constexpr const wchar_t* kSplashProgress = L"LS_SplashProgress";
inline constexpr const wchar_t* kLoadingScreen = L"L_LoadingScreen";
inline constexpr const wchar_t* kLoadProgress = L"LS_LoadProgress";
// In-race display ("INGAME_MENU"): the labels of lap, place, gear and time,
// the boost and speed bars (their labels show the texts "BOOST" and
// "SPEED"), the map's frame and its picture; and the pause menu's button
// that leaves the race.
inline constexpr const wchar_t* kHudLapLabel = L"A_I_Runde";
inline constexpr const wchar_t* kHudPlaceLabel = L"A_I_Platz";
inline constexpr const wchar_t* kHudGearLabel = L"A_I_Gang";
inline constexpr const wchar_t* kHudTimeLabel = L"A_I_Zeit";
inline constexpr const wchar_t* kHudBoostBar = L"I_BoostBar";
inline constexpr const wchar_t* kHudSpeedBar = L"I_SpeedBar";
inline constexpr const wchar_t* kHudMap = L"A_Map";
inline constexpr const wchar_t* kHudMapView = L"A_MAPANZEIGE";
inline constexpr const wchar_t* kPauseQuitButton = L"PAUSE_BeendenButton";

// ---- Menus ------------------------------------------------------------------
// Selection menus (the 3D previews of "data\menuitem.itm").
inline constexpr const wchar_t* kModusSelectMenu = L"MODUS";
inline constexpr const wchar_t* kAutoSelectMenu = L"AUTO";
inline constexpr const wchar_t* kStreckeSelectMenu = L"STRECKE";
// In-race display
inline constexpr const wchar_t* kIngameMenu = L"INGAME_MENU";
inline constexpr const wchar_t* kPauseMenu = L"PAUSEMENU";
// A LAN client waits here for the host to start the race.
inline constexpr const wchar_t* kClientWaitBeginMenu = L"MULTIPLAYER_CLIENT_WAITBEGIN_MENU";

// ---- Texts ------------------------------------------------------------------
// In-race display: the HUD labels' formats ("RUNDE" lap and lap count,
// "RUNDE2" the same without a lap limit, "PLATZ" place and car count,
// "GANG" the gear as text, "ZEIT" minutes, seconds and hundredths, "BOOST"
// and "SPEED" a number), the finish countdown ("BEEILUNG" seconds,
// "IM_ZIEL" place and seconds) and the LAN waits.
inline constexpr const wchar_t* kTextLap = L"RUNDE";
inline constexpr const wchar_t* kTextLapUnlimited = L"RUNDE2";
inline constexpr const wchar_t* kTextPlace = L"PLATZ";
inline constexpr const wchar_t* kTextGear = L"GANG";
inline constexpr const wchar_t* kTextTime = L"ZEIT";
inline constexpr const wchar_t* kTextBoost = L"BOOST";
inline constexpr const wchar_t* kTextSpeed = L"SPEED";
inline constexpr const wchar_t* kTextHurry = L"BEEILUNG";
inline constexpr const wchar_t* kTextFinished = L"IM_ZIEL";
inline constexpr const wchar_t* kTextWaitClients = L"WAIT_CLIENTS";
inline constexpr const wchar_t* kTextWaitServer = L"WAIT_SERVER";
// Loading screens: the key of each loading stage's text in "LoadTexte.lng",
// by stage (0 before the first, 15 after the last); the particles (11) have
// none.
inline constexpr const wchar_t* kLoadStageTexts[16] = {L"SLT_PRE",    L"SLT_SOUND",       L"SLT_SPLINE", L"SLT_TEXTUR",
                                                       L"SLT_FONT",   L"SLT_TEXT",        L"SLT_FX",     L"SLT_MESH",
                                                       L"SLT_PHYSX",  L"SLT_COLL_SOUNDS", L"SLT_OBJEKT", nullptr,
                                                       L"SLT_CAMERA", L"SLT_RENDERPASS",  L"SLT_GUI",    L"SLT_POST"};

// ---- Fonts and styles ---------------------------------------------------------
// The frame's texts: statistics, LAN wait, start and finish countdowns, and
// the notice, which fades from its "On" style to its "Off" style.
inline constexpr const wchar_t* kStatsFont = L"default";
inline constexpr const wchar_t* kStatsStyle = L"default";
inline constexpr const wchar_t* kWaitFont = L"WaitForFont";
inline constexpr const wchar_t* kWaitStyle = L"WaitForFontStyle";
inline constexpr const wchar_t* kStartCountdownFont = L"StartCountDown";
inline constexpr const wchar_t* kStartCountdownStyle = L"StartCountDownStyle";
inline constexpr const wchar_t* kFinishCountdownFont = L"FinishCountDown";
inline constexpr const wchar_t* kFinishCountdownStyle = L"FinishCountDownStyle";
inline constexpr const wchar_t* kNoticeFont = L"ShowDataFont";
inline constexpr const wchar_t* kNoticeStyleOff = L"ShowDataStyle_Off";
inline constexpr const wchar_t* kNoticeStyleOn = L"ShowDataStyle_On";

// ---- Sound cues ---------------------------------------------------------------

}  // namespace GameIds
