// Fuzz target of the objects-file loader: any configuration text becomes an
// objects file; every object that loads must save and read back to the same
// configuration (the rotation within the precision numbers are written with:
// a read quaternion is normalised again).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "platform/win32/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  // The real kinds of the object library (mesh objects find no meshes here).
  Trov::ObjektManager manager;
  manager.setArrangementCopyLimit(16);  // every copy is read back below
  for (Trov::BaseObjekt* object : manager.loadObjects(root)) {
    Trov::XMLNode saved(L"OBJEKT");
    object->save(saved);
    Trov::BaseObjekt* back = Trov::createObjekt(saved, &manager);
    if (back == nullptr) std::abort();
    Trov::XMLNode again(L"OBJEKT");
    back->save(again);
    const D3DXQUATERNION a = object->getRotation();
    const D3DXQUATERNION b = back->getRotation();
    back->release();
    if (std::fabs(a.x - b.x) > 1e-4f || std::fabs(a.y - b.y) > 1e-4f || std::fabs(a.z - b.z) > 1e-4f ||
        std::fabs(a.w - b.w) > 1e-4f) {
      std::abort();
    }
    for (Trov::XMLNode* node : {&saved, &again}) {
      Trov::XMLNode* base = node->getChild(L"BASE_DATA");
      Trov::XMLNode* quat = base != nullptr ? base->getChild(L"ROTATION_QUAT") : nullptr;
      if (quat != nullptr && base->removeChild(quat)) delete quat;
    }
    if (again.toText() != saved.toText()) {
      std::fprintf(stderr, "saved:\n%ls\nread back and saved again:\n%ls\n", saved.toText().c_str(),
                   again.toText().c_str());
      std::abort();
    }
  }
  return 0;
}
