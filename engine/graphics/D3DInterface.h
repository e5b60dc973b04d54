// D3DInterface: the one owner of the Direct3D 9 device.
//
// A process-wide singleton (getInstance), built on first use and destroyed
// at process exit. It lists the adapter's display modes, picks the mode
// closest to the wanted one, creates the device for the application window,
// keeps the device alive across lost and reset devices, and switches display
// mode and full screen at run time. The engine calls init once during
// start-up with its D3DInitParams and TestCooperative once per main-loop pass
// before any update or render work; the pass runs only when it returns true.
//
// Holders of GPU resources connect to the four signals:
//   deviceLost          before every device reset, whatever its cause (a
//                       lost device, a display-mode change, the console, the
//                       options menu): release default-pool resources and
//                       call OnLostDevice on D3DX objects. After a failed
//                       reset the next attempt emits it again, so a holder
//                       must take a second deviceLost in a row calmly;
//   deviceReset         after a reset that succeeded: recreate them. A reset
//                       that failed emits nothing here; the device stays not
//                       reset and TestCooperative tries again each pass;
//   deviceCreated       once, when init has created the device and shown the
//                       window (holders made before the device exist create
//                       their resources here);
//   deviceDestroyed     just before the device object gives its device up
//                       (its destructor, or init starting afresh over a
//                       device of a failed attempt): release everything
//                       made on that device; a later device builds anew.
// The engine's own holders connect to the stage they belong to instead of
// deviceLost and deviceReset (lostAt, resetAt): a reset rebuilds them stage by
// stage in the order written in ResetStage, whatever order they were made
// in, and a loss lets them go in the reverse order (what uses something lets
// go before it). deviceReset follows the last stage and deviceLost comes
// before the first: holders outside the engine (the game) rebuild after
// everything the engine holds, and let go before it.
// Caches of device state that serve every device object (not one instance)
// listen to anyDeviceChanged instead: it follows every creation, reset
// attempt and destruction of any device object's device.
//
// Console commands: "D3D_getResolution", "D3D_setResolution res rey bpp",
// "D3D_setFullscreen 0/1".
//
// The device code logs to "TrovRenderInterface.log"; fatal start-up
// failures are shown in a message box titled "Fehler!". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class D3DInitParams;
class EffectManager;
class MeshManager;
class SpritePair;
class TextureManager;
class TextureManagerMeshSource;

// "1024x768 32 bit<separator>75 Hz": width, "x", height, the depth of the
// format (" 32 bit" for A8R8G8B8 and X8R8G8B8, " 16 bit" for R5G6B5,
// " A2R10G10B10", nothing for other formats), the separator, the refresh
// rate and " Hz". For the options menus.
std::wstring displayModeToString(const D3DDISPLAYMODE& mode, const std::wstring& separator);

class D3DInterface : public ConsoleCommandReceiver {
 public:
  // Makes Direct3D objects; Direct3DCreate9 unless another one is set.
  using Direct3DFactory = std::function<IDirect3D9*(UINT sdkVersion)>;

  static D3DInterface* getInstance();
  // Releases the device, then the Direct3D object, and deletes the managers.
  ~D3DInterface() override;
  D3DInterface(const D3DInterface&) = delete;
  D3DInterface& operator=(const D3DInterface&) = delete;

  // Creates the window (the one of params) and the device in the mode of
  // params, and writes the mode, the back buffer, the refresh rate, the
  // window handle and the multisampling that the device was made with back
  // into params. The mode in params is first held as the player's choice
  // (D3DInitParams::holdChoice). Full screen takes the listed mode closest
  // to it; a window takes the wished size when the largest listed mode can
  // hold it, else the closest listed mode. A run that cannot have the wish
  // says so in one warning line; the choice stays. False after a "Fehler!"
  // message box when the window, the Direct3D object or the device cannot
  // be made, when the adapter lists no display mode or the window cannot be
  // shown; false without a box for null parameters. Once it succeeded,
  // later calls return true at once.
  bool init(D3DInitParams* params);
  bool init(D3DInitParams& params) { return init(&params); }

  // Lists the default adapter's modes in the formats A1R5G5B5, A2R10G10B10,
  // A8R8G8B8, R5G6B5, X1R5G5B5 and X8R8G8B8 (in this order), then sorts them
  // with the keys 0, 1, 2. Empty when no Direct3D object can be made.
  void createDisplayModeList();
  // Sorts the list by up to three keys, each consulted while the ones before
  // it compare equal: 0 width then height ascending, 1 format code
  // descending, 2 refresh rate ascending (ends the comparison), any other
  // key ends it. Equal modes keep their order.
  void sortDisplayModeList(int key1, int key2, int key3);
  // The list entry closest to the wish, by the score |W - w| + |H - h| +
  // 10 * (|R - r| + 2 * |F - f|) (the wish's fields read as signed 32-bit
  // numbers, so a refresh rate of -1 asks for the lowest); the earliest of
  // equal scores wins. Null wish: the last entry. Null when the list is
  // empty.
  const D3DDISPLAYMODE* getBestDisplayMode(const D3DDISPLAYMODE* wish);
  // The index of the first entry equal to mode in all four fields, or -1.
  int findDisplayMode(const D3DDISPLAYMODE& mode) const;

  // True when the frame may be rendered. While the device is lost: false.
  // When it can be reset: resets it with the present parameters of the
  // parameter block and returns false for this pass. Without a device:
  // true (there is nothing to lose).
  bool TestCooperative();

