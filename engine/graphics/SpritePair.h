// SpritePair: the sprite objects the device object owns and hands out
// through D3DInterface::getSprites. Holds the D3DXSprite that the GUI, the
// fonts and the game's screens draw with, and the effect-driven batch Sprite.
#pragma once

#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/Sprite.h"

namespace Trov {

class D3DInterface;

class SpritePair {
 public:
  explicit SpritePair(D3DInterface* d3d);
  SpritePair(const SpritePair&) = delete;
  SpritePair& operator=(const SpritePair&) = delete;

  // Creates the sprite objects (the D3DX sprite, then the batch sprite);
  // called once the device exists. False when the D3DX sprite cannot be
  // made.
  bool create();

  D3DXSprite& getD3DXSprite() { return m_d3dxSprite; }
  Sprite& getSprite() { return m_sprite; }

 private:
  D3DXSprite m_d3dxSprite;
  Sprite m_sprite;
};

}  // namespace Trov
