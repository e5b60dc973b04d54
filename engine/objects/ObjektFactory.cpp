/*
 * Builds scene objects from XML nodes through a table that maps a type name to a creator function.
 * Creators must be registered before the nodes that need them are read. createObjekt first reduces
 * the TYPE attribute to a known name, then looks up its creator and passes it the node and the
 * manager. Two settings shared across the program are kept here as well.
 */
#include "engine/objects/ObjektFactory.h"

#include <map>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

// A table local to the function is built on first use, so static initialisers in other files can
// register kinds in any order.
std::map<std::wstring, ObjektCreator>& kinds() {
  static std::map<std::wstring, ObjektCreator> table;
  return table;
}

// Every kind the game's objects files may name.
const wchar_t* const kKnownTypes[] = {
    L"MESH",  L"SOFT_MESH", L"CLOTH_MESH", L"CAR", L"CAMERA_PHYSX", L"ANI_MESH", L"HEIGHTMAP", L"CLIPMAP",
    L"WATER", L"ICE",       L"REFLECTION", L"SUN", L"TREE",         L"STREET",   L"COORDS",    L"STREETSPLINE"};

bool g_makeClipmap2Heightmap = false;

std::wstring& heightMapEffectName() {
  static std::wstring name;
  return name;
}

}  // namespace

void setMakeClipmap2Heightmap(bool on) { g_makeClipmap2Heightmap = on; }

bool getMakeClipmap2Heightmap() { return g_makeClipmap2Heightmap; }

void setHeightMapEffectName(const std::wstring& name) { heightMapEffectName() = name; }

const std::wstring& getHeightMapEffectName() { return heightMapEffectName(); }

void registerObjektKind(const std::wstring& type, ObjektCreator creator) { kinds()[type] = creator; }

void unregisterObjektKind(const std::wstring& type) { kinds().erase(type); }

bool isObjektKindRegistered(const std::wstring& type) { return kinds().count(type) != 0; }

std::wstring resolveObjektType(const std::wstring& type) {
  // The match is exact, including case: "mesh", "TREES" or a missing TYPE all become MESH. A newly
  // registered kind also needs its name in kKnownTypes, or createObjekt never reaches its creator.
  for (const wchar_t* known : kKnownTypes) {
    if (type == known) return type;
  }
  return L"MESH";
}

BaseObjekt* createObjekt(const XMLNode& node, ObjektManager* manager) {
  const XMLAttribute* typeAttribute = node.getAttribute(L"TYPE");
  const std::wstring type = resolveObjektType(typeAttribute != nullptr ? typeAttribute->getValue() : std::wstring());
  const auto found = kinds().find(type);
  // A known name may still have no creator. Callers must expect null then.
  if (found == kinds().end()) {
    const XMLAttribute* name = node.getAttribute(L"NAME");
    MyLogger::getInstance().write(25, LOG_TYPE_ERROR,
                                  L"Trov::createObjekt \"" + (name != nullptr ? name->getValue() : L"") +
                                      L"\": kind \"" + type + L"\" is not available, the object is skipped\n",
                                  true);
    return nullptr;
  }
  return found->second(node, manager);
}

}  // namespace Trov
