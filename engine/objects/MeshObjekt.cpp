/*
 * Loads, saves, draws and hit-tests a scene object that shows one mesh from the mesh manager.
 * Materials and textures come from the mesh for each subset, unless the object's node overrides
 * them for the whole mesh. render first writes what holds for the whole object, then walks the
 * mesh's subsets and draws each one once, or once per instance. The vertex declaration last set is
 * remembered across mesh objects, so code that sets one by another route must reset that cache.
 * The glow has a configured amount and a current value, and the light switching moves only the
 * current one.
 */
#include "engine/objects/MeshObjekt.h"

#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/LightAttachPoint.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/SectionReader.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

namespace {

BaseObjekt* makeMesh(const XMLNode& node, ObjektManager* manager) { return new MeshObjekt(node, manager); }

// The vertex declaration last set on the device by any mesh object. A new
// device, or one that was reset, has none set: the cache is dropped whenever
// any device object creates, resets or destroys its device.
class DeclarationCache : public sigslot::has_slots<> {
 public:
  DeclarationCache() { D3DInterface::anyDeviceChanged().connect(this, &DeclarationCache::drop); }
  void drop() { last = nullptr; }
  IDirect3DVertexDeclaration9* last = nullptr;
};

// The cache is built on the first call, which is also when it connects to the device signal.
DeclarationCache& declarationCache() {
  static DeclarationCache cache;
  return cache;
}

// Sets a parameter by name; an effect without it ignores the value.
class Params {
 public:
  explicit Params(ID3DXEffect* effect) : m_effect(effect) {}
  // The lookup by name runs on every call and nothing is stored, so a Params object can be made
  // anew for each draw.
  D3DXHANDLE h(const char* name) const { return m_effect->GetParameterByName(nullptr, name); }
  void f(const char* name, float v) const { m_effect->SetFloat(h(name), v); }
  void i(const char* name, int v) const { m_effect->SetInt(h(name), v); }
  void b(const char* name, bool v) const { m_effect->SetBool(h(name), v ? TRUE : FALSE); }
  void v4(const char* name, const D3DXVECTOR4& v) const { m_effect->SetVector(h(name), &v); }
  // The byte count has to match the data passed: 16 for four floats, 12 for three, 8 for two.
  void raw(const char* name, const void* data, UINT bytes) const { m_effect->SetValue(h(name), data, bytes); }
  void t(const char* name, IDirect3DBaseTexture9* texture) const { m_effect->SetTexture(h(name), texture); }

 private:
  ID3DXEffect* m_effect;
};

}  // namespace

void DeformParams::load(const XMLNode& node) {
  const SectionReader reader(&node, L"MeshObjekt");
  reader.readFloat(L"IMPULSE_THRESHOLD", impulseThreshold);
  reader.readFloat(L"PENETRATION_DEPTH", penetrationDepth);
  reader.readFloat(L"MAX_DEFORM_DIST", maxDeformDist);
}

// Callers read and change the one flag shared by the whole program through this reference; it
// starts off.
bool& MeshObjekt::instancingSwitch() {
  static bool on = false;
  return on;
}

void MeshObjekt::registerKind() { registerObjektKind(L"MESH", &makeMesh); }

