// The smaller render-pass kinds: linear depth, z-buffer, render to texture
// and cube map.
//
//   RenderPassDepthLinear ("DEPTH_LINEAR") draws its list and hands each
//       effect its depth range as "g_depth" (minimum, maximum), by default
//       the camera's near and far.
//   RenderPassZBuffer (the render manager's "ZBUFFER") renders the linear
//       depth of everything a camera sees into an L16 texture when the
//       camera moved or 250 ms passed, and answers where in the world a pixel
//       of that image lies (the camera's focal distance).
//   RenderPassToTexture ("TO_TEXTURE") renders its list, optionally from a
//       camera of its own and a limited number of times, into an A8R8G8B8
//       texture.
//   RenderPassCubeMap ("CUBE_MAP") renders the six faces of a cube texture
//       from the camera's eye, a named object's centre or a set position,
//       with its own list or with named passes. In the frame's pass lists
//       it renders only while something may read its cube texture (an
//       object of the scene graph, BaseObjekt::readsCubeMap, or a running
//       post effect's texture): a cube nothing reads is left as it is, and
//       is rendered in the first frame something reads it again, whatever
//       its interval.
//
// Every kind with targets releases them when the device is lost and makes
// them again after a reset.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/render/RenderPass.h"
#include "engine/render/RenderTargetPass.h"

namespace Trov {

class LookAtCamera;
class Texture2D;
class TextureCube;

// The size of a square target for a quality: the larger display dimension,
// a quarter of it at LOW, half at MEDIUM, all at HIGH, 1024 for values
// outside 0 .. 3; raised to a power of two. 0 for NONE.
UINT qualityTextureSize(D3DInterface* d3d, int quality);
// The next power of two at or above value (value itself when it is one).
UINT nextPowerOfTwo(UINT value);

class RenderPassDepthLinear : public RenderPass {
 public:
  RenderPassDepthLinear(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  void render(Camera& camera) override;
  void onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect);
  float getMinimum() const { return m_min; }
  float getMaximum() const { return m_max; }

 private:
  float m_min = 0.0f;
  float m_max = 10.0f;
  bool m_fromCamera = true;
};

class RenderPassZBuffer : public RenderTargetPass {
 public:
  explicit RenderPassZBuffer(const std::wstring& name, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassZBuffer() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void render(Camera& camera) override;
  // The image is kept whether the pass has users or not: it is read on
  // demand.
  void onActivate(const bool& active) override { (void)active; }
  // The read-back copy, refreshed from the depth image when that is newer.
  Texture2D* getDepthTexture();
  // The world point under (u, v) (0 .. 1 from the top left). mode >= 0
  // renders first (mode > 0 even when nothing changed); false outside the
  // texture or without a readable copy (world stays unchanged).
  bool readDepthAt(D3DXVECTOR3& world, Camera& camera, const D3DXVECTOR2& uv, const int& mode);
  // Made with or without users; a failure steps the quality down.
  void createRenderToTexture() override;
  void onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect);
  IDirect3DTexture9* getDepthRenderTexture() const { return m_depthTexture; }
  float getNear() const { return m_near; }
  float getFar() const { return m_far; }

  sigslot::signal1<Texture2D&> depthReadSignal;

 protected:
  void releaseKindTargets() override;

 private:
  float m_near = 0.1f;
  float m_far = 100.0f;
  IDirect3DTexture9* m_depthTexture = nullptr;
  IDirect3DSurface9* m_depthSurface = nullptr;
  Texture2D* m_copy = nullptr;
  bool m_copyStale = true;
  bool m_force = false;
  D3DXMATRIX m_projection;
  D3DXMATRIX m_inverseView;
  bool m_haveMatrices = false;
};

class RenderPassToTexture : public RenderTargetPass {
 public:
  RenderPassToTexture(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassToTexture() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void render(Camera& camera) override;
  IDirect3DTexture9* getTexture() const { return m_texture; }
  void setCamera(const Camera* camera, bool use);
  void setRenderCount(int count) { m_renderCount = count; }
  int getRenderCount() const { return m_renderCount; }
  // At the set size (each side raised to a power of two), any quality.
  void createRenderToTexture() override;
  int getSizeX() const { return m_sizeX; }
  int getSizeY() const { return m_sizeY; }

 protected:
  void releaseKindTargets() override;

 private:
  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DSurface9* m_surface = nullptr;
  int m_sizeX = 512;
  int m_sizeY = 512;
  Camera* m_camera = nullptr;  // one reference
  bool m_useCamera = false;
  int m_renderCount = -1;
};

class RenderPassCubeMap : public RenderTargetPass {
 public:
  enum PositionMode { FROM_CAMERA = 0, FROM_OBJEKT = 1, FROM_POSITION = 2 };
  static const std::array<D3DXVECTOR3, 6> kFaceOffsets;

  RenderPassCubeMap(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassCubeMap() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void setRenderParams(const RenderParams& params) override;
  // The interval's answer while the cube has a reader; false without one;
  // true in the first frame with a reader after frames without.
  bool shouldRender(const unsigned& frame) override;
  void render(Camera& camera) override;
  void renderFaces(const D3DXVECTOR3& point);
  // Whether something may read the cube texture (see above); true without a
  // scene graph or cube texture, where render decides alone.
  bool cubeHasReaders() const;
  void setCubeMap(TextureCube* cube);
  TextureCube* getCubeMap() const { return m_cubemap; }
  void setDepthRange(double nearClip, double farClip);
  void setPosition(const D3DXVECTOR3& position, bool use);
  // Only the helper, for the cube texture's size and format; waits while
  // the cube texture is not (yet) made.
  void createRenderToTexture() override;
  int getPositionMode() const { return m_positionMode; }
  DWORD getClearFlags() const { return m_clearFlags; }
  D3DCOLOR getClearColor() const { return m_clearColor; }
  const std::vector<RenderPass*>& getSubPasses() const { return m_subPasses; }
  const std::vector<std::wstring>& getSubPassNames() const { return m_subPassNames; }
  Camera* getFaceCamera(int face) const;

 protected:
  std::vector<RenderPass*> userSubPasses() const override { return m_subPasses; }

 private:
  void dropSubPasses();

  TextureCube* m_cubemap = nullptr;
  std::array<LookAtCamera*, 6> m_cameras{};
  std::wstring m_objectName;
  D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
  std::vector<std::wstring> m_subPassNames;
  std::vector<RenderPass*> m_subPasses;
  int m_positionMode = FROM_CAMERA;
  double m_near = 0.1;
  double m_far = 50.0;
  DWORD m_clearFlags = D3DCLEAR_ZBUFFER;
  D3DCOLOR m_clearColor = 0xffffffff;
  DWORD m_clearStencil = 0;
  float m_clearDepth = 1.0f;
  int m_targetSize = -1;
  D3DFORMAT m_targetFormat = D3DFMT_UNKNOWN;
  // The targets wait for the cube texture to be made again (its reset came
  // after this pass's); the next render makes them.
  bool m_waitingForCube = false;
  // A frame left the cube out for want of a reader.
  bool m_leftUnread = false;
  mutable std::vector<BaseObjekt*> m_sceneObjects;  // room for cubeHasReaders
};

}  // namespace Trov
