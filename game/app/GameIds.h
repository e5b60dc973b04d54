// The names the game looks up: its data files, GUI windows, menus, texts,
// fonts, textures and sound cues. One place, so that the demo data and the
// code can be checked against each other.
#pragma once

namespace GameIds {

// ---- Data files ---------------------------------------------------------
// Construction and levels: the files the game reads as it starts, in their
// order, and the parts of the scene list a level is built from.
inline constexpr const wchar_t* kNamesFile = L"data\\Namen.nam";
inline constexpr const wchar_t* kKeyboardLayoutFile = L"tastaturlayout.lay";
inline constexpr const wchar_t* kDefaultInputFile = L"input_default.put";
inline constexpr const wchar_t* kPlayerInputFile = L"input.put";
inline constexpr const wchar_t* kInputRoot = L"INPUTS";
inline constexpr const wchar_t* kScenesFile = L"data\\scenes.scn";
inline constexpr const wchar_t* kScenePartsFile = L"data\\gameobjekte.itm";
inline constexpr const wchar_t* kRaceModesFile = L"data\\rennmodi.rm";
inline constexpr const wchar_t* kLoadTextsFile = L"Data\\Texte\\Common\\LoadTexte.lng";
inline constexpr const wchar_t* kMenuPresetsFile = L"data\\GUI\\Common\\Menupos.pos";
inline constexpr const wchar_t* kMenuItemsFile = L"data\\menuitem.itm";
inline constexpr const wchar_t* kCommonPart = L"COMMON";
inline constexpr const wchar_t* kCommonPartType = L"COMMON";
inline constexpr const wchar_t* kMenuLevelPart = L"SPEEDWAY_MENU";
inline constexpr const wchar_t* kMenuLevelPartType = L"MENU";
inline constexpr const wchar_t* kCarPartType = L"CAR";
inline constexpr const wchar_t* kTrackPartType = L"SPEEDWAY";
inline constexpr const wchar_t* kModePartType = L"MODUS";
// The level configuration sections the loader hands on.
inline constexpr const wchar_t* kStreetConfig = L"STREET_CONFIG";
inline constexpr const wchar_t* kCameraAttachConfig = L"CAMERA_ATTACH_CONFIG";
inline constexpr const wchar_t* kMenuHelperConfig = L"GUI_MENUHELPER_CONFIG";
inline constexpr const wchar_t* kSunlightConfig = L"SUNLIGHT_CONFIG";
// The driving data of the player's car and (with the computer driver's
// number) of a computer car.
inline constexpr const wchar_t* kPlayerDriverData = L"PLAYER";
inline constexpr const wchar_t* kComputerDriverData = L"KI_%d";
// A LAN packet's mode, track or car that means "keep what is selected".
inline constexpr const wchar_t* kLastUsed = L"LAST_USED";
// Starts a race at once instead of waiting for the menus (any value but "0").
inline constexpr const char* kStartRaceVariable = "TOLVO_START_RACE";
// Objects files the in-game editor saved into the working directory; they
// are loaded over the menu level whenever it loads.
inline constexpr const wchar_t* kEditedObjectsPattern = L"editor_*.cfg";

// ---- Cameras, lights and physics -------------------------------------------
// Levels and the game tick.
inline constexpr const wchar_t* kEgoCamera = L"ego_cam_1";
inline constexpr const wchar_t* kMenuCameraName = L"MenuCamera";
inline constexpr const wchar_t* kGlowPass = L"Glow";
inline constexpr const wchar_t* kSunDeferredLight = L"sunlight";
inline constexpr const wchar_t* kCameraDeferredLight = L"CameraLight";
// Contacts.
inline constexpr const wchar_t* kCarActorGroup = L"AUTOS_AG";
inline constexpr const wchar_t* kTurboDownActorGroup = L"TURBO_DOWN_AG";
inline constexpr const wchar_t* kTurboUpActorGroup = L"TURBO_UP_AG";
inline constexpr const wchar_t* kBlockingVolumeGroup = L"BLOCKING_VOULME_CG";

// ---- Inputs -------------------------------------------------------------------
// The game tick: the player's car.
inline constexpr const wchar_t* kInputThrottle = L"GAS";
inline constexpr const wchar_t* kInputBrake = L"BREMSE";
inline constexpr const wchar_t* kInputLeft = L"LINKS";
inline constexpr const wchar_t* kInputRight = L"RECHTS";
inline constexpr const wchar_t* kInputReset = L"AUFSTELLEN";
inline constexpr const wchar_t* kInputGearUp = L"GANG_HOCH";
inline constexpr const wchar_t* kInputGearDown = L"GANG_RUNTER";
inline constexpr const wchar_t* kInputBoost = L"BOOST";
inline constexpr const wchar_t* kInputHandbrake = L"HANDBREMSE";

// ---- Textures -----------------------------------------------------------
inline constexpr const wchar_t* kMouseTexture = L"Mousetex";

// ---- GUI windows ----------------------------------------------------------
inline constexpr const wchar_t* kQuitYesButton = L"E_BeendenButton";
// Construction: the new profile's name.
inline constexpr const wchar_t* kNewProfileNameButton = L"NP_ProfilNameLabel";
// The game tick: the race display the tick fills.
inline constexpr const wchar_t* kHudBoostBar = L"I_BoostBar";
inline constexpr const wchar_t* kHudSpeedBar = L"I_SpeedBar";
inline constexpr const wchar_t* kHudLap = L"A_I_Runde";
inline constexpr const wchar_t* kHudPlace = L"A_I_Platz";
inline constexpr const wchar_t* kHudGear = L"A_I_Gang";
inline constexpr const wchar_t* kHudTime = L"A_I_Zeit";
// The game tick: the shop screens of the mode, car and track choice.
inline constexpr const wchar_t* kModeBuyButton = L"MA_Kaufen";
inline constexpr const wchar_t* kModeBalance = L"MA_Guthaben";
inline constexpr const wchar_t* kModePrice = L"MA_Kosten";
inline constexpr const wchar_t* kModeName = L"MA_Name";
inline constexpr const wchar_t* kModeInfo = L"MA_InfoLabel";
inline constexpr const wchar_t* kCarBuyButton = L"AA_Kaufen";
inline constexpr const wchar_t* kCarBalance = L"AA_Guthaben";
inline constexpr const wchar_t* kCarPrice = L"AA_Kosten";
inline constexpr const wchar_t* kCarName = L"AA_Name";
inline constexpr const wchar_t* kCarSpeedBar = L"AA_Speedbar";
inline constexpr const wchar_t* kCarAccelerationBar = L"AA_Beschleunigung";
inline constexpr const wchar_t* kCarBoostBar = L"AA_Boostbar";
inline constexpr const wchar_t* kTrackBuyButton = L"SA_Kaufen";
inline constexpr const wchar_t* kTrackBalance = L"SA_Guthaben";
inline constexpr const wchar_t* kTrackPrice = L"SA_Kosten";
inline constexpr const wchar_t* kTrackName = L"SA_Name";
// Animation goals of every menu window.
inline constexpr const wchar_t* kGoalShown = L"AN";
inline constexpr const wchar_t* kGoalHidden = L"AUS";

// ---- Menus ------------------------------------------------------------------
// Construction, the game tick.
inline constexpr const wchar_t* kNewProfileMenu = L"NEUESPROFILMENU";
inline constexpr const wchar_t* kInGameMenu = L"INGAME_MENU";
inline constexpr const wchar_t* kChatMenu = L"CHAT_MENUE";
// The selection menus of the mode, car and track choice.
inline constexpr const wchar_t* kModeSelectMenu = L"MODUS";
inline constexpr const wchar_t* kCarSelectMenu = L"AUTO";
inline constexpr const wchar_t* kTrackSelectMenu = L"STRECKE";

// ---- Texts ------------------------------------------------------------------
// Construction.
inline constexpr const wchar_t* kTextNewProfile = L"NEUES_PROFIL";
// The game tick: the race display and the shop screens.
inline constexpr const wchar_t* kTextBoost = L"BOOST";
inline constexpr const wchar_t* kTextSpeed = L"SPEED";
inline constexpr const wchar_t* kTextLap = L"RUNDE";
inline constexpr const wchar_t* kTextLapOpen = L"RUNDE2";
inline constexpr const wchar_t* kTextPlace = L"PLATZ";
inline constexpr const wchar_t* kTextGear = L"GANG";
inline constexpr const wchar_t* kTextTime = L"ZEIT";
inline constexpr const wchar_t* kTextBalance = L"GUTHABEN";
inline constexpr const wchar_t* kTextPrice = L"PREIS";
inline constexpr const wchar_t* kTextModeInfo = L"MODUS_INFO";
inline constexpr const wchar_t* kTextModeInfoOpen = L"MODUS_INFO2";
inline constexpr const wchar_t* kTextModePrizes = L"MODUS_GEWINN";

// ---- Fonts and styles ---------------------------------------------------------

// ---- Sound cues ---------------------------------------------------------------
// Levels and the countdown (an empty bank name: the default bank).
inline constexpr const wchar_t* kMusicBank = L"Soundbank_Music";
inline constexpr const wchar_t* kMenuMusic = L"Music_Menu";
inline constexpr const wchar_t* kRaceMusic = L"Music_Ingame";
inline constexpr const wchar_t* kCountdownCue = L"CountDown";
inline constexpr const wchar_t* kCountdownStartCue = L"CountDown_Start";

}  // namespace GameIds