MeshObjekt::MeshObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  // A mesh object gets rigid actors from its shape parameters when its
  // physics is created; kinds built on it switch this off or take their own.
  m_createPhysXActors = true;
  if (const XMLNode* data = node.getChild(L"MESH_DATA")) {
    if (const XMLAttribute* a = data->getAttribute(L"NAME")) {
      D3DInterface* d3d = D3DInterface::getInstance();
      MeshManager* meshes = d3d != nullptr ? d3d->getMeshManager() : nullptr;
      // Without a device or a mesh manager the object is still built, with a null mesh. The
      // pointer is not retained here; the one reference is taken near the end of the constructor.
      m_mesh = meshes != nullptr ? meshes->getMesh(a->getValue()) : nullptr;
    }
    const SectionReader reader(data, L"MeshObjekt \"" + getName() + L"\"");
    reader.readFloat(L"REFLECTION_AMOUNT", m_reflectionAmount);
    reader.readFloat(L"BUMP_AMOUNT", m_bumpAmount);
    reader.readFloats(L"PARALLAX_AMOUNT", m_parallaxAmount, 2);
    reader.readInts(L"PARALLAX_SAMPLES", m_parallaxSamples, 2);
    reader.readInt(L"PARALLAX_LOD", m_parallaxLod);
    reader.readFloat(L"SPECULAR_AMOUNT", m_specularAmount);
    reader.readFloat(L"SPECULAR_POWER", m_specularPower);
    reader.readFloat(L"EMISSIVE_AMOUNT", m_emissiveAmount);
    // The object starts glowing at the configured amount, and light switching may change
    // m_emissive later.
    m_emissive = m_emissiveAmount;
    reader.readBool(L"SWITCH_EMISSIVE_OFF", m_switchEmissiveOff);
    reader.readBool(L"OVERRIDE_DIFFUSE", m_overrideDiffuse);
    float receive = 0.0f;
    // The node says how much shadow is received, the member holds the complement: 0.75 is stored
    // as 0.25, and save turns it back into 0.75. Without the attribute the member keeps its
    // default.
    if (reader.readFloat(L"SHADOW_RECEIVE", receive)) m_shadow = 1.0f - receive;
    if (const XMLNode* damage = data->getChild(L"DAMAGE_PARAMS")) m_damageParams.load(*damage);
    reader.readBool(L"TAKE_EMISSIVE_PARAMS", m_takeEmissiveParams);
    reader.readBool(L"TAKE_SPECULAR_PARAMS", m_takeSpecularParams);
  }
  if (m_mesh == nullptr) {
    MyLogger::getInstance().write(100, LOG_TYPE_WARNING, L"MeshObjekt " + getName() + L" has no Mesh!\n", true);
  }
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) {
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_REFLECTION")) {
      m_reflectionTextureName = a->getValue();
      m_reflectionTexture = lookupTexture(m_reflectionTextureName);
      // The override depends on the attribute being there, not on the texture being found. If the
      // lookup gives null, render switches the reflection texture off for the whole mesh and does
      // not fall back to the mesh's own.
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
      // This comes after OVERRIDE_DIFFUSE has been read, so a TEX_DIFFUSE attribute wins over a
      // false value there.
      m_overrideDiffuse = true;
    }
  }
  // This single reference is the one the destructor gives back; m_sourceMesh gets the same pointer
  // without one of its own.
  if (m_mesh != nullptr) m_mesh->addRef();
  m_sourceMesh = m_mesh;
  m_sphereDirty = true;
  markBoundsDirty();
  // During construction a virtual call does not reach an override in a derived kind, so a kind
  // that needs another technique has to set it in its own constructor.
  setRenderTechnique(0, 0);
}

// The copy shares the mesh and the textures. Its source mesh is the one the other object shows
// now, not the other's source mesh. The current glow is copied too, so a copy of a darkened object
// starts dark.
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
  // Only the mesh is released, since the constructors take no reference on the textures.
  if (m_mesh != nullptr) m_mesh->release();
}

void MeshObjekt::save(XMLNode& node) {
  BaseObjekt::save(node);
  // The common part may already have written a type; changing it in place keeps a single TYPE
  // attribute on the node.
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
  // The configured amount is written and not the current glow, so saving while the lights are off
  // does not store 0.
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
  // An existing TEXTURES node is reused, so the names do not end up in a second one.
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

// Needed after code has set a declaration on the device directly. Otherwise a later draw could
// find its own declaration still in the cache and skip setting it.
void MeshObjekt::resetDeclarationCache() { declarationCache().drop(); }

void MeshObjekt::useDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration) {
  DeclarationCache& cache = declarationCache();
  if (declaration == cache.last) return;
  device->SetVertexDeclaration(declaration);
  cache.last = declaration;
}

// Follows the choice render makes: an override decides for the whole mesh, otherwise one subset
// with a texture is enough. Without a mesh the answer is true.
bool MeshObjekt::readsDiffuseTexture() const {
  if (m_overrideDiffuse) return m_diffuseTexture != nullptr;
  if (m_mesh == nullptr) return true;
  return std::any_of(m_mesh->m_diffuseTextures.begin(), m_mesh->m_diffuseTextures.end(),
                     [](const BaseTexture* texture) { return texture != nullptr; });
}

