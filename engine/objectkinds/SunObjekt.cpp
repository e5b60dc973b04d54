#include "engine/objectkinds/SunObjekt.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/GameStep.h"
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
  MeshObjekt::render(camera);
}

}  // namespace Trov
