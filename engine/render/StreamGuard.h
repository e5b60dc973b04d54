// StreamGuard: keeps the vertex declaration and stream 0 of the device for
// its own life. The scene objects set their vertex declaration only when it
// differs from the one they set last, so a full-screen quad drawn between
// them (post effects, the HDR chain, the deferred stages) must leave the
// device's declaration as it found it.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace Trov {

class StreamGuard {
 public:
  explicit StreamGuard(IDirect3DDevice9* dev) : m_dev(dev) {
    if (m_dev == nullptr) return;
    if (FAILED(m_dev->GetVertexDeclaration(&m_declaration))) m_declaration = nullptr;
    if (FAILED(m_dev->GetStreamSource(0, &m_buffer, &m_offset, &m_stride))) m_buffer = nullptr;
  }
  ~StreamGuard() {
    if (m_dev == nullptr) return;
    if (m_declaration != nullptr) {
      m_dev->SetVertexDeclaration(m_declaration);
      m_declaration->Release();
    }
    m_dev->SetStreamSource(0, m_buffer, m_offset, m_stride);
    if (m_buffer != nullptr) m_buffer->Release();
  }
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;

 private:
  IDirect3DDevice9* m_dev;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  IDirect3DVertexBuffer9* m_buffer = nullptr;
  UINT m_offset = 0;
  UINT m_stride = 0;
};

}  // namespace Trov