// The caller must have begun the effect's pass, because the parameters set here reach the device
// through CommitChanges, which works inside an active pass. Without a mesh, an effect or a device
// nothing is drawn.
void MeshObjekt::render(Camera& camera) {
  ID3DXEffect* effect = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (m_mesh == nullptr || effect == nullptr) return;
  // The device the meshes are built on.
  IDirect3DDevice9* device = MeshServices::device();
  if (device == nullptr) return;
  const Params p(effect);
  DeclarationCache& cache = declarationCache();
  // Pass kinds 0, 4 and 9 get the lighting, bump and reflection values. Kind 8 gets the bump
  // values only, and the remaining kinds do without all three. Transforms, mask colour, far
  // distance and diffuse values are set for every kind.
  const bool colourPass = m_passKind == 0 || m_passKind == 4 || m_passKind == 9;
  const bool bumpPass = colourPass || m_passKind == 8;
  const bool instanced = isInstanced();

  const EffectMatrices matrices(effect, camera);
  matrices.setView();
  if (colourPass) {
    p.f("g_SpecExpon", m_specularPower);
    p.f("g_Ks", m_specularAmount);
    p.f("g_Shadow", m_shadow);
    p.f("g_Emissive", m_emissive);
  }
  p.raw("g_MaskColor", &m_maskColor, 16);
  const D3DXVECTOR4 far = getFarDistanceParam();
  p.v4("g_fardist", far);
  // The camera position is set once per call, so all instances are drawn with that of the first
  // one.
  if (!instanced) {
    p.raw("g_CameraPosWorld", &m_cameraPosition, 12);
  } else if (!m_instances.empty()) {
    if (auto* first = dynamic_cast<MeshObjekt*>(m_instances.front())) {
      p.raw("g_CameraPosWorld", &first->getCameraPosition(), 12);
    }
  }
  // A textured subset takes no colour from its material; only the object's alpha is passed on.
  const D3DXVECTOR4 noColour(0.0f, 0.0f, 0.0f, m_alpha);
  // An override is the same for every subset, so it is set once here and the loop below leaves
  // these parameters alone. A null override texture turns texturing off.
  if (m_overrideDiffuse) {
    p.b("g_useDiffTextur", m_diffuseTexture != nullptr);
    p.t("g_Textur", d3dTexture(m_diffuseTexture));
    p.v4("g_materialcolor", noColour);
  }
  auto bumpValues = [&]() {
    p.f("g_Bump", m_bumpAmount);
    p.raw("g_Parallax", m_parallaxAmount, 8);
    p.i("g_nMinSamples", m_parallaxSamples[0]);
    p.i("g_nMaxSamples", m_parallaxSamples[1]);
    p.i("g_nLODThreshold", m_parallaxLod);
  };
  if (bumpPass && m_overrideBump) {
    if (m_bumpTexture != nullptr) {
      p.t("g_BumpTextur", d3dTexture(m_bumpTexture));
      bumpValues();
    } else {
      // The effect keeps its values between objects, so the amounts are zeroed here; otherwise
      // those of an earlier object would still apply.
      p.f("g_Bump", 0.0f);
      const float none[2] = {0.0f, 0.0f};
      p.raw("g_Parallax", none, 8);
    }
  }
  bool environment = false;
  if (colourPass) {
    if (m_useStandardEnv) {
      BaseTexture* standard = getStandardEnvCubeMap();
      environment = standard != nullptr;
      p.t("g_CubeMap", d3dTexture(standard));
    } else if (m_envTexture != nullptr) {
      environment = true;
      p.t("g_CubeMap", d3dTexture(m_envTexture));
    }
    if (m_overrideReflection) {
      p.t("g_RefTextur", d3dTexture(m_reflectionTexture));
      p.b("g_useRefTextur", m_reflectionTexture != nullptr);
      // The configured amount counts only when there is a cube map to reflect; without one the
      // factor is 1.
      p.f("g_Kr", environment ? m_reflectionAmount : 1.0f);
    }
  }
  // Instances bring their own world matrices, which are set in the draw loop.
  if (!instanced) matrices.setWorld(&m_worldMatrix);

  // All subsets share one vertex and one index buffer, so both are bound once and each draw picks
  // its range.
  device->SetStreamSource(0, m_mesh->m_vertexbuffer_mesh, 0, m_mesh->m_vertexStride);
  device->SetIndices(m_mesh->m_indexbuffer_mesh);
  for (DWORD subset : m_mesh->m_drawOrder) {
    DWORD rangeIndex = subset;
    // The subset number selects material and textures, the range number selects the faces, and the
    // two can differ. With a table of 0, -1, 1, subset 1 is skipped and subset 2 draws range 1
    // with material 2. An empty table means both numbers are the same.
    if (!m_mesh->m_materialToRange.empty()) {
      if (subset >= m_mesh->m_materialToRange.size()) continue;
      // The entry is read as a signed number, so 0xFFFFFFFF becomes -1 and marks a subset without
      // a range.
      const auto remapped = static_cast<std::int32_t>(m_mesh->m_materialToRange[subset]);
      if (remapped < 0) continue;
      rangeIndex = static_cast<DWORD>(remapped);
    }
    // A subset whose range or material lies outside its table is left out, which keeps the two
    // references below within bounds.
    if (rangeIndex >= m_mesh->m_attributeTable.size() || subset >= m_mesh->m_materials.size()) continue;
    const D3DMATERIAL9& material = m_mesh->m_materials[subset];
    const D3DXATTRIBUTERANGE& range = m_mesh->m_attributeTable[rangeIndex];
    // Here the object's values scale those of the material: Power 51 with a specular power of 40
    // gives 51 / 255 * 40 = 8. This flag wins if both are set. With neither, the values written
    // before the loop hold for every subset.
    if (colourPass && m_takeSpecularParams) {
      p.f("g_SpecExpon", material.Power / 255.0f * m_specularPower);
      p.f("g_Ks", material.Specular.r * 0.39215687f * m_specularAmount);
      p.f("g_Emissive", material.Emissive.g * m_emissive);
    } else if (colourPass && m_takeEmissiveParams) {
      p.f("g_SpecExpon", material.Emissive.g * m_specularPower);
      p.f("g_Ks", material.Emissive.b * m_specularAmount);
      p.f("g_Emissive", m_emissive);
    }
    if (!m_overrideDiffuse) {
      BaseTexture* diffuse = subset < m_mesh->m_diffuseTextures.size() ? m_mesh->m_diffuseTextures[subset] : nullptr;
      p.b("g_useDiffTextur", diffuse != nullptr);
      p.t("g_Textur", d3dTexture(diffuse));
      // Without a texture the material's own colour is used and its alpha is multiplied by the
      // object's: 0.8 with an object alpha of 0.5 gives 0.4.
      p.v4("g_materialcolor", diffuse != nullptr ? noColour
                                                 : D3DXVECTOR4(material.Diffuse.r, material.Diffuse.g,
                                                               material.Diffuse.b, material.Diffuse.a * m_alpha));
    }
    if (bumpPass && !m_overrideBump) {
      BaseTexture* bump = subset < m_mesh->m_bumpTextures.size() ? m_mesh->m_bumpTextures[subset] : nullptr;
      if (bump != nullptr) {
        p.t("g_BumpTextur", d3dTexture(bump));
        bumpValues();
      } else {
        p.t("g_BumpTextur", nullptr);
        // Without this a subset with no bump texture would be drawn with the amount left by the
        // subset before it.
        p.f("g_Bump", 0.0f);
      }
    }
    if (colourPass && !m_overrideReflection) {
      BaseTexture* reflection =
          subset < m_mesh->m_reflectionTextures.size() ? m_mesh->m_reflectionTextures[subset] : nullptr;
      p.b("g_useRefTextur", reflection != nullptr);
      p.t("g_RefTextur", d3dTexture(reflection));
      // The red channel is used whenever m_takeEmissiveParams is set, even if the specular flag
      // decided the lighting values above.
      p.f("g_Kr", environment ? (m_takeEmissiveParams ? material.Emissive.r : m_reflectionAmount) : 1.0f);
    }
    // The same test as in useDeclaration, on the same cache, so a run of meshes with one
    // declaration sets it only once.
    if (m_mesh->m_vertexDeclaration != cache.last) {
      device->SetVertexDeclaration(m_mesh->m_vertexDeclaration);
      cache.last = m_mesh->m_vertexDeclaration;
    }
    if (!instanced) {
      // Changes made inside a running pass take effect only after this call, so it has to come
      // after the last parameter and before the draw.
      effect->CommitChanges();
      // Ranges count faces and the device counts indices, three to a triangle: face 10 starts at
      // index 30.
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount, range.FaceStart * 3,
                                   range.FaceCount);
    } else {
      // Only the world parameters change from one instance to the next. Alpha, mask colour,
      // textures and amounts are those of the object whose render runs.
      for (BaseObjekt* instance : m_instances) {
        D3DPERF_BeginEvent(0xff00ff00, instance->getName().c_str());
        matrices.setWorld(&instance->getWorldMatrix());
        effect->CommitChanges();
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount, range.FaceStart * 3,
                                     range.FaceCount);
        D3DPERF_EndEvent();
      }
    }
  }
}

