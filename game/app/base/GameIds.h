// The names the game looks up: its data files, GUI windows, menus, texts,
// fonts, textures and sound cues; and the game clock's pause slots. One place, so that the demo data and the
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
inline constexpr const wchar_t* kScenesFile = L"data\\scenes.scn";
inline constexpr const wchar_t* kScenePartsFile = L"data\\gameobjekte.itm";
inline constexpr const wchar_t* kRaceModesFile = L"data\\rennmodi.rm";
inline constexpr const wchar_t* kLoadTextsFile = L"Data\\Texte\\Common\\LoadTexte.lng";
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
// The LAN game's network settings for tools and tests (IPv4 dotted
// addresses, port numbers): the discovery broadcast address, the own
// address, the UDP port searches go to and the host's TCP port.
inline constexpr const char* kLanBroadcastVariable = "TOLVO_LAN_BROADCAST";
inline constexpr const char* kLanAddressVariable = "TOLVO_LAN_ADDRESS";
inline constexpr const char* kLanUdpPortVariable = "TOLVO_LAN_UDP_PORT";
inline constexpr const char* kLanTcpPortVariable = "TOLVO_LAN_TCP_PORT";
// Starts a race at once instead of waiting for the menus (any value but "0").
inline constexpr const char* kStartRaceVariable = "TOLVO_START_RACE";
// "0": the game starts with HDR off, as the options screen's HDR box
// switches it off for a run (the setting is not stored), for tools that
// measure the lowest look; any other value or none: HDR starts on.
inline constexpr const char* kHdrVariable = "TOLVO_HDR";
// Every level draws its random numbers from this seed (a decimal number)
// instead of a fresh one, so a race is played the same again; a LAN client
// still takes the host's.
inline constexpr const char* kLevelSeedVariable = "TOLVO_LEVEL_SEED";
// Objects files the in-game editor saved into the working directory; they
// are loaded over the menu level whenever it loads.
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
// Menu flow, profiles and results: the player's bindings' root, read and
// written by the game ("profile.prf" and "statistiken.stats" are named by
// their managers).
inline constexpr const wchar_t* kInputsRoot = L"INPUTS";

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
// Debug keys: the street edges F8 shows and hides.
inline constexpr const wchar_t* kStreetEdgesObject = L"StreckenSpline";
// The mini map and the balls of the menu world: the render pass of the map
// texture and the object every thrown ball is a copy of.
inline constexpr const wchar_t* kMapPass = L"Map";
inline constexpr const wchar_t* kBallObject = L"Tennisball";
// Content: the direction arrows the arrow option chooses between; every
// track brings both.
inline constexpr const wchar_t* kArrowObjects[] = {L"Pfeil1", L"Pfeil2"};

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
// Controls screen: the menu inputs its actions bind besides the car's.
inline constexpr const wchar_t* kInputContinue = L"WEITER";
inline constexpr const wchar_t* kInputBack = L"ZURUECK";
inline constexpr const wchar_t* kInputPause = L"PAUSE";

// ---- The game clock's pause slots -----------------------------------------------
// Each holds the game clock while it is set (Trov::PerfTimer::setPauseSlot):
// the pause menu (outside a LAN game) and the Pause key (it holds the game
// without the pause menu's blur; the camera keys and the race cameras still
// move then). The LAN game's lost connection holds slot 3
// (LobbyConnection.cpp).
inline constexpr unsigned char kPauseMenuSlot = 1;
inline constexpr unsigned char kPauseKeySlot = 2;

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
// "SPEED"), the map's frame and its picture; and the pause menu's note and
// its button that leaves the race.
inline constexpr const wchar_t* kHudLapLabel = L"A_I_Runde";
inline constexpr const wchar_t* kHudPlaceLabel = L"A_I_Platz";
inline constexpr const wchar_t* kHudGearLabel = L"A_I_Gang";
inline constexpr const wchar_t* kHudTimeLabel = L"A_I_Zeit";
inline constexpr const wchar_t* kHudBoostBar = L"I_BoostBar";
inline constexpr const wchar_t* kHudSpeedBar = L"I_SpeedBar";
inline constexpr const wchar_t* kHudMap = L"A_Map";
inline constexpr const wchar_t* kHudMapView = L"A_MAPANZEIGE";
inline constexpr const wchar_t* kPauseNoteLabel = L"PAUSE_Hinweis";
inline constexpr const wchar_t* kPauseLeaveRaceButton = L"PAUSE_BeendenButton";

