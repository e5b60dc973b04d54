// The demo's particles drawn on the OpenGL back end (offscreen): skid marks
// laid along a wheel's way and dust puffs at a wheel, copies of the demo
// particle objects in the scene graph, read back from the frame. Skipped
// where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objectkinds/PartikelEmitter.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SkidmarkEmitter.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "platform/win32/crt.h"
#include "tests/engine/objectkinds/DemoSceneGLSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

class ParticlesDrawn : public particletest::DemoParticleScene {};

TEST_F(ParticlesDrawn, SkidMarksShowAlongTheWayAndDustAtTheWheel) {
  if (IsSkipped()) return;
  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.1, 50.0);
  look.setEyePosition(D3DXVECTOR3(1, 1.2f, -1.0f));
  look.setLookAtPosition(D3DXVECTOR3(1, 0, 0));
  look.updateMatrices();

  // An empty frame first: the background everywhere.
  renderFrame(look);
  const D3DCOLOR before = pixelAt(look, D3DXVECTOR3(1, 0, 0));

  // A wheel slides from x = 0 to 2 along z = 0 and lays its marks.
  auto* skid = dynamic_cast<SkidmarkEmitter*>(start(L"BREMSSPUR"));
  ASSERT_NE(skid, nullptr);
  skid->setPosition(D3DXVECTOR3(0, 0, 0));
  skid->setEmitting(true);
  for (int step = 1; step <= 40; ++step) {
    skid->setPosition(D3DXVECTOR3(step * 0.05f, 0, 0));
    manager().update(0.02);
  }
  ASSERT_GE(skid->getLiveParticles().size(), 30u);
  // Dust at a wheel standing beside the way.
  PartikelEmitter* dust = start(L"STAUB");
  ASSERT_NE(dust, nullptr);
  dust->setPosition(D3DXVECTOR3(1.6f, 0.25f, 0.4f));
  dust->setEmitting(true);
  manager().update(0.1);
  ASSERT_FALSE(dust->getLiveParticles().empty());
  graph.update(look, false);  // the puffs turn to the camera

  renderFrame(look);
  const D3DCOLOR onTrail = pixelAt(look, D3DXVECTOR3(1, 0, 0));
  const D3DCOLOR besideTrail = pixelAt(look, D3DXVECTOR3(1, 0, 0.3f));
  const D3DCOLOR atDust = pixelAt(look, D3DXVECTOR3(1.6f, 0.27f, 0.4f));
  EXPECT_EQ(besideTrail, before) << "nothing beside the trail";
  EXPECT_LT(brightness(onTrail), brightness(before) - 60) << std::hex << onTrail << " on " << before;
  EXPECT_NE(atDust, before) << "a dust puff";
  EXPECT_GT((atDust >> 16) & 0xff, atDust & 0xff) << "dusty: more red than blue " << std::hex << atDust;

  // The marks fade out and go, and with them their pixels.
  skid->setEmitting(false);
  dust->setEmitting(false);
  for (int i = 0; i < 12; ++i) manager().update(1.0);
  EXPECT_TRUE(skid->getLiveParticles().empty());
  renderFrame(look);
  EXPECT_EQ(pixelAt(look, D3DXVECTOR3(1, 0, 0)), before);
}

}  // namespace
