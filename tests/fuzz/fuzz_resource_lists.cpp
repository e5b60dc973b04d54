// Fuzz target of a scene's resource lists: the texture list ("TEXTUR2D",
// "TEXTUR3D", "TEXTURCUBE" entries), the mesh list ("MESH",
// "ANIMATED_MESH") and the effect list ("EFFECT_POOL", "EFFECT_BUNDLE",
// "EFFECT"), read from the same text on a null device.
//
// The input is the list text, then optionally a zero byte and the bytes of
// a file that the entries may name as "datei.bin" (so an entry reaches the
// reader of its kind); other names are looked for in an empty folder.
// Every resource that loads is looked up again by its name; everything is
// let go before the next input. The compiled-effect cache is off here (its
// check has a target of its own).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/textcodec.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// An effect registry of the harness's own, emptied after each input.
class Effects : public Trov::EffectManager {
 public:
  Effects() = default;
};

// The engine's device object with a null device.
Trov::D3DInterface* nullDevice() {
  Trov::D3DInterface* d3d = Trov::D3DInterface::getInstance();
  IDirect3D9* api = d3d9::createNullDirect3D();
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  if (api != nullptr) {
    api->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, d3d->getDevicePtr());
    api->Release();
  }
  Trov::BaseTexture::setDeviceInterface(d3d);
  Trov::Effect::setDeviceInterface(d3d);
  Trov::Effect::useEffectCache = false;
  Trov::Effect::writeEffectCache = false;
  return d3d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Trov::D3DInterface* d3d = nullDevice();
  Trov::LogSilence quiet;
  const fuzzsupport::TextAndBytes parts = fuzzsupport::splitAtZero(data, size);
  fuzzsupport::writeScratchFile("datei.bin", parts.bytes, parts.byteCount);
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, parts.textSize), 1)) return 0;
  fuzzsupport::pointToScratch(root, "datei.bin");

  Trov::TextureManager textures;
  Trov::TextureLoadOptions options;
  textures.load(root, options);
  for (Trov::Texture2D* t : textures.textures2D()) {
    Trov::Texture2D* found = nullptr;
    check(textures.findTexture2D(t->getName(), found) && found != nullptr);
  }
  for (Trov::TextureCube* t : textures.texturesCube()) check(textures.getTextureCube(t->getName()) != nullptr);
  textures.releaseAll();

  Trov::MeshManager* meshes = d3d->getMeshManager();
  meshes->load(root);
  for (Trov::Mesh* mesh : meshes->getMeshes()) check(meshes->getMesh(mesh->getName()) != nullptr);
  meshes->releaseAll();

  d3d->getTextureManager()->releaseAll();  // what the meshes' materials loaded

  static Effects effects;
  effects.load(root);
  for (Trov::Effect* effect : effects.getEffects()) (void)effects.getEffect(effect->getName());
  for (Trov::EffectBundle* bundle : effects.getBundles()) {
    for (const auto& [name, permutation] : bundle->getPermutations()) bundle->selectPermutation(name);
  }
  effects.clear();
  return 0;
}