// ---- Menus ------------------------------------------------------------------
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
// "IM_ZIEL" place and seconds), the LAN waits and the pause menu's note (the
// race held, or going on in a LAN race).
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
inline constexpr const wchar_t* kTextRacePaused = L"RENNEN_ANGEHALTEN";
inline constexpr const wchar_t* kTextRaceGoesOn = L"RENNEN_LAEUFT_WEITER";
// Loading screens: the key of each loading stage's text in "LoadTexte.lng",
// by stage (0 before the first, 15 after the last); the particles (11) have
// none.
inline constexpr const wchar_t* kLoadStageTexts[16] = {L"SLT_PRE",    L"SLT_SOUND",       L"SLT_SPLINE", L"SLT_TEXTUR",
                                                       L"SLT_FONT",   L"SLT_TEXT",        L"SLT_FX",     L"SLT_MESH",
                                                       L"SLT_PHYSX",  L"SLT_COLL_SOUNDS", L"SLT_OBJEKT", nullptr,
                                                       L"SLT_CAMERA", L"SLT_RENDERPASS",  L"SLT_GUI",    L"SLT_POST"};
// Construction: the new profile's name.
inline constexpr const wchar_t* kNewProfileNameButton = L"NP_ProfilNameLabel";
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
inline constexpr const wchar_t* kChatMenu = L"CHAT_MENUE";
// The selection menus of the mode, car and track choice, with their 3D
// previews.
inline constexpr const wchar_t* kModeSelectMenu = L"MODUS";
inline constexpr const wchar_t* kCarSelectMenu = L"AUTO";
inline constexpr const wchar_t* kTrackSelectMenu = L"STRECKE";

