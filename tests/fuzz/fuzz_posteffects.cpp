// Fuzz target of the post-effect configuration: any configuration text is a
// render configuration for a render manager without a device; its post
// effects, chain and mappings are read, exercised by name and unloaded. The
// extra-pass counts must come back to nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderManager.h"
#include "platform/win32/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::RenderManager manager;
  manager.load(root);
  for (const Trov::MappingInfo& info : manager.getPostEffectParamList()) {
    float f = 0.0f;
    D3DXVECTOR4 v(0.0f, 0.0f, 0.0f, 0.0f);
    manager.setPostEffectParamFloat(info.groupName, 0.5f);
    manager.getPostEffectParamFloat(info.groupName, f);
    manager.setPostEffectParamVector(info.groupName, v);
    manager.getPostEffectParamVector(info.groupName, v);
  }
  for (Trov::PostEffect* effect : manager.getPostEffects()) {
    manager.addActivePostEffect(effect);
    manager.setSkipPostEffects(3);
    manager.removeActivePostEffect(effect);
    manager.setSkipPostEffects(0);
    Trov::PostEffect* copy = effect->clone();
    copy->release();
  }
  for (Trov::PostEffect* effect : manager.getPostEffects()) manager.addActivePostEffect(effect);
  manager.update(0.1);
  manager.unload();
  if (!manager.getPostEffectRenderer()->getExtraPassTable().empty()) std::abort();
  return 0;
}
