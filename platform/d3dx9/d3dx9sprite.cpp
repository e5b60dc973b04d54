// ID3DXSprite: queued textured quads drawn in batches of up to four textures
// (a pixel stage that picks the texture by each quad's slot), or one draw
// per texture where that reads fewer texels.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9/core/log.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d2d_internal.h"
#include "platform/d3dx9/d3dx9core.h"

// Turns sprite calls into vertex data for a Direct3D 9 device. Begin fixes the flags, the
// object-space matrices, the slot shaders and the device states; Draw works out a quad's corners,
// texture coordinates and depth at once and queues them. Flush sorts the queue, cuts it into runs,
// writes the vertices and issues the draws, and End flushes before it puts back the saved states.
// The flags given to Begin steer all the later steps, so Draw, Flush and End fail outside a
// Begin/End pair. OnLostDevice closes an open pair and blocks Begin until OnResetDevice.
const IID IID_ID3DXSprite = {0xba0b762d, 0x7d28, 0x43ec, {0xb9, 0xdc, 0x2f, 0x84, 0x44, 0x3b, 0x06, 0x14}};

namespace d3dx9::d2d {

// Formats here and hands the finished text on through "%s", so a percent sign inside a message is
// not read as a format again. Text beyond 1023 characters is cut off.
void logLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  d3d9::detail::logLine("%s", text);
}

namespace {

// Pre-transformed (screen) and untransformed (object space) vertices; the
// second texture coordinate is the texture slot (0..3) of the quad.
struct ScreenVertex {
  // The field order is the one kScreenFVF implies (position with rhw, colour, then the two
  // coordinate sets). Fields and format have to change together, since the device reads these
  // bytes by the format alone.
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
  float slot;
};
struct ObjectVertex {
  // Laid out for kObjectFVF: no rhw, because the device's own transforms still have to be applied
  // to these positions.
  float x, y, z;
  D3DCOLOR color;
  float u, v;
  float slot;
};
// The second coordinate set is a single float (the slot); the first keeps the default size of two
// floats (u, v).
constexpr DWORD kSlotFormat = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1);
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | kSlotFormat;
constexpr DWORD kObjectFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | kSlotFormat;

// Textures per draw: the pixel stage picks one of up to four samplers by
// the quad's slot. Without the shader (a device that refuses it, or states
// the caller keeps) one texture per draw on the fixed-function stage.
constexpr int kSlots = 4;

// The pixel stage for a run of `slots` textures (2 .. kSlots). A software
// rasteriser samples every texture the stage names for every pixel, so a
// run of two textures reads two, not four.
std::string slotShaderSource(int slots) {
  // Builds GLSL text that samples all the textures and then narrows the choice down by the slot.
  std::string s =
      "#version 450 core\n"
      "layout(location = 0) in vec4 d3d_TexCoord0In;\n"
      "layout(location = 1) in vec4 d3d_TexCoord1In;\n"
      "layout(location = 8) in vec4 d3d_Color0In;\n"
      "layout(location = 0) out vec4 d3d_ColorOut;\n";
  for (int i = 0; i < slots; ++i) s += "uniform sampler2D d3d_Sampler" + std::to_string(i) + ";\n";
  s += "void main() {\n  vec2 uv = d3d_TexCoord0In.xy;\n";
  // The samples are taken outside any branch, so the implicit derivatives that choose the mip
  // level stay defined.
  for (int i = 0; i < slots; ++i)
    s += "  vec4 t" + std::to_string(i) + " = texture(d3d_Sampler" + std::to_string(i) + ", uv);\n";
  // Starts from the last texture and walks down, so the lowest threshold that holds has the final
  // word. With three textures and slot 1: t is t2, then 1 < 1.5 makes it t1, then 1 < 0.5 fails
  // and t1 stays. Thresholds halfway between slots tolerate small interpolation errors.
  s += "  float s = d3d_TexCoord1In.x;\n  vec4 t = t" + std::to_string(slots - 1) + ";\n";
  for (int i = slots - 2; i >= 0; --i)
    s += "  t = s < " + std::to_string(i) + ".5 ? t" + std::to_string(i) + " : t;\n";
  s += "  d3d_ColorOut = t * d3d_Color0In;\n}\n";
  return s;
}

