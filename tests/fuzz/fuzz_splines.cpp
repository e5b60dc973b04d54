// Fuzz target of spline files and street paths: any configuration text is
// read as a spline file (every "SPLINE" child) and every "STREET_SPLINE"
// child as a street path over those splines; each spline answers every
// query, reloads, and a path samples itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/StreetPath.h"
#include "engine/spline/Spline.h"
#include "platform/win32/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::SplineManager manager;
  manager.load(root);
  for (Trov::Spline* spline : manager.getSplines()) {
    const float length = spline->getLength();
    for (float t : {-2.5f, -0.5f, 0.0f, 0.5f, 1.75f, 3.0f, 1.0e9f}) {
      (void)spline->getPointAtParam(t);
      (void)spline->getDistanceAtParam(t);
      (void)spline->getParamAtDistance(t * length);
    }
    float along = 0, from = 0;
    spline->getNearestDistance(D3DXVECTOR3(1, 2, 3), along, from, 10.0f);
    spline->getNearestDistanceInRange(D3DXVECTOR3(1, 2, 3), -5.0f, length + 5.0f, along, from, 10.0f);
    spline->getNearestDistanceXZ(D3DXVECTOR2(1, 3), along, from, 0.1f);
    const Trov::Spline copy = spline->copy();
    if (copy.getControlPoints().size() != spline->getControlPoints().size()) std::abort();
    spline->reload();
  }
  for (const Trov::XMLNode* child : root.getChildren()) {
    if (child->getName() != L"STREET_SPLINE") continue;
    Trov::StreetPath path;
    path.setSplineManager(&manager);
    path.load(*child);
    path.interpolate();
    for (const Trov::StreetPathSample& sample : path.getSamples()) {
      if (sample.controlPoint >= path.getControlPoints().size()) std::abort();
    }
  }
  return 0;
}