void MeshObjekt::switchLightsOn() {
  BaseObjekt::switchLightsOn();
  if (m_switchEmissiveOff) m_emissive = m_emissiveAmount;
}

void MeshObjekt::switchLightsOff() {
  BaseObjekt::switchLightsOff();
  // Only the current glow goes to 0; the configured amount stays for switchLightsOn to restore.
  // Without SWITCH_EMISSIVE_OFF the glow does not depend on the lights.
  if (m_switchEmissiveOff) m_emissive = 0.0f;
}

void MeshObjekt::updateLightsByTime(const float& dayPhase) {
  if (m_lightAttachPoints.empty()) return;
  std::vector<bool> before;
  // The base update changes the points in place, so their states are noted first; comparing
  // afterwards shows which ones switched.
  for (const LightAttachPoint* point : m_lightAttachPoints) before.push_back(point->isOn());
  BaseObjekt::updateLightsByTime(dayPhase);
  if (!m_switchEmissiveOff) return;
  // The glow follows the last light that changed.
  for (std::size_t i = 0; i < m_lightAttachPoints.size() && i < before.size(); ++i) {
    if (m_lightAttachPoints[i]->isOn() != before[i])
      m_emissive = m_lightAttachPoints[i]->isOn() ? m_emissiveAmount : 0.0f;
  }
}

