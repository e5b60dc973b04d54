/*
 * Puts a scripted adapter between the code under test and the null Direct3D object, so that a test
 * decides which modes, caps, multisample levels and failures the device code meets. A TestD3D
 * installs a factory that calls AdapterScript::make, which either returns null or hands out a
 * ScriptedDirect3D. That object answers some queries from the script, passes the others to the
 * null object, and records what it was asked in the same script. The script is held by reference
 * throughout, so it must outlive the device object and every Direct3D object made from it.
 */
#include "tests/engine/graphics/DeviceTestSupport.h"

#include <sstream>

#include "platform/d3d9/d3d9ext.h"

namespace devicetest {

namespace {

// The null Direct3D object with the adapter's answers taken from a script.
class ScriptedDirect3D final : public IDirect3D9 {
 public:
  explicit ScriptedDirect3D(AdapterScript& script) : m_script(script), m_inner(d3d9::createNullDirect3D()) {
    ++m_script.alive;
  }

  HRESULT QueryInterface(REFIID riid, void** out) override { return m_inner->QueryInterface(riid, out); }
  ULONG AddRef() override { return ++m_refs; }
  // The last release lowers the script's count of living objects, so a test can detect a leaked
  // reference. The return inside the branch matters, because m_refs no longer exists after the
  // delete.
  ULONG Release() override {
    if (--m_refs == 0) {
      --m_script.alive;
      m_inner->Release();
      delete this;
      return 0;
    }
    return m_refs;
  }

  HRESULT RegisterSoftwareDevice(void* f) override { return m_inner->RegisterSoftwareDevice(f); }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) override {
    return m_inner->GetAdapterIdentifier(a, f, id);
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    // The format is recorded before the adapter is checked, so questions about other adapters are
    // logged too.
    m_script.formatsAsked.push_back(format);
    if (adapter != 0) return 0;
    auto it = m_script.modes.find(format);
    return it == m_script.modes.end() ? 0 : static_cast<UINT>(it->second.size());
  }
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) override {
    // Looking up with find keeps a query from adding an empty entry to the script, and the end
    // check must come before the size is read.
    auto it = m_script.modes.find(format);
    if (adapter != 0 || out == nullptr || it == m_script.modes.end() || index >= it->second.size())
      return D3DERR_INVALIDCALL;
    *out = it->second[index];
    out->Format = format;
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override { return m_inner->GetAdapterDisplayMode(a, m); }
  HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT bf, BOOL w) override {
    return m_inner->CheckDeviceType(a, t, af, bf, w);
  }
  HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r, D3DFORMAT f) override {
    return m_inner->CheckDeviceFormat(a, t, af, u, r, f);
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                     DWORD* quality) override {
    if (type == D3DMULTISAMPLE_NONE) {
      if (quality) *quality = 1;
      return D3D_OK;
    }
    auto it = m_script.multisampleLevels.find(format);
    if (it == m_script.multisampleLevels.end()) return D3DERR_NOTAVAILABLE;
    // The script holds the number of quality levels, so the highest usable quality is one less.
    // The same answer holds for every sample type other than none.
    if (quality) *quality = it->second;
    return D3D_OK;
  }
  HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) override {
    return m_inner->CheckDepthStencilMatch(a, t, af, rf, df);
  }
  HRESULT CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override {
    return m_inner->CheckDeviceFormatConversion(a, t, s, d);
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) override {
    if (m_script.failCaps) return D3DERR_NOTAVAILABLE;
    const HRESULT hr = m_inner->GetDeviceCaps(a, t, caps);
    // The flag is cleared only after the call succeeded, when the caps have been filled in.
    if (SUCCEEDED(hr) && !m_script.hardwareTransform) caps->DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    return hr;
  }
  HMONITOR GetAdapterMonitor(UINT a) override { return m_inner->GetAdapterMonitor(a); }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** out) override {
    // Flags and parameters are recorded before the scripted failure, so a test can inspect a
    // refused attempt as well.
    m_script.behaviourFlags = flags;
    if (pp != nullptr) m_script.createParams = *pp;
    if (FAILED(m_script.createDeviceResult)) {
      if (out) *out = nullptr;
      return m_script.createDeviceResult;
    }
    // The null device has no multisampling: it is recorded above and left
    // out of the device.
    D3DPRESENT_PARAMETERS params = *pp;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    const HRESULT hr = m_inner->CreateDevice(adapter, type, focus, flags, &params, out);
    // The caller gets back what the null device filled in, but with the multisampling it asked
    // for, as if the device had granted it.
    if (SUCCEEDED(hr)) {
      params.MultiSampleType = pp->MultiSampleType;
      params.MultiSampleQuality = pp->MultiSampleQuality;
      *pp = params;
    }
    return hr;
  }

 private:
  // Private, so the object can end only through Release.
  ~ScriptedDirect3D() override = default;

  AdapterScript& m_script;
  IDirect3D9* m_inner;
  ULONG m_refs = 1;
};

}  // namespace

// Each inner list must hold at least three numbers, as in {640, 480, 60}. Repeated calls for one
// format append to its modes.
void AdapterScript::add(D3DFORMAT format, std::initializer_list<std::initializer_list<UINT>> list) {
  for (const auto& entry : list) {
    const UINT* v = entry.begin();
    modes[format].push_back(mode(v[0], v[1], v[2], format));
  }
}

IDirect3D9* AdapterScript::make(UINT sdkVersion) {
  // Calls count from 0, so a failFromCall of 1 lets the first call succeed and fails all later
  // ones, while -1 never fails. The version is recorded for failed calls too.
  const int call = calls++;
  sdkVersions.push_back(sdkVersion);
  if (failFromCall >= 0 && call >= failFromCall) return nullptr;
  return new ScriptedDirect3D(*this);
}

// With a null script the factory of the base class stays in place.
TestD3D::TestD3D(AdapterScript* script) {
  if (script != nullptr) setDirect3DFactory([script](UINT version) { return script->make(version); });
}

TestD3D::TestD3D(Direct3DFactory factory) { setDirect3DFactory(std::move(factory)); }

SignalLog::SignalLog(Trov::D3DInterface& d3d) {
  d3d.deviceLost.connect(this, &SignalLog::onLost);
  d3d.deviceReset.connect(this, &SignalLog::onReset);
  d3d.deviceCreated.connect(this, &SignalLog::onCreated);
}

// Swapping empties the log, so each call returns only the signals since the previous one.
std::vector<std::string> SignalLog::take() {
  std::vector<std::string> out;
  out.swap(events);
  return out;
}

D3DDISPLAYMODE mode(UINT width, UINT height, UINT refresh, D3DFORMAT format) {
  return D3DDISPLAYMODE{width, height, refresh, format};
}

std::string describe(const D3DDISPLAYMODE& m) {
  std::ostringstream out;
  // A 1280 by 720 mode at 60 Hz in D3DFMT_X8R8G8B8 gives "1280x720@60/22".
  out << m.Width << "x" << m.Height << "@" << m.RefreshRate << "/" << static_cast<int>(m.Format);
  return out.str();
}

}  // namespace devicetest