// Quads per draw call: 16-bit indices reach 65536 vertices.
constexpr size_t kMaxQuadsPerDraw = 16384;

// One quad, already transformed when it was queued, so a later SetTransform does not move it. The
// texture pointer carries a reference of its own unless the caller asked for none.
struct QueuedSprite {
  IDirect3DTexture9* texture;
  D3DXVECTOR3 corners[4];  // top left, top right, bottom left, bottom right
  float u0, v0, u1, v1;
  D3DCOLOR color;
  float depth;
};

class Sprite final : public RefCounted<ID3DXSprite> {
 public:
  // Holds a reference to the device for the sprite's whole life. No shader or state block is made
  // here; that waits for Begin.
  explicit Sprite(IDirect3DDevice9* device) : RefCounted(IID_ID3DXSprite), device_(device) {
    device_->AddRef();
    D3DXMatrixIdentity(&transform_);
    D3DXMatrixIdentity(&world_);
    D3DXMatrixIdentity(&view_);
  }

  // Hands out a new reference, which the caller has to release.
  HRESULT GetDevice(IDirect3DDevice9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return D3D_OK;
  }
  HRESULT GetTransform(D3DXMATRIX* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = transform_;
    return D3D_OK;
  }
  // Takes effect for the quads drawn after it: Draw applies the matrix at once, and queued corners
  // are not touched again.
  HRESULT SetTransform(const D3DXMATRIX* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    transform_ = *m;
    return D3D_OK;
  }
  // The matrices feed the billboard turn and the depth used for sorting; they are not set on the
  // device. Begin multiplies them, so they count from the next object-space Begin. The handedness
  // decides the sign of the depth in Draw.
  HRESULT SetWorldViewRH(const D3DXMATRIX* world, const D3DXMATRIX* view) override {
    setWorldView(world, view);
    rightHanded_ = true;
    return D3D_OK;
  }
  HRESULT SetWorldViewLH(const D3DXMATRIX* world, const D3DXMATRIX* view) override {
    setWorldView(world, view);
    rightHanded_ = false;
    return D3D_OK;
  }

