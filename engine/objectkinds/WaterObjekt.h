// WaterObjekt ("WATER"), IceObjekt ("ICE") and ReflektionObjekt
// ("REFLECTION"): mesh objects that draw reflecting surfaces.
//
// A water object is an animated surface with waves, colour, fog and Fresnel
// reflection; ice adds a surface texture blended over it; a mirror draws the
// scene reflected at its plane. Besides drawing themselves they give the
// water and reflection render passes their planes: the plane runs through
// the object's local XZ plane raised by the wave margin (the larger wave
// height + 0.01) along the object's up axis and faces up (the local +Y
// side); the clip plane is the same plane facing down. Both are in world
// space and follow every change of the object's transform at once.
//
// "WATER_DATA" (water, ice and mirror): "WATER_COLOR" and "FOG_COLOR"
// (AARRGGBB), "FRESNEL_FAKTOR", "WATER_COLOR_FLOAT" and "FOG_COLOR_FLOAT"
// (up to four floats, overriding the hexadecimal keys), "MAX_REFRACT_DEPTH",
// "WATER_SPEED", "WATER_TILING", "WAVE_TILING", "WAVE_HEIGHT" (two floats
// each). "ICE_DATA" (ice): "MAX_REFRACT_DEPTH", "LERPS" (three floats),
// "SURFACE_TEXTURE" (a 2D texture name). Neither section is saved.
//
// The surfaces pick their own permutations of their effect bundle for the
// plain pass kind (technique 0): water and ice "RenderWater" at LOW and
// "RenderWaterHIGH" at MEDIUM and HIGH, mirrors "RenderReflection" at LOW
// to HIGH; everything else is the rule of every object. Their time runs on
// the game clock handed in with setClock, so it stands still while the game
// is paused.
//
// Main thread only.
#pragma once

#include "engine/objects/MeshObjekt.h"
#include "engine/objects/WaterSurface.h"

namespace Trov {

class PerfTimer;
class Texture2D;

class WaterObjekt : public MeshObjekt, public virtual WaterSurface {
 public:
  WaterObjekt(const XMLNode& node, ObjektManager* manager);
  WaterObjekt(const WaterObjekt& other);
  ~WaterObjekt() override;

  BaseObjekt* clone() const override { return new WaterObjekt(*this); }
  // The object's own update, then the elapsed time grows by the game step.
  void update(Camera& camera, const bool& takePhysXPose) override;
  // Draws the mesh with the water parameters (the pass has begun the
  // effect). Nothing without a mesh or a current effect.
  void render(Camera& camera) override;
  // Drawn without the mesh's own parameters: its effect decides.
  bool mayGlow() override { return BaseObjekt::mayGlow(); }
  void setRenderTechnique(const unsigned& passKind, const int& quality) override;

  D3DXPLANE getPlane() const override { return m_plane; }
  D3DXPLANE getClipPlane() const override { return m_clipPlane; }
  float getMaxRefractDepth() const override { return m_maxRefractDepth; }
  // Recomputes both planes from the world matrix (the slot of the object's
  // own transform-changed signal; the argument is not used).
  void updateClipPlanes(BaseObjekt& changed);

  double getElapsedTime() const { return m_elapsed; }
  float getFresnelFactor() const { return m_fresnel; }
  const D3DXCOLOR& getWaterColor() const { return m_waterColor; }
  const D3DXCOLOR& getFogColor() const { return m_fogColor; }
  const float* getWaterSpeed() const { return m_waterSpeed; }
  const float* getWaterTiling() const { return m_waterTiling; }
  const float* getWaveTiling() const { return m_waveTiling; }
  const float* getWaveHeight() const { return m_waveHeight; }

  // The game clock whose step advances every water surface (the engine
  // sets it; null stops them).
  static void setClock(const PerfTimer* clock);
  // Registers "WATER", "ICE" and "REFLECTION" with the object factory.
  static void registerKinds();

 protected:
  // The permutation a surface kind picks itself, or empty for the rule of
  // every object.
  virtual std::wstring ownPermutation(unsigned passKind, int quality) const;
  // Sets the water parameters and draws every entry of the mesh's
  // attribute table.
  void drawSurface(Camera& camera);

  double m_elapsed = 0.0;
  float m_fresnel = 1.33f;
  D3DXCOLOR m_waterColor{0.6f, 0.72f, 1.0f, 1.0f};
  D3DXCOLOR m_fogColor{0.71f, 0.75f, 0.85f, 0.25f};
  float m_waterSpeed[2] = {0.0f, 0.0f};
  float m_waterTiling[2] = {1.0f, 1.0f};
  float m_waveTiling[2] = {10.0f, 10.0f};
  float m_waveHeight[2] = {0.0f, 0.0f};
  float m_maxRefractDepth = 200.0f;
  D3DXPLANE m_plane{0.0f, 1.0f, 0.0f, -0.01f};
  D3DXPLANE m_clipPlane{0.0f, -1.0f, 0.0f, 0.01f};

 private:
  void readWaterData(const XMLNode& node);
};

class ReflektionObjekt : public WaterObjekt, public MirrorSurface {
 public:
  ReflektionObjekt(const XMLNode& node, ObjektManager* manager);
  ReflektionObjekt(const ReflektionObjekt& other) = default;
  BaseObjekt* clone() const override { return new ReflektionObjekt(*this); }
  D3DXPLANE getPlane() const override { return m_plane; }
  D3DXPLANE getClipPlane() const override { return m_clipPlane; }
  float getMaxRefractDepth() const override { return m_maxRefractDepth; }

 protected:
  std::wstring ownPermutation(unsigned passKind, int quality) const override;
};

class IceObjekt : public WaterObjekt {
 public:
  IceObjekt(const XMLNode& node, ObjektManager* manager);
  IceObjekt(const IceObjekt& other) = default;
  BaseObjekt* clone() const override { return new IceObjekt(*this); }
  // "g_Textur" (the surface texture, or none) and "g_colorlerp", then the
  // water drawing.
  void render(Camera& camera) override;

  Texture2D* getSurfaceTexture() const { return m_surfaceTexture; }
  const float* getLerps() const { return m_lerps; }

 private:
  Texture2D* m_surfaceTexture = nullptr;  // the texture manager's
  float m_lerps[3] = {0.8f, 0.8f, 0.25f};
};

}  // namespace Trov
