// The object factory: builds one scene object from an "OBJEKT" node by its
// "TYPE" (exact, case-sensitive).
//
// Each kind registers the function that builds it from a node under its type
// name; the object library registers its own kinds, the engine object those
// of the libraries above it. A "TYPE" that names no kind of the game (or none
// at all) builds a mesh object. A kind that exists in the game but is not
// registered in this program is logged and its object skipped: the rest of
// an objects file still loads.
#pragma once

#include <string>

namespace Trov {

class BaseObjekt;
class ObjektManager;
class XMLNode;

using ObjektCreator = BaseObjekt* (*)(const XMLNode& node, ObjektManager* manager);

// Registers (or replaces) the builder of a type name.
void registerObjektKind(const std::wstring& type, ObjektCreator creator);
// Removes a type's builder (for tests).
void unregisterObjektKind(const std::wstring& type);
bool isObjektKindRegistered(const std::wstring& type);

// A new object with one reference (the caller's), or null (logged) when its
// kind is not available.
BaseObjekt* createObjekt(const XMLNode& node, ObjektManager* manager);

// The type a node's "TYPE" resolves to: one of the game's kind names, with
// "IMESH" and unknown or missing types becoming "MESH".
std::wstring resolveObjektType(const std::wstring& type);

// "MAKE_CLIPMAP_2_HEIGHTMAP" of the objects file being loaded: "CLIPMAP"
// objects are then built as height maps. Reset at the start of every load.
void setMakeClipmap2Heightmap(bool on);
bool getMakeClipmap2Heightmap();
// "HEIGHTMAP_EFFECT" of the last objects file that switched the conversion
// on and named one (kept across loads): the effect of converted objects.
void setHeightMapEffectName(const std::wstring& name);
const std::wstring& getHeightMapEffectName();

}  // namespace Trov
