#include "engine/graphics/SpritePair.h"

namespace Trov {

SpritePair::SpritePair(D3DInterface* d3d) : m_d3dxSprite(d3d) {}

bool SpritePair::create() { return m_d3dxSprite.create(); }

}  // namespace Trov
