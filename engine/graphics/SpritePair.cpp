/*
 * Creates two sprites on one device object, reporting only the first one's result.
 */
#include "engine/graphics/SpritePair.h"

namespace Trov {

SpritePair::SpritePair(D3DInterface* d3d) : m_d3dxSprite(d3d), m_sprite(d3d) {}

bool SpritePair::create() {
  const bool made = m_d3dxSprite.create();
  m_sprite.create();
  return made;
}

}  // namespace Trov
