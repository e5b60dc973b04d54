#include "engine/objectkinds/SunObjekt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/GameStep.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/SectionReader.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

BaseObjekt* makeSun(const XMLNode& node, ObjektManager* manager) { return new SunObjekt(node, manager); }

}  // namespace

void SunObjekt::registerKind() { registerObjektKind(L"SUN", &makeSun); }

SunObjekt::SunObjekt(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {
  // The sky never takes part in the physics.
  m_createPhysXActors = false;
  const SectionReader data(node.getChild(L"SUN_DATA"), L"SunObjekt \"" + getName() + L"\"");
  data.readFloat(L"SUN_STRENGTH", m_sunStrength);
  bool isSun = true;
  if (data.readBool(L"IS_SUN", isSun)) m_skyType = isSun ? kSun : kBackground;
  // Any "IS_CLOUD", whatever its value, makes a cloud layer.
  if (data.has(L"IS_CLOUD")) m_skyType = kCloud;
  data.readFloat(L"CLOUD_SPEED", m_cloudRotationSpeed);
  if (const XMLAttribute* a = data.attribute(L"CLOUD_TEXTURE")) {
    D3DInterface* d3d = D3DInterface::getInstance();
    TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
    m_cloudTexture = textures != nullptr ? textures->getTextureCube(a->getValue()) : nullptr;
    if (m_cloudTexture != nullptr) {
      m_cloudTexture->addRef();
    } else {
      MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                    L"Trov::SunObjekt \"" + getName() + L"\": no cloud texture \"" + a->getValue() +
                                        L"\", the clouds are drawn without one\n",
                                    true);
    }
  }
  data.readHexColour(L"CLOUD_COLOR", m_cloudColor);
  data.readFloats(L"CLOUD_DENSITY_OFFSET", m_cloudDensityOffset, 2);
}

SunObjekt::SunObjekt(const SunObjekt& other)
    : MeshObjekt(other),
      CloudLayer(other),
      m_sunStrength(other.m_sunStrength),
      m_skyType(other.m_skyType),
      m_cloudTexture(other.m_cloudTexture),
      m_cloudRotation(other.m_cloudRotation),
      m_cloudRotationSpeed(other.m_cloudRotationSpeed) {
  m_cloudDensityOffset[0] = other.m_cloudDensityOffset[0];
  m_cloudDensityOffset[1] = other.m_cloudDensityOffset[1];
  for (int i = 0; i < 4; ++i) m_cloudColor[i] = other.m_cloudColor[i];
  if (m_cloudTexture != nullptr) m_cloudTexture->addRef();
}

SunObjekt::~SunObjekt() {
  if (m_cloudTexture != nullptr) m_cloudTexture->dropReference();
  m_cloudTexture = nullptr;
}

void SunObjekt::setCloudColor(float red, float green, float blue, float alpha) {
  m_cloudColor[0] = red;
  m_cloudColor[1] = green;
  m_cloudColor[2] = blue;
  m_cloudColor[3] = alpha;
}

void SunObjekt::setCloudDensityOffset(float first, float second) {
  m_cloudDensityOffset[0] = first;
  m_cloudDensityOffset[1] = second;
}

void SunObjekt::update(Camera& camera, const bool& takePhysXPose) {
  BaseObjekt::update(camera, takePhysXPose);
  m_cloudRotation += m_cloudRotationSpeed * static_cast<float>(currentGameStep());
}

bool SunObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance) const {
  (void)origin;
  (void)direction;
  (void)distance;
  return false;
}

bool SunObjekt::readsCubeMap(const BaseTexture& cube) const {
  return &cube == static_cast<const BaseTexture*>(m_cloudTexture) || MeshObjekt::readsCubeMap(cube);
}

const wchar_t* const SunObjekt::kOneMapPermutation = L"RenderOneMap";

const wchar_t* const SunObjekt::kOneMapLevelZeroPermutation = L"RenderOneMapLevelZero";