// ---- Texts ------------------------------------------------------------------
// Construction.
// The game tick: the race display and the shop screens.
inline constexpr const wchar_t* kTextBalance = L"GUTHABEN";
inline constexpr const wchar_t* kTextPrice = L"PREIS";
inline constexpr const wchar_t* kTextModeInfo = L"MODUS_INFO";
inline constexpr const wchar_t* kTextModeInfoOpen = L"MODUS_INFO2";
inline constexpr const wchar_t* kTextModePrizes = L"MODUS_GEWINN";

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
// Debug keys: the tuning overlays.
inline constexpr const wchar_t* kTuningFont = L"default";
inline constexpr const wchar_t* kTuningStyle = L"default";
// Menu flow: the main menu, the choice screens of mode, car and track, the
// results, the pause menu's way out and the credits.
inline constexpr const wchar_t* kStartButton = L"H_StartButton";
inline constexpr const wchar_t* kModePreviousButton = L"MA_PrevButton";
inline constexpr const wchar_t* kModeNextButton = L"MA_NextButton";
inline constexpr const wchar_t* kModeContinueButton = L"MA_WeiterButton";
inline constexpr const wchar_t* kModeBackButton = L"MA_ZurueckButton";
inline constexpr const wchar_t* kCarPreviousButton = L"AA_PrevCarButton";
inline constexpr const wchar_t* kCarNextButton = L"AA_NextCarButton";
inline constexpr const wchar_t* kCarContinueButton = L"AA_WeiterButton";
inline constexpr const wchar_t* kCarBackButton = L"AA_ZurueckButton";
inline constexpr const wchar_t* kTrackPreviousButton = L"SA_PrevButton";
inline constexpr const wchar_t* kTrackNextButton = L"SA_NextButton";
inline constexpr const wchar_t* kTrackContinueButton = L"SA_WeiterButton";
inline constexpr const wchar_t* kTrackBackButton = L"SA_ZurueckButton";
inline constexpr const wchar_t* kRoundResultsOkButton = L"AR_OKButton";
inline constexpr const wchar_t* kModeResultsOkButton = L"AM_OKButton";
inline constexpr const wchar_t* kCreditsLabel = L"C_CreditsLabel";
inline constexpr const wchar_t* kUpdatePageButton = L"C_UPDATE";
// Profiles: the list, its buttons, the new-profile screen and the question
// before a profile is deleted.
inline constexpr const wchar_t* kProfilePanel = L"P_ProfilePanel";
inline constexpr const wchar_t* kProfileRowTemplate = L"P_ProfilNameVorlage";
inline constexpr const wchar_t* kProfileNewButton = L"P_NEUButton";
inline constexpr const wchar_t* kProfileDeleteButton = L"P_DELButton";
inline constexpr const wchar_t* kProfileOkButton = L"P_OKButton";
inline constexpr const wchar_t* kNewProfileHintLabel = L"NP_HinweisLabel";
inline constexpr const wchar_t* kNewProfileOkButton = L"NP_OKButton";
inline constexpr const wchar_t* kNewProfileCancelButton = L"NP_CancelButton";
inline constexpr const wchar_t* kDeleteProfileQuestionLabel = L"PL_FrageLabel";
inline constexpr const wchar_t* kDeleteProfileYesButton = L"PL_JaButton";
// Results: the round and mode results and the track choice's records.
inline constexpr const wchar_t* kRoundResultsLabel = L"AR_AuswertungLabel";
inline constexpr const wchar_t* kRoundResultsTitle = L"AR_UeberschriftLabel";
inline constexpr const wchar_t* kModeResultsLabel = L"AM_AuswertungLabel";
inline constexpr const wchar_t* kModeResultsTitle = L"AM_UeberschriftLabel";
inline constexpr const wchar_t* kTrackRecordsLabel = L"SA_Rekorde";
// Controls screen: the action buttons (each label's TEXT_ID names the
// action), the settings on it, and the capture screen's action name and
// captured input.
inline constexpr const wchar_t* kThrottleButton = L"S_Gasbutton";
inline constexpr const wchar_t* kBrakeButton = L"S_Bremsebutton";
inline constexpr const wchar_t* kLeftButton = L"S_Linksbutton";
inline constexpr const wchar_t* kRightButton = L"S_Rechtsbutton";
inline constexpr const wchar_t* kBoostButton = L"S_Boostbutton";
inline constexpr const wchar_t* kHandbrakeButton = L"S_Handbremsebutton";
inline constexpr const wchar_t* kGearUpButton = L"S_GangRaufbutton";
inline constexpr const wchar_t* kGearDownButton = L"S_GangRunterbutton";
inline constexpr const wchar_t* kContinueButton = L"S_Weiterbutton";
inline constexpr const wchar_t* kBackButton = L"S_Zurueckbutton";
inline constexpr const wchar_t* kPauseButton = L"S_Pausebutton";
inline constexpr const wchar_t* kResetButton = L"S_Zuruecksetzenbutton";
inline constexpr const wchar_t* kAutoReverseBox = L"S_Autoreverse";
inline constexpr const wchar_t* kDeadZoneSlider = L"JoyStickDeadZoneSlider";
inline constexpr const wchar_t* kMouseSpeedSlider = L"MouseSpeedSlider";
inline constexpr const wchar_t* kCaptureActionLabel = L"SAP_AktuelleSteuerungName";
inline constexpr const wchar_t* kCaptureInputLabel = L"SAP_AktuelleSteuerungLabel";
// Console: the window that slides in, its scroll panel and the template of
// a line.
inline constexpr const wchar_t* kConsoleWindow = L"Console";
inline constexpr const wchar_t* kConsolePanel = L"Labels";
inline constexpr const wchar_t* kConsoleLineTemplate = L"LabelVorlage";
// Options screen: the check boxes of full screen, detailed trees, deferred
// lighting, light bloom, HDR, motion blur and the two arrow modes; the
// sliders of resolution, shadow, water, texture quality, post effects, view
// distance and the two volumes; the label that names the chosen display
// mode; the button that applies it. The day-time boxes of the track choice.
inline constexpr const wchar_t* kFullscreenBox = L"O_VollbildCB";
inline constexpr const wchar_t* kHighresTreesBox = L"O_HighresTreesCB";
inline constexpr const wchar_t* kDeferredBox = L"O_DEFERRED";
inline constexpr const wchar_t* kBloomLightsBox = L"O_BLURLIGHTS";
inline constexpr const wchar_t* kHdrBox = L"O_HDR";
inline constexpr const wchar_t* kMotionBlurBox = L"O_MBLUR";
inline constexpr const wchar_t* kArrowBox1 = L"O_PFEIL1";
inline constexpr const wchar_t* kArrowBox2 = L"O_PFEIL2";
inline constexpr const wchar_t* kResolutionSlider = L"AufloesungSlider";
inline constexpr const wchar_t* kShadowSlider = L"ShadowSlider";
inline constexpr const wchar_t* kWaterSlider = L"WasserSlider";
inline constexpr const wchar_t* kTextureSlider = L"TexturqualiSlider";
inline constexpr const wchar_t* kPostEffectsSlider = L"PostEffectsSlider";
inline constexpr const wchar_t* kViewDistanceSlider = L"SichtweiteSlider";
inline constexpr const wchar_t* kSoundSlider = L"SoundSlider";
inline constexpr const wchar_t* kMusicSlider = L"MusicSlider";
inline constexpr const wchar_t* kResolutionLabel = L"O_AufloesungAnzeigeLabel";
inline constexpr const wchar_t* kOptionsOkButton = L"O_OKButton";
inline constexpr const wchar_t* kDayTimeBoxes[5] = {L"SA_TAG_NACHT", L"SA_NACHT", L"SA_MORGEN", L"SA_MITTAG",
                                                    L"SA_ABEND"};

