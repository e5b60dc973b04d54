// ID3DXLine: polylines as screen-space quads, one per segment.
#include <cmath>
#include <vector>

#include "platform/d3dx9/d2d_internal.h"
#include "platform/d3dx9/d3dx9core.h"

const IID IID_ID3DXLine = {0xd379ba7f, 0x9042, 0x4ac4, {0x9f, 0x5e, 0x58, 0x19, 0x2a, 0x4c, 0x6b, 0xd8}};

namespace d3dx9::d2d {
namespace {

struct LineVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
// XYZRHW marks positions as already in screen space, so the device skips transform and lighting.
// The order of the fields in LineVertex must match this format.
constexpr DWORD kLineFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class Line final : public RefCounted<ID3DXLine> {
 public:
  explicit Line(IDirect3DDevice9* device) : RefCounted(IID_ID3DXLine), device_(device) { device_->AddRef(); }

  // Adds a reference for the caller, who must release it.
  HRESULT GetDevice(IDirect3DDevice9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return D3D_OK;
  }

  // Not nestable, and refused while the device is lost. A failed capture is only logged, and the
  // states are set afterwards in either case, so drawing can go on.
  HRESULT Begin() override {
    if (begun_ || lost_) return D3DERR_INVALIDCALL;
    if (!saved_.capture(device_, [this] { setStates(); })) logLine("ID3DXLine::Begin: device states not saved");
    setStates();
    begun_ = true;
    return D3D_OK;
  }

  HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR color) override {
    if (!points || count < 2) return D3DERR_INVALIDCALL;
    std::vector<D3DXVECTOR2> pts(points, points + count);
    return drawPolyline(pts, color);
  }

  // Projects the points to pixels itself and then draws them as Draw does. If a run fails, the
  // later runs are still drawn and the last failure is returned.
  HRESULT DrawTransform(const D3DXVECTOR3* points, DWORD count, const D3DXMATRIX* m, D3DCOLOR color) override {
    if (!points || count < 2 || !m) return D3DERR_INVALIDCALL;
    D3DVIEWPORT9 vp{};
    device_->GetViewport(&vp);
    // Each run of points in front of the eye becomes one polyline.
    std::vector<D3DXVECTOR2> run;
    HRESULT result = D3D_OK;
    // A run of a single point has no segment and is dropped.
    auto flush = [&] {
      if (run.size() >= 2) {
        const HRESULT hr = drawPolyline(run, color);
        if (FAILED(hr)) result = hr;
      }
      run.clear();
    };
    for (DWORD i = 0; i < count; ++i) {
      D3DXVECTOR4 c;
      D3DXVec3Transform(&c, &points[i], m);
      // Dividing by a w near or below zero would throw the point to a false place on the screen.
      // The polyline is broken here instead of being clipped: with the third of five points behind
      // the eye, points 1-2 and 4-5 are drawn.
      if (c.w <= 1e-6f) {
        flush();
        continue;
      }
      // Maps -1..1 to the viewport, with y turned over because screen y grows downwards. With X =
      // 0 and Width = 800, a quotient of 0.5 lands at 600.
      const float sx = static_cast<float>(vp.X) + (c.x / c.w + 1.0f) * 0.5f * static_cast<float>(vp.Width);
      const float sy = static_cast<float>(vp.Y) + (1.0f - c.y / c.w) * 0.5f * static_cast<float>(vp.Height);
      run.emplace_back(sx, sy);
    }
    flush();
    return result;
  }

  HRESULT SetWidth(FLOAT width) override {
    // Written as a negation so that NaN is refused along with zero and negative widths.
    if (!(width > 0.0f)) return D3DERR_INVALIDCALL;
    width_ = width;
    return D3D_OK;
  }
  FLOAT GetWidth() override { return width_; }
  HRESULT SetAntialias(BOOL on) override {
    antialias_ = on != FALSE;
    return D3D_OK;
  }
  BOOL GetAntialias() override { return antialias_ ? TRUE : FALSE; }

  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    saved_.restore();
    begun_ = false;
    return D3D_OK;
  }
  // Ends an open Begin first, while the saved states are still there to restore. Begin and drawing
  // then fail until OnResetDevice.
  HRESULT OnLostDevice() override {
    if (begun_) End();
    saved_.reset();
    lost_ = true;
    return D3D_OK;
  }
  HRESULT OnResetDevice() override {
    lost_ = false;
    return D3D_OK;
  }

