// Every public header of the D3DX layer can be included together, in any
// order (they share their constants through one header).
#include "platform/d3dx9/d3dx9tex.h"
// keep this order: the texture header first caught clashing definitions
#include "platform/d3dx9/d3dx9anim.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/d3dx9rendertosurface.h"
#include "platform/d3dx9/d3dx9shader.h"

#include <gtest/gtest.h>

TEST(D3DXHeaders, ShareOneSetOfConstants) {
  EXPECT_EQ(D3DXERR_INVALIDDATA, static_cast<HRESULT>(0x88760B59u));
  EXPECT_EQ(D3DX_DEFAULT, static_cast<UINT>(-1));
}
