#include "engine/objects/MeshObjekt.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/ObjektFactory.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

namespace {

float floatAttribute(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a != nullptr ? static_cast<float>(a->getDouble()) : fallback;
}

// Up to two blank-separated values; a missing second keeps its default.
template <class T, class Read>
void readPair(const XMLNode& node, const wchar_t* name, T out[2], Read read) {
  XMLAttribute* a = node.getAttribute(name);
  if (a == nullptr) return;
  XMLAttribute copy(*a);
  XMLValueList items = copy.split(L' ');
  if (items.size() > 0) out[0] = read(*items.at(0));
  if (items.size() > 1) out[1] = read(*items.at(1));
}

Texture2D* lookupTexture(const std::wstring& name) {
  D3DInterface* d3d = D3DInterface::getInstance();
  TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
  return textures != nullptr ? textures->getTexture2D(name) : nullptr;
}

BaseObjekt* makeMesh(const XMLNode& node, ObjektManager* manager) { return new MeshObjekt(node, manager); }

}  // namespace

void DeformParams::load(const XMLNode& node) {
  impulseThreshold = floatAttribute(node, L"IMPULSE_THRESHOLD", impulseThreshold);
  penetrationDepth = floatAttribute(node, L"PENETRATION_DEPTH", penetrationDepth);
  maxDeformDist = floatAttribute(node, L"MAX_DEFORM_DIST", maxDeformDist);
}

bool& MeshObjekt::instancingSwitch() {
  static bool on = false;
  return on;
}

void MeshObjekt::registerKind() { registerObjektKind(L"MESH", &makeMesh); }

MeshObjekt::MeshObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  if (const XMLNode* data = node.getChild(L"MESH_DATA")) {
    if (const XMLAttribute* a = data->getAttribute(L"NAME")) {
      D3DInterface* d3d = D3DInterface::getInstance();
      MeshManager* meshes = d3d != nullptr ? d3d->getMeshManager() : nullptr;
      m_mesh = meshes != nullptr ? meshes->getMesh(a->getValue()) : nullptr;
    }
    m_reflectionAmount = floatAttribute(*data, L"REFLECTION_AMOUNT", m_reflectionAmount);
    m_bumpAmount = floatAttribute(*data, L"BUMP_AMOUNT", m_bumpAmount);
    readPair(*data, L"PARALLAX_AMOUNT", m_parallaxAmount,
             [](const XMLProperty& p) { return static_cast<float>(p.getDouble()); });
    readPair(*data, L"PARALLAX_SAMPLES", m_parallaxSamples, [](const XMLProperty& p) { return p.getInt(); });
    if (const XMLAttribute* a = data->getAttribute(L"PARALLAX_LOD")) m_parallaxLod = a->getInt();
    m_specularAmount = floatAttribute(*data, L"SPECULAR_AMOUNT", m_specularAmount);
    m_specularPower = floatAttribute(*data, L"SPECULAR_POWER", m_specularPower);
    m_emissive = m_emissiveAmount = floatAttribute(*data, L"EMISSIVE_AMOUNT", m_emissiveAmount);
    if (const XMLAttribute* a = data->getAttribute(L"SWITCH_EMISSIVE_OFF")) m_switchEmissiveOff = a->getBool();
    if (const XMLAttribute* a = data->getAttribute(L"OVERRIDE_DIFFUSE")) m_overrideDiffuse = a->getBool();
    if (const XMLAttribute* a = data->getAttribute(L"SHADOW_RECEIVE"))
      m_shadow = 1.0f - static_cast<float>(a->getDouble());
    if (const XMLNode* damage = data->getChild(L"DAMAGE_PARAMS")) m_damageParams.load(*damage);
    if (const XMLAttribute* a = data->getAttribute(L"TAKE_EMISSIVE_PARAMS")) m_takeEmissiveParams = a->getBool();
    if (const XMLAttribute* a = data->getAttribute(L"TAKE_SPECULAR_PARAMS")) m_takeSpecularParams = a->getBool();
  }
  if (m_mesh == nullptr) {
    MyLogger::getInstance().write(100, LOG_TYPE_WARNING, L"MeshObjekt " + getName() + L" has no Mesh!\n", true);
  }
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) {
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_REFLECTION")) {
      m_reflectionTextureName = a->getValue();
      m_reflectionTexture = lookupTexture(m_reflectionTextureName);
      m_overrideReflection = true;
    }
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_BUMP")) {
      m_bumpTextureName = a->getValue();
      m_bumpTexture = lookupTexture(m_bumpTextureName);
      m_overrideBump = true;
    }
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_DIFFUSE")) {
      m_diffuseTextureName = a->getValue();
      m_diffuseTexture = lookupTexture(m_diffuseTextureName);
      m_overrideDiffuse = true;
    }
  }
  if (m_mesh != nullptr) m_mesh->addRef();
  m_sourceMesh = m_mesh;
  m_boxDirty = m_sphereDirty = true;
}

