// The street object on the null device with the demo mesh effect: one strip
// per drawn segment, the segment's material with the object's alpha, the
// buffers restored unchanged after a lost device, and the camera box made
// of the chunks the camera sees.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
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
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// Builds a null device, loads the demo effects and creates one street per test. Effect and
// BaseTexture hold the device in statics, so each test sets them and TearDown clears them again
// before the device is destroyed.
class StreetRender : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    script.add(D3DFMT_X8R8G8B8, {{640, 480, 60}});
    // This must be a mode the adapter script above offers.
    params.m_displayMode = devicetest::mode(640, 480, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    // The statics have to be set before the effects load and the street is made, since both need
    // the device.
    BaseTexture::setDeviceInterface(d3d.get());
    Effect::setDeviceInterface(d3d.get());
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    // The effect path below is relative, so the data directory must be current first. The guard
    // lives until SetUp ends, which keeps the street's creation in that directory too.
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    XMLNode effects;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    EffectManager::getInstance()->load(effects);
    // A straight street of 40 samples along +z: a white top (half
    // transparent, its own specular) and a black underside.
    street = new StreetObjekt(parse(L"<OBJEKT NAME=\"Gerade\" TYPE=\"STREET\"><BASE_DATA EFFECT=\"Mesh\"/>"
                                    L"<STREET_DATA DRAW_LAST_SEGMENT=\"0\"><STREET_PROFIL>"
                                    L"<SEGMENT X=\"-5\" COLOR=\"80FFFFFF\" SPECULAR_AMOUNT=\"0.25\"/>"
                                    L"<SEGMENT X=\"5\" COLOR=\"FF000000\"/></STREET_PROFIL>"
                                    L"<STREET_SPLINE><CONTROLLPOINT X=\"0\" Z=\"0\"/><CONTROLLPOINT X=\"0\" Z=\"40\"/>"
                                    L"<CONTROLLPOINT X=\"0\" Z=\"80\"/></STREET_SPLINE></STREET_DATA></OBJEKT>"),
                              nullptr);
    // Both init stages run in order; the tests rely on the vertex and index buffers existing
    // afterwards.
    street->postInit(0);
    street->postInit(1);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT cut SetUp short, so the street may still be
    // null. It is released while the device and the statics are still in place.
    if (street != nullptr) street->release();
    Effect::setDeviceInterface(nullptr);
    BaseTexture::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
  }

  LogSilence quiet;
  Window window;
  // Takes the window's address, so window has to be declared earlier; likewise script comes before
  // d3d, which is given a pointer to it and is destroyed first.
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  StreetObjekt* street = nullptr;
};

TEST_F(StreetRender, EachDrawnSegmentIsOneStripWithItsMaterial) {
  ASSERT_EQ(street->getSampleCount(), 80u);
  ASSERT_NE(street->getVertexBuffer(), nullptr);
  testsupport::LookAtCamera camera(L"blick", D3DXVECTOR3(0, 20, -20), D3DXVECTOR3(0, 0, 20));
  camera.setNearFar(1.0, 500.0);
  camera.setAspectRatio(1.0f);
  street->setAlpha(0.5f);
  // The technique is chosen before Begin, because an effect cannot switch it in the middle of a
  // pass; render() then draws inside the pass opened here.
  street->setRenderTechnique(0, 0);
  ASSERT_NE(street->getEffect(), nullptr);
  ID3DXEffect* fx = street->getEffect()->getD3DXEffect();
  IDirect3DDevice9* device = d3d->getDevice();
  // Clears earlier records so that the count below covers this render() alone.
  d3d9::clearNullDrawLog(device);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  street->render(camera);
  fx->EndPass();
  fx->End();
  const std::vector<d3d9::DrawRecord>& draws = *d3d9::nullDrawLog(device);
  ASSERT_EQ(draws.size(), 1u) << "the last segment is not drawn";
  const d3d9::DrawRecord& d = draws[0];
  EXPECT_EQ(d.kind, d3d9::DrawKind::IndexedPrimitive);
  EXPECT_EQ(d.primitiveType, D3DPT_TRIANGLESTRIP);
  // 80 rows of two vertices make a strip of 160 indices, and a strip has two triangles fewer than
  // indices: 158.
  EXPECT_EQ(d.primitiveCount, 2u * 80u - 2u);
  EXPECT_EQ(d.startIndex, 0u);
  // The vertex range covers both profile segments, 2 x 80 x 2 = 320, although only the first is
  // drawn: the buffer also holds the undrawn one's vertices.
  EXPECT_EQ(d.numVertices, 2u * 80u * 2u);
  EXPECT_EQ(d.streams[0], street->getVertexBuffer());
  EXPECT_EQ(d.streamStrides[0], 56u);
  EXPECT_EQ(d.indices, street->getIndexBuffer());
  EXPECT_EQ(d.declaration, street->getVertexDeclaration());
  // The segment's colour with its alpha times the object's; its specular.
  D3DXVECTOR4 colour;
  ASSERT_EQ(fx->GetVector("g_materialcolor", &colour), D3D_OK);
  // The 80 in COLOR is alpha 128 of 255; times the object's 0.5 this gives about 0.251.
  EXPECT_NEAR(colour.w, 128.0f / 255.0f * 0.5f, 1e-5f);
  EXPECT_EQ(colour.x, 1.0f);
  float ks = 0.0f;
  ASSERT_EQ(fx->GetFloat("g_Ks", &ks), D3D_OK);
  EXPECT_EQ(ks, 0.25f);
}