// The LAN game: the host's create menu and waiting room with its question
// about a client, the search with its server rows, the connect wait, the
// client's waiting room, the lost connection and the chat in the race.
inline constexpr const wchar_t* kServerNameButton = L"MPH_ServerNameButton";
inline constexpr const wchar_t* kCreateServerButton = L"MPH_CreateServerButton";
inline constexpr const wchar_t* kClientPanel = L"MPHW_ClientPanel";
inline constexpr const wchar_t* kClientRowTemplate = L"MPC_ClientVorlage";
inline constexpr const wchar_t* kHostStartButton = L"MPHW_StartButton";
inline constexpr const wchar_t* kKickClientButton = L"MPHW_KickClientButton";
// The host waiting room's line above its players: it names the players
// that do not reach each other while there are some.
inline constexpr const wchar_t* kHostHintLabel = L"MPHW_Hinweis";
inline constexpr const wchar_t* kLockHostButton = L"MPHW_SperreHostButton";
inline constexpr const wchar_t* kHostChatEntry = L"MPHW_ChatNachrichtEingabe";
inline constexpr const wchar_t* kClientNameButton = L"MPHWC_ClientNameButton";
inline constexpr const wchar_t* kAcceptClientButton = L"MPHWC_OKButton";
inline constexpr const wchar_t* kDenyClientButton = L"MPHWC_NeinButton";
inline constexpr const wchar_t* kFindServerButton = L"MPC_FindServerButton";
inline constexpr const wchar_t* kServerPanel = L"MPC_ServerPanel";
inline constexpr const wchar_t* kServerRowTemplate = L"MPC_ServerVorlage";
inline constexpr const wchar_t* kConnectButton = L"MPC_ConnectButton";
inline constexpr const wchar_t* kConnectWaitLabel = L"MPCWC_Label";
inline constexpr const wchar_t* kConnectCancelButton = L"MPCWC_AbbrechenButton";
inline constexpr const wchar_t* kConnectedWithLabel = L"MPCW_ConnectedWithLabel";
inline constexpr const wchar_t* kClientChatEntry = L"MPCW_ChatNachrichtEingabe";
inline constexpr const wchar_t* kConnectionLostLabel = L"MPCL_Label";
inline constexpr const wchar_t* kConnectionLostOkButton = L"MPCL_OK";
inline constexpr const wchar_t* kChatWindow = L"MPIC_IngameChatMenu";
inline constexpr const wchar_t* kChatPanel = L"MPIC_ChatPanel";
inline constexpr const wchar_t* kChatRowTemplate = L"MPIC_ChatVorlage";
inline constexpr const wchar_t* kChatEntry = L"MPIC_ChatNachrichtEingabe";
inline constexpr const wchar_t* kChatSendButton = L"MPIC_SendChatNachrichtButton";
inline constexpr const wchar_t* kChatShowHideButton = L"MPI_ShowHideChat";
// The names the LAN rows and chat lines are given (with their number).
inline constexpr const wchar_t* kServerRowPrefix = L"FoundServerNr";
inline constexpr const wchar_t* kClientRowPrefix = L"ConnectedClientNr";
inline constexpr const wchar_t* kChatRowPrefix = L"ChatZeileNr";

