/*
 * Draws the scene into textures: depth as a distance, a depth picture that can be read back as
 * world positions, a colour texture and the six faces of a cube map, and picks the class of a pass
 * from its XML node. The kinds with targets follow one path: createRenderToTexture makes the
 * targets and sets m_created, render returns early until that has happened, and the drawing then
 * runs through drawList between BeginScene and EndScene of the D3DX render-to-surface helper. The
 * depth kinds hand their near and far values to each new effect through effectChangedSignal, so
 * these values must be set before drawList runs.
 */
#include "engine/render/RenderPassKinds.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/core/ComRelease.h"
#include "engine/core/MainLog.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/render/RenderPassWater.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

// Sets "g_depth" (two floats) on an effect that has it.
void setDepthRange(Effect* effect, float nearValue, float farValue) {
  // A null effect is accepted here, so a signal handler may pass on what it was given without a
  // test.
  if (effect == nullptr || effect->getD3DXEffect() == nullptr) return;
  const D3DXHANDLE handle = effect->getParameterHandle(L"g_depth");
  if (handle == nullptr) return;
  const float range[2] = {nearValue, farValue};
  effect->getD3DXEffect()->SetValue(handle, range, sizeof(range));
}

}  // namespace

// Gives the smallest power of two that is not below the value: 0 and 1 give 1, 640 gives 1024. The
// loop stops at 0x80000000 because one more shift would turn p into 0 and the loop would never
// end; a larger value therefore gets 0x80000000.
UINT nextPowerOfTwo(UINT value) {
  UINT p = 1;
  while (p < value && p < 0x80000000u) p <<= 1;
  return p;
}

// The longer side of the screen is scaled by quality and rounded up to a power of two. On a 1280 x
// 720 screen LOW gives 320, so 512; MEDIUM gives 640, so 1024; HIGH gives 1280, so 2048. NONE
// gives 0, which means no texture, and a quality outside these four keeps 1024.
UINT qualityTextureSize(D3DInterface* d3d, int quality) {
  if (quality == NONE) return 0;
  const RECT r = d3d != nullptr ? d3d->getScreenRect() : RECT{0, 0, 0, 0};
  // At least 1 even without a device or with an empty rectangle. LOW and MEDIUM can still divide
  // that down to 0, which the last line raises to 1 again.
  const UINT larger = static_cast<UINT>(std::max<LONG>(std::max<LONG>(r.right - r.left, r.bottom - r.top), 1));
  UINT size = 1024;
  if (quality == LOW) size = larger / 4;
  if (quality == MEDIUM) size = larger / 2;
  if (quality == HIGH) size = larger;
  return nextPowerOfTwo(std::max<UINT>(size, 1));
}

// ------------------------------------------------------------ depth linear

RenderPassDepthLinear::RenderPassDepthLinear(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : RenderPass(node, owner, d3d) {
  // Each attribute is optional; a missing one leaves the member's default in place.
  if (const XMLAttribute* a = node.getAttribute(L"MIN")) m_min = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"MAX")) m_max = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"FROMCAMERA")) m_fromCamera = a->getBool();
  effectChangedSignal.connect(this, &RenderPassDepthLinear::onEffectChanged);
}

void RenderPassDepthLinear::onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect) {
  (void)oldEffect;
  // The signal names the pass it speaks for, and only this pass's own effects may get its range.
  if (&pass == this && newEffect != nullptr) setDepthRange(newEffect, m_min, m_max);
}

// With FROMCAMERA the camera's planes replace m_min and m_max on every render, so MIN and MAX from
// the XML then have no effect. This has to come before drawList, whose effect changes read the two
// members.
void RenderPassDepthLinear::render(Camera& camera) {
  if (m_fromCamera) {
    double n = 0.0, f = 0.0;
    camera.getNearFar(n, f);
    m_min = static_cast<float>(n);
    m_max = static_cast<float>(f);
  }
  D3DPERF_BeginEvent(0xff00ff00, L"RenderPassDepthLinear::render");
  drawList(camera);
  D3DPERF_EndEvent();
}

