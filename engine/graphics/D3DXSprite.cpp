/*
 * Wraps one ID3DXSprite and counts nested begin calls, so several drawers can share a batch.
 * create makes the object and ties it to device loss and reset; it must succeed before anything
 * can be drawn. suspend closes an open batch for a while, and resume reopens it with the same
 * flags and depth.
 */
#include "engine/graphics/D3DXSprite.h"

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/RenderLog.h"

namespace Trov {

D3DXSprite::D3DXSprite(D3DInterface* d3d) : m_d3d(d3d) {}

D3DXSprite::~D3DXSprite() {
  if (m_sprite) m_sprite->Release();
  m_sprite = nullptr;
}

bool D3DXSprite::create() {
  if (m_sprite) {
    m_sprite->Release();
    m_sprite = nullptr;
  }
  // create may run again; a second connection would run the loss and reset handlers twice.
  if (!m_connected && m_d3d) {
    m_d3d->lostAt(D3DInterface::ResetStage::kResources).connect(this, &D3DXSprite::onDeviceLost);
    m_d3d->resetAt(D3DInterface::ResetStage::kResources).connect(this, &D3DXSprite::onDeviceReset);
    m_connected = true;
  }
  m_nesting = 0;
  IDirect3DDevice9* device = m_d3d ? m_d3d->getDevice() : nullptr;
  if (!device) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::D3DXSprite::create: no device" << std::endl);
    return false;
  }
  const HRESULT hr = D3DXCreateSprite(device, &m_sprite);
  if (FAILED(hr)) {
    m_sprite = nullptr;
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
             L" Trov::D3DXSprite::create Line: " << __LINE__ << L" D3DXCreateSprite failed!" << std::endl);
    return false;
  }
  return true;
}

bool D3DXSprite::begin(DWORD flags, Effect*) {
  if (!m_sprite) return false;
  // Only the outermost call reaches Begin, so the flags of nested calls have no effect. A failed
  // Begin leaves the depth at 0.
  if (m_nesting == 0) {
    if (FAILED(m_sprite->Begin(flags))) return false;
    m_flags = flags;
  }
  ++m_nesting;
  return true;
}

bool D3DXSprite::end() {
  if (!m_sprite) return false;
  // From depth 2 the first end returns false with the batch still open; the second reaches 0 and
  // calls End.
  if (m_nesting > 0) --m_nesting;
  if (m_nesting == 0) return SUCCEEDED(m_sprite->End());
  return false;
}

void D3DXSprite::suspend() {
  m_savedNesting = m_nesting;
  if (m_nesting > 0) {
    // Whatever the depth, say 3, a single end must now reach 0 and flush the batch.
    m_nesting = 1;
    end();
    m_nesting = 0;
  }
}

void D3DXSprite::resume() {
  if (m_savedNesting > 0) {
    begin(m_flags);
    // begin counted only to 1; the old depth lets the pending end calls match up again.
    m_nesting = m_savedNesting;
  }
}

void D3DXSprite::onDeviceLost() {
  if (m_sprite) m_sprite->OnLostDevice();
}

void D3DXSprite::onDeviceReset() {
  if (m_sprite) m_sprite->OnResetDevice();
}

bool D3DXSprite::draw2D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR2* scaling,
                        const D3DXVECTOR2* rotationCentre, const float* rotation, const D3DXVECTOR2* translation,
                        D3DCOLOR colour) {
  if (!m_sprite || !texture || !*texture) return false;
  D3DXMATRIX m;
  // Null parts of the transformation count as identity. The position lies wholly in this matrix,
  // so Draw gets none.
  D3DXMatrixTransformation2D(&m, nullptr, 0.0f, scaling, rotationCentre, rotation ? *rotation : 0.0f, translation);
  m_sprite->SetTransform(&m);
  return SUCCEEDED(m_sprite->Draw(*texture, source, nullptr, nullptr, colour));
}

bool D3DXSprite::draw3D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR3* scaling,
                        const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation, const D3DXVECTOR3* centre,
                        D3DCOLOR colour) {
  if (!m_sprite || !texture || !*texture) return false;
  D3DXMATRIX m;
  D3DXMatrixTransformation(&m, nullptr, nullptr, scaling, nullptr, rotation, translation);
  m_sprite->SetTransform(&m);
  return SUCCEEDED(m_sprite->Draw(*texture, source, centre, nullptr, colour));
}

}  // namespace Trov
