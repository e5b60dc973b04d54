// Fuzz target of the terrain objects' configuration: any text becomes an
// objects file whose "HEIGHTMAP" and "CLIPMAP" objects are built on a null
// device, post-initialised, queried and edited. The harness cuts sizes and
// counts (grids of 17 points, height textures of 16 texels, two levels) so
// that one input stays quick; everything else is the input's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/textcodec.h"

namespace {

class NullD3D : public Trov::D3DInterface {
 public:
  NullD3D() {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (d3d != nullptr)
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, getDevicePtr());
    Trov::BaseTexture::setDeviceInterface(this);
  }
};

// Caps of the sizes and counts (each input builds its terrains a few times).
struct Cap {
  const wchar_t* key;
  int most;
  const wchar_t* text;
};
const Cap kCaps[] = {{L"SIZE", 16, L"16"},     {L"SIZE_TEX", 16, L"16"},   {L"SIZE_CENTER", 8, L"8"},
                     {L"ANZ_LAYERS", 2, L"2"}, {L"BLEND_SIZE", 16, L"16"}, {L"BLENDSIZE", 16, L"16"},
                     {L"ANZAHL", 3, L"3"},     {L"RADIUS", 4, L"4"},       {L"PHYSXSIZE", 16, L"16"}};

void cutSizes(Trov::XMLNode& node, int depth) {
  if (depth > 64) return;
  for (Trov::XMLAttribute* a : node.getAttributes()) {
    for (const Cap& cap : kCaps) {
      if (a->getName() == cap.key && (a->getInt() > cap.most || a->getInt() < 0)) a->setValue(cap.text);
    }
  }
  // The clipmap's default texture size (1024) would make each input slow.
  if (node.getName() == L"OBJEKT" && node.getChild(L"CLIPMAP_DATA") == nullptr)
    node.addChild(new Trov::XMLNode(L"CLIPMAP_DATA"));
  if (node.getName() == L"CLIPMAP_DATA" && node.getAttribute(L"SIZE_TEX") == nullptr)
    node.addAttribute(new Trov::XMLAttribute(L"SIZE_TEX", 16));
  for (Trov::XMLNode* child : node.getChildren()) cutSizes(*child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullD3D* d3d = new NullD3D;
  static const bool registered = (Trov::HeightMapObjekt::registerKind(), Trov::ClipmapObjekt::registerKind(), true);
  (void)d3d;
  (void)registered;
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  cutSizes(root, 0);
  Trov::ObjektManager manager;
  for (Trov::BaseObjekt* object : manager.loadObjects(root)) {
    auto* terrain = dynamic_cast<Trov::HeightMap*>(object);
    if (terrain == nullptr) continue;
    for (float u : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f}) {
      const D3DXVECTOR2 uv(u, 1.0f - u);
      terrain->getHeight(uv);
      terrain->getNormal(uv, false);
      terrain->getNormal(uv, true);
      terrain->getHeightAtWorld(terrain->getWorldPosition(uv));
    }
    terrain->beginEdit();
    terrain->addDent(D3DXVECTOR2(0.5f, 0.5f), D3DXVECTOR2(0.0f, -0.2f), 3.0);
    terrain->setHeight(D3DXVECTOR2(0.25f, 0.75f), 1.0);
    terrain->addHeight(D3DXVECTOR2(0.5f, 0.5f), 0.5);
    terrain->flattenToPoint(object->getWorldPosition(), 5.0, 0.5f);
    terrain->endEdit();
    if (auto* clipmap = dynamic_cast<Trov::ClipmapObjekt*>(object)) {
      clipmap->onDeviceLost();
      clipmap->onDeviceReset();
    }
  }
  return 0;
}