// ------------------------------------------------------------ z-buffer

RenderPassZBuffer::RenderPassZBuffer(const std::wstring& name, RenderManager* owner, D3DInterface* d3d)
    : RenderTargetPass(name, T_DEPTH_LINEAR, HIGH, owner, d3d) {
  m_frameInterval = 1;
  // An unchanged view is drawn again only after 250 ms; see the test at the top of render.
  m_tickInterval = 250;
  D3DXMatrixIdentity(&m_projection);
  D3DXMatrixIdentity(&m_inverseView);
  effectChangedSignal.connect(this, &RenderPassZBuffer::onEffectChanged);
  listenToDevice();
}

// The targets are released here and not left to a base destructor, where a virtual call would no
// longer reach this class's releaseKindTargets.
RenderPassZBuffer::~RenderPassZBuffer() {
  releaseTargets();
  if (m_copy != nullptr) m_copy->dropReference();
  m_copy = nullptr;
}

void RenderPassZBuffer::onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect) {
  (void)oldEffect;
  if (&pass == this) setDepthRange(newEffect, m_near, m_far);
}

void RenderPassZBuffer::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  // Made at once, whether or not the pass has users, unlike the to-texture and cube map kinds.
  createRenderToTexture();
}

void RenderPassZBuffer::releaseKindTargets() {
  // The surface is level 0 of the texture and holds its own COM reference, so both have to be
  // released.
  releaseCom(m_depthSurface);
  releaseCom(m_depthTexture);
}

// Makes the L16 target, its surface and the helper with its own D24X8 depth buffer; each step runs
// only if the one before succeeded. Without a device m_created stays false, so a later call tries
// again.
void RenderPassZBuffer::createRenderToTexture() {
  if (m_created) return;
  if (m_quality == NONE) {
    // Quality NONE counts as created although there are no targets. render and getDepthTexture
    // therefore test the surface as well as m_created.
    m_created = true;
    return;
  }
  IDirect3DDevice9* dev = device();
  if (dev == nullptr) return;
  const UINT texSize = qualityTextureSize(m_d3d, m_quality);
  bool ok = SUCCEEDED(
      TROV_D3D_CALL(mainLog(), dev->CreateTexture(texSize, texSize, 0, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET,
                                                  D3DFMT_L16, D3DPOOL_DEFAULT, &m_depthTexture, nullptr)));
  if (ok) ok = SUCCEEDED(m_depthTexture->GetSurfaceLevel(0, &m_depthSurface));
  if (ok) {
    ok = SUCCEEDED(TROV_D3D_CALL(mainLog(), D3DXCreateRenderToSurface(dev, texSize, texSize, D3DFMT_L16, TRUE,
                                                                      D3DFMT_D24X8, &m_render2surface)));
  }
  if (!ok) {
    // A later step may have failed after the texture was made, so whatever exists is dropped
    // before another size is tried. Stepping down from HIGH (3) reaches NONE (0) in the end, which
    // needs no target at all.
    releaseTargets();
    // Less quality may fit: try the next level down.
    setQuality(m_quality - 1);
    return;
  }
  useWholeTarget(dev, texSize);
  m_created = true;
  // The copy outlives the targets: it is kept when they are made again at the same size and
  // replaced only when the width differs.
  if (m_copy == nullptr || m_copy->getWidth() != texSize) {
    if (m_copy != nullptr) m_copy->dropReference();
    m_copy = new Texture2D();
    if (!m_copy->create(texSize, texSize, 1, 0, D3DFMT_L16, D3DPOOL_MANAGED)) {
      mainLog().write(100, LOG_TYPE_ERROR, std::wstring(L"ZBUFFER: the depth read-back texture cannot be made\n"));
    }
  }
  // Whatever the copy holds belongs to the earlier targets, so the next reader has to fetch it
  // anew.
  m_copyStale = true;
}

