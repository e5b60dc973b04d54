// D3DXSprite: the sprite interface drawn through ID3DXSprite, with nesting
// begins (only the outermost pair reaches ID3DXSprite) and suspend/resume
// around code that must draw without the batch. The GUI, the fonts and the
// game's screens draw with the one of the device's SpritePair.
#pragma once

#include "engine/graphics/BaseSprite.h"
#include "platform/d3dx9/d3dx9core.h"

namespace Trov {

class D3DInterface;

class D3DXSprite : public BaseSprite {
 public:
  // The device object whose device the sprite draws on and whose lost and
  // reset signals it follows.
  explicit D3DXSprite(D3DInterface* d3d);
  ~D3DXSprite() override;
  // The texture-handle forms of the base stay visible beside the overrides.
  using BaseSprite::draw2D;
  using BaseSprite::draw3D;

  // Makes the ID3DXSprite on the device (any older one is released) and
  // connects to the device signals; false when that fails (every begin,
  // end and draw then fails too).
  bool create() override;
  // At nesting 0 begins the ID3DXSprite with the flags (kept for resume);
  // a nested begin only counts. False without an ID3DXSprite or when its
  // Begin fails.
  bool begin(DWORD flags, Effect* effect = nullptr) override;
  // Counts down; the call that reaches 0 ends the ID3DXSprite and returns
  // its success, the others false.
  bool end() override;
  // Ends the batch while keeping the nesting for resume.
  void suspend() override;
  void resume() override;
  void onDeviceLost() override;
  void onDeviceReset() override;

  bool draw2D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR2* scaling,
              const D3DXVECTOR2* rotationCentre, const float* rotation, const D3DXVECTOR2* translation,
              D3DCOLOR colour) override;
  bool draw3D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR3* scaling,
              const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation, const D3DXVECTOR3* centre,
              D3DCOLOR colour) override;

  bool isBegun() const { return m_nesting > 0; }
  int getNesting() const { return m_nesting; }
  DWORD getFlags() const { return m_flags; }
  // The address of the ID3DXSprite pointer (the fonts draw through it).
  ID3DXSprite** getSpriteObject() { return &m_sprite; }

 private:
  D3DInterface* m_d3d;
  DWORD m_flags = 0;
  ID3DXSprite* m_sprite = nullptr;
  int m_nesting = 0;
  int m_savedNesting = 0;
  bool m_connected = false;
};

}  // namespace Trov
