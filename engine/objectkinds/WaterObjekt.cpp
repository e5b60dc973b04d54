/*
 * Reads reflecting surfaces from XML, keeps their two world-space planes, and draws them with
 * water parameters. Construction reads the settings and then hooks the plane update to the
 * transform signal, because the planes depend on the wave heights. Each frame update() adds the
 * game step to the surface's own time; setRenderTechnique() then chooses the effect and notes the
 * pass kind, and render() uses both to decide which parameters to upload. Ice sets its extra
 * parameters first and shares the same drawing routine, while the mirror differs mainly in the
 * permutation it asks for. The clock is one pointer shared by all surfaces.
 */
#include "engine/objectkinds/WaterObjekt.h"

#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/SectionReader.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

namespace {

// Borrowed, not owned: the clock must outlive the updates that read it. While it is null,
// m_elapsed stays where it is.
const PerfTimer* g_clock = nullptr;

// Pass kinds (technique values) whose drawing takes the parameter groups.
constexpr unsigned kDiffuse = 0, kShadow = 4, kNormal = 6, kSsoa = 8, kDeferred3 = 9;

// A colour from its hexadecimal key or its list of up to four floats.
void readHexColour(const SectionReader& data, const wchar_t* key, D3DXCOLOR& colour) {
  float c[4] = {colour.r, colour.g, colour.b, colour.a};
  if (data.readHexColour(key, c)) colour = D3DXCOLOR(c[0], c[1], c[2], c[3]);
}

void readFloatColour(const SectionReader& data, const wchar_t* key, D3DXCOLOR& colour) {
  // Starts from the current colour, so a short list changes only its leading components: "0.2 0.3"
  // on the default water colour gives (0.2, 0.3, 1.0, 1.0).
  float c[4] = {colour.r, colour.g, colour.b, colour.a};
  if (data.readFloats(key, c, 4) > 0) colour = D3DXCOLOR(c[0], c[1], c[2], c[3]);
}

// Sets a parameter by name; an effect without it ignores the value.
class Params {
 public:
  explicit Params(ID3DXEffect* effect) : m_effect(effect) {}
  // Looked up again on every call, so no handle is kept that could belong to another effect.
  D3DXHANDLE h(const char* name) const { return m_effect->GetParameterByName(nullptr, name); }
  void f(const char* name, float v) const { m_effect->SetFloat(h(name), v); }
  // The byte count must match the source: 8 for a pair of floats, 12 for three, 16 for a colour or
  // a four-component vector.
  void raw(const char* name, const void* data, UINT bytes) const { m_effect->SetValue(h(name), data, bytes); }
  void t(const char* name, IDirect3DBaseTexture9* texture) const { m_effect->SetTexture(h(name), texture); }

 private:
  ID3DXEffect* m_effect;
};

BaseObjekt* makeWater(const XMLNode& node, ObjektManager* manager) { return new WaterObjekt(node, manager); }
BaseObjekt* makeIce(const XMLNode& node, ObjektManager* manager) { return new IceObjekt(node, manager); }
BaseObjekt* makeMirror(const XMLNode& node, ObjektManager* manager) { return new ReflektionObjekt(node, manager); }

}  // namespace

void WaterObjekt::setClock(const PerfTimer* clock) { g_clock = clock; }

void WaterObjekt::registerKinds() {
  registerObjektKind(L"WATER", &makeWater);
  registerObjektKind(L"ICE", &makeIce);
  registerObjektKind(L"REFLECTION", &makeMirror);
}