// Draws the visible objects' depth, unless the last picture still serves. It must be called
// outside a device scene: the helper's BeginScene opens one itself, and Direct3D 9 scenes do not
// nest.
void RenderPassZBuffer::render(Camera& camera) {
  if (!m_created || m_depthSurface == nullptr || m_render2surface == nullptr) return;
  const DWORD now = tickCount();
  // The old picture is kept only if nothing forces a redraw, both matrices are the same byte for
  // byte, and less than m_tickInterval has passed. The unsigned difference survives the wrap of
  // the tick counter: now 100 and last 0xFFFFFF9C give 200 ms. A frame interval of 0 always
  // redraws.
  if (!m_force && m_haveMatrices &&
      std::memcmp(&camera.getProjectionMatrix(), &m_projection, sizeof(D3DXMATRIX)) == 0 &&
      std::memcmp(&camera.getInverseViewMatrix(), &m_inverseView, sizeof(D3DXMATRIX)) == 0 &&
      static_cast<DWORD>(now - m_lastRenderTick) < m_tickInterval && m_frameInterval != 0) {
    return;
  }
  double n = 0.0, f = 0.0;
  camera.getNearFar(n, f);
  // Set before drawList, since onEffectChanged gives these two values to the effects.
  m_near = static_cast<float>(n);
  m_far = static_cast<float>(f);
  m_copyStale = true;
  std::vector<BaseObjekt*> list;
  if (m_scenegraph != nullptr) m_scenegraph->getVisibleObjects(camera, list);
  // The pass gets the list as its own objects, sorted, without bounding boxes and with
  // transparency switching on.
  setRenderParams(RenderParams(&list, nullptr, true, false, true));
  IDirect3DDevice9* dev = device();
  if (SUCCEEDED(m_render2surface->BeginScene(m_depthSurface, &m_viewport))) {
    // White is depth 1, so a pixel no object covers reads as lying at the far plane.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
    drawList(camera);
    m_render2surface->EndScene(D3DX_FILTER_NONE);
  }
  // These are the matrices the picture belongs to. The next call compares against them, and
  // readDepthAt builds its rays from them.
  m_inverseView = camera.getInverseViewMatrix();
  m_projection = camera.getProjectionMatrix();
  m_haveMatrices = true;
  m_lastRenderTick = now;
}

// Copies on demand: a render only marks the copy stale, and the first call afterwards asks for the
// transfer, which makes the CPU wait for the graphics card. Further calls return the same texture
// until the next render. The result is null as long as no copy was ever made.
Texture2D* RenderPassZBuffer::getDepthTexture() {
  if (m_copyStale && m_created && m_copy != nullptr && m_copy->getTexture() != nullptr && m_depthSurface != nullptr) {
    // Cleared before the signal goes out, so a listener that calls getDepthTexture gets the copy
    // straight away and does not start the transfer and the signal again.
    m_copyStale = false;
    IDirect3DSurface9* destination = nullptr;
    if (SUCCEEDED(m_copy->getTexture()->GetSurfaceLevel(0, &destination))) {
      TROV_D3D_CALL(mainLog(), device()->GetRenderTargetData(m_depthSurface, destination));
      destination->Release();
    }
    depthReadSignal.emit(*m_copy);
  }
  return m_copy;
}

