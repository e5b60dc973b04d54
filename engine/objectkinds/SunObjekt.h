// SunObjekt: a mesh object of the sky (object type "SUN").
//
// One of three kinds, from "SUN_DATA": a sun disc ("IS_SUN" not 0, the
// default), the sky background ("IS_SUN" 0) or a cloud layer (any
// "IS_CLOUD", whatever its value). Drawing hands the sky effect the sun
// strength, the kind and the cloud rotation ("g_SunStrength", "g_Type",
// "g_cloudrotation"), takes the day cycle's sky map as the object's own sky
// texture ("g_CubeMap"), and binds the cloud texture, density offset and
// colour ("g_Clouds", "g_clouddensityoffset", "g_CloudColor") for a cloud
// layer, the shared background ("g_Background") for the background; then
// the mesh is drawn as any mesh object.
//
// Each dome of the sun or the clouds covers the whole screen, yet shows only
// in part of it: the sun only where its glow reaches a quarter of a level of
// an 8-bit colour (alpha 0.25/255: blending less changes no stored level,
// and at most one under any rounding), a cone of about 25 degrees round the
// light's direction; the clouds only above the dome's horizon (their alpha
// is 0 at and below it). In the colour pass such a dome is drawn with a
// scissor rectangle bounding that part of its mesh as the camera of the
// pass sees it (the scissor and its rectangle are put back after), and not
// at all when that part is out of view. Instanced drawing, an effect
// without the light's direction, or a part that reaches behind the eye
// draw the whole dome. screenBoundSwitch turns this off (to compare).
//
// A cloud layer is a CloudLayer: the day cycle binds it to one of its sky
// records and sets its colour, density offset and rotation speed whenever it
// recomputes the light. The clouds turn by their rotation speed times the
// game clock's step of each update (they stand still while the game is
// paused). Sky objects never get physics actors and are never hit by a pick
// ray. "SUN_DATA" is read, not written back. Main thread only.
#pragma once

#include "engine/core/ScreenBounds.h"
#include "engine/objects/CloudLayer.h"
#include "engine/objects/MeshObjekt.h"

struct ID3DXEffect;

namespace Trov {

class TextureCube;

class SunObjekt : public MeshObjekt, public CloudLayer {
 public:
  enum SkyType { kSun = 0, kCloud = 1, kBackground = 2 };

  SunObjekt(const XMLNode& node, ObjektManager* manager);
  // Copies every field, the current rotation included; retains the cloud
  // texture once more.
  SunObjekt(const SunObjekt& other);
  ~SunObjekt() override;

  BaseObjekt* clone() const override { return new SunObjekt(*this); }
  void update(Camera& camera, const bool& takePhysXPose) override;
  void render(Camera& camera) override;
  // The cloud dome's cube texture as well.
  bool readsCubeMap(const BaseTexture& cube) const override;
  // The background dome whose background map is the sky map takes the form
  // that reads that map once (kOneMapPermutation).
  const wchar_t* cheaperColourForm() const override;
  // "RenderOneMap": the background's colour pass compiled with
  // SKY_ONE_MAP 1, which takes the sky map's read for the background's.
  static const wchar_t* const kOneMapPermutation;
  // "RenderOneMapLevelZero": that form reading only the map's first level
  // (SKY_LEVEL_ZERO 1). Taken in place of it where the bundle has it and the
  // pass shows the map magnified at least four times at every pixel
  // (skyMapMagnified): there the filter never reaches the other levels, so
  // the picture is the same, without the level chosen for every pixel.
  static const wchar_t* const kOneMapLevelZeroPermutation;
  // Whether a cube map of the edge (texels) is magnified at least four
  // times everywhere on a viewport of the size, drawn with the projection:
  // a perspective projection's pixels span the largest angle at the centre,
  // and a cube face's texels the smallest at its corners (a third of the
  // angle at its centre).
  static bool skyMapMagnified(UINT edge, const D3DXMATRIX& projection, UINT width, UINT height);
  // Keeps the camera's projection for the choice of the form.
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) override;
  // A ray never hits the sky.
  bool getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance) const override;

  bool isCloud() const override { return m_skyType == kCloud; }
  void setCloudColor(float red, float green, float blue, float alpha) override;
  void setCloudDensityOffset(float first, float second) override;
  void setCloudRotationSpeed(float speed) override { m_cloudRotationSpeed = speed; }

  float getSunStrength() const { return m_sunStrength; }
  int getSkyType() const { return m_skyType; }
  TextureCube* getCloudTexture() const { return m_cloudTexture; }
  float getCloudRotation() const { return m_cloudRotation; }
  float getCloudRotationSpeed() const { return m_cloudRotationSpeed; }
  const float* getCloudDensityOffset() const { return m_cloudDensityOffset; }
  const float* getCloudColor() const { return m_cloudColor; }

  // Registers "SUN" with the object factory.
  static void registerKind();
  // True (the default): the sun and the clouds are drawn within the screen
  // rectangle where they show.
  static bool& screenBoundSwitch();

 private:
  // The scissor rectangle in which the dome shows in the current pass.
  ScreenCover shownArea(Camera& camera, ID3DXEffect* effect, IDirect3DDevice9* device, ScreenRect& area) const;

  float m_sunStrength = 100.0f;
  int m_skyType = kSun;
  TextureCube* m_cloudTexture = nullptr;  // one reference
  float m_cloudRotation = 0.0f;
  float m_cloudRotationSpeed = 0.1f;
  float m_cloudDensityOffset[2] = {1.0f, 0.0f};
  float m_cloudColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The projection of the camera of the pass being drawn (none yet: all 0).
  D3DXMATRIX m_passProjection{};
};

}  // namespace Trov
