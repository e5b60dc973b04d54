// Shared by the sprite, font and line objects: the reference count base and
// the saving and restoring of device states around a batch.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"

namespace d3dx9::d2d {

// COM reference counting for one interface; deletes itself at 0.
template <class Interface>
class RefCounted : public Interface {
 public:
  RefCounted(const IID& iid) : iid_(iid) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  ~RefCounted() override = default;

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// Render, texture stage and sampler states plus the pipeline bindings that a
// batch changes, recorded once as a state block and captured at each Begin.
class SavedStates {
 public:
  ~SavedStates() { reset(); }
  void reset() {
    if (block_) block_->Release();
    block_ = nullptr;
  }
  // Captures the current values (records the block on first use).
  // `touch` sets every state the batch will change, once, while recording.
  template <class Touch>
  bool capture(IDirect3DDevice9* device, Touch&& touch) {
    if (!block_) {
      if (FAILED(device->BeginStateBlock())) return false;
      touch();
      if (FAILED(device->EndStateBlock(&block_))) {
        block_ = nullptr;
        return false;
      }
    }
    return SUCCEEDED(block_->Capture());
  }
  void restore() {
    if (block_) block_->Apply();
  }

 private:
  IDirect3DStateBlock9* block_ = nullptr;
};

// Logs one line of the 2D layer (through the graphics layer's log).
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d3dx9::d2d