// Turns a screen point into a world position from the depth stored there. A negative mode reads
// the last picture, 0 renders first under the usual throttling, and a positive mode forces a new
// picture. It returns false, with world untouched, when there is no copy, no picture yet, or the
// pixel cannot be read.
bool RenderPassZBuffer::readDepthAt(D3DXVECTOR3& world, Camera& camera, const D3DXVECTOR2& uv, const int& mode) {
  if (mode >= 0) {
    m_force = mode > 0;
    render(camera);
    m_force = false;
  }
  Texture2D* copy = getDepthTexture();
  if (copy == nullptr || !m_haveMatrices) return false;
  D3DXVECTOR4 texel(0, 0, 0, 0);
  if (!copy->readPixel(texel, uv)) return false;
  const float d = texel.x;
  const D3DXMATRIX& M = m_projection;
  const D3DXMATRIX& V = m_inverseView;
  // Both are divisors below; a projection with a zero here gives no ray.
  if (M._11 == 0.0f || M._22 == 0.0f) return false;
  // uv runs from 0 to 1 and is spread to -1 to 1; dividing by the projection's scale gives the
  // view-space offset at depth 1. The y term is negated because v grows downwards while view y
  // grows upwards. The point (0.5, 0.5) gives 0 and 0, the middle of the view.
  const float x = (2.0f * uv.x - 1.0f) / M._11;
  const float y = -(2.0f * uv.y - 1.0f) / M._22;
  // The inverse view matrix's first three rows are the camera's axes in the world, so this turns
  // the view-space ray (x, y, 1) into a world direction. For the middle of the screen it is the
  // third row, straight ahead.
  D3DXVECTOR3 dir(x * V._11 + y * V._21 + V._31, x * V._12 + y * V._22 + V._32, x * V._13 + y * V._23 + V._33);
  D3DXVec3Normalize(&dir, &dir);
  double n = 0.0, f = 0.0;
  camera.getNearFar(n, f);
  // The depth is taken as a distance along the ray, 0 at the near plane and 1 at the far plane:
  // with planes 1 and 101 a depth of 0.5 gives 51. The planes are those of the camera passed in,
  // so with a negative mode it must have the range the picture was drawn with.
  const float distance = static_cast<float>(n + d * (f - n));
  // The fourth row of the inverse view matrix is the eye position, where the ray starts.
  world = D3DXVECTOR3(V._41 + distance * dir.x, V._42 + distance * dir.y, V._43 + distance * dir.z);
  return true;
}

// ------------------------------------------------------------ to texture

RenderPassToTexture::RenderPassToTexture(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : RenderTargetPass(node, owner, d3d) {
  if (IDirect3DDevice9* dev = device()) dev->GetViewport(&m_viewport);
  // One number makes a square, two give width and height: "256" means 256 x 256, "512 256" means
  // 512 x 256. Text without a leading number keeps the defaults. If either side falls outside 1 to
  // 8192, both become 512.
  if (XMLAttribute* a = node.getAttribute(L"SIZE_TEXTURE")) {
    std::wistringstream in(a->getValue());
    int x = 0, y = 0;
    if (in >> x) {
      m_sizeX = m_sizeY = x;
      if (in >> y) m_sizeY = y;
    }
    if (m_sizeX < 1 || m_sizeX > 8192 || m_sizeY < 1 || m_sizeY > 8192) {
      mainLog().write(100, LOG_TYPE_ERROR, L"RenderPass \"" + getName() + L"\": SIZE_TEXTURE out of range, 512 used\n");
      m_sizeX = m_sizeY = 512;
    }
  }
  m_viewport.X = 0;
  m_viewport.Y = 0;
  m_viewport.Width = static_cast<DWORD>(m_sizeX);
  m_viewport.Height = static_cast<DWORD>(m_sizeY);
  m_viewport.MinZ = 0.0f;
  m_viewport.MaxZ = 1.0f;
  listenToDevice();
}

RenderPassToTexture::~RenderPassToTexture() {
  releaseTargets();
  if (m_camera != nullptr) m_camera->release();
}

// The pass works with its own clone and holds it until another camera is set or the pass ends.
// With use set but a null camera, render falls back on the camera it is called with.
void RenderPassToTexture::setCamera(const Camera* camera, bool use) {
  if (m_camera != nullptr) m_camera->release();
  m_camera = camera != nullptr ? camera->clone() : nullptr;
  m_useCamera = use;
}

void RenderPassToTexture::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  createRenderToTexture();
}

void RenderPassToTexture::releaseKindTargets() {
  releaseCom(m_surface);
  releaseCom(m_texture);
}

