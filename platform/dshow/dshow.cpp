#include "platform/dshow/dshow.h"

#include <atomic>
#include <cstring>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"

// Identifiers of this platform's own (nothing outside the process sees them).
const CLSID CLSID_FilterGraph = {0x7f1e0001, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x01}};
const IID IID_IGraphBuilder = {0x7f1e0002, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x02}};
const IID IID_IMediaControl = {0x7f1e0003, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x03}};
const IID IID_IMediaEventEx = {0x7f1e0004, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x04}};
const IID IID_IMediaSeeking = {0x7f1e0005, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x05}};
const IID IID_IVideoWindow = {0x7f1e0006, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x06}};
const IID IID_IBasicVideo = {0x7f1e0007, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x07}};
const IID IID_IBasicAudio = {0x7f1e0008, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x08}};

namespace dshow {

namespace {

// The "IUnknown" identity of this layer, used when the graphics layer's is
// not linked in.
const IID kUnknownIid = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The filter graph manager: builds no graph, since there is no decoder.
class FilterGraph final : public IGraphBuilder {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObj) override {
    if (ppvObj == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IGraphBuilder) || IsEqualGUID(riid, kUnknownIid)) {
      *ppvObj = static_cast<IGraphBuilder*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) override {
    if (lpcwstrFile == nullptr) return E_POINTER;
    const DWORD attributes = GetFileAttributesW(lpcwstrFile);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return VFW_E_UNSUPPORTED_STREAM;
  }

 private:
  ~FilterGraph() override = default;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

}  // namespace dshow

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_FilterGraph)) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  auto* graph = new dshow::FilterGraph;
  const HRESULT result = graph->QueryInterface(riid, ppv);
  graph->Release();
  return result;
}
