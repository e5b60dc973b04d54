// DeferredLight: one light of the deferred renderer.
//
// A point, directional, spot or combination light (a container whose
// children are drawn by their own kinds) with its placement (its own
// position and direction, or an attach point's), colours, range and cone,
// its shadow behaviour per light shadow quality (none, STATIC, TIMED,
// DYNAMIC, with a map size per level), a distance-driven lowering of the
// shadow level and fading of the intensity, and copies of the shadow maps
// last drawn for it (a sun's split maps as one copy of their atlas), so that
// static and timed shadows are drawn again only when they are out of date
// (the dirty flag).
//
// The direction is the one the light travels in (a spot light looks along
// it; the sun's points from the sun into the scene).
//
// Lights are reference counted (NamedObject). The light shadow quality is
// shared by all lights; changing it, and a device loss, drop every light's
// copies. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/render/RenderPass.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class D3DInterface;
class XMLNode;

class DeferredLight : public NamedObject {
 public:
  enum LightType : int { POINT = 1, DIR = 2, SPOT = 4, COMBINATION = 8 };
  enum ShadowType : int { SHADOW_NONE = 0, STATIC = 1, TIMED = 2, DYNAMIC = 3 };
  static constexpr float kMaxFloat = 3.402823466e38f;
  // A TIMED shadow is drawn again once more than this many ms have passed.
  static constexpr DWORD kTimedInterval = 200;

  DeferredLight(const std::wstring& name, int kind);
  // From a "LIGHT" node. Combinations nest at most kMaxNesting levels deep;
  // deeper "LIGHT" children are logged and left out.
  explicit DeferredLight(const XMLNode& node);
  static constexpr int kMaxNesting = 8;
  // Same settings and children (deep), new id, unattached, no shadow
  // copies, dirty.
  DeferredLight(const DeferredLight& other);
  DeferredLight& operator=(const DeferredLight&) = delete;
  ~DeferredLight() override;

  DeferredLight* clone() const { return new DeferredLight(*this); }
  static DeferredLight* createPointLight(const std::wstring& name, const D3DXVECTOR4& colour,
                                         const D3DXVECTOR3& position, float radius, float intensity);
  static DeferredLight* createDirectionalLight(const std::wstring& name, const D3DXVECTOR4& colour,
                                               const D3DXVECTOR3& direction, float intensity);
  static DeferredLight* createSpotLight(const std::wstring& name, const D3DXVECTOR4& colour,
                                        const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float radius,
                                        float theta, float intensity);
  // An ARGB colour (AARRGGBB) as r, g, b, a in 0 .. 1.
  static D3DXVECTOR4 colourFromARGB(unsigned argb);

  // Placement and colours.
  void setPosition(const D3DXVECTOR3& position);
  void setDirection(const D3DXVECTOR3& direction);
  void setColor(const D3DXVECTOR4& colour) { m_color = colour; }
  void setAmbientColor(const D3DXVECTOR4& colour) { m_ambientColor = colour; }
  void setIntensity(float intensity) { m_intensity = intensity; }
  void setAttachPoint(AttachPoint* point);
  AttachPoint* getAttachPoint() const { return m_attachPoint; }
  D3DXVECTOR3 getWorldPosition() const;
  D3DXVECTOR3 getWorldDirection() const;

  // Distance handling: the camera distance drives the shadow level (with
  // shadow degrade) and the intensity (with intensity fading).
  bool usesDistance() const { return m_shadowDegrade || m_intensityFading; }
  void updateDistance(const D3DXVECTOR3& eye);
  float getFadedIntensity() const;
  float getCameraDistance() const { return m_cameraDistance; }

  // The shadow at the current level (TIMED and moved STATIC lights become
  // dirty here), its map size, and whether the copies must be drawn anew.
  int getShadowType();
  int getShadowMapSize() const;
  int getShadowLevel() const;
  bool needsShadowUpdate() const;
  bool isDirty() const { return m_dirty; }

  // Copies of the renderer's shadow targets (false, and still dirty, when a
  // copy cannot be made). A sun's split maps come as their atlas (the maps
  // side by side), copied whole, with their matrices and split positions.
  bool storeSpotShadow(IDirect3DSurface9* surface);
  bool storeCubeShadow(IDirect3DCubeTexture9* cube);
  bool storeDirShadows(IDirect3DSurface9* atlas, const std::vector<D3DXMATRIX>& matrices,
                       const std::vector<float>& splitPositions);
  void releaseShadowCopies();
  IDirect3DTexture9* getSpotShadowCopy() const { return m_spotCopy; }
  IDirect3DCubeTexture9* getCubeShadowCopy() const { return m_cubeCopy; }
  IDirect3DTexture9* getDirShadowCopy() const { return m_pssmCopy; }
  std::vector<D3DXMATRIX> getStoredSplitMatrices() const { return m_storedMatrices; }
  std::vector<float> getStoredSplitPositions() const { return m_storedSplits; }