void RenderPassToTexture::createRenderToTexture() {
  // Without users no targets are made, so setting the scene graph on an idle pass costs no video
  // memory.
  if (m_created || m_users <= 0) return;
  IDirect3DDevice9* dev = device();
  if (dev == nullptr) return;
  // Only the texture is rounded up; the viewport keeps the requested size. A SIZE_TEXTURE of 600
  // draws into the upper left 600 x 600 pixels of a 1024 x 1024 texture.
  const UINT size_x = nextPowerOfTwo(static_cast<UINT>(m_sizeX));
  const UINT size_y = nextPowerOfTwo(static_cast<UINT>(m_sizeY));
  bool ok = SUCCEEDED(
      TROV_D3D_CALL(mainLog(), dev->CreateTexture(size_x, size_y, 0, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_texture, nullptr)));
  if (ok) ok = SUCCEEDED(m_texture->GetSurfaceLevel(0, &m_surface));
  if (ok) {
    ok = SUCCEEDED(TROV_D3D_CALL(mainLog(), D3DXCreateRenderToSurface(dev, size_x, size_y, D3DFMT_A8R8G8B8, TRUE,
                                                                      D3DFMT_D24X8, &m_render2surface)));
  }
  if (!ok) {
    releaseTargets();
    return;
  }
  m_created = true;
}

void RenderPassToTexture::render(Camera& camera) {
  if (!m_created || m_users <= 0 || m_scenegraph == nullptr) return;
  // A count of -1 means no limit. Any other count is used up by one per render: 2 allows two more
  // pictures, after which the texture keeps the last one.
  if (m_renderCount != -1) {
    if (m_renderCount <= 0) return;
    --m_renderCount;
  }
  IDirect3DDevice9* dev = device();
  // The caller's scene is closed because the helper opens its own and scenes do not nest. It is
  // reopened at the end even if the helper failed, so the caller can go on drawing; render must
  // therefore be called inside a scene.
  dev->EndScene();
  if (SUCCEEDED(m_render2surface->BeginScene(m_surface, &m_viewport))) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
    Camera& view = (m_useCamera && m_camera != nullptr) ? *m_camera : camera;
    drawList(view);
    m_render2surface->EndScene(D3DX_FILTER_NONE);
  }
  dev->BeginScene();
}

// ------------------------------------------------------------ cube map

const std::array<D3DXVECTOR3, 6> RenderPassCubeMap::kFaceOffsets = {
    D3DXVECTOR3(1.0f, 0.0f, 0.0f),      D3DXVECTOR3(-1.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1000.0f, 0.01f),
    D3DXVECTOR3(0.0f, -1000.0f, 0.01f), D3DXVECTOR3(0.0f, 0.0f, 1.0f),  D3DXVECTOR3(0.0f, 0.0f, -1.0f)};