// ---- Menus ------------------------------------------------------------------
// Menu flow, profiles and results.
inline constexpr const wchar_t* kMainMenu = L"HAUPTMENU";
inline constexpr const wchar_t* kHelpMenu = L"HILFEMENU";
inline constexpr const wchar_t* kCreditsMenu = L"CREDITSMENU";
inline constexpr const wchar_t* kOptionsMenu = L"OPTIONSMENU";
inline constexpr const wchar_t* kQuitMenu = L"BEENDENMENU";
inline constexpr const wchar_t* kProfilesMenu = L"PROFILMENU";
inline constexpr const wchar_t* kDeleteProfileMenu = L"PROFILLOESCHENMENU";
inline constexpr const wchar_t* kModeMenu = L"MODUSMENU";
inline constexpr const wchar_t* kCarMenu = L"AUTOAUSWAHLMENU";
inline constexpr const wchar_t* kTrackMenu = L"STRECKENAUSWAHLMENU";
inline constexpr const wchar_t* kControlsMenu = L"STEUERUNGSSMENU";
inline constexpr const wchar_t* kRoundResultsMenu = L"AUSWERTUNGSMENU_RUNDE";
inline constexpr const wchar_t* kModeResultsMenu = L"AUSWERTUNGSMENU_MODUS";
// Controls screen: the capture of a binding.
inline constexpr const wchar_t* kCaptureMenu = L"STEUERUNGANPASSENMENU";
// The LAN game.
inline constexpr const wchar_t* kMultiplayerMenu = L"MULTIPLAYERMENU";
inline constexpr const wchar_t* kHostCreateMenu = L"MULTIPLAYER_HOST_CREATE_MENU";
inline constexpr const wchar_t* kHostWaitClientsMenu = L"MULTIPLAYER_HOST_WAITCLIENTS_MENU";
inline constexpr const wchar_t* kHostConnectClientsMenu = L"MULTIPLAYER_HOST_CONNECT_CLIENTS_MENU";
inline constexpr const wchar_t* kClientSearchMenu = L"MULTIPLAYER_CLIENT_SEARCHSERVERS_MENU";
inline constexpr const wchar_t* kClientConnectWaitMenu = L"MULTIPLAYER_CLIENT_WAIT_CONNECTION_MENUE";
inline constexpr const wchar_t* kClientWaitStartMenu = L"MULTIPLAYER_CLIENT_WAITSTART_MENU";
inline constexpr const wchar_t* kConnectionLostMenu = L"MULTIPLAYER_CONNECTION_LOST_MENU";
// The scene-part type of the race modes.