  // Switches to the wished mode as init picks it (the wish becomes the
  // player's choice) and resets the device.
  // fullscreen: 0 windowed, above 0 full screen, below 0 keep. flag goes to
  // setPresenterParams. Returns the mode now kept in the parameter block;
  // null (nothing done, logged) before init.
  D3DDISPLAYMODE* setDisplayMode(const D3DDISPLAYMODE& wish, int fullscreen, bool flag);
  // Copies pp (which may be the parameter block's own) into the parameter
  // block and resets the device with it, between deviceLost and, when the
  // reset succeeded, deviceReset; sizes the window to the back buffer.
  // Parameters from outside set the player's choice of full screen. When
  // full screen is refused, the device is reset windowed for this run
  // (logged; the request counts as failed, the choice stays).
  // Returns the copy in the parameter block (null before init). flag has no
  // effect.
  D3DPRESENT_PARAMETERS* setPresenterParams(const D3DPRESENT_PARAMETERS* pp, bool flag);
  // Whether the last reset through setPresenterParams succeeded (true
  // before any).
  bool lastResetSucceeded() const { return m_lastResetSucceeded; }

  // Swaps D3DRS_CULLMODE for mirrored passes: CCW and CW trade places, any
  // other value stays; a state that cannot be read becomes CCW.
  void flipCullMode();

  // The device; null before init.
  IDirect3DDevice9* getDevice() const { return m_device; }
  // The address of the device member, for code that reads the device late.
  IDirect3DDevice9** getDevicePtr() { return &m_device; }
  D3DInitParams* getInitParams() const { return m_params; }
  // The present parameters inside the parameter block; null before init.
  D3DPRESENT_PARAMETERS* getPresentParams() const;
  // The sorted display-mode list.
  const std::vector<D3DDISPLAYMODE>& getDisplayModes() const { return m_displayModes; }
  // Width and height of the current display mode in the parameter block
  // (not of the back buffer); 0 before init.
  UINT getScreenWidth() const;
  UINT getScreenHeight() const;
  RECT getScreenRect() const;
  // The resource managers reached through the device object.
  TextureManager* getTextureManager() const { return m_textureManager; }
  EffectManager* getEffectManager() const { return m_effectManager; }
  SpritePair* getSprites() const { return m_sprites; }
  MeshManager* getMeshManager() const { return m_meshManager; }
  bool isInitialized() const { return m_initialized; }

  sigslot::signal0<> deviceLost;
  sigslot::signal0<> deviceReset;

  // The stages the engine's holders rebuild in after a reset, in this order:
  enum class ResetStage {
    kResources,  // textures, effects, fonts and sprites (made from files and settings)
    kTargets,    // the renderers' and render passes' targets and buffers, drawn with those
    kScene,      // the level objects' own buffers: terrain, streets, trees, the editor's boxes
    kView,       // what follows the back buffer's size: camera projections, the GUI, the input's display size
  };
  static constexpr int kResetStages = 4;
  // The loss and the reset of one stage.
  sigslot::signal0<>& lostAt(ResetStage stage) { return m_stages[static_cast<int>(stage)].lost; }
  sigslot::signal0<>& resetAt(ResetStage stage) { return m_stages[static_cast<int>(stage)].reset; }
  // Tells every holder of a loss (deviceLost, then the stages from the last)
  // or of a reset (the stages from the first, then deviceReset). The
  // device's resets call them; a test that stands in for a reset may too.
  void emitDeviceLost();
  void emitDeviceReset();
  sigslot::signal0<> deviceCreated;
  sigslot::signal0<> deviceDestroyed;
  // Emitted after any device object created its device, tried a reset
  // (whatever the outcome, the device's state is back at its defaults) or
  // before it destroys its device.
  static sigslot::signal0<>& anyDeviceChanged();

  // The source of Direct3D objects for the mode list and init (tests give a
  // scripted adapter, tools that draw offscreen one that lists the size they
  // draw at). Null restores Direct3DCreate9. Takes effect at the next init.
  void setDirect3DFactory(Direct3DFactory factory);

 protected:
  // The singleton's constructor; also used by tests and tools that need a
  // device object of their own (each one registers the "D3D_" commands).
  D3DInterface();

 private:
  IDirect3D9* createDirect3D();
  // The mode a run gets for the wish (see init), with the warning line when
  // it is not the wish. The list must not be empty.
  D3DDISPLAYMODE modeForRun(const D3DDISPLAYMODE& wish, BOOL windowed, const wchar_t* function);
  bool fail(const wchar_t* message);
  // The "D3D_" commands' handlers.
  void onGetResolution(TypedConsoleCommand& typed);
  void onSetResolution(TypedConsoleCommand& typed);
  void onSetFullscreen(TypedConsoleCommand& typed);

  std::vector<D3DDISPLAYMODE> m_displayModes;
  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  D3DInitParams* m_params = nullptr;                              // not owned
  std::unique_ptr<TextureManagerMeshSource> m_meshTextureSource;  // lets meshes find textures
  TextureManager* m_textureManager = nullptr;                     // owned
  EffectManager* m_effectManager = nullptr;                       // the effect manager singleton; not owned
  SpritePair* m_sprites = nullptr;                                // owned
  MeshManager* m_meshManager = nullptr;                           // owned
  bool m_initialized = false;
  bool m_lastResetSucceeded = true;
  Direct3DFactory m_factory;
  struct StageSignals {
    sigslot::signal0<> lost;
    sigslot::signal0<> reset;
  };
  StageSignals m_stages[kResetStages];
};

}  // namespace Trov
