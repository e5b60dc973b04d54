// The identity matrix as a value.
#pragma once

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

inline D3DXMATRIX identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace Trov