RenderPassCubeMap::RenderPassCubeMap(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : RenderTargetPass(node, owner, d3d) {
  // Square views of 90 degrees, so that the six faces meet at their edges and together cover every
  // direction.
  for (LookAtCamera*& camera : m_cameras) {
    camera = new LookAtCamera(L"CubeMapCamera");
    camera->setAspectRatio(1.0f);
    camera->setFovWithAspect(90.0, 1.0);
  }
  if (XMLAttribute* a = node.getAttribute(L"CUBE_MAP")) {
    if (m_d3d->getTextureManager() != nullptr) {
      m_cubemap = m_d3d->getTextureManager()->getTextureCube(a->getValue());
      if (m_cubemap != nullptr) m_cubemap->addRef();
    }
  }
  if (XMLNode* passes = node.getChild(L"RENDERPASSES")) {
    // Only the names are kept here; setScenegraph looks the passes up.
    for (const XMLProperty* p : passes->getProperties()) m_subPassNames.push_back(p->getValue());
  }
  if (XMLAttribute* a = node.getAttribute(L"OBJEKT")) {
    m_objectName = a->getValue();
    m_positionMode = FROM_OBJEKT;
  }
  if (XMLAttribute* a = node.getAttribute(L"POSITION")) {
    m_objectName = a->getValue();
    m_positionMode = FROM_POSITION;
  }
  // Read last, so it overrides the mode that OBJEKT or POSITION chose: OBJEKT together with
  // USE_POSITION "CAMERA" follows the camera. Any text other than CAMERA and OBJEKT means
  // FROM_POSITION.
  if (XMLAttribute* a = node.getAttribute(L"USE_POSITION")) {
    if (a->getValue() == L"CAMERA") {
      m_positionMode = FROM_CAMERA;
    } else if (a->getValue() == L"OBJEKT") {
      m_positionMode = FROM_OBJEKT;
    } else {
      m_positionMode = FROM_POSITION;
    }
  }
  if (XMLAttribute* a = node.getAttribute(L"Z_MAX")) m_far = a->getDouble();
  if (XMLAttribute* a = node.getAttribute(L"Z_MIN")) m_near = a->getDouble();
  if (XMLNode* clear = node.getChild(L"CLEAR_PARAMS")) {
    if (XMLAttribute* a = clear->getAttribute(L"CLEAR_COLOR")) m_clearColor = a->getHex();
    if (XMLAttribute* a = clear->getAttribute(L"CLEAR_STENCIL")) m_clearStencil = static_cast<DWORD>(a->getInt());
    if (XMLAttribute* a = clear->getAttribute(L"CLEAR_ZBUFFER")) m_clearDepth = a->getFloat();
    if (XMLAttribute* a = clear->getAttribute(L"CLEAR")) {
      // A CLEAR attribute replaces the default flags. "ZBUFFER COLOR" sets those two, unknown
      // words are ignored, and text with no known word leaves 0, for which renderFaces clears
      // nothing.
      m_clearFlags = 0;
      std::wistringstream words(a->getValue());
      std::wstring word;
      while (words >> word) {
        if (word == L"ZBUFFER") m_clearFlags |= D3DCLEAR_ZBUFFER;
        if (word == L"COLOR") m_clearFlags |= D3DCLEAR_TARGET;
        if (word == L"STENCIL") m_clearFlags |= D3DCLEAR_STENCIL;
      }
    }
  }
  // This is the member function, which hides the file's helper of the same name. It hands the
  // planes to the six cameras and so has to follow the reading of Z_MIN and Z_MAX.
  setDepthRange(m_near, m_far);
  listenToDevice();
}

RenderPassCubeMap::~RenderPassCubeMap() {
  dropSubPasses();
  releaseTargets();
  for (LookAtCamera*& camera : m_cameras) {
    if (camera != nullptr) camera->release();
    camera = nullptr;
  }
  if (m_cubemap != nullptr) m_cubemap->dropReference();
}

Camera* RenderPassCubeMap::getFaceCamera(int face) const {
  return face >= 0 && face < 6 ? m_cameras[static_cast<std::size_t>(face)] : nullptr;
}

// Gives back both counts on each sub-pass: the user count only while this pass has users itself,
// the same condition under which setScenegraph takes it, and the object reference in every case.
// The user count goes first, while the object is certain to be still held.
void RenderPassCubeMap::dropSubPasses() {
  for (RenderPass* pass : m_subPasses) {
    if (m_users > 0) pass->release();
    pass->releaseObject();
  }
  m_subPasses.clear();
}

void RenderPassCubeMap::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  createRenderToTexture();
  // The old sub-passes are given back before the names are looked up again, so repeated calls do
  // not pile up references. A name listed twice is held, drawn and given back twice.
  dropSubPasses();
  if (m_owner == nullptr) return;
  for (const std::wstring& name : m_subPassNames) {
    RenderPass* pass = m_owner->getRenderPass(name);
    // A cube map drawing itself into its own faces would never end.
    if (pass == nullptr || pass == this) continue;
    pass->addObjectRef();
    m_subPasses.push_back(pass);
    if (m_users > 0) pass->addRef();
  }
}

void RenderPassCubeMap::setRenderParams(const RenderParams& params) {
  m_params = params;
  for (RenderPass* pass : m_subPasses) pass->setRenderParams(params);
}

