// Fuzz target of the terrains' side files: the file named after a terrain
// object (name + ".data") that brings back an edited state (height and
// normal images, blend textures, the height range, the blend size).
//
// The input is the side file's text, then optionally a zero byte and the
// bytes of an image that the side file may name as "bild.bin". Both a small
// height map ("t") and a small clipmap terrain ("c") of a fixed objects file
// read that side file while they are built; they are then post-initialised,
// queried and edited. The blend size is cut to 16 texels, and set so when
// the side file gives none (it is read and written again for that), so that
// one input stays quick.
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
#include "tests/fuzz/ScratchFolder.h"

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

// The objects are named by paths in the scratch folder, so that their side
// files are found there.
const wchar_t* kObjects =
    LR"(<OBJEKTE MAKE_CLIPMAP_2_HEIGHTMAP="0">
  <OBJEKT NAME="t" TYPE="HEIGHTMAP">
    <BASE_DATA><SCALE X="16" Y="4" Z="16"/></BASE_DATA>
    <HEIGHTMAP_DATA SIZE="8" PHYSXSIZE="8" BLEND_SIZE="16"/>
  </OBJEKT>
  <OBJEKT NAME="c" TYPE="CLIPMAP">
    <BASE_DATA><SCALE X="16" Y="4" Z="16"/></BASE_DATA>
    <CLIPMAP_DATA SIZE_TEX="16" SIZE_CENTER="8" ANZ_LAYERS="2"><HEIGHTMAP TYPE="STATIC" VALUE="0.2"/></CLIPMAP_DATA>
    <HEIGHTMAP_DATA SIZE="8" PHYSXSIZE="8"/>
  </OBJEKT>
</OBJEKTE>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullD3D* d3d = new NullD3D;
  static const bool registered = (Trov::HeightMapObjekt::registerKind(), Trov::ClipmapObjekt::registerKind(), true);
  (void)d3d;
  (void)registered;
  Trov::LogSilence quiet;
  const fuzzsupport::TextAndBytes parts = fuzzsupport::splitAtZero(data, size);
  fuzzsupport::writeScratchFile("bild.bin", parts.bytes, parts.byteCount);
  std::wstring side = win32::decodeTextFile(data, parts.textSize);
  Trov::XMLNode read;
  if (read.load(side, 1)) {
    if (Trov::XMLAttribute* a = read.getAttribute(L"BLENDSIZE")) {
      if (a->getInt() > 16) a->setValue(L"16");
    } else {
      read.addAttribute(new Trov::XMLAttribute(L"BLENDSIZE", 16));
    }
    fuzzsupport::pointToScratch(read, "bild.bin");
    side = read.toText();
  }
  const std::string bytes = "\xFF\xFE" + win32::wideToUtf16le(side);
  for (const char* name : {"t.data", "c.data"})
    fuzzsupport::writeScratchFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

  Trov::XMLNode root;
  root.load(kObjects, 1);
  fuzzsupport::pointToScratch(root, "t");
  fuzzsupport::pointToScratch(root, "c");
  Trov::ObjektManager manager;
  for (Trov::BaseObjekt* object : manager.loadObjects(root)) {
    auto* terrain = dynamic_cast<Trov::HeightMap*>(object);
    if (terrain == nullptr) continue;
    for (float u : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f}) {
      const D3DXVECTOR2 uv(u, 1.0f - u);
      terrain->getHeight(uv);
      terrain->getNormal(uv, true);
    }
    terrain->beginEdit();
    terrain->addDent(D3DXVECTOR2(0.5f, 0.5f), D3DXVECTOR2(0.0f, -0.2f), 3.0);
    terrain->endEdit();
  }
  return 0;
}