// ---- Texts ------------------------------------------------------------------
// Menu flow, profiles and results (the argument order of each format in
// brackets).
inline constexpr const wchar_t* kNewProfileText = L"NEUES_PROFIL";
inline constexpr const wchar_t* kVersionText = L"VERSION";                   // major, minor
inline constexpr const wchar_t* kTrackStatisticsText = L"STATISTIKEN_ALLG";  // runs, minutes, seconds
inline constexpr const wchar_t* kFirstRecordText = L"RUNDENREKORDE";         // minutes, seconds, name
inline constexpr const wchar_t* kRecordText = L"RUNDENREKORDE2";             // place, minutes, seconds, name
inline constexpr const wchar_t* kNameBlankText = L"PROFILNAME_LEER";
inline constexpr const wchar_t* kNameTakenText = L"PROFILNAME_VERGEBEN";
inline constexpr const wchar_t* kDeleteProfileText = L"PROFIL_LOESCHEN_FRAGE";  // name
inline constexpr const wchar_t* kProfilesNotSavedText = L"PROFILE_NICHT_GESPEICHERT";
inline constexpr const wchar_t* kStatisticsNotSavedText = L"STATISTIK_NICHT_GESPEICHERT";
// A LAN client's results: the host's list awaited, or its own measure once
// the host is gone.
inline constexpr const wchar_t* kAwaitHostResultsText = L"WARTE_AUF_ERGEBNIS";
inline constexpr const wchar_t* kOwnMeasureText = L"EIGENE_MESSUNG";
inline constexpr const wchar_t* kInputsNotSavedText = L"STEUERUNG_NICHT_GESPEICHERT";
// Controls screen: the lead-ins of the mouse bindings, the dead zone
// (percent) and the mouse speed (a double).
inline constexpr const wchar_t* kMouseButtonsText = L"MOUSE_BUTTONS";
inline constexpr const wchar_t* kMouseAxesText = L"MOUSE_ACHSEN";
inline constexpr const wchar_t* kDeadZoneText = L"JOYDEADZONE";   // percent
inline constexpr const wchar_t* kMouseSpeedText = L"MOUSESPEED";  // speed
// Options screen: the sliders' labels (formats with one whole number;
// shadow and water compose the quality's name; post effects plain), the
// quality names, and the notice of a display mode that could not be had.
inline constexpr const wchar_t* kTextureQualityText = L"TEXTUR_QUALITY";   // level
inline constexpr const wchar_t* kViewDistanceText = L"O_SICHTWEITE";       // distance
inline constexpr const wchar_t* kSoundVolumeText = L"SOUND_VOLUME";        // volume
inline constexpr const wchar_t* kMusicVolumeText = L"MUSIC_VOLUME";        // volume
inline constexpr const wchar_t* kShadowQualityText = L"SCHATTEN_QUALITY";  // composed with the quality's name
inline constexpr const wchar_t* kWaterQualityText = L"WATER_QUALITY";      // composed with the quality's name
inline constexpr const wchar_t* kPostEffectsText = L"O_POSTEFFECTS";
inline constexpr const wchar_t* kQualityLowText = L"QA_LOW";
inline constexpr const wchar_t* kQualityMediumText = L"QA_MEDIUM";
inline constexpr const wchar_t* kQualityHighText = L"QA_HIGH";
inline constexpr const wchar_t* kQualityNoneText = L"QA_NONE";
inline constexpr const wchar_t* kDisplayModeFailedText = L"AUFLOESUNG_FEHLGESCHLAGEN";
// The LAN game ("VERBUNDEN_MIT" and "WIRD_VERBUNDEN_MIT_BUTTON" are followed
// by the other player's name).
inline constexpr const wchar_t* kChatPlaceholderText = L"CHAT_NACHRICHT";
inline constexpr const wchar_t* kShowChatText = L"CHATZEIGEN";
inline constexpr const wchar_t* kHideChatText = L"CHATVERBERGEN";
inline constexpr const wchar_t* kConnectedWithText = L"VERBUNDEN_MIT";
inline constexpr const wchar_t* kConnectingToText = L"WIRD_VERBUNDEN_MIT_BUTTON";
inline constexpr const wchar_t* kClientLostText = L"VERBINDUNG_VERLOREN_CLIENT";
inline constexpr const wchar_t* kServerLostText = L"VERBINDUNG_VERLOREN_SERVER";
inline constexpr const wchar_t* kHostUnreachableText = L"SPIELLEITER_NICHT_ERREICHBAR";
inline constexpr const wchar_t* kLockHostText = L"SPERRE_HOST_BUTTON";
inline constexpr const wchar_t* kOpenHostText = L"OEFFNE_HOST_BUTTON";
inline constexpr const wchar_t* kServerNotStartedText = L"SERVER_NICHT_GESTARTET";
inline constexpr const wchar_t* kEntryNameError = L"Fehler!";
inline constexpr const wchar_t* kServerNameSuffix = L" Server";

