// D3DInitParams: the settings the Direct3D device is created and reset
// from: the wanted display mode, the present parameters and the window.
//
// The engine owns one block, reads it from and writes it to the
// "D3DINITPARAMS" node of "config.cfg", and hands it to D3DInterface::init,
// which keeps working in it (the mode and back buffer of the running device
// are written back). What the player chose is kept apart (the choice): a
// mode the display cannot give falls back for the run only, and save()
// writes the choice, not the fallback.
//
//   <D3DINITPARAMS>
//     <WINDOW SIZE_X="1024" SIZE_Y="768"/>
//     <DISP_MODE RES_X="1024" RES_Y="768" FORMAT="D3DFMT_X8R8G8B8" REFRESH_RATE="75"/>
//     <PRESENTER_PARAMS FULLSCREEN="1" BACKBUFFER_COUNT="1" SWAP_EFFECT="1"
//                       PRESENTATION_INTERVAL="-2147483648" FLAGS="0">
//       <AUTO_DEPTH_STENCIL ENABLE="1" FORMAT="D3DFMT_D24S8"/>
//       <MULTISAMPLE TYPE="0" QUALITY="0"/>
//     </PRESENTER_PARAMS>
//   </D3DINITPARAMS>
//
// A "DISP_MODE" or "PRESENTER_PARAMS" node that is present replaces its
// whole record (keys it lacks read as 0; a missing "FULLSCREEN" means full
// screen, a missing "AUTO_DEPTH_STENCIL" no depth buffer). Values no device
// can be made with (a swap effect, back-buffer count, multisample type,
// presentation interval or depth format outside what Direct3D knows) are
// replaced by the constructor's value with a log line. "FLAGS" is written,
// never read. A format the name table lacks is written as its number, so
// every mode survives a save and a load.
#pragma once

#include "platform/d3d9/d3d9types.h"

namespace Trov {

class Window;
class XMLNode;

class D3DInitParams {
 public:
  // Display mode all 0; present parameters all 0 except one back buffer,
  // discard swap effect, windowed, automatic D24S8 depth buffer and
  // immediate presentation.
  explicit D3DInitParams(Window* window = nullptr);

  // Reads the keys that are present. Always true.
  bool load(XMLNode& node);
  // Writes every key into the node (which the caller names "D3DINITPARAMS").
  // Always true.
  bool save(XMLNode& node) const;

  // The player's choice: display mode, full screen or not, window size.
  struct Choice {
    D3DDISPLAYMODE mode{};
    BOOL windowed = TRUE;
    int windowWidth = 0;
    int windowHeight = 0;
  };
  // Takes the block's current mode, windowed flag and window size as the
  // choice, unless one is held already (a second device start after a
  // failed one must not take the first one's fallback). Sizes no window can
  // have are no choice: the mode the run gets is saved instead. A window
  // whose size was never given (Window::wantedSizeGiven) counts as the
  // mode's size, so its constructor's size is never saved.
  void holdChoice();
  // Replaces the choice (a mode picked while the game runs). fullscreen:
  // 1 full screen, 0 windowed, below 0 unchanged.
  void setChoice(const D3DDISPLAYMODE& mode, int fullscreen);
  void setChoiceWindowed(BOOL windowed);
  bool holdsChoice() const { return m_holdsChoice; }
  const Choice& getChoice() const { return m_choice; }

  Window* getWindow() const { return m_window; }
  void setWindow(Window* window) { m_window = window; }

  // The constructor's present parameters.
  static D3DPRESENT_PARAMETERS defaultPresentParameters();

  D3DDISPLAYMODE m_displayMode;
  D3DPRESENT_PARAMETERS m_presentParams;
  Window* m_window;  // not owned

 private:
  void repairPresentParameters();

  Choice m_choice;
  bool m_holdsChoice = false;
};

}  // namespace Trov
