// Fuzz target of the objects-file loader: any configuration text becomes an
// objects file; every object that loads must save and read back to the same
// configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "platform/win32/textcodec.h"

namespace {

class FuzzObjekt : public Trov::BaseObjekt {
 public:
  FuzzObjekt(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_worldPosition, m_worldPosition); }
};

Trov::BaseObjekt* make(const Trov::XMLNode& node, Trov::ObjektManager* manager) {
  return new FuzzObjekt(node, manager);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::registerObjektKind(L"MESH", &make);
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::ObjektManager manager;
  manager.setArrangementCopyLimit(16);  // every copy is read back below
  for (Trov::BaseObjekt* object : manager.loadObjects(root)) {
    Trov::XMLNode saved(L"OBJEKT");
    object->save(saved);
    FuzzObjekt back(saved, &manager);
    Trov::XMLNode again(L"OBJEKT");
    back.save(again);
    if (again.toText() != saved.toText()) std::abort();
  }
  return 0;
}
