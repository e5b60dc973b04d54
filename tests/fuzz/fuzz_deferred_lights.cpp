// Fuzz target of the deferred lights' configuration: any configuration text
// is read as a "DEFERRED_RENDERING" node (its active lights and templates)
// and every "LIGHT" node in it as a light; the lights must answer within
// their tables at every shadow quality and distance, and copies must keep
// their children.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"
#include "platform/win32/textcodec.h"

namespace {

void check(Trov::DeferredLight& light) {
  for (int quality = 0; quality <= 4; ++quality) {
    Trov::DeferredLight::setShadowQuality(static_cast<Trov::MyQuality>(quality));
    for (const float distance : {0.0f, 15.0f, 1e30f}) {
      light.updateDistance(D3DXVECTOR3(distance, 0.0f, 0.0f));
      const int type = light.getShadowType();
      if (type < Trov::DeferredLight::SHADOW_NONE || type > Trov::DeferredLight::DYNAMIC) std::abort();
      const int level = light.getShadowLevel();
      if (level < 0 || level > 3) std::abort();
      (void)light.getShadowMapSize();
      (void)light.getFadedIntensity();
      (void)light.needsShadowUpdate();
    }
  }
  Trov::DeferredLight* copy = light.clone();
  if (copy->getChildCount() != light.getChildCount()) std::abort();
  copy->release();
}

void visit(const Trov::XMLNode& node, std::vector<const Trov::XMLNode*>& lights) {
  std::vector<const Trov::XMLNode*> open{&node};
  while (!open.empty()) {
    const Trov::XMLNode* n = open.back();
    open.pop_back();
    if (n->getName() == L"LIGHT") lights.push_back(n);
    for (const Trov::XMLNode* child : n->getChildren()) open.push_back(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  static Trov::DeferredRenderer renderer(nullptr);
  renderer.load(root);
  for (Trov::DeferredLight* light : renderer.getLights()) {
    if (light == nullptr) std::abort();
  }
  renderer.clearLights();
  std::vector<const Trov::XMLNode*> lights;
  visit(root, lights);
  for (const Trov::XMLNode* node : lights) {
    auto* light = new Trov::DeferredLight(*node);
    check(*light);
    light->release();
  }
  Trov::DeferredLight::setShadowQuality(Trov::HIGH);
  return 0;
}
