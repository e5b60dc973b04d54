// Tolvo::TickCache: the names the game's tick asks for on every update,
// each kept with what it was found as: the driving inputs and the menus it
// watches. The managers look each one up once and again only after their
// tables changed (an input or menu file loaded), so a tick hashes and
// compares no names (the race display's texts are RaceHud's, the screen
// fades' parameters ScreenEffects').
//
// Owned by the game (made on first use); main thread only.
#pragma once

#include <string>

#include "engine/core/TextManager.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/input/Inputmanager.h"
#include "game/app/base/GameIds.h"
#include "game/app/tolvo/Tolvo.h"

struct Tolvo::TickCache {
  // The menus the tick asks for, and the lights' names made once.
  Trov::MenuRef chatMenu{GameIds::kChatMenu};
  Trov::MenuRef inGameMenu{GameIds::kIngameMenu};
  const std::wstring cameraLight{GameIds::kCameraDeferredLight};
  const std::wstring sunLight{GameIds::kSunDeferredLight};

  // The player's driving inputs.
  Trov::InputRef throttle{GameIds::kInputThrottle};
  Trov::InputRef brake{GameIds::kInputBrake};
  Trov::InputRef left{GameIds::kInputLeft};
  Trov::InputRef right{GameIds::kInputRight};
  Trov::InputRef reset{GameIds::kInputReset};
  Trov::InputRef gearUp{GameIds::kInputGearUp};
  Trov::InputRef gearDown{GameIds::kInputGearDown};
  Trov::InputRef boost{GameIds::kInputBoost};
  Trov::InputRef handbrake{GameIds::kInputHandbrake};
};