void RenderPassCubeMap::setCubeMap(TextureCube* cube) {
  // The same cube object may have been remade with another size or format, so the targets are kept
  // only if these match too.
  if (cube == m_cubemap && cube != nullptr && static_cast<int>(cube->getSize()) == m_targetSize &&
      cube->getFormat() == m_targetFormat) {
    return;
  }
  // The new reference is taken before the old one is dropped; otherwise setting the same cube
  // again could destroy it in between.
  if (cube != nullptr) cube->addRef();
  if (m_cubemap != nullptr) m_cubemap->dropReference();
  m_cubemap = cube;
  releaseTargets();
  createRenderToTexture();
}

void RenderPassCubeMap::setDepthRange(double nearClip, double farClip) {
  m_near = nearClip;
  m_far = farClip;
  for (LookAtCamera* camera : m_cameras) camera->setNearFar(nearClip, farClip);
}

// With use false the point is only stored and the mode stays as it is.
void RenderPassCubeMap::setPosition(const D3DXVECTOR3& position, bool use) {
  m_position = position;
  if (use) m_positionMode = FROM_POSITION;
}

// Makes only the helper and its depth buffer, since the pictures go straight into the faces of the
// cube texture. If the cube has no texture at the moment, m_waitingForCube makes shouldRender and
// render try again later.
void RenderPassCubeMap::createRenderToTexture() {
  m_waitingForCube = false;
  if (m_created || m_cubemap == nullptr || m_users <= 0) return;
  IDirect3DDevice9* dev = device();
  if (dev == nullptr) return;
  if (m_cubemap->getCubeTexture() == nullptr) {
    m_waitingForCube = true;
    return;
  }
  const UINT texSize = m_cubemap->getSize();
  if (FAILED(TROV_D3D_CALL(mainLog(), D3DXCreateRenderToSurface(dev, texSize, texSize, m_cubemap->getFormat(), TRUE,
                                                                D3DFMT_D24X8, &m_render2surface)))) {
    m_render2surface = nullptr;
    return;
  }
  useWholeTarget(dev, texSize);
  m_targetSize = static_cast<int>(texSize);
  m_targetFormat = m_cubemap->getFormat();
  m_created = true;
}

// Tells whether something can show the cube, going from the cheap tests to the walk over the whole
// scene. When it cannot tell, for lack of a cube or a scene graph, it answers true so that the
// drawing is not held back.
bool RenderPassCubeMap::cubeHasReaders() const {
  if (m_cubemap == nullptr || m_scenegraph == nullptr) return true;
  const BaseTexture& cube = *m_cubemap;
  // The day cycle's cubes, which the frame hands to every object as the
  // class-wide ones (also before its first drawing set them).
  const SunLightSystem& sun = m_scenegraph->getSunLightSystem();
  for (const BaseTexture* shared : {sun.getSkyMap(), sun.getBackgroundMap(), sun.getEnvironmentMap()}) {
    if (shared == &cube) return true;
  }
  if (m_owner != nullptr && m_owner->postEffectsRead(cube)) return true;
  // clear keeps the vector's storage, so asking again does not allocate anew for a scene of the
  // same size.
  m_sceneObjects.clear();
  m_scenegraph->getRoot().getAllObjects(m_sceneObjects);
  return std::any_of(m_sceneObjects.begin(), m_sceneObjects.end(),
                     [&cube](const BaseObjekt* object) { return object != nullptr && object->readsCubeMap(cube); });
}

bool RenderPassCubeMap::shouldRender(const unsigned& frame) {
  // Targets back for a cube texture that returned late, read or not.
  if (!m_created && m_waitingForCube) createRenderToTexture();
  // An unread cube is not drawn, and m_leftUnread remembers that its picture has aged. The first
  // call that finds a reader again returns true whatever the intervals say, and the tick interval
  // starts afresh from there.
  if (!cubeHasReaders()) {
    m_leftUnread = true;
    return false;
  }
  const bool due = RenderPass::shouldRender(frame);
  if (!m_leftUnread) return due;
  // What the cube shows is older than its interval allows: drawn now.
  m_leftUnread = false;
  m_lastRenderTick = tickCount();
  return true;
}