void MeshObjekt::calcBoundingBox() {
  // Without a mesh the box is left as it is.
  if (m_mesh != nullptr) setBoundsFromMesh(m_mesh->m_boundingBox);
}

void MeshObjekt::calcBoundingSphere() {
  if (m_mesh != nullptr) setSphereFromMesh(m_mesh->m_boundingSphere);
}

// Tests the ray against the mesh's triangles in the mesh's own space, which spares transforming
// the vertices. On a miss the output distance is not written.
bool MeshObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance) const {
  if (m_mesh == nullptr || m_mesh->m_mesh == nullptr) return false;
  D3DXMATRIX inverse;
  // A world matrix without an inverse, such as one with a scale of 0, cannot bring the ray into
  // mesh space, so the object counts as not hit.
  if (D3DXMatrixInverse(&inverse, nullptr, &m_worldMatrix) == nullptr) return false;
  D3DXVECTOR3 localOrigin, localDirection;
  D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
  // The direction is transformed without the translation, which applies to the origin only.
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

bool MeshObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& best,
                                     float& distance) {
  if (m_mesh == nullptr || m_mesh->m_mesh == nullptr) {
    return BaseObjekt::getIntersectionDist(origin, direction, best, distance);
  }
  // Three arguments select the const overload with the triangle test. The best distance is not
  // passed on, so a hit is reported whatever its distance.
  return getIntersectionDist(origin, direction, distance);
}

}  // namespace Trov