bool SunObjekt::skyMapMagnified(UINT edge, const D3DXMATRIX& projection, UINT width, UINT height) {
  // A perspective projection: w = z of the view; pixels per unit of the
  // tangent at the centre are half the viewport times the scale.
  if (edge == 0 || projection._34 == 0.0f || projection._44 != 0.0f) return false;
  const double perRadian = std::min(0.5 * width * std::fabs(projection._11), 0.5 * height * std::fabs(projection._22));
  // A face spans tangents -1 .. 1 in edge texels: edge / 2 texels per
  // radian at its centre, three times that at its corners.
  const double texelsPerRadian = 1.5 * edge;
  return std::isfinite(perRadian) && perRadian >= 4.0 * texelsPerRadian;
}

void SunObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  MeshObjekt::calcCameraParams(camera, overridePosition);
  m_passProjection = camera.getProjectionMatrix();
}

const wchar_t* SunObjekt::cheaperColourForm() const {
  const BaseTexture* sky = getSkyTexture();
  if (m_skyType != kBackground || sky == nullptr || sky != getBackgroundTexture())
    return MeshObjekt::cheaperColourForm();
  const auto* cube = dynamic_cast<const TextureCube*>(sky);
  IDirect3DDevice9* device = MeshServices::device();
  D3DVIEWPORT9 viewport{};
  const Effect* levelZero =
      getEffectBundle() != nullptr ? getEffectBundle()->getPermutationEffect(kOneMapLevelZeroPermutation) : nullptr;
  if (cube != nullptr && device != nullptr && levelZero != nullptr && levelZero->isLoaded() &&
      SUCCEEDED(device->GetViewport(&viewport)) &&
      skyMapMagnified(cube->getSize(), m_passProjection, viewport.Width, viewport.Height)) {
    return kOneMapLevelZeroPermutation;
  }
  return kOneMapPermutation;
}

void SunObjekt::render(Camera& camera) {
  ID3DXEffect* effect = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (effect != nullptr) {
    effect->SetFloat(effect->GetParameterByName(nullptr, "g_SunStrength"), m_sunStrength);
    effect->SetInt(effect->GetParameterByName(nullptr, "g_Type"), m_skyType);
    effect->SetFloat(effect->GetParameterByName(nullptr, "g_cloudrotation"), m_cloudRotation);
    // The day cycle's sky map is this object's sky texture.
    m_envTexture = dynamic_cast<TextureCube*>(getSkyTexture());
    m_useStandardEnv = false;
    if (m_skyType == kCloud) {
      effect->SetTexture(effect->GetParameterByName(nullptr, "g_Clouds"), d3dTexture(m_cloudTexture));
      effect->SetValue(effect->GetParameterByName(nullptr, "g_clouddensityoffset"), m_cloudDensityOffset, 8);
      effect->SetValue(effect->GetParameterByName(nullptr, "g_CloudColor"), m_cloudColor, 16);
    } else if (m_skyType == kBackground) {
      effect->SetTexture(effect->GetParameterByName(nullptr, "g_Background"), d3dTexture(getBackgroundTexture()));
    }
  }
  IDirect3DDevice9* device = MeshServices::device();
  ScreenRect area;
  const ScreenCover cover = effect != nullptr && device != nullptr && m_mesh != nullptr && screenBoundSwitch()
                                ? shownArea(camera, effect, device, area)
                                : ScreenCover::kWhole;
  if (cover == ScreenCover::kWhole) {
    MeshObjekt::render(camera);
    return;
  }
  // Out of view: nothing to draw. What the drawing would have set besides
  // (the camera's shared values, the stream) every object drawn after it
  // sets for itself, and the sky drawn before it in the pass has set the
  // same camera.
  if (cover == ScreenCover::kNone) return;
  // Within the scissor already set, if any.
  DWORD scissorWas = FALSE;
  RECT rectWas{};
  device->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissorWas);
  device->GetScissorRect(&rectWas);
  RECT rect{area.left, area.top, area.right, area.bottom};
  if (scissorWas) {
    rect = RECT{std::max(rect.left, rectWas.left), std::max(rect.top, rectWas.top), std::min(rect.right, rectWas.right),
                std::min(rect.bottom, rectWas.bottom)};
  }
  if (rect.left >= rect.right || rect.top >= rect.bottom) return;
  device->SetScissorRect(&rect);
  if (!scissorWas) device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  MeshObjekt::render(camera);
  device->SetScissorRect(&rectWas);
  if (!scissorWas) device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