WaterObjekt::WaterObjekt(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {
  if (const XMLNode* data = node.getChild(L"WATER_DATA")) readWaterData(*data);
  m_createPhysXActors = true;
  transformChanged.connect(this, &WaterObjekt::updateClipPlanes);
  updateClipPlanes(*this);
}

// The copy connects its own slot, since the signal must reach this object and not the source. The
// planes are recomputed instead of copied, and the elapsed time is taken over so that both
// surfaces start in the same wave phase.
WaterObjekt::WaterObjekt(const WaterObjekt& other)
    : MeshObjekt(other),
      m_elapsed(other.m_elapsed),
      m_fresnel(other.m_fresnel),
      m_waterColor(other.m_waterColor),
      m_fogColor(other.m_fogColor),
      m_waterSpeed{other.m_waterSpeed[0], other.m_waterSpeed[1]},
      m_waterTiling{other.m_waterTiling[0], other.m_waterTiling[1]},
      m_waveTiling{other.m_waveTiling[0], other.m_waveTiling[1]},
      m_waveHeight{other.m_waveHeight[0], other.m_waveHeight[1]},
      m_maxRefractDepth(other.m_maxRefractDepth) {
  transformChanged.connect(this, &WaterObjekt::updateClipPlanes);
  updateClipPlanes(*this);
}

WaterObjekt::~WaterObjekt() = default;

void WaterObjekt::readWaterData(const XMLNode& node) {
  // The order of the keys matters: a colour's float list overrides what its
  // hexadecimal value set, component by component.
  const SectionReader data(&node, L"WaterObjekt \"" + getName() + L"\"");
  readHexColour(data, L"WATER_COLOR", m_waterColor);
  data.readFloat(L"FRESNEL_FAKTOR", m_fresnel);
  readFloatColour(data, L"WATER_COLOR_FLOAT", m_waterColor);
  readHexColour(data, L"FOG_COLOR", m_fogColor);
  readFloatColour(data, L"FOG_COLOR_FLOAT", m_fogColor);
  data.readFloat(L"MAX_REFRACT_DEPTH", m_maxRefractDepth);
  data.readFloats(L"WATER_SPEED", m_waterSpeed, 2);
  data.readFloats(L"WATER_TILING", m_waterTiling, 2);
  data.readFloats(L"WAVE_TILING", m_waveTiling, 2);
  data.readFloats(L"WAVE_HEIGHT", m_waveHeight, 2);
}

void WaterObjekt::updateClipPlanes(BaseObjekt& changed) {
  (void)changed;
  // Wave heights of 0.2 and 0.5 give a margin of 0.51. The extra 0.01 keeps the plane off the
  // surface even when both heights are zero.
  const float margin = std::max(m_waveHeight[0], m_waveHeight[1]) + 0.01f;
  const D3DXVECTOR3 local[3] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0)};
  D3DXVECTOR3 world[3];
  D3DXVec3TransformCoordArray(world, sizeof(D3DXVECTOR3), local, sizeof(D3DXVECTOR3), &m_worldMatrix, 3);
  const D3DXVECTOR3 localUp(0, 1, 0);
  D3DXVECTOR3 up;
  // Transforming as a normal ignores the translation. Normalising afterwards makes the margin a
  // world distance, independent of the object's scale; an up axis scaled to zero stays zero and
  // the planes are not raised.
  D3DXVec3TransformNormal(&up, &localUp, &m_worldMatrix);
  if (D3DXVec3Length(&up) > 0.0f) D3DXVec3Normalize(&up, &up);
  up *= margin;
  for (D3DXVECTOR3& p : world) p += up;
  D3DXPlaneFromPoints(&m_plane, &world[0], &world[1], &world[2]);
  // Swapping the last two points reverses the winding and with it the normal. With an identity
  // matrix and no waves, m_plane is (0, 1, 0, -0.01) and this one is (0, -1, 0, 0.01).
  D3DXPlaneFromPoints(&m_clipPlane, &world[0], &world[2], &world[1]);
}

void WaterObjekt::update(Camera& camera, const bool& takePhysXPose) {
  MeshObjekt::update(camera, takePhysXPose);
  if (g_clock != nullptr) m_elapsed += g_clock->getGameDelta();
}

// Pass kind 0 at quality 2 gives "RenderWaterHIGH"; pass kind 4, or quality 0, gives an empty
// name, which sends setRenderTechnique() to the general rule.
std::wstring WaterObjekt::ownPermutation(unsigned passKind, int quality) const {
  if (passKind != kDiffuse) return {};
  if (quality == 1) return L"RenderWater";
  if (quality == 2 || quality == 3) return L"RenderWaterHIGH";
  return {};
}

std::wstring ReflektionObjekt::ownPermutation(unsigned passKind, int quality) const {
  if (passKind == kDiffuse && quality >= 1 && quality <= 3) return L"RenderReflection";
  return {};
}

// The bundle is looked up by name on the first call that finds none, then kept. The surface's own
// permutation is tried first, and the general rule applies when there is no such name, no bundle,
// or the selection fails.
void WaterObjekt::setRenderTechnique(const unsigned& passKind, const int& quality) {
  if (m_effectBundle == nullptr && !m_effectName.empty()) {
    if (EffectManager* manager = EffectManager::getInstance()) m_effectBundle = manager->getEffectBundle(m_effectName);
  }
  const std::wstring own = ownPermutation(passKind, quality);
  bool selected = false;
  if (!own.empty() && m_effectBundle != nullptr) {
    selected = m_effectBundle->selectPermutation(own);
    if (!selected) {
      // A bundle without the surface's permutation draws it as any object.
      MyLogger::getInstance().write(50, LOG_TYPE_WARNING,
                                    L"WaterObjekt " + getName() + L": effect bundle " + m_effectBundle->getName() +
                                        L" has no permutation " + own + L"\n",
                                    true);
    }
  }
  if (!selected) {
    // The rule of every object; it may keep its effect when the name fits.
    m_effect = nullptr;
    // The qualified call runs the base version directly; a virtual call would come straight back
    // into this method.
    BaseObjekt::setRenderTechnique(passKind, quality);
  }
  m_passKind = passKind;
  // Taken after either path, so a bundle's current effect replaces whatever the base rule left.
  // Without a bundle, the base rule's result stands.
  if (m_effectBundle != nullptr) m_effect = m_effectBundle->getEffect();
}

