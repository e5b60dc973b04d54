/*
 * Supplies the terrain interface's two flat-position queries, which set y to 0 and go through the
 * virtual world queries, and the by-name lookup, which casts across from BaseObjekt to its sibling
 * base.
 */
#include "engine/terrain/HeightMap.h"

#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MySingleObjektManager.h"

namespace Trov {

float HeightMap::getHeightAtXZ(const D3DXVECTOR2& xz) { return getHeightAtWorld(D3DXVECTOR3(xz.x, 0.0f, xz.y)); }

D3DXVECTOR3 HeightMap::getNormalAtXZ(const D3DXVECTOR2& xz, bool smooth) {
  return getNormalAtWorld(D3DXVECTOR3(xz.x, 0.0f, xz.y), smooth);
}

HeightMap* findHeightMap(const MySingleObjektManager<BaseObjekt*>* registry, const std::wstring& name) {
  if (!registry) return nullptr;
  BaseObjekt* object = registry->find(name);
  return object ? dynamic_cast<HeightMap*>(object) : nullptr;
}

}  // namespace Trov