bool& SunObjekt::screenBoundSwitch() {
  static bool on = true;
  return on;
}

ScreenCover SunObjekt::shownArea(Camera& camera, ID3DXEffect* effect, IDirect3DDevice9* device,
                                 ScreenRect& area) const {
  // Only the colour technique shows the sky; instances are drawn each with
  // its own matrix.
  if (m_passKind != 0 || isInstanced() || (m_skyType != kSun && m_skyType != kCloud)) return ScreenCover::kWhole;
  // The shader sees the direction of the mesh's point in object space:
  // bodies in object space, taken to the screen by the matrix the mesh is
  // drawn with.
  const BoundingBox& box = m_mesh->m_boundingBox;
  std::array<D3DXVECTOR3, 8> corners = boxCorners(box.getMin(), box.getMax());
  const D3DXVECTOR3* body = corners.data();
  std::size_t points = corners.size();
  std::array<D3DXVECTOR3, 5> cone;
  if (m_skyType == kSun) {
    // alpha = saturate(disc + 0.6 * c^64) * mask alpha, c the cosine to the
    // light; the disc starts at c = 0.996. Below c = (kFaint / (0.6 *
    // mask))^(1/64) the alpha stays under kFaint.
    constexpr double kFaint = 0.25 / 255.0;
    const double mask = m_maskColor.a;
    D3DXVECTOR4 light(0.0f, 0.0f, 0.0f, 0.0f);
    D3DXHANDLE handle = effect->GetParameterByName(nullptr, "g_LightDir");
    if (!(mask > 0.0) || handle == nullptr || FAILED(effect->GetVector(handle, &light))) return ScreenCover::kWhole;
    const double faintest = std::min(std::pow(kFaint / (0.6 * mask), 1.0 / 64.0), 0.995);
    // A little wider than that, for the rounding of the shader's numbers.
    const auto cosine = static_cast<float>(std::cos(std::acos(faintest) + 0.01));
    float radius = 0.0f;
    for (const D3DXVECTOR3& c : corners) radius = std::max(radius, D3DXVec3Length(&c));
    if (!coneHull(D3DXVECTOR3(light.x, light.y, light.z), cosine, radius * 1.0001f, cone)) return ScreenCover::kWhole;
    body = cone.data();
    points = cone.size();
  } else {
    // The clouds' alpha is multiplied by saturate(4 * y) of the direction.
    D3DXVECTOR3 low = box.getMin();
    const D3DXVECTOR3& high = box.getMax();
    if (!(high.y > 0.0f)) return ScreenCover::kNone;
    low.y = std::max(low.y, 0.0f);
    corners = boxCorners(low, high);
  }
  D3DVIEWPORT9 viewport{};
  if (FAILED(device->GetViewport(&viewport))) return ScreenCover::kWhole;
  D3DXMATRIX worldView, toClip;
  D3DXMatrixMultiply(&worldView, &m_worldMatrix, &camera.getViewMatrix());
  D3DXMatrixMultiply(&toClip, &worldView, &camera.getProjectionMatrix());
  const ScreenViewport screen{static_cast<int>(viewport.X), static_cast<int>(viewport.Y),
                              static_cast<int>(viewport.Width), static_cast<int>(viewport.Height)};
  return boundOnScreen(body, points, toClip, screen, area);
}

}  // namespace Trov
