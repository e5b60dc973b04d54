// The D3DX byte buffer.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9core.h"

// Implements a reference-counted byte block: the creation function allocates object and bytes
// without exceptions, checks both, and hands the caller the first reference; the last Release
// frees both.
const IID IID_ID3DXBuffer = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};

namespace {

class Buffer final : public ID3DXBuffer {
 public:
  // The trailing () zero-fills the bytes; size 0 allocates nothing and leaves the pointer null.
  explicit Buffer(DWORD size) : size_(size), data_(size ? new (std::nothrow) unsigned char[size]() : nullptr) {}
  // Null data means failure only for a nonzero size.
  bool ok() const { return size_ == 0 || data_ != nullptr; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3DXBuffer)) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because refs_ is gone after the delete.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  LPVOID GetBufferPointer() override { return data_; }
  DWORD GetBufferSize() override { return size_; }

 private:
  ~Buffer() override { delete[] data_; }
  std::atomic<ULONG> refs_{1};
  DWORD size_;
  unsigned char* data_;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = nullptr;
  auto* b = new (std::nothrow) Buffer(NumBytes);
  if (!b) return E_OUTOFMEMORY;
  if (!b->ok()) {
    // Drops the count from 1 to 0, which deletes the object; the private destructor rules out a
    // plain delete here.
    b->Release();
    return E_OUTOFMEMORY;
  }
  *ppBuffer = b;
  return S_OK;
}
