// Helpers of the device tests: a scripted adapter in front of the null
// Direct3D object, a device object of the test's own, and a recorder of the
// device signals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/graphics/D3DInterface.h"
#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace devicetest {

// What the scripted adapter offers and what it saw.
struct AdapterScript {
  // Display modes per format (the Format field is set by the adapter).
  std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> modes;
  // The factory returns null from this call on (0 = the first call).
  int failFromCall = -1;
  bool failCaps = false;
  bool hardwareTransform = true;
  // Quality levels of a multisample type other than none, per surface
  // format; a format without an entry refuses it.
  std::map<D3DFORMAT, DWORD> multisampleLevels;
  HRESULT createDeviceResult = D3D_OK;

  // Recorded.
  int calls = 0;
  int alive = 0;
  std::vector<UINT> sdkVersions;
  std::vector<D3DFORMAT> formatsAsked;
  DWORD behaviourFlags = 0;
  D3DPRESENT_PARAMETERS createParams{};

  // Adds modes of one format: {width, height, refresh rate} each.
  void add(D3DFORMAT format, std::initializer_list<std::initializer_list<UINT>> list);
  IDirect3D9* make(UINT sdkVersion);
};

// A device object of the test's own (the singleton stays untouched).
class TestD3D : public Trov::D3DInterface {
 public:
  explicit TestD3D(AdapterScript* script);
  explicit TestD3D(Direct3DFactory factory);
};

// Records the device signals in order: "lost", "reset", "created".
class SignalLog : public sigslot::has_slots<> {
 public:
  explicit SignalLog(Trov::D3DInterface& d3d);
  void onLost() { events.push_back("lost"); }
  void onReset() { events.push_back("reset"); }
  void onCreated() { events.push_back("created"); }
  std::vector<std::string> take();

  std::vector<std::string> events;
};

D3DDISPLAYMODE mode(UINT width, UINT height, UINT refresh, D3DFORMAT format);
std::string describe(const D3DDISPLAYMODE& mode);

}  // namespace devicetest
