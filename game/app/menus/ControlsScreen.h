// ControlsScreen: the controls screen, a part of the game (Tolvo).
//
// One object exists while the game runs (Tolvo::m_controls, made by the
// game's constructor before the data files are read). It owns the player's
// bindings as the screen shows and changes them: it reads them at the start
// (the defaults, then the player's own "input.put" from the working folder)
// and writes them after every change and at the end, never over a damaged
// file that could not be kept aside. The action buttons list their
// bindings; a left click on one captures one more input on the capture
// screen (Escape binds the last input pressed and leads back), a right click
// clears it; the screen's settings are the automatic reverse, the
// controllers' dead zone and the mouse speed.
//
// The slots of the settings' controls and of the windows' right clicks are
// its own. What it needs of the game (the menus, the notice, the player's
// car) it asks of its ControlsHost; the engine objects it works on are
// handed in at construction. Its rules are ControlsLogic.h's, the file's
// BindingsFile.h's. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/input/DeviceStates.h"
#include "game/app/base/ButtonTable.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/ListenerOrder.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class CarObjekt;
class GUIButton;
class GUICheckboxButton;
class GUILabel;
class GUISlider;
class GUIWindow;
class Input;
}  // namespace Trov

// What the controls screen asks of the game that holds it.
class ControlsHost {
 public:
  virtual ~ControlsHost() = default;
  // Shows the menu of that name as the active one.
  virtual void switchToMenu(const std::wstring& name) = 0;
  // The frame's notice for its usual time.
  virtual void showNotice(const std::wstring& text) = 0;
  // This player's car in the race (null none).
  virtual Trov::CarObjekt* playerCar() const = 0;
  // The player's car shifts into that gear with the next tick.
  virtual void requestGear(int gear) = 0;
};

class ControlsScreen : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Works on the links' GUI, menus, texts, inputs, layouts, input devices and
  // settings (any may be null but the GUI, the menus and the texts).
  ControlsScreen(std::unique_ptr<ControlsHost> host, const EngineLinks& links);
  ControlsScreen(std::unique_ptr<ControlsHost> host, const EngineLinks&& links) = delete;
  ~ControlsScreen() override;
  ControlsScreen(const ControlsScreen&) = delete;
  ControlsScreen& operator=(const ControlsScreen&) = delete;

  // ---- The bindings file -------------------------------------------------------
  // The defaults, then the player's own file: each input it names replaces
  // the default of that name. A damaged file is kept aside, or, when it
  // cannot be, never written over (saveBindings then writes nothing).
  void loadBindings();
  // Writes the bindings when they differ from the file; a failed write is
  // shown as a notice.
  void saveBindings();

  // ---- The screen ------------------------------------------------------------------
  // Every action button lists its bindings: when the controls screen
  // ("STEUERUNGSSMENU") shows (the part hears the menu changes itself, in its
  // row of the links' MenuChangeOrder) and after a capture.
  void updateLabels();
  // The action buttons, one row each (controls::actions()): a left click
  // starts the capture of a binding (none while one runs). The game
  // registers them into its router.
  const ButtonRouter& buttons() const { return m_buttons; }
  // The window's right clicks come to this screen (connected anew, once).
  void listenToRightClicks(Trov::GUIWindow& window);
  // The settings (automatic reverse, the controllers' dead zone, the mouse
  // speed): set from the current values and connected; called whenever a
  // level's GUI has been connected.
  void setup();

  // ---- The capture -------------------------------------------------------------------
  // A key of the keyboard's events went down (kept while a capture runs).
  void keyPressed(unsigned char key);
  // The capture's step of the game tick: the last input pressed is shown,
  // Escape binds it and returns to the controls screen. Keys are taken from
  // the keyboard's events since the last tick, in order (a tap between two
  // ticks counts, and what follows an Escape is not taken). A capture whose
  // screen is no longer the active menu ends without binding anything.
  void tick();
  bool isCapturing() const { return m_capturing; }

 private:
  void setBindingText(Trov::GUIButton* button, Trov::Input* input);
  void onRightClicked(Trov::GUIWindow& window);
  void startCapture(Trov::GUIWindow& button, const wchar_t* inputName);
  void showCapturedInput(const Trov::CapturedInput& captured);
  void endCapture();
  void onAutoReverseChanged(Trov::GUICheckboxButton& box);
  void onJoystickDeadZoneChanged(Trov::GUISlider& slider, const float& value);
  void onMouseSpeedChanged(Trov::GUISlider& slider, const float& value);
  // The label of the window of that id: the window itself when it is a
  // label, else a button's label; null otherwise.
  Trov::GUILabel* findLabel(const std::wstring& id) const;
  // The label takes the language text as a format of one value; a language
  // without the text leaves the label as it is.
  template <typename Value>
  void setFormattedLabel(Trov::GUILabel* label, const wchar_t* key, Value value) const;

  std::unique_ptr<ControlsHost> m_host;
  const EngineLinks& m_links;
  ButtonRouter m_buttons;
  ListenerRegistration m_menuChanges;
  // A capture runs for this input.
  bool m_capturing = false;
  Trov::Input* m_capturedFor = nullptr;
  // The input the capture shows and binds at its end; cleared when a
  // capture starts.
  Trov::CapturedInput m_captured;
  // The keys pressed while a capture runs, in the order of the keyboard's
  // events (a tap between two ticks included); the capture takes them.
  std::vector<unsigned char> m_presses;
  // "input.put" is damaged and could not be moved aside: never written over.
  bool m_fileWritable = true;
};
