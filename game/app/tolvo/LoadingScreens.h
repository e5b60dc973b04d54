// LoadingScreens: the splash and loading screens, a part of the game (Tolvo).
//
// One object exists as long as the game does: the game makes it first
// thing in its constructor and lets go of the screens' window (releaseScreens)
// while the GUI still stands in its destructor. It owns what a load shows
// while it blocks the main loop: the loading texts ("LoadTexte.lng"), the
// loading-screens window it holds (one reference), whether the splash
// screen shows (until the game's first frame), how a scene's load progress
// maps onto the bar, and when the screen was last drawn.
//
// Every level start loads the screens' own scene part first (load); the
// loads of that part and of the level report to the part's slots
// (onSceneLoadProgress, onSceneLoadType): the bar follows offset + factor x
// progress and the label each stage's text at every report, while the
// screen is drawn straight onto the device at most every
// loadingscreen::kReportRedrawInterval milliseconds of GetTickCount. The
// level loader sets its own marks with setProgress and follows its scene's
// load with follow.
//
// It asks nothing of the game: it works with the engine links handed in at
// construction. The rules it follows are LoadingScreenLogic.h's.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/app/base/EngineLinks.h"
#include "game/rules/Scene.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class GUIProgressBar;
class GUIWindow;
class TextManager;
class XMLNode;
}  // namespace Trov

class LoadingScreens : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Works with the links' GUI (it must stand until releaseScreens), scene
  // parts (the screens' own part "COMMON" of the type "COMMON"), scene list
  // and scene loaders.
  explicit LoadingScreens(const EngineLinks& links);
  explicit LoadingScreens(const EngineLinks&& links) = delete;
  // Lets go of a window still held.
  ~LoadingScreens() override;
  LoadingScreens(const LoadingScreens&) = delete;
  LoadingScreens& operator=(const LoadingScreens&) = delete;

  // The loading texts (the stage texts' table), from "LoadTexte.lng".
  void loadTexts(const Trov::XMLNode& texts);

  // ---- A level start -----------------------------------------------------------
  // Loads the screens' own scene part, added to what is loaded: while it
  // loads, the screens of the level being left (if any) show its progress
  // on the first fifth of an emptied bar. Then holds the newest screens'
  // window the GUI has (a missing part or window is logged).
  void load();
  // The scene's load reports to the screens from now on, its progress
  // shown as offset + factor x progress.
  void follow(Scene& scene, float offset, float factor);
  // How the followed loads' progress p shows on the bar: offset + factor x p.
  void setProgressMapping(float offset, float factor);

  // ---- The screen ----------------------------------------------------------------
  // The bar shows the fraction (never less than it shows already), the
  // label the text; with redraw the screen is drawn at once.
  void setProgress(float fraction, bool redraw);
  void setText(const std::wstring& text, bool redraw);
  // Draws the screen (the splash screen or the loading screen) and presents
  // it; nothing without a window or a device.
  void draw();
  // The game drew its first frame: every later load shows the loading
  // screen.
  void endSplash() { m_splash = false; }
  bool showsSplash() const { return m_splash; }

  // Lets go of the screens' window (the game's teardown, before the GUI
  // goes).
  void releaseScreens();

  // ---- The slots of a followed scene load ------------------------------------------
  void onSceneLoadProgress(float progress);
  void onSceneLoadType(SceneLoadType stage);

 private:
  // Whether a report of the loading scene redraws the screen now.
  bool reportRedraws() const;
  // The loading-screens window held, found in the GUI when none is held
  // yet (null while the GUI has none).
  Trov::GUIWindow* heldScreens();
  // The newest loading-screens window of the GUI (null when it has none).
  Trov::GUIWindow* findNewestScreens() const;
  Trov::GUIProgressBar* bar();

  const EngineLinks& m_links;
  std::unique_ptr<Trov::TextManager> m_texts;
  Trov::GUIWindow* m_screens = nullptr;
  bool m_splash = true;
  // A scene's load progress p shows on the bar as offset + factor x p; set
  // by whoever starts a scene load (the screens' own: 0 and 0.2, the level
  // loader: 0.2 and 0.7).
  float m_progressOffset = 0.0f;
  float m_progressFactor = 1.0f;
  // When the screen was last drawn (the clock's milliseconds), and whether
  // it was: the load's reports redraw it only now and then.
  std::uint32_t m_drawnAt = 0;
  bool m_drawn = false;
};
