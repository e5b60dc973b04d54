// GUISystem: the single owner of the GUI.
//
// Keeps the top windows (windows without a parent) in draw order, the last
// in front, and the template windows; builds windows from GUI files through
// the widget factory keyed by TYPE (createWindow); keeps the marked window
// (under the mouse), the active window (last pressed and activated) and the
// window that captured the mouse; turns the mouse events that the game
// forwards into presses, releases, marking and dragging; and runs the
// per-frame update and the drawing of all windows.
//
// A GUI file (the node handed to load):
//   <GUI>
//     <TEXTURE_2DFILES> <TEXTURE_2D_FILE FILENAME="data\GUI\Common\gui.tex"/> </TEXTURE_2DFILES>
//     <TEXTURES FILE="data\GUI\Common\more.tex"/>
//     <VORLAGEN> <WINDOW NAME="Rahmen" .../> </VORLAGEN>   (templates)
//     <WINDOW NAME="Hauptmenu" ...> ... </WINDOW>           (top windows)
//   </GUI>
// docs/gui.md describes the format with every key.
//
// Services: the GUI draws with a device object (the engine's D3DInterface
// unless another is set), its texture manager and sprite, looks fonts up in
// a font system (the engine's unless another is set) and texts in a text
// manager that the engine object hands in (none: texts by key are empty).
//
// Ownership: the system holds one reference on every top window and
// template and on the marked, active and captured windows; createWindow
// returns a window with one reference for the caller. releaseAll lets go of
// everything (no signals).
//
// Bad input: a GUI file that cannot be read or parsed, an unknown TYPE, a
// window nested deeper than kMaxWindowDepth, a missing texture file, texture,
// font, style or text id each give one log line naming the file, the window
// and the key (GUILoadReport.h); the rest of the file still loads.
//
// The process-wide instance is made on first use (the engine object asks
// for it while it is constructed) and destroyed at exit. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIStencilKey.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class D3DInterface;
class D3DXFontInterface;
class D3DXSprite;
class GUIWindow;
class MouseState;
class MyLogger;
class TextManager;
class TextureManager;
class XMLNode;