  HRESULT Begin(DWORD flags) override {
    // Pairs do not nest, and a lost device has to be reported back through OnResetDevice first.
    if (begun_ || lost_) return D3DERR_INVALIDCALL;
    flags_ = flags;
    if (flags_ & D3DXSPRITE_OBJECTSPACE) {
      // Until the caller supplies matrices, each object-space Begin reads the device's current
      // ones again.
      if (!worldViewSet_) {
        device_->GetTransform(D3DTS_WORLD, &world_);
        device_->GetTransform(D3DTS_VIEW, &view_);
      }
      D3DXMatrixMultiply(&worldView_, &world_, &view_);
      // The billboard turns quads by the inverse of the world-view rotation.
      D3DXMATRIX inv;
      if (D3DXMatrixInverse(&inv, nullptr, &worldView_)) {
        // Keeps just the turning part; a quad's place comes from transform_ in Draw.
        inv._41 = inv._42 = inv._43 = 0.0f;
        billboard_ = inv;
      } else {
        // A world-view matrix without an inverse leaves billboards unturned instead of failing
        // Begin.
        D3DXMatrixIdentity(&billboard_);
      }
    }
    const bool save = !(flags_ & D3DXSPRITE_DONOTSAVESTATE);
    const bool modify = !(flags_ & D3DXSPRITE_DONOTMODIFY_RENDERSTATE);
    if (!shaderTried_) {
      // Marked before the attempt, so a device that refuses the shaders is asked once per sprite
      // object and not at every Begin.
      shaderTried_ = true;
      for (int slots = 2; slots <= kSlots; ++slots) {
        const std::string source = slotShaderSource(slots);
        d3d9::GLSLShaderDesc desc;
        desc.source = source.c_str();
        std::string errors;
        if (FAILED(d3d9::createGLSLPixelShader(device_, desc, &shaders_[slots], &errors))) {
          // Cleared before releaseShaders, which would otherwise call Release on whatever the
          // failed call left here. The release also drops the smaller shaders already made, which
          // keeps the all-or-none rule that the next test of shaders_[kSlots] relies on.
          shaders_[slots] = nullptr;
          logLine("ID3DXSprite: one texture per draw (no slot shader: %s)", errors.c_str());
          releaseShaders();
          break;
        }
      }
    }
    // Has to be settled before setStates, which reads it. A caller who keeps its own render states
    // also keeps its own pixel shader, so batching over several textures is off then.
    multi_ = shaders_[kSlots] != nullptr && modify;
    if (save && modify) {
      // The block names every state any Begin sets (whatever these flags
      // are), so later Begins with other flags restore theirs too.
      auto touchAll = [this] {
        setStates();
        // setStates leaves depth testing alone in object space, so it is named here for the flags
        // that skip it.
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
      };
      // A failed capture is logged and Begin goes on; drawing still works without saved states.
      if (!saved_.capture(device_, touchAll)) logLine("ID3DXSprite::Begin: device states not saved");
    }
    // Runs whether or not the capture above took place, so the states hold for these flags in
    // either case.
    if (modify) setStates();
    begun_ = true;
    return D3D_OK;
  }

