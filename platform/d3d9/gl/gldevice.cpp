// placeholder while the OpenGL device is written
#include "platform/d3d9/core/direct3d.h"
namespace d3d9::detail {
HRESULT createGLDevice(Direct3DImpl*, const D3DDEVICE_CREATION_PARAMETERS&, D3DPRESENT_PARAMETERS&, IDirect3DDevice9**) { return D3DERR_NOTAVAILABLE; }
std::vector<D3DDISPLAYMODE> sdlDisplayModes(D3DDISPLAYMODE*) { return {}; }
const char* glRendererName() { return ""; }
}
namespace d3d9 {
bool openGLAvailable(std::string*) { return false; }
void setWindowLookup(WindowLookup) {}
}