class GUISystem : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // The deepest nesting of WINDOW nodes that load builds (a top window is
  // depth 1); deeper windows are left out with a log line.
  static constexpr int kMaxWindowDepth = 32;

  static GUISystem* getInstance();
  ~GUISystem() override;
  GUISystem(const GUISystem&) = delete;
  GUISystem& operator=(const GUISystem&) = delete;

  sigslot::signal1<GUIWindow*> markedWindowChangedSignal;  // the new marked window or null
  sigslot::signal1<GUIWindow*> activeWindowChangedSignal;  // the new active window or null

  // ---- services
  // The device object the GUI draws with; null restores the engine's. The
  // system follows its reset signal (updateAllRects).
  void setD3DInterface(D3DInterface* d3d);
  D3DInterface* getD3DInterface();
  // Null restores the engine's font system.
  void setFontInterface(D3DXFontInterface* fonts);
  D3DXFontInterface* getFontInterface();
  // The text manager of the labels' text ids (not owned; null: none).
  void setTextManager(TextManager* texts) { m_texts = texts; }
  TextManager* getTextManager() const { return m_texts; }
  // The device object's texture manager and sprite (null without them).
  TextureManager* getTextureManager();
  D3DXSprite* getSprite();
  // (0, width, 0, height) of the current display mode.
  GUIRect getScreenRect();
  // Where the GUI's report lines go; null (the default) is the main log.
  static void setLogTarget(MyLogger* log);

  // ---- windows
  GUIWindow* getMarkedWindow() const { return m_markedWindow; }
  GUIWindow* getActiveWindow() const { return m_activeWindow; }
  GUIWindow* getCapturedWindow() const { return m_capturedWindow; }
  // Retain the new window, release the old one, announce a change.
  void setMarkedWindow(GUIWindow* window);
  void setActiveWindow(GUIWindow* window);
  // Captures the mouse for the window (null: none) and keeps the grab
  // offset: the left and top of the window a drag moves minus the cursor.
  void setCapture(GUIWindow* window, const MouseState& mouse);

  // The first window of that name in the top windows' trees, in list order.
  GUIWindow* findWindow(const std::wstring& name);
  // The window under the point: the top windows from the front, each with
  // the screen as the clip.
  GUIWindow* findWindowAt(float x, float y, unsigned flags);
  void findWindowsByUserId(const std::wstring& id, std::vector<GUIWindow*>& out);
  // The first window of that name in the templates' trees.
  GUIWindow* findTemplate(const std::wstring& name);
  // Every top window followed by its descendants, depth first.
  void getAllWindows(std::vector<GUIWindow*>& out);
  void collectTopWindows(std::vector<GUIWindow*>& out) const;
  const std::vector<GUIWindow*>& getTopWindows() const { return m_topWindows; }
  const std::vector<GUIWindow*>& getTemplates() const { return m_templates; }
  // Moves a top window to the end (front) or the start of the list; other
  // windows are ignored.
  void bringToFront(GUIWindow* window);
  void sendToBack(GUIWindow* window);

  // ---- building
  // The widget factory: a window of the class that TYPE names, with one
  // reference for the caller; null when the node lies deeper than
  // kMaxWindowDepth.
  GUIWindow* createWindow(const XMLNode& node);
  // Builds the textures, templates and top windows of a GUI file's root.
  // False when the node is no GUI file (it has none of the four sections).
  bool load(XMLNode& node);
  // Reads a GUI file through the data-file search order and loads it;
  // false (and a log line) when it cannot be read.
  bool loadFile(const std::wstring& fileName);

  // ---- mouse (the game's mouse slots call these). A left release also
  // marks the window the cursor is on (the mark stays put while the button
  // is held).
  void onMouseButtonPressed(MouseState& mouse, int button);
  void onMouseButtonReleased(MouseState& mouse, int button);
  void onMouseMoved(MouseState& mouse);
  // A turn of the mouse wheel (the mouse's deltaWheel counts): the scroll
  // panel under the cursor, or the nearest one around it that can still move
  // that way, scrolls (GUIScrollPanel::scrollByWheel). The game calls it once
  // per wheel event (its whole-axis signal).
  void onMouseWheel(MouseState& mouse);

  // ---- frame
  void update(double dt);
  void draw();
  void updateAllRects();
  // Releases every top window and template and the marked, active and
  // captured windows, without signals.
  void releaseAll();

  // ---- drawing state shared by all windows
  GUIStencilKey& getCachedStencilKey() { return m_cachedKey; }
  bool isStencilInUse() const { return m_stencilInUse; }
  void setStencilInUse(bool inUse) { m_stencilInUse = inUse; }

  // ---- load context (for the report lines)
  const std::wstring& getLoadFile() const { return m_loadFile; }
  void pushBuildName(const std::wstring& name) { m_buildNames.push_back(name); }
  void popBuildName() {
    if (!m_buildNames.empty()) m_buildNames.pop_back();
  }
  const std::wstring& currentBuildName() const;
  void report(const std::wstring& key, const std::wstring& message);

 private:
  GUISystem();
  void onDeviceLost() {}
  void onDeviceReset() { updateAllRects(); }
  void connectDevice(D3DInterface* d3d);
  // Marks the window under the cursor, or unmarks the marked one when there
  // is none (unless the marked window holds its mark).
  void markWindowAt(const MouseState& mouse);

  std::vector<GUIWindow*> m_topWindows;   // one reference each
  std::vector<GUIWindow*> m_templates;    // one reference each
  GUIWindow* m_markedWindow = nullptr;    // retained
  GUIWindow* m_activeWindow = nullptr;    // retained
  GUIWindow* m_capturedWindow = nullptr;  // retained
  float m_grabOffsetX = 0.0f;
  float m_grabOffsetY = 0.0f;
  float m_lastCursorX = 0.0f;
  float m_lastCursorY = 0.0f;
  D3DInterface* m_d3d = nullptr;  // set, or null for the engine's
  D3DInterface* m_connected = nullptr;
  D3DXFontInterface* m_fonts = nullptr;
  TextManager* m_texts = nullptr;
  GUIStencilKey m_cachedKey;
  bool m_stencilInUse = false;
  int m_buildDepth = 0;
  std::wstring m_loadFile;
  std::vector<std::wstring> m_buildNames;
};

}  // namespace Trov