  // Example with an identity transform: a 64x64 texture, source (16, 0)-(32, 16), centre (8, 8)
  // and position (100, 50) give corners from (92, 42) to (108, 58), u from 0.25 to 0.5 and v from
  // 0 to 0.25. Without a source rectangle the whole top level is used.
  HRESULT Draw(IDirect3DTexture9* texture, const RECT* src, const D3DXVECTOR3* center, const D3DXVECTOR3* position,
               D3DCOLOR color) override {
    if (!begun_ || !texture) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    // The level size divides the texture coordinates below, so a zero side is refused here.
    if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return D3DERR_INVALIDCALL;
    RECT r = src ? *src : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    const float w = static_cast<float>(r.right - r.left);
    const float h = static_cast<float>(r.bottom - r.top);
    const D3DXVECTOR3 c = center ? *center : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 p = position ? *position : D3DXVECTOR3(0, 0, 0);

    QueuedSprite q;
    q.texture = texture;
    // Corner offsets in the order top left, top right, bottom left, bottom right. The index
    // pattern and the coordinate tables in drawQueue count on the same order.
    const float xs[4] = {0, w, 0, w};
    const float ys[4] = {0, 0, h, h};
    // Both flags are needed, because Begin works out billboard_ for object space alone.
    if ((flags_ & D3DXSPRITE_BILLBOARD) && (flags_ & D3DXSPRITE_OBJECTSPACE)) {
      // The quad's centre is placed; its extent turns to face the viewer.
      D3DXVECTOR3 mid(w * 0.5f - c.x + p.x, h * 0.5f - c.y + p.y, p.z - c.z);
      D3DXVECTOR3 placed;
      // transform_ is applied to the centre and billboard_ to the corner offsets from it.
      D3DXVec3TransformCoord(&placed, &mid, &transform_);
      for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 off(xs[i] - w * 0.5f, ys[i] - h * 0.5f, 0.0f);
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &off, &billboard_);
        q.corners[i] = placed + turned;
      }
    } else {
      for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 local(xs[i] - c.x + p.x, ys[i] - c.y + p.y, p.z - c.z);
        D3DXVec3TransformCoord(&q.corners[i], &local, &transform_);
      }
    }
    // Coordinates are fractions of the whole top level, whatever part the source rectangle names.
    q.u0 = static_cast<float>(r.left) / static_cast<float>(desc.Width);
    q.u1 = static_cast<float>(r.right) / static_cast<float>(desc.Width);
    q.v0 = static_cast<float>(r.top) / static_cast<float>(desc.Height);
    q.v1 = static_cast<float>(r.bottom) / static_cast<float>(desc.Height);
    q.color = color;
    // Corners 0 and 3 lie opposite each other, so their midpoint is the quad's centre.
    const D3DXVECTOR3 mid = (q.corners[0] + q.corners[3]) * 0.5f;
    if (flags_ & D3DXSPRITE_OBJECTSPACE) {
      D3DXVECTOR3 v;
      D3DXVec3TransformCoord(&v, &mid, &worldView_);
      // Makes a greater depth mean farther away for both conventions: a right-handed view looks
      // down the negative z axis, so a point at z = -5 gets depth 5.
      q.depth = rightHanded_ ? -v.z : v.z;
    } else {
      q.depth = mid.z;
    }
    // Keeps the texture alive until Flush. With the no-AddRef flag the caller has to keep it alive
    // until then.
    if (!(flags_ & D3DXSPRITE_DO_NOT_ADDREF_TEXTURE)) texture->AddRef();
    queue_.push_back(q);
    return D3D_OK;
  }

  // Can be called several times within a pair. The queue is emptied even when a draw fails, so
  // failed quads are not tried again.
  HRESULT Flush() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    if (!queue_.empty()) {
      sortQueue();
      hr = drawQueue();
      // Draw took one reference per queued quad, so a texture used by ten quads is released ten
      // times. flags_ has not changed since, which keeps the two sides balanced.
      if (!(flags_ & D3DXSPRITE_DO_NOT_ADDREF_TEXTURE))
        for (QueuedSprite& q : queue_) q.texture->Release();
      queue_.clear();
    }
    return hr;
  }

  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    // Has to come before the restore, or the last quads would be drawn with the caller's states. A
    // failed draw still lets the pair close.
    const HRESULT hr = Flush();
    // The same condition under which Begin captures.
    if (!(flags_ & D3DXSPRITE_DONOTSAVESTATE) && !(flags_ & D3DXSPRITE_DONOTMODIFY_RENDERSTATE)) saved_.restore();
    begun_ = false;
    return hr;
  }

  HRESULT OnLostDevice() override {
    // Closes an open pair, which also gives back the queued texture references.
    if (begun_) End();
    // Direct3D 9 refuses to reset a device while state blocks exist. The pixel shaders can stay,
    // since they survive a reset.
    saved_.reset();
    lost_ = true;
    return D3D_OK;
  }
  HRESULT OnResetDevice() override {
    lost_ = false;
    return D3D_OK;
  }

 private:
  ~Sprite() override {
    // Quads remain here when the object goes away inside an open pair. flags_ still tells whether
    // they hold references.
    if (!(flags_ & D3DXSPRITE_DO_NOT_ADDREF_TEXTURE))
      for (QueuedSprite& q : queue_) q.texture->Release();
    saved_.reset();
    releaseShaders();
    // Released last, after the saved states and shaders that belong to the device.
    device_->Release();
  }

  void releaseShaders() {
    // Iterates by reference so that the null is written into the array; a second call then finds
    // nothing to release.
    for (IDirect3DPixelShader9*& shader : shaders_) {
      if (shader) shader->Release();
      shader = nullptr;
    }
  }

  // A null matrix means identity, not "leave as it was". From here on Begin no longer asks the
  // device for its matrices.
  void setWorldView(const D3DXMATRIX* world, const D3DXMATRIX* view) {
    if (world) {
      world_ = *world;
    } else {
      D3DXMatrixIdentity(&world_);
    }
    if (view) {
      view_ = *view;
    } else {
      D3DXMatrixIdentity(&view_);
    }
    worldViewSet_ = true;
  }

  // Reads flags_ and multi_, so both have to be set first. Covers the fixed-function stage as well
  // as the shader, since a run of one texture is drawn without the shader.
  void setStates() {
    const bool blend = (flags_ & D3DXSPRITE_ALPHABLEND) != 0;
    const bool test = (flags_ & D3DXSPRITE_ALPHATEST) != 0;
    IDirect3DDevice9* d = device_;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    // Alpha testing is on for plain blending too: with a reference of 0 it drops fully transparent
    // pixels, which would otherwise still write depth. With the alpha-test flag the reference is
    // 0x80 and the test is "greater", so alpha 129 passes and 128 does not.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, (blend || test) ? TRUE : FALSE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, test ? 0x80 : 0x00);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Screen quads ignore the depth buffer; in object space the caller's depth setting stays in
    // force.
    if (!(flags_ & D3DXSPRITE_OBJECTSPACE)) d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Ends the fixed-function chain after stage 0, so leftovers in later stages cannot alter the
    // colour.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    for (DWORD i = 0; i < kSlots; ++i) {
      d->SetSamplerState(i, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      d->SetSamplerState(i, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      d->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      d->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      d->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
      d->SetTexture(i, nullptr);
    }
    d->SetVertexShader(nullptr);
    // A starting value; with batching on, drawQueue sets the shader for each run.
    d->SetPixelShader(multi_ ? shaders_[kSlots] : nullptr);
    d->SetFVF((flags_ & D3DXSPRITE_OBJECTSPACE) ? kObjectFVF : kScreenFVF);
  }

  // At most one order applies, and back to front wins if several flags are set. The sorts are
  // stable, so quads with equal keys keep the order they were drawn in, which matters where they
  // overlap. Texture order compares addresses: it just brings equal textures together.
  void sortQueue() {
    if (flags_ & D3DXSPRITE_SORT_DEPTH_BACKTOFRONT) {
      std::stable_sort(queue_.begin(), queue_.end(),
                       [](const QueuedSprite& a, const QueuedSprite& b) { return a.depth > b.depth; });
    } else if (flags_ & D3DXSPRITE_SORT_DEPTH_FRONTTOBACK) {
      std::stable_sort(queue_.begin(), queue_.end(),
                       [](const QueuedSprite& a, const QueuedSprite& b) { return a.depth < b.depth; });
    } else if (flags_ & D3DXSPRITE_SORT_TEXTURE) {
      std::stable_sort(queue_.begin(), queue_.end(),
                       [](const QueuedSprite& a, const QueuedSprite& b) { return a.texture < b.texture; });
    }
  }

  // Whether the run [start, end) of `used` textures draws cheaper as one
  // draw per texture change than as one draw whose pixel stage samples all
  // of them at every pixel: a software rasteriser pays for each texture
  // read, a draw costs about as much as reading a texture at some two
  // thousand pixels. Only screen quads tell their pixels.
  bool drawsOnePerTexture(size_t start, size_t end, int used) const {
    // Compares the cost of the extra draws with the texture reads they save. Two 64x64 quads with
    // different textures: one change costs 2048, and 8192 pixels times one spared read is more, so
    // the run is split. Two 16x16 quads cover 512 pixels, so they stay in one draw.
    if (flags_ & D3DXSPRITE_OBJECTSPACE) return false;
    constexpr double kPixelsPerDraw = 2048.0;
    size_t changes = 0;
    double area = 0.0;
    for (size_t i = start; i < end; ++i) {
      const QueuedSprite& q = queue_[i];
      if (i > start && q.texture != queue_[i - 1].texture) ++changes;
      // The quad's corners span a parallelogram.
      const D3DXVECTOR3 x = q.corners[1] - q.corners[0], y = q.corners[2] - q.corners[0];
      area += std::fabs(static_cast<double>(x.x) * y.y - static_cast<double>(x.y) * y.x);
    }
    return static_cast<double>(changes) * kPixelsPerDraw < area * (used - 1);
  }

  static void ensureIndices(std::vector<WORD>& indices, size_t quads) {
    // The list only grows. A quad's indices depend on its number alone, so entries made for
    // earlier runs stay valid.
    const size_t have = indices.size() / 6;
    if (have >= quads) return;
    indices.resize(quads * 6);
    for (size_t q = have; q < quads; ++q) {
      // Two triangles that share the edge from top right to bottom left. Quad 2 starts at vertex 8
      // and gives 8, 9, 10 and 9, 11, 10. Run length is capped at kMaxQuadsPerDraw, so the highest
      // index is 16383 * 4 + 3 = 65535, the last one 16 bits hold.
      const WORD b = static_cast<WORD>(q * 4);
      WORD* i = &indices[q * 6];
      i[0] = b;
      i[1] = static_cast<WORD>(b + 1);
      i[2] = static_cast<WORD>(b + 2);
      i[3] = static_cast<WORD>(b + 1);
      i[4] = static_cast<WORD>(b + 3);
      i[5] = static_cast<WORD>(b + 2);
    }
  }

  // Expects the queue in its final order and draws it run by run without reordering anything.
  HRESULT drawQueue() {
    const bool object = (flags_ & D3DXSPRITE_OBJECTSPACE) != 0;
    // Begin skipped setStates in this mode, yet the device still needs the layout of the vertices
    // handed to it.
    if (flags_ & D3DXSPRITE_DONOTMODIFY_RENDERSTATE) device_->SetFVF(object ? kObjectFVF : kScreenFVF);
    const int slots = multi_ ? kSlots : 1;
    HRESULT result = D3D_OK;
    size_t start = 0;
    while (start < queue_.size()) {
      // The run: queued quads while at most `slots` textures are in use.
      IDirect3DTexture9* bound[kSlots] = {};
      int used = 0;
      size_t end = start;
      slotOf_.clear();
      while (end < queue_.size() && end - start < kMaxQuadsPerDraw) {
        IDirect3DTexture9* tex = queue_[end].texture;
        int slot = 0;
        while (slot < used && bound[slot] != tex) ++slot;
        // A new texture takes the next free slot, or ends the run when none is left. Textures A,
        // B, A, C, D, E get slots 0, 1, 0, 2, 3, and E opens the next run. The first quad of a run
        // finds a free slot, so each pass moves forward by at least one quad.
        if (slot == used) {
          if (used == slots) break;
          bound[used++] = tex;
        }
        slotOf_.push_back(static_cast<float>(slot));
        ++end;
      }
      const size_t n = end - start;
      ensureIndices(indices_, n);
      // Drawn one draw per texture, every quad's texture is in slot 0.
      const bool split = used > 1 && drawsOnePerTexture(start, end, used);
      // A split needs used > 1, which takes more than one slot and therefore multi_.
      if (split) std::fill(slotOf_.begin(), slotOf_.end(), 0.0f);
      // Points into one of the vertex vectors, which is not resized again until this run has been
      // drawn.
      const BYTE* vertices = nullptr;
      UINT stride = 0;
      if (object) {
        objectVerts_.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
          const QueuedSprite& q = queue_[start + i];
          const float us[4] = {q.u0, q.u1, q.u0, q.u1};
          const float vs[4] = {q.v0, q.v0, q.v1, q.v1};
          for (int k = 0; k < 4; ++k)
            objectVerts_[i * 4 + k] = {q.corners[k].x, q.corners[k].y, q.corners[k].z, q.color,
                                       us[k],          vs[k],          slotOf_[i]};
        }
        vertices = reinterpret_cast<const BYTE*>(objectVerts_.data());
        stride = sizeof(ObjectVertex);
      } else {
        screenVerts_.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
          const QueuedSprite& q = queue_[start + i];
          const float us[4] = {q.u0, q.u1, q.u0, q.u1};
          const float vs[4] = {q.v0, q.v0, q.v1, q.v1};
          // Pixel centres sit on whole coordinates: move by half a pixel so
          // texels land on pixels one to one.
          for (int k = 0; k < 4; ++k)
            screenVerts_[i * 4 + k] = {
                q.corners[k].x - 0.5f, q.corners[k].y - 0.5f, q.corners[k].z, 1.0f, q.color, us[k], vs[k], slotOf_[i]};
        }
        vertices = reinterpret_cast<const BYTE*>(screenVerts_.data());
        stride = sizeof(ScreenVertex);
      }
      // Quads [first, first + count) of the run.
      auto drawQuads = [&](size_t first, size_t count) {
        // The vertex pointer is moved to the first quad, so the indices can start from 0 for any
        // part of the run and one index list serves them all.
        return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count * 4),
                                               static_cast<UINT>(count * 2), indices_.data(), D3DFMT_INDEX16,
                                               vertices + first * 4 * stride, stride);
      };
      HRESULT hr = D3D_OK;
      if (split) {
        device_->SetPixelShader(nullptr);
        for (int i = 1; i < slots; ++i) device_->SetTexture(static_cast<DWORD>(i), nullptr);
        size_t first = 0;
        // Goes one step past the last quad to close the final group. For textures A, A, B: i = 2
        // draws quads 0 and 1, and i = 3 draws quad 2.
        for (size_t i = 1; i <= n; ++i) {
          if (i < n && queue_[start + i].texture == queue_[start + first].texture) continue;
          device_->SetTexture(0, queue_[start + first].texture);
          const HRESULT part = drawQuads(first, i - first);
          if (FAILED(part)) hr = part;
          first = i;
        }
      } else {
        // Slots the run does not use are emptied, so no texture of an earlier run stays bound.
        for (int i = 0; i < slots; ++i) device_->SetTexture(static_cast<DWORD>(i), i < used ? bound[i] : nullptr);
        // A run of one texture needs no slot choice: the fixed-function
        // stage samples once per pixel.
        if (multi_) device_->SetPixelShader(used > 1 ? shaders_[used] : nullptr);
        hr = drawQuads(0, n);
      }
      // A failed run does not stop the later ones; the last error is the one returned.
      if (FAILED(hr)) result = hr;
      start = end;
    }
    return result;
  }

  // Holds a reference, given back in the destructor.
  IDirect3DDevice9* device_;
  D3DXMATRIX transform_;
  // worldView_ and billboard_ are derived from world_ and view_ by an object-space Begin and hold
  // no value before that.
  D3DXMATRIX world_, view_, worldView_, billboard_;
  bool worldViewSet_ = false;
  bool rightHanded_ = false;
  bool begun_ = false;
  bool lost_ = false;
  // The flags of the latest Begin. They outlive End, and the destructor reads them.
  DWORD flags_ = 0;
  SavedStates saved_;
  std::vector<QueuedSprite> queue_;
  // These buffers are members so that their memory is reused from one run and flush to the next.
  std::vector<WORD> indices_;
  std::vector<ScreenVertex> screenVerts_;
  std::vector<ObjectVertex> objectVerts_;
  // The slot of each quad in the current run, counted from the run's start; a float because it
  // goes straight into the vertices.
  std::vector<float> slotOf_;
  // The pixel stages by the number of textures they choose from (2 ..
  // kSlots; all or none made).
  IDirect3DPixelShader9* shaders_[kSlots + 1] = {};
  bool shaderTried_ = false;
  // Worked out again at each Begin, since it depends on that call's flags as well as on the
  // shaders.
  bool multi_ = false;
};

}  // namespace
}  // namespace d3dx9::d2d

// Touches the device just to take a reference; shader trouble shows up at the first Begin and
// lowers batching instead of failing creation.
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = new d3dx9::d2d::Sprite(device);
  return D3D_OK;
}