  // Plain fields.
  int getType() const { return m_type; }
  const D3DXVECTOR3& getPosition() const { return m_position; }
  const D3DXVECTOR3& getDirection() const { return m_direction; }
  float getTheta() const { return m_theta; }
  float getRadius() const { return m_radius; }
  float getIntensity() const { return m_intensity; }
  const D3DXVECTOR4& getColor() const { return m_color; }
  const D3DXVECTOR4& getAmbientColor() const { return m_ambientColor; }
  bool isSkyLight() const { return m_skyLight; }
  float getFalloffRadius() const { return m_falloffRadius; }
  float getFalloffTheta() const { return m_falloffTheta; }
  bool canUseSoftShadows() const { return m_softShadows; }
  const D3DXVECTOR3& getShadowDensity() const { return m_shadowDensity; }
  int getPSSMLevels() const { return m_pssmLevels; }
  void setPSSMLevels(int levels) { m_pssmLevels = levels; }
  float getPSSMLambda() const { return m_pssmLambda; }
  const D3DXVECTOR2& getSpecularMultiplier() const { return m_specular; }
  int getShadowTypeAt(int level) const;
  std::size_t getChildCount() const { return m_children.size(); }
  DeferredLight* getChild(std::size_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }

  // The light shadow quality of all lights (HIGH at start); a change emits
  // shadowQualityChangedSignal (new, old), which drops every light's copies.
  static void setShadowQuality(const MyQuality& quality);
  static MyQuality getShadowQuality();
  static sigslot::signal2<const MyQuality&, const MyQuality&>& shadowQualityChangedSignal();
  // The device object whose loss drops the copies (null: the engine's).
  static void setDeviceInterface(D3DInterface* d3d);

  void onShadowQualityChanged(const MyQuality& quality, const MyQuality& old);
  void onDeviceLost() { releaseShadowCopies(); }
  void onAttachPointDeleted(NamedObject* object);

 private:
  void setDefaults();
  void connectSignals();
  DeferredLight(const XMLNode& node, int depth);
  void readNode(const XMLNode& node, int depth);
  // An R32F target of width x height texels.
  static bool createCopyTexture(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DTexture9*& texture,
                                IDirect3DSurface9*& surface);
  void markStored();
  int levelAtDistance(float distance) const;

  int m_type = DIR;
  D3DXVECTOR3 m_position{0, 0, 0};
  D3DXVECTOR3 m_direction{0, 1, 0};
  float m_theta = 45.0f;
  float m_radius = 1.0f;
  float m_intensity = 1.0f;
  D3DXVECTOR4 m_color{1, 1, 1, 1};
  D3DXVECTOR4 m_ambientColor{0, 0, 0, 0};
  bool m_skyLight = false;
  float m_falloffRadius = 1.0f;
  float m_falloffTheta = 1.0f;
  AttachPoint* m_attachPoint = nullptr;
  D3DXVECTOR3 m_storedPosition{kMaxFloat, kMaxFloat, kMaxFloat};
  D3DXVECTOR3 m_storedDirection{kMaxFloat, kMaxFloat, kMaxFloat};
  DWORD m_lastShadowTime = 0;
  int m_shadowTypes[4] = {SHADOW_NONE, SHADOW_NONE, SHADOW_NONE, SHADOW_NONE};
  int m_shadowSizes[4] = {0, 128, 256, 512};
  bool m_shadowDegrade = false;
  float m_degradeDistances[3] = {kMaxFloat, kMaxFloat, kMaxFloat};
  bool m_intensityFading = false;
  float m_fadeStart = kMaxFloat;
  float m_fadeEnd = kMaxFloat;
  float m_cameraDistance = 0.0f;
  bool m_softShadows = true;
  D3DXVECTOR3 m_shadowDensity{1, 0, 0};
  bool m_dirty = true;
  IDirect3DTexture9* m_spotCopy = nullptr;
  IDirect3DSurface9* m_spotCopySurface = nullptr;
  IDirect3DCubeTexture9* m_cubeCopy = nullptr;
  int m_pssmLevels = 1;
  float m_pssmLambda = 0.85f;
  IDirect3DTexture9* m_pssmCopy = nullptr;
  IDirect3DSurface9* m_pssmCopySurface = nullptr;
  std::vector<D3DXMATRIX> m_storedMatrices;
  std::vector<float> m_storedSplits;
  std::vector<DeferredLight*> m_children;  // one reference each
  D3DXVECTOR2 m_specular{1, 1};
  D3DInterface* m_lostSource = nullptr;
};

}  // namespace Trov
