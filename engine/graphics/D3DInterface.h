// D3DInterface: the one owner of the Direct3D 9 device.
//
// A process-wide singleton (getInstance), built on first use and destroyed
// at process exit. The engine calls init once during start-up with its
// D3DInitParams and TestCooperative once per main-loop pass before any
// update or render work; the pass runs only when it returns true.
//
// Holders of GPU resources connect to the four signals:
//   deviceLost          just before every device reset: release default-pool
//                       resources;
//   deviceReset         just after every reset: recreate them;
//   deviceCreated       once, when init has created the device;
//   displayModeChanged  with the display mode now in force.
//
// State of this version: init creates and shows the application window
// (sized to the wanted display mode) but no device yet; getDevice gives null
// and TestCooperative reports the window usable. The device, the display-mode
// list, resets and the "D3D_" commands come with the device layer.
//
// Failures of init are shown in a message box titled "Fehler!" and logged to
// "TrovRenderInterface.log". Main thread only.
#pragma once

#include "engine/core/ConsoleCommand.h"
#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class D3DInitParams;

class D3DInterface : public ConsoleCommandReceiver {
 public:
  static D3DInterface* getInstance();
  ~D3DInterface() override;
  D3DInterface(const D3DInterface&) = delete;
  D3DInterface& operator=(const D3DInterface&) = delete;

  // Creates the window (through the window of params) and shows it. False
  // after a "Fehler!" message box when there are no parameters, the window
  // cannot be created or not be shown. Once it succeeded, later calls return
  // true at once.
  bool init(D3DInitParams* params);
  bool init(D3DInitParams& params) { return init(&params); }

  // True when the frame may be rendered; while there is no device, always.
  bool TestCooperative();

  IDirect3DDevice9* getDevice() const { return m_device; }
  IDirect3DDevice9** getDevicePtr() { return &m_device; }
  D3DInitParams* getInitParams() const { return m_params; }
  // The present parameters inside the parameter block; null before init.
  D3DPRESENT_PARAMETERS* getPresentParams() const;
  // Width and height of the current display mode of the parameter block.
  UINT getScreenWidth() const;
  UINT getScreenHeight() const;
  RECT getScreenRect() const;
  bool isInitialized() const { return m_initialized; }

  sigslot::signal0<> deviceLost;
  sigslot::signal0<> deviceReset;
  sigslot::signal0<> deviceCreated;
  sigslot::signal1<const D3DDISPLAYMODE&> displayModeChanged;

 private:
  D3DInterface();

  bool fail(const wchar_t* message);

  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  D3DInitParams* m_params = nullptr;  // not owned
  bool m_initialized = false;
};

}  // namespace Trov
