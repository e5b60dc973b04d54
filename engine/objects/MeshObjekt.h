// MeshObjekt: the scene object that draws a static mesh.
//
// What the factory builds for "MESH", "IMESH" and any type it does not know,
// and the base of the water, ice, reflection, sun, cloth, soft-body and car
// objects. Adds to BaseObjekt the mesh (found by name in the device's mesh
// manager, one reference), the material settings of "MESH_DATA" (reflection,
// bump and parallax, specular, emissive glow, shadow, the per-material
// parameter switches, deformation values) and three texture overrides from
// "TEXTURES" ("TEX_REFLECTION", "TEX_BUMP", "TEX_DIFFUSE").
//
// Bounds come from the mesh's local box and sphere; a ray test goes through
// the mesh in object space. Without a mesh (a warning is logged) the object
// draws nothing, has no bounds from a mesh and is never hit.
//
// Main thread only.
#pragma once

#include <string>

#include "engine/objects/BaseObjekt.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

class Mesh;
class Texture2D;

// "DAMAGE_PARAMS": how far a car body deforms on a hit.
struct DeformParams {
  float impulseThreshold = 1.0f;
  float penetrationDepth = 0.5f;
  float maxDeformDist = 0.5f;
  void load(const XMLNode& node);
};

class MeshObjekt : public BaseObjekt {
 public:
  MeshObjekt(const XMLNode& node, ObjektManager* manager);
  // Forgets the vertex declaration last set; drawing code that sets
  // declarations of its own calls it. Creating, resetting or destroying any
  // device drops it by itself.
  static void resetDeclarationCache();
  MeshObjekt(const MeshObjekt& other);
  ~MeshObjekt() override;

  BaseObjekt* clone() const override { return new MeshObjekt(*this); }
  // The common part, "TYPE" "MESH", a "MESH_DATA" child and the texture
  // overrides in "TEXTURES".
  void save(XMLNode& node) override;
  // The engine's instancing switch (command line "INSTANCING").
  bool isInstanced() const override { return instancingSwitch(); }
  // Draws the mesh with the current effect (the pass has begun the effect
  // and its pass): per-object parameters once, per-subset material values
  // before each draw; with instancing on, every instance of the group's
  // list. Nothing without a mesh or an effect.
  void render(Camera& camera) override;
  // Whether a subset (or the "TEXTURES" override) gives a diffuse texture.
  bool readsDiffuseTexture() const override;
  // Its colour passes set "g_Emissive" to its emissive amount (times its
  // materials' where it takes their values): 0 gives no glow.
  bool mayGlow() override { return m_emissive != 0.0f; }
  // The lights, and with "SWITCH_EMISSIVE_OFF" the glow with them: the
  // emissive amount while lit, 0 while dark.
  void switchLightsOn() override;
  void switchLightsOff() override;
  void updateLightsByTime(const float& dayPhase) override;
  // Nearest hit of the ray with the mesh, in object-space ray units.
  virtual bool getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance) const;

  Mesh* getMesh() const { return m_mesh; }
  float getEmissive() const { return m_emissive; }
  float getShadow() const { return m_shadow; }
  const DeformParams& getDamageParams() const { return m_damageParams; }

  // The process-wide instancing switch; the engine object sets it from its
  // command line and the game's debug keys toggle it.
  static bool& instancingSwitch();

  // Registers "MESH" with the object factory.
  static void registerKind();

  // The mesh's own ray test; the box of the base without a mesh.
  bool getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& best,
                           float& distance) override;

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;
  // Sets the vertex declaration unless it is the one last set by a mesh
  // object (the cache every mesh drawing shares).
  static void useDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration);

  Mesh* m_mesh = nullptr;
  Mesh* m_sourceMesh = nullptr;
  float m_bumpAmount = 0.0f;
  float m_parallaxAmount[2] = {0.0f, 0.0f};
  int m_parallaxSamples[2] = {5, 50};
  int m_parallaxLod = 1;
  Texture2D* m_bumpTexture = nullptr;
  float m_reflectionAmount = 0.0f;
  Texture2D* m_reflectionTexture = nullptr;
  float m_specularAmount = 0.0f;
  float m_specularPower = 55.0f;
  float m_emissive = 0.0f;
  float m_emissiveAmount = 0.0f;
  float m_shadow = 0.0f;
  Texture2D* m_diffuseTexture = nullptr;
  bool m_overrideDiffuse = false;
  bool m_overrideBump = false;
  bool m_overrideReflection = false;
  bool m_takeEmissiveParams = false;
  bool m_takeSpecularParams = false;
  bool m_switchEmissiveOff = false;
  DeformParams m_damageParams;
  // Names of the texture overrides, as configured (saved back).
  std::wstring m_reflectionTextureName;
  std::wstring m_bumpTextureName;
  std::wstring m_diffuseTextureName;
};

}  // namespace Trov