// ---- Fonts and styles ---------------------------------------------------------
// The rows of the profile list: the active profile and the others.
inline constexpr const wchar_t* kActiveProfileFont = L"ActiveProfilFont";
inline constexpr const wchar_t* kProfileFont = L"ProfilFont";
inline constexpr const wchar_t* kActiveProfileStyle = L"ACTIVE_PROFIL_NORMAL";
inline constexpr const wchar_t* kActiveProfileMarkedStyle = L"ACTIVE_PROFIL_MARKED";
inline constexpr const wchar_t* kProfileStyle = L"INACTIVE_PROFIL_NORMAL";
inline constexpr const wchar_t* kProfileMarkedStyle = L"INACTIVE_PROFIL_MARKED";
// The rows of the LAN lists: the chosen server or client and the others.
inline constexpr const wchar_t* kActiveServerFont = L"ActiveServerFont";
inline constexpr const wchar_t* kServerFont = L"ServerFont";
inline constexpr const wchar_t* kActiveServerStyle = L"ACTIVE_SERVER_NORMAL";
inline constexpr const wchar_t* kActiveServerMarkedStyle = L"ACTIVE_SERVER_MARKED";
inline constexpr const wchar_t* kServerStyle = L"INACTIVE_SERVER_NORMAL";
inline constexpr const wchar_t* kServerMarkedStyle = L"INACTIVE_SERVER_MARKED";

// ---- Sound cues ---------------------------------------------------------------
// Menu sounds on the default bank: the pointer onto a button, a mouse
// press, a step of a selection menu.
inline constexpr const wchar_t* kCueMarked = L"Menu_Click1";
inline constexpr const wchar_t* kCuePressed = L"Menu_Click2";
inline constexpr const wchar_t* kCueSelection = L"Menu_LR";

// ---- Named inputs and render parameters ----------------------------------------
// The car's commands outside the per-tick driving inputs.
// 1 while a choice screen shows its glowing previews.
inline constexpr const wchar_t* kGlowParameter = L"GlowEnable";
// Levels and the countdown (an empty bank name: the default bank).
inline constexpr const wchar_t* kMusicBank = L"Soundbank_Music";
inline constexpr const wchar_t* kMenuMusic = L"Music_Menu";
inline constexpr const wchar_t* kRaceMusic = L"Music_Ingame";
inline constexpr const wchar_t* kCountdownCue = L"CountDown";
inline constexpr const wchar_t* kCountdownStartCue = L"CountDown_Start";
// Options screen: the screen effects' parameters the game drives, and the
// scene objects of the two arrow modes ("Pfeil" and the mode's digit).
inline constexpr const wchar_t* kBlurFadingParameter = L"BlurFading";
inline constexpr const wchar_t* kBlurEnableParameter = L"BlurEnable";
inline constexpr const wchar_t* kTilingTilesParameter = L"TilingTiles";
inline constexpr const wchar_t* kTilingBlendParameter = L"TilingBlend";
inline constexpr const wchar_t* kTilingEdgeWidthParameter = L"TilingEdgeWidth";
inline constexpr const wchar_t* kTilingEnableParameter = L"TilingEnable";
inline constexpr const wchar_t* kSaturationParameter = L"Saettigung";
inline constexpr const wchar_t* kSaturationEnableParameter = L"SaettigungEnable";
inline constexpr const wchar_t* kArrowObjectPrefix = L"Pfeil";

}  // namespace GameIds