void WaterObjekt::render(Camera& camera) { drawSurface(camera); }

void WaterObjekt::drawSurface(Camera& camera) {
  ID3DXEffect* effect = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (m_mesh == nullptr || effect == nullptr) return;
  IDirect3DDevice9* device = MeshServices::device();
  if (device == nullptr) return;
  const Params p(effect);
  // Pass kinds 0, 4 and 9 get the water and bump parameters, 6 and 8 only the bump ones. Other
  // kinds still receive the matrices, mask colour, far distance, wave values and time.
  const bool waterGroup = m_passKind == kDiffuse || m_passKind == kShadow || m_passKind == kDeferred3;
  const bool bumpGroup = waterGroup || m_passKind == kNormal || m_passKind == kSsoa;

  D3DXMATRIX world;
  D3DXMatrixTransformation(&world, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_worldPosition);
  EffectMatrices(effect, camera).set(&world);
  p.raw("g_MaskColor", &m_maskColor, 16);
  const D3DXVECTOR4 far = getFarDistanceParam();
  p.raw("g_fardist", &far, 16);
  if (bumpGroup) {
    if (m_bumpTexture != nullptr) {
      p.t("g_BumpTextur", m_bumpTexture->getBaseTexture());
      p.f("g_Bump", m_bumpAmount);
    } else {
      // An effect keeps its parameter values between draws, so the strength must be cleared or the
      // bump amount of an earlier surface would carry over.
      p.f("g_Bump", 0.0f);
    }
  }
  p.raw("g_tiling_wave", m_waveTiling, 8);
  p.raw("g_height_wave", m_waveHeight, 8);
  if (waterGroup) {
    p.raw("g_geschwindigkeit", m_waterSpeed, 8);
    p.raw("g_tiling", m_waterTiling, 8);
    p.f("g_SpecExpon", m_specularPower);
    p.f("g_Ks", m_specularAmount);
    p.f("g_FresnelFaktor", m_fresnel);
    p.raw("g_WaterColor", &m_waterColor, 16);
    p.raw("g_WaterFogColor", &m_fogColor, 16);
  }
  // Time is summed in double precision and narrowed only for the upload, so small steps are not
  // lost from a large total.
  p.f("g_time", static_cast<float>(m_elapsed));

  device->SetStreamSource(0, m_mesh->m_vertexbuffer_mesh, 0, m_mesh->m_vertexStride);
  device->SetIndices(m_mesh->m_indexbuffer_mesh);
  for (const D3DXATTRIBUTERANGE& range : m_mesh->m_attributeTable) {
    useDeclaration(device, m_mesh->m_vertexDeclaration);
    // Values set while a pass is active reach the device only through this call, so it has to come
    // before the draw.
    effect->CommitChanges();
    // FaceStart counts triangles but the draw wants an index position: face 10 starts at index 30.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount, range.FaceStart * 3,
                                 range.FaceCount);
  }
}

// ------------------------------------------------------------ mirror

ReflektionObjekt::ReflektionObjekt(const XMLNode& node, ObjektManager* manager) : WaterObjekt(node, manager) {
  m_elapsed = 0.0;
}

// ------------------------------------------------------------ ice

IceObjekt::IceObjekt(const XMLNode& node, ObjektManager* manager) : WaterObjekt(node, manager) {
  const SectionReader data(node.getChild(L"ICE_DATA"), L"IceObjekt \"" + getName() + L"\"");
  // Runs after the base constructor has read "WATER_DATA", so the ice value wins: 50 there and 80
  // here leaves 80.
  data.readFloat(L"MAX_REFRACT_DEPTH", m_maxRefractDepth);
  data.readFloats(L"LERPS", m_lerps, 3);
  if (const XMLAttribute* a = data.attribute(L"SURFACE_TEXTURE")) m_surfaceTexture = lookupTexture(a->getValue());
}

void IceObjekt::render(Camera& camera) {
  ID3DXEffect* effect = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (m_mesh == nullptr || effect == nullptr) return;
  const Params p(effect);
  // Set even when there is no texture, so that the one from a previously drawn ice surface does
  // not remain bound. Both ice parameters must precede drawSurface(), which commits and draws.
  p.t("g_Textur", m_surfaceTexture != nullptr ? m_surfaceTexture->getBaseTexture() : nullptr);
  p.raw("g_colorlerp", m_lerps, 12);
  drawSurface(camera);
}

}  // namespace Trov