TEST_F(StreetRender, ALostDeviceGetsTheSameBuffersBack) {
  // Lock with offset and size 0 maps the whole buffer. If the buffer is missing or the lock fails,
  // the result stays all zeros, which cannot match real street vertices, so a failure shows up in
  // the comparison.
  const auto bytes = [](IDirect3DVertexBuffer9* vb, std::size_t size) {
    std::string out(size, '\0');
    void* data = nullptr;
    if (vb != nullptr && SUCCEEDED(vb->Lock(0, 0, &data, D3DLOCK_READONLY)) && data != nullptr) {
      std::memcpy(out.data(), data, size);
      vb->Unlock();
    }
    return out;
  };
  const std::size_t size = street->getVertices().size() * sizeof(StreetVertex);
  const std::string before = bytes(street->getVertexBuffer(), size);
  // Ties the buffer to the street's own vertex array first, so the final comparison proves that
  // the restored contents are right and not merely the same as before.
  ASSERT_EQ(std::memcmp(before.data(), street->getVertices().data(), size), 0);
  street->onLostDevice();
  // Direct3D 9 refuses to reset a device while default-pool resources are alive, so buffers have
  // to be dropped on loss and created anew on reset.
  EXPECT_EQ(street->getVertexBuffer(), nullptr);
  EXPECT_EQ(street->getIndexBuffer(), nullptr);
  street->onResetDevice();
  ASSERT_NE(street->getIndexBuffer(), nullptr);
  EXPECT_EQ(bytes(street->getVertexBuffer(), size), before);
}

