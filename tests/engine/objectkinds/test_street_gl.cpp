// The demo test track's street drawn on the OpenGL back end with the mesh
// effect, seen from high above with back faces culled: the road shows along
// its spline, lit, the kerbs along both edges once they have the spline,
// and nothing is drawn in the infield or beyond the road.
// Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// Runs the whole way from configuration files to pixels: load, attach the spline, draw one frame,
// copy the back buffer to system memory, then project known world points and compare the colours
// found there.
TEST(StreetOpenGL, TheTestTrackDrawsAlongItsSplineWithItsEffect) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  LogSilence quiet;
  win32::takeMessageBoxes();
  Window window;
  D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{640, 480, 60, D3DFMT_X8R8G8B8};
  // TestD3D gets its Direct3D object from this function, which returns null for a foreign SDK
  // version, just as Direct3DCreate9 does.
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  // These interfaces are static and have to be set before the effects are loaded. They point to a
  // local object, so they are set back to null at the end.
  BaseTexture::setDeviceInterface(&d3d);
  Effect::setDeviceInterface(&d3d);
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  IDirect3DDevice9* device = d3d.getDevice();

  std::vector<BaseObjekt*> loaded;
  SplineManager splines;
  // Locals are destroyed in reverse order, so the objects go before the splines they use, and both
  // before the device.
  ObjektManager objects;
  {
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    XMLNode effects, splineFile, objectFile;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    ASSERT_TRUE(splineFile.load(L"data\\scene\\teststrecke_splines.cfg"));
    ASSERT_TRUE(objectFile.load(L"data\\objekte\\teststrecke.cfg"));
    EffectManager::getInstance()->load(effects);
    splines.load(splineFile);
    HeightMapObjekt::registerKind();
    // The street kind is given the spline manager and finds its spline while loading. The kerb
    // kind gets none, which is why its spline is set by hand below.
    StreetObjekt::registerKind(&splines);
    StreetSplineObject::registerKind();
    // Comes last: effects, splines and kinds have to be known before the objects are created from
    // the file.
    loaded = objects.loadObjects(objectFile);
  }
  ASSERT_EQ(loaded.size(), 3u);
  // Relies on the order in the file, the street second and the kerbs third; the casts give null if
  // that changes.
  auto* street = dynamic_cast<StreetObjekt*>(loaded[1]);
  auto* kerbs = dynamic_cast<StreetSplineObject*>(loaded[2]);
  ASSERT_NE(street, nullptr);
  ASSERT_NE(kerbs, nullptr);
  EXPECT_EQ(kerbs->getPathPoints(), 0u) << "no spline yet";
  Spline* spline = splines.getSpline(L"Teststrecke");
  ASSERT_NE(spline, nullptr);
  kerbs->setSpline(spline);
  ASSERT_NE(kerbs->getVertexBuffer(), nullptr);
  ASSERT_NE(street->getVertexBuffer(), nullptr);
  ASSERT_GT(street->getSampleCount(), 100u);

  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 1000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 220.0f, 0.0f));
  const D3DXVECTOR3 sun(0.0f, 1.0f, 0.0f);
  const D3DXCOLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.3f, 0.3f, 0.3f, 1.0f);
  for (BaseObjekt* o : {static_cast<BaseObjekt*>(street), static_cast<BaseObjekt*>(kerbs)}) {
    o->calcCameraParams(camera, nullptr);
    o->setRenderTechnique(0, 0);
    ASSERT_NE(o->getEffect(), nullptr) << "the \"Mesh\" bundle";
    o->setLightParams(&sun, &diffuse, &ambient);
  }

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Opaque black: with alpha masked off, a pixel nobody drew on reads as 0, which the infield
  // check uses.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Removes faces that appear counter-clockwise, so road triangles wound the wrong way would
  // vanish from above.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  ID3DXEffect* fx = street->getEffect()->getD3DXEffect();
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  // Both objects are drawn inside the street's one effect pass; the kerbs do not begin their own.
  street->render(camera);
  kerbs->render(camera);
  fx->EndPass();
  fx->End();
  device->EndScene();

  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData needs a system memory surface of the same size and format as the source,
  // and that copy is what gets locked.
  ASSERT_EQ(
      device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
      D3D_OK);
  ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &camera.getViewMatrix(), &camera.getProjectionMatrix());
  // The pixel a world point lands on (moved by dx, dy); false off the screen.
  const auto pixel = [&](const D3DXVECTOR3& world, D3DCOLOR& colour, int dx = 0, int dy = 0) {
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &world, &viewProjection);
    // Maps -1 .. 1 to pixels: the middle, 0, falls on 320 in a width of 640. Screen rows count
    // downwards, so y is mirrored in the next line.
    const int x = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(desc.Width)) + dx;
    const int y = static_cast<int>((1.0f - ndc.y) * 0.5f * static_cast<float>(desc.Height)) + dy;
    // A border of one pixel counts as outside too.
    if (x < 1 || y < 1 || x + 1 >= static_cast<int>(desc.Width) || y + 1 >= static_cast<int>(desc.Height)) return false;
    // Pitch is in bytes and may exceed the row width, hence the step in BYTE before the cast to
    // pixels.
    const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    colour = row[x] & 0x00FFFFFFu;
    return true;
  };
  // Along the spline: the grey of the road (70, 70, 78) lit by ambient 0.3
  // and a sun straight above, plus its specular 0.1 of white.
  int onRoad = 0, onKerbs = 0, edges = 0;
  for (float d = 0.0f; d < spline->getLength(); d += 10.0f) {
    const D3DXVECTOR3 p = spline->getPointAtParam(spline->getParamAtDistance(d)).position;
    D3DCOLOR c = 0;
    // Points off the screen are skipped; the minimum for onRoad below keeps the test from passing
    // on skipped points alone.
    if (!pixel(p, c)) continue;
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // 70 * (0.3 + 1.0) + 0.1 * 255 = 116.5, give or take 10.
    EXPECT_NEAR(r, 70 * 1.3 + 25.5, 10) << d;  // the highlight fades off the middle
    EXPECT_NEAR(g, r, 3) << d;
    EXPECT_GT(b, g) << d;
    ++onRoad;
    // Both edges: the red kerbs (under a pixel wide here: one of the
    // pixels around the edge point).
    const SplinePoint pt = spline->getPointAtParam(spline->getParamAtDistance(d));
    // Four units to either side of the middle, along the spline's side vector.
    for (float side : {-4.0f, 4.0f}) {
      bool red = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (pixel(pt.position + pt.binorm * side, c, dx, dy))
            red = red || ((c >> 16) & 0xFF) > ((c >> 8) & 0xFF) + 80;
      // Adds 1 when one of the nine pixels is red. Red means 80 above green, far from the road,
      // where the two stay within 3.
      onKerbs += red;
      ++edges;
    }
  }
  EXPECT_GT(onRoad, 20);
  // Integer arithmetic for 95 per cent: of 60 edges, 57 have to show a kerb.
  EXPECT_GE(onKerbs, edges * 19 / 20) << "of " << edges;
  EXPECT_GT(edges, 40);
  // The infield and the ground beyond the road stay empty.
  for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(40, 0, -15), D3DXVECTOR3(0, 0, -45),
                               D3DXVECTOR3(-40, 0, 20), D3DXVECTOR3(0, 0, 45)}) {
    // Starts at a value other than 0, so an unwritten colour cannot pass for an empty pixel.
    D3DCOLOR c = 1;
    ASSERT_TRUE(pixel(p, c));
    EXPECT_EQ(c, 0u) << p.x << ", " << p.z;
  }
  copy->UnlockRect();
  copy->Release();
  back->Release();

  // The street kind still holds a pointer to the local spline manager, so the kinds are removed
  // before that goes.
  unregisterObjektKind(L"STREET");
  unregisterObjektKind(L"STREETSPLINE");
  unregisterObjektKind(L"HEIGHTMAP");
  Effect::setDeviceInterface(nullptr);
  BaseTexture::setDeviceInterface(nullptr);
  Effect::useEffectCache = true;
  Effect::writeEffectCache = true;
}

}  // namespace