 private:
  ~Line() override {
    // Must come before the Release: as a member, saved_ would otherwise be destroyed only after
    // this body, when the device reference is already gone.
    saved_.reset();
    device_->Release();
  }

  void setStates() {
    IDirect3DDevice9* d = device_;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // The core quad and the first fringe quad wind in opposite directions, so culling would drop
    // one of them.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Colour and alpha come straight from the vertices, and stage 1 ends the texture chain.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTexture(0, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(kLineFVF);
  }

  // na shifts both ends to one edge, coloured ca, and nb shifts them to the other edge, coloured
  // cb. Different colours therefore give a gradient across the line, not along it.
  void quad(std::vector<LineVertex>& v, const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& na,
            const D3DXVECTOR2& nb, D3DCOLOR ca, D3DCOLOR cb) {
    // a + na, b + nb on one side, a + ... two triangles: (a0, b0, a1), (b0, b1, a1)
    const LineVertex a0{a.x + na.x - 0.5f, a.y + na.y - 0.5f, 0, 1, ca};
    const LineVertex b0{b.x + na.x - 0.5f, b.y + na.y - 0.5f, 0, 1, ca};
    const LineVertex a1{a.x + nb.x - 0.5f, a.y + nb.y - 0.5f, 0, 1, cb};
    const LineVertex b1{b.x + nb.x - 0.5f, b.y + nb.y - 0.5f, 0, 1, cb};
    v.insert(v.end(), {a0, b0, a1, b0, b1, a1});
  }

  HRESULT drawPolyline(const std::vector<D3DXVECTOR2>& pts, D3DCOLOR color) {
    if (lost_) return D3DERR_INVALIDCALL;
    std::vector<LineVertex> v;
    const float half = width_ * 0.5f;
    // Keeps the colour and clears only alpha, so the fringe fades out without darkening:
    // 0x80FF0000 becomes 0x00FF0000.
    const D3DCOLOR clear = color & 0x00FFFFFFu;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const D3DXVECTOR2 a = pts[i], b = pts[i + 1];
      D3DXVECTOR2 d(b.x - a.x, b.y - a.y);
      const float len = std::sqrt(d.x * d.x + d.y * d.y);
      // Repeated points have no direction, and dividing by their length would give NaN.
      if (len <= 0.0f) continue;
      d = D3DXVECTOR2(d.x / len, d.y / len);
      // Unit normal of the segment. For width 3 the core edges lie 1.5 pixels to either side.
      const D3DXVECTOR2 n(-d.y, d.x);
      // Core of the segment.
      quad(v, a, b, n * half, n * -half, color, color);
      if (antialias_) {
        // One pixel on each side fading to transparent.
        quad(v, a, b, n * half, n * (half + 1.0f), color, clear);
        quad(v, a, b, n * -half, n * -(half + 1.0f), color, clear);
      }
    }
    // Happens when all points coincide; there is nothing to draw, and that counts as success.
    if (v.empty()) return D3D_OK;
    // Outside Begin/End the call brackets itself. Inside, the states are not set again, so changes
    // made by the caller since Begin still apply.
    const bool own = !begun_;
    if (own && FAILED(Begin())) return D3DERR_INVALIDCALL;
    const HRESULT hr =
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(LineVertex));
    if (own) End();
    return hr;
  }

  IDirect3DDevice9* device_;
  float width_ = 1.0f;
  bool antialias_ = false;
  bool begun_ = false;
  bool lost_ = false;
  SavedStates saved_;
};

}  // namespace
}  // namespace d3dx9::d2d

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = new d3dx9::d2d::Line(device);
  return D3D_OK;
}
