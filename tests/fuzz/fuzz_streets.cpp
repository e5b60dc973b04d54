// Fuzz target of the streets: any configuration text is read as a spline
// file (every "SPLINE" child), its "STREET_CONFIG" child as the street
// configuration and its "OBJEKT" children as street and street spline
// objects over those splines. The objects build their geometry (no device
// here) and two cars drive a few updates on the active street.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/spline/Spline.h"
#include "platform/win32/textcodec.h"

namespace {

class Car : public Trov::BaseObjekt {
 public:
  Car() : BaseObjekt(L"Auto") {}

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_worldPosition, m_worldPosition); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::SplineManager splines;
  splines.load(root);
  Trov::StreetObjekt::setSplineManager(&splines);
  Trov::Spline* first = splines.getSplines().empty() ? nullptr : splines.getSplines().front();
  for (const Trov::XMLNode* child : root.getChildren()) {
    if (child->getName() != L"OBJEKT") continue;
    if (child->getChild(L"STREETSPLINE_DATA") != nullptr) {
      auto* tubes = new Trov::StreetSplineObject(*child, nullptr);
      tubes->setSpline(first);
      for (std::uint32_t index : tubes->getIndices())
        if (index >= tubes->getVertices().size()) std::abort();
      tubes->release();
      continue;
    }
    auto* street = new Trov::StreetObjekt(*child, nullptr);
    for (int pass = 0; pass < 3; ++pass) street->postInit(pass);
    const std::size_t count = street->getVertices().size();
    if (street->getIndices().size() != count) std::abort();
    for (std::uint32_t index : street->getIndices())
      if (index >= count) std::abort();
    std::vector<NxVec3> points;
    std::vector<std::uint32_t> triangles;
    street->buildCollisionSurface(points, triangles);
    for (std::uint32_t index : triangles)
      if (index >= points.size()) std::abort();
    street->release();
  }
  if (const Trov::XMLNode* config = root.getChild(L"STREET_CONFIG")) {
    Trov::StreetManager manager;
    manager.setSplineManager(&splines);
    manager.load(*config);
    if (Trov::Street* street = manager.getActiveStreet()) {
      Car* a = new Car;
      Car* b = new Car;
      street->addCar(a, true);
      street->addCar(b, false);
      street->updateTargets();
      for (int step = 0; step < 8; ++step) {
        a->setPosition(D3DXVECTOR3(3.0f * static_cast<float>(step), 0.0f, 1.0f));
        b->setPosition(D3DXVECTOR3(-5.0f * static_cast<float>(step), 2.0f, 0.5f * static_cast<float>(step)));
        street->updateLaps(0.1);
      }
      for (const Trov::RennwagenData* r : street->getCars())
        if (r->rank < 0 || r->rank >= 2) std::abort();
      b->release();  // the street lets go of its record
      if (street->getCars().size() != 1) std::abort();
      manager.releaseAll();
      a->release();
    }
  }
  Trov::StreetObjekt::setSplineManager(nullptr);
  return 0;
}
