// Fuzz target of the object kinds' data sections: every "OBJEKT" node of any
// configuration text is given to the node constructor of every kind (no
// device, so no meshes or textures are found). Nothing may crash, and every
// number a section sets must be finite: the section readers refuse the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/BaumObjekt.h"
#include "engine/objectkinds/ClothMeshObjekt.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objectkinds/SunObjekt.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "platform/win32/textcodec.h"

namespace {

using namespace Trov;

// std::isfinite is false for NaN and for both infinities, so one such value in the list ends the
// process and the fuzzer records the input as a crash.
void finite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) std::abort();
  }
}

// The casts are separate tests and no else chain, so an object that fits several of them is
// checked for each. One that fits none passes without a look at its values; for such kinds the
// target only exercises construction and release.
void check(BaseObjekt* object) {
  if (auto* w = dynamic_cast<WaterObjekt*>(object)) {
    const D3DXCOLOR c = w->getWaterColor(), f = w->getFogColor();
    finite({w->getFresnelFactor(), c.r, c.g, c.b, c.a, f.r, f.g, f.b, f.a, w->getWaterSpeed()[0], w->getWaterSpeed()[1],
            w->getWaterTiling()[0], w->getWaterTiling()[1], w->getWaveTiling()[0], w->getWaveTiling()[1],
            w->getWaveHeight()[0], w->getWaveHeight()[1], w->getMaxRefractDepth()});
  }
  if (auto* i = dynamic_cast<IceObjekt*>(object)) finite({i->getLerps()[0], i->getLerps()[1], i->getLerps()[2]});
  if (auto* s = dynamic_cast<SunObjekt*>(object)) {
    finite({s->getSunStrength(), s->getCloudRotationSpeed(), s->getCloudDensityOffset()[0],
            s->getCloudDensityOffset()[1], s->getCloudColor()[0], s->getCloudColor()[3]});
  }
  if (auto* a = dynamic_cast<AnimatedMeshObjekt*>(object)) {
    finite(
        {a->getBumpAmount(), a->getReflectionAmount(), a->getSpecularAmount(), a->getSpecularPower(), a->getShadow()});
  }
  if (auto* t = dynamic_cast<StreetSplineObject*>(object)) {
    finite({t->getRadius1(), t->getRadius2(), t->getStartAngle(), t->getUTiling(), t->getVTiling(), t->getBumpAmount(),
            t->getParallaxAmount()[0], t->getParallaxAmount()[1], t->getReflectionAmount(), t->getSpecularAmount(),
            t->getSpecularPower(), t->getEmissiveAmount(), t->getColour()[0]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogSilence quiet;
  XMLNode root;
  // Text that does not parse ends the run here, before any kind is registered or any object made.
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  // A static local is initialised once per process, so the kinds are registered on the first input
  // that parses and not again for later ones.
  static const bool registered = [] {
    WaterObjekt::registerKinds();
    SunObjekt::registerKind();
    BaumObjekt::registerKind();
    StreetObjekt::registerKind(nullptr);
    StreetSplineObject::registerKind();
    ClothMeshObjekt::registerKind();
    SoftBodyMeshObjekt::registerKind();
    return true;
  }();
  (void)registered;
  // Declared after root, so it is destroyed before the nodes. The objects get its address and are
  // released inside the loop, while it still exists.
  ObjektManager manager;
  int nodes = 0;
  for (const XMLNode* node : root.getChildren()) {
    // The count rises before the test, so eight children are used and the ninth stops the loop.
    // With eleven objects for each child, one input makes at most 88. The child's name is not
    // tested here.
    if (++nodes > 8) break;
    // All eleven are built from the same node before the first is checked, so they exist side by
    // side under one manager.
    BaseObjekt* made[] = {new WaterObjekt(*node, &manager),        new IceObjekt(*node, &manager),
                          new ReflektionObjekt(*node, &manager),   new SunObjekt(*node, &manager),
                          new AnimatedMeshObjekt(*node, &manager), new ClothMeshObjekt(*node, &manager),
                          new SoftBodyMeshObjekt(*node, &manager), new BaumObjekt(*node, &manager),
                          new StreetObjekt(*node, &manager),       new StreetSplineObject(*node, &manager),
                          new CoordsObjekt(*node, &manager)};
    for (BaseObjekt* object : made) {
      check(object);
      // Comes after check, which still reads the object; the pointer must not be used once it is
      // released.
      object->release();
    }
  }
  return 0;
}