TEST_F(StreetRender, TheCameraBoxHoldsTheEyeAndTheChunksInView) {
  // Looking up the street from its start, seeing 25 units far.
  testsupport::LookAtCamera ahead(L"blick", D3DXVECTOR3(0, 3, -5), D3DXVECTOR3(0, 0, 10));
  ahead.setNearFar(1.0, 25.0);
  ahead.setAspectRatio(1.0f);
  // The eye sits at z = -5 and sees 25 units, to about z = 20. Chunks are added whole, not clipped
  // to the view: min.x is the road's edge at -5, while max.y = 3 comes from the eye above the flat
  // road.
  const BoundingBox box = street->getBoundingBoxForCamera(&ahead);
  EXPECT_NEAR(box.min.z, -5.0f, 1e-4f) << "from the eye";
  EXPECT_NEAR(box.max.y, 3.0f, 1e-4f);
  EXPECT_GT(box.max.z, 10.0f);
  EXPECT_LT(box.max.z, 40.0f) << "the far chunks stay out";
  EXPECT_EQ(box.min.x, -5.0f);
  // Looking away from it: only the eye.
  testsupport::LookAtCamera away(L"blick", D3DXVECTOR3(0, 3, -5), D3DXVECTOR3(0, 3, -50));
  away.setNearFar(1.0, 25.0);
  away.setAspectRatio(1.0f);
  const BoundingBox eye = street->getBoundingBoxForCamera(&away);
  // With no chunk in view the box shrinks to a single point, the eye itself, rather than staying
  // empty or inverted.
  EXPECT_EQ(eye.min, eye.max);
  EXPECT_NEAR(eye.min.y, 3.0f, 1e-4f);
  EXPECT_NEAR(eye.min.z, -5.0f, 1e-4f);
  // Far distances never hide a street.
  const float far[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // The eye is more than 5 units from the nearest part of the road, beyond every distance in the
  // table, yet the street must stay visible.
  street->setFarDistances(true, far);
  street->calcCameraParams(ahead, nullptr);
  EXPECT_TRUE(street->isDistanceVisible());
}

// The demo test track on its ground: every road vertex 5 cm above the flat
// ground, and rays meeting the road's collision surface on the road and the
// ground's beside it.
TEST_F(StreetRender, TheTestTrackLiesOnItsGroundAndCollidesWhereItIsDrawn) {
  PhysXEngine* engine = PhysXEngine::getInstance();
  // The engine is a shared singleton, so scenes left by other tests go first and the rays meet
  // only this track.
  engine->releaseScenes();
  engine->loadScenes(parse(L"<PHYSX ACTIVE_SCENE=\"S\"><SCENE NAME=\"S\"/></PHYSX>"));
  ASSERT_NE(engine->getActiveScene(), nullptr);
  SplineManager splines;
  std::vector<BaseObjekt*> loaded;
  {
    // Held by pointer so that the objects can be destroyed before the scenes, while the splines
    // declared outside this block outlive them.
    auto objects = std::make_unique<ObjektManager>();
    {
      testsupport::CwdGuard cwd;
      std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
      XMLNode splineFile, objectFile;
      ASSERT_TRUE(splineFile.load(L"data\\scene\\teststrecke_splines.cfg"));
      ASSERT_TRUE(objectFile.load(L"data\\objekte\\teststrecke.cfg"));
      splines.load(splineFile);
      HeightMapObjekt::registerKind();
      StreetObjekt::registerKind(&splines);
      loaded = objects->loadObjects(objectFile);
      // The STREET kind was registered with a pointer to the local splines; leaving it registered
      // would let later loads use a dangling pointer.
      unregisterObjektKind(L"HEIGHTMAP");
      unregisterObjektKind(L"STREET");
    }
    ASSERT_GE(loaded.size(), 2u) << "the ground and the road (the kerbs' kind is not registered here)";
    auto* road = dynamic_cast<StreetObjekt*>(loaded[1]);
    ASSERT_NE(road, nullptr);
    // Each row has six vertices, so steps of 3 alternate between k mod 6 = 0, which is point 0 at
    // 0.05, and k mod 6 = 3, which is (1 + 1) mod 3 = point 2, the keel at -0.3.
    for (std::size_t k = 0; k < road->getVertices().size(); k += 3) {
      const D3DXVECTOR3& v = road->getVertices()[k].position;
      // Vertex k: the start (even) or end (odd) of segment (k / 2) mod 3; the
      // profile points are the top's edges (0.05) and the keel (-0.3).
      const std::size_t point = ((k / 2) % 3 + k % 2) % 3;
      const float profileY = point == 2 ? -0.3f : 0.05f;
      ASSERT_NEAR(v.y, profileY, 1e-4f) << k;
    }
    ASSERT_TRUE(loaded[0]->createPhysX());
    ASSERT_TRUE(road->createPhysX());
    NxScene& scene = *engine->getActiveScene()->getNxScene();
    const Spline* spline = splines.getSpline(L"Teststrecke");
    ASSERT_NE(spline, nullptr);
    int hits = 0;
    for (float d = 0.0f; d < spline->getLength(); d += 7.0f) {
      const SplinePoint pt = spline->getPointAtParam(spline->getParamAtDistance(d));
      // Three offsets lie on the road and 6 lies beside it, where the ray should reach the ground
      // at height 0.
      for (float side : {-3.0f, 0.0f, 3.0f, 6.0f}) {
        const D3DXVECTOR3 p = pt.position + pt.binorm * side;
        NxRaycastHit hit;
        // The ray starts 20 units up and reports the closest shape, so on the road it must stop at
        // the surface 0.05 above the ground that continues underneath.
        ASSERT_NE(scene.raycastClosestShape(NxRay(NxVec3(p.x, 20.0f, p.z), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit),
                  nullptr);
        EXPECT_NEAR(hit.worldImpact.y, side == 6.0f ? 0.0f : 0.05f, 1e-3f) << d << " " << side;
        ++hits;
      }
    }
    // Guards against a loop that barely ran: at four rays per station, more than 200 hits need at
    // least 51 stations, so a track longer than 350 units.
    EXPECT_GT(hits, 200);
    objects.reset();  // the objects go before their physics scene
  }
  engine->releaseScenes();
}

}  // namespace