MeshObjekt::MeshObjekt(const MeshObjekt& other)
    : BaseObjekt(other),
      m_mesh(other.m_mesh),
      m_sourceMesh(other.m_mesh),
      m_bumpAmount(other.m_bumpAmount),
      m_parallaxAmount{other.m_parallaxAmount[0], other.m_parallaxAmount[1]},
      m_parallaxSamples{other.m_parallaxSamples[0], other.m_parallaxSamples[1]},
      m_parallaxLod(other.m_parallaxLod),
      m_bumpTexture(other.m_bumpTexture),
      m_reflectionAmount(other.m_reflectionAmount),
      m_reflectionTexture(other.m_reflectionTexture),
      m_specularAmount(other.m_specularAmount),
      m_specularPower(other.m_specularPower),
      m_emissive(other.m_emissive),
      m_emissiveAmount(other.m_emissiveAmount),
      m_shadow(other.m_shadow),
      m_diffuseTexture(other.m_diffuseTexture),
      m_overrideDiffuse(other.m_overrideDiffuse),
      m_overrideBump(other.m_overrideBump),
      m_overrideReflection(other.m_overrideReflection),
      m_takeEmissiveParams(other.m_takeEmissiveParams),
      m_takeSpecularParams(other.m_takeSpecularParams),
      m_switchEmissiveOff(other.m_switchEmissiveOff),
      m_damageParams(other.m_damageParams),
      m_reflectionTextureName(other.m_reflectionTextureName),
      m_bumpTextureName(other.m_bumpTextureName),
      m_diffuseTextureName(other.m_diffuseTextureName) {
  if (m_mesh != nullptr) m_mesh->addRef();
}

MeshObjekt::~MeshObjekt() {
  if (m_mesh != nullptr) m_mesh->release();
}

void MeshObjekt::save(XMLNode& node) {
  BaseObjekt::save(node);
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) {
    type->setValue(L"MESH");
  } else {
    node.addAttribute(new XMLAttribute(L"TYPE", L"MESH"));
  }
  auto* data = new XMLNode(L"MESH_DATA");
  node.addChild(data);
  if (m_mesh != nullptr) data->addAttribute(new XMLAttribute(L"NAME", m_mesh->getName()));
  data->addAttribute(new XMLAttribute(L"REFLECTION_AMOUNT", static_cast<double>(m_reflectionAmount)));
  data->addAttribute(new XMLAttribute(L"BUMP_AMOUNT", static_cast<double>(m_bumpAmount)));
  data->addAttribute(new XMLAttribute(L"PARALLAX_LOD", m_parallaxLod));
  data->addAttribute(new XMLAttribute(L"SPECULAR_AMOUNT", static_cast<double>(m_specularAmount)));
  data->addAttribute(new XMLAttribute(L"SPECULAR_POWER", static_cast<double>(m_specularPower)));
  data->addAttribute(new XMLAttribute(L"EMISSIVE_AMOUNT", static_cast<double>(m_emissiveAmount)));
  data->addAttribute(new XMLAttribute(L"SWITCH_EMISSIVE_OFF", m_switchEmissiveOff));
  data->addAttribute(new XMLAttribute(L"OVERRIDE_DIFFUSE", m_overrideDiffuse));
  data->addAttribute(new XMLAttribute(L"SHADOW_RECEIVE", static_cast<double>(1.0f - m_shadow)));
  data->addAttribute(new XMLAttribute(L"TAKE_EMISSIVE_PARAMS", m_takeEmissiveParams));
  data->addAttribute(new XMLAttribute(L"TAKE_SPECULAR_PARAMS", m_takeSpecularParams));
  data->addAttribute(
      new XMLAttribute(L"PARALLAX_AMOUNT", XMLProperty(static_cast<double>(m_parallaxAmount[0])).getValue() + L" " +
                                               XMLProperty(static_cast<double>(m_parallaxAmount[1])).getValue()));
  data->addAttribute(new XMLAttribute(
      L"PARALLAX_SAMPLES", std::to_wstring(m_parallaxSamples[0]) + L" " + std::to_wstring(m_parallaxSamples[1])));
  XMLNode* textures = node.getChild(L"TEXTURES");
  if (textures == nullptr) {
    textures = new XMLNode(L"TEXTURES");
    node.addChild(textures);
  }
  if (m_reflectionTexture != nullptr)
    textures->addAttribute(new XMLAttribute(L"TEX_REFLECTION", m_reflectionTexture->getName()));
  if (m_bumpTexture != nullptr) textures->addAttribute(new XMLAttribute(L"TEX_BUMP", m_bumpTexture->getName()));
  if (m_diffuseTexture != nullptr)
    textures->addAttribute(new XMLAttribute(L"TEX_DIFFUSE", m_diffuseTexture->getName()));
}

void MeshObjekt::calcBoundingBox() {
  if (m_mesh == nullptr) return;
  D3DXVECTOR3 corners[8];
  m_mesh->m_boundingBox.getCorners(corners);
  D3DXVECTOR3 world[8];
  D3DXVec3TransformCoordArray(world, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &m_worldMatrix, 8);
  D3DXVECTOR3 lo, hi;
  D3DXComputeBoundingBox(world, 8, sizeof(D3DXVECTOR3), &lo, &hi);
  m_boundingBox = BoundingBox(lo, hi);
}

void MeshObjekt::calcBoundingSphere() {
  if (m_mesh == nullptr) return;
  const BoundingSphere& local = m_mesh->m_boundingSphere;
  const D3DXVECTOR3 centre(local.center.x * m_scale.x + m_worldPosition.x,
                           local.center.y * m_scale.y + m_worldPosition.y,
                           local.center.z * m_scale.z + m_worldPosition.z);
  m_boundingSphere = BoundingSphere(centre, local.radius);
}

bool MeshObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance) const {
  if (m_mesh == nullptr || m_mesh->m_mesh == nullptr) return false;
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &m_worldMatrix) == nullptr) return false;
  D3DXVECTOR3 localOrigin, localDirection;
  D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
  D3DXVec3TransformNormal(&localDirection, &direction, &inverse);
  BOOL hit = FALSE;
  DWORD face = 0;
  float u = 0.0f, v = 0.0f, dist = 0.0f;
  if (FAILED(
          D3DXIntersect(m_mesh->m_mesh, &localOrigin, &localDirection, &hit, &face, &u, &v, &dist, nullptr, nullptr)) ||
      !hit) {
    return false;
  }
  distance = dist;
  return true;
}

}  // namespace Trov