void RenderPassCubeMap::render(Camera& camera) {
  // The cube texture may have come back from a device reset after this
  // pass's own reset handler ran (it listens to the device later).
  if (!m_created && m_waitingForCube) createRenderToTexture();
  if (m_users <= 0 || m_scenegraph == nullptr || m_cubemap == nullptr || !m_created) return;
  // Every listed object with the name is drawn from the centre of its bounding box: corners
  // (0,0,0) and (2,4,2) give (1,2,1). They share one cube, so with several matches the last one's
  // picture remains, and with none the faces keep what they had.
  if (m_positionMode == FROM_OBJEKT) {
    std::vector<BaseObjekt*> list;
    m_scenegraph->getRenderList(camera, list, nullptr, true);
    for (BaseObjekt* object : list) {
      if (object == nullptr || object->getName() != m_objectName) continue;
      const BoundingBox& box = object->getBoundingBox();
      renderFaces((box.getMin() + box.getMax()) * 0.5f);
    }
  } else if (m_positionMode == FROM_POSITION) {
    renderFaces(m_position);
  } else {
    renderFaces(camera.getEyePosition());
  }
}

void RenderPassCubeMap::renderFaces(const D3DXVECTOR3& point) {
  IDirect3DDevice9* dev = device();
  IDirect3DCubeTexture9* cube = m_cubemap != nullptr ? m_cubemap->getCubeTexture() : nullptr;
  if (dev == nullptr || cube == nullptr || m_render2surface == nullptr) return;
  for (std::size_t face = 0; face < 6; ++face) {
    m_cameras[face]->setEyePosition(point);
    // The up and down offsets are (0, ±1000, 0.01) and so not quite vertical: a look-at matrix
    // cannot be built when the view direction is parallel to the up vector.
    m_cameras[face]->setLookAtPosition(point + kFaceOffsets[face]);
    m_cameras[face]->updateMatrices();
  }
  dev->EndScene();
  for (std::size_t face = 0; face < 6; ++face) {
    IDirect3DSurface9* surface = nullptr;
    // A failure leaves the loop and not the function, because the scene closed above must be
    // opened again below.
    if (FAILED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface))) break;
    if (FAILED(m_render2surface->BeginScene(surface, &m_viewport))) {
      surface->Release();
      break;
    }
    if (m_clearFlags != 0) dev->Clear(0, nullptr, m_clearFlags, m_clearColor, m_clearDepth, m_clearStencil);
    if (m_subPasses.empty()) {
      drawList(*m_cameras[face]);
    } else {
      // The sub-passes are called directly, without asking their shouldRender, so that each of the
      // six faces gets drawn.
      for (RenderPass* pass : m_subPasses) pass->render(*m_cameras[face]);
    }
    m_render2surface->EndScene(D3DX_FILTER_NONE);
    surface->Release();
  }
  dev->BeginScene();
}

// ------------------------------------------------------------ factory

RenderPass* createRenderPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d) {
  // The TYPE text must match exactly, including case; a missing or unknown one gives a plain
  // RenderPass. The z-buffer pass has no TYPE and can only be constructed in code. The caller
  // receives a newly created object.
  std::wstring type;
  if (const XMLAttribute* a = node.getAttribute(L"TYPE")) type = a->getValue();
  if (type == L"DEPTH_LINEAR") return new RenderPassDepthLinear(node, owner, d3d);
  if (type == L"CUBE_MAP") return new RenderPassCubeMap(node, owner, d3d);
  if (type == L"TO_TEXTURE") return new RenderPassToTexture(node, owner, d3d);
  if (type == L"SHADOW") return new RenderPassShadow(node, owner, d3d);
  if (type == L"WATER") return new RenderPassWater(node, owner, d3d);
  if (type == L"REFLECTION") return new RenderPassReflection(node, owner, d3d);
  if (type == L"SHADOW_MAP") return new RenderPassPSSMShadowMap(node, owner, d3d);
  return new RenderPass(node, owner, d3d);
}

}  // namespace Trov
