// RenderPass: a named unit of drawing.
//
// A pass asks the scene graph for the objects a camera sees whose render-pass
// flags accept the pass path, gives them their camera parameters, sorts them
// and draws each with its own effect in the pass's technique. The specialised
// passes (shadow, water, reflection, linear depth, cube map, z-buffer, to
// texture) derive from it and call its drawing as their compose step.
//
// Users: addRef/release count the users that want the pass active; the first
// user activates (onActivate(true): kinds create their targets), the last one
// deactivates. This count is separate from the NamedObject reference count.
//
// Throttling: "EVERY_FRAME" n and "EVERY_TICK" ms; a pass renders in a frame
// whose number is a multiple of n, or once ms have passed since its last
// render (a frame interval of 0 always renders).
//
// Every effect a pass draws with gets the camera's position
// ("g_CameraPosWorld", xyz: the pass's eye) and its near and far plane
// ("g_CameraNearFar", x and y) before its first object, when the effect has
// such parameters: the linear depth and other distances of the effects are
// measured from the camera of the pass that draws, whichever pass drew
// before.
//
// Drawing order: a sorted list's backdrop (its leading objects that move
// with the camera and have a priority, the sky domes) is drawn after the
// opaque objects that follow it, at the far end of the depth range (the
// viewport's depth range, which transformed geometry follows), so that it
// shades only the pixels they leave uncovered; it is drawn before the first
// object that may read what lies behind it (transparent, blending or not
// writing depth), and in its place when it writes depth itself. The picture
// is the one drawing the list in order gives.
//
// Main thread only; one drawing of a list at a time (the current-effect slot
// is shared by all passes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/ScreenBounds.h"
#include "engine/objects/BaseObjekt.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Camera;
class D3DInterface;
class Effect;
class RenderManager;
class SceneGraph;
class XMLNode;

// The pass kinds handed to the objects (BaseObjekt::setRenderTechnique).
enum RenderTechnique : int {
  T_DIFFUSE = 0,
  T_DEPTH = 1,
  T_DEPTH_LINEAR = 2,
  T_DEPTH_WATER = 3,
  T_SHADOW = 4,
  T_SPECIAL = 5,
  T_NORMAL = 6,
  T_MASK = 7,
  T_SSOA = 8,
  T_DEFERRED_3RT = 9,
  T_DEFERRED_1RT = 10,
  T_DISTANCE = 11
};

// The technique of a "TECHNIQUE" text (exact case); 0 for anything else.
int parseRenderTechnique(const std::wstring& text);

// Quality levels of the passes and the render manager.
enum MyQuality : int { NONE = 0, LOW = 1, MEDIUM = 2, HIGH = 3, QUALITY_UNSET = 4 };
// 0, 1, 2 and 4 unchanged; every other value HIGH.
MyQuality toMyQuality(const int& value);

// The debug switches of the drawing.

extern bool g_wireframe;          // forward stage in wireframe
extern bool g_drawOctree;         // the scene graph's octree after the forward passes
extern bool g_drawBoundingBoxes;  // the visible objects' bounding boxes, likewise

struct RenderParams {
  RenderParams() = default;
  RenderParams(const std::vector<BaseObjekt*>* objectList, const D3DXVECTOR3* eye, bool sortList, bool boxes,
               bool transparencySwitching);

  std::vector<BaseObjekt*> objects;
  bool useObjects = false;
  bool sort = true;
  bool transparency = true;
  bool drawBoxes = false;
  D3DXVECTOR3 eyePosition{0.0f, 0.0f, 0.0f};
  bool useEyePosition = false;
};

class RenderPass : public NamedObject {
 public:
  // From a "RENDERPASS" node: "NAME", "EVERY_FRAME", "EVERY_TICK",
  // "TECHNIQUE". d3d null: the device singleton.
  RenderPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  RenderPass(const std::wstring& name, int technique, int quality, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPass() override;
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;

  virtual void setScenegraph(SceneGraph* sceneGraph);
  virtual void setRenderParams(const RenderParams& params);
  virtual void render(Camera& camera);
  virtual bool shouldRender(const unsigned& frame);
  virtual void addRef();
  virtual void release();
  virtual int getRefCount() const { return m_users; }
  virtual void onActivate(const bool& active) { (void)active; }

  void setPassPath(std::vector<std::wstring> path) { m_passPath = std::move(path); }
  const std::vector<std::wstring>& getPassPath() const { return m_passPath; }
  SceneGraph* getScenegraph() const { return m_scenegraph; }
  RenderManager* getOwner() const { return m_owner; }
  D3DInterface* getD3D() const { return m_d3d; }
  int getTechnique() const { return m_technique; }
  void setTechnique(int technique) { m_technique = technique; }
  int getQualityLevel() const { return m_quality; }
  unsigned getFrameInterval() const { return m_frameInterval; }
  unsigned getTickInterval() const { return m_tickInterval; }
  void setIntervals(unsigned frames, unsigned ticks) {
    m_frameInterval = frames;
    m_tickInterval = ticks;
  }
  const RenderParams& getRenderParams() const { return m_params; }

  // While on, a pass of the plain technique draws the objects whose
  // technique carries the annotation "DeferredShaded" (true) only into the
  // depth buffer, with the depth technique and colour writes off: the
  // deferred lights shade those surfaces in place of this pass, whose
  // colour there the compose throws away. The forward renderer switches it
  // on around the passes of the frame while the deferred lights shade.
  void setDepthOnlyWhereDeferredShades(bool on) { m_depthOnlyWhereDeferred = on; }
  bool getDepthOnlyWhereDeferredShades() const { return m_depthOnlyWhereDeferred; }

  // The glow watch (the deferred renderer's G-buffer pass): after
  // watchGlow the lists the pass draws note where on the screen an object
  // drawn can leave a glow (BaseObjekt::mayGlow, within its glowBounds).
  // glowArea gives the bounds of them all: kNone when no such object was
  // drawn, kWhole until the pass drew a list or when one of them cannot be
  // bounded (an instance source, which draws its instances; an object that
  // moves with the camera; a box of no size).
  void watchGlow() {
    m_glowWatched = true;
    m_glowUnknown = true;
    m_glowCover = ScreenCover::kNone;
  }
  ScreenCover glowArea(ScreenRect& rect) const {
    rect = m_glowRect;
    return m_glowUnknown ? ScreenCover::kWhole : m_glowCover;
  }

  // The NamedObject reference count (the user count is getRefCount).
  void addObjectRef() { NamedObject::addRef(); }
  void releaseObject() { NamedObject::release(); }
  int getObjectRefCount() const { return NamedObject::getRefCount(); }

  // The millisecond clock of the throttling (GetTickCount unless a test sets
  // another; null restores it).
  using TickSource = DWORD (*)();
  static void setTickSource(TickSource source);
  static DWORD tickCount();

  sigslot::signal3<RenderPass&, Effect*, Effect*> effectChangedSignal;
  sigslot::signal2<RenderPass&, std::vector<BaseObjekt*>&> renderListSignal;

 protected:
  // The drawing of a list (the compose step of the kinds).
  void drawList(Camera& camera);
  IDirect3DDevice9* device() const;
  // The camera's values every effect of the pass gets (see above).
  void setCameraGlobals(ID3DXEffect* fx, Camera& camera) const;

  D3DInterface* m_d3d = nullptr;
  SceneGraph* m_scenegraph = nullptr;
  RenderManager* m_owner = nullptr;
  std::vector<std::wstring> m_passPath;
  unsigned m_frameInterval = 1;
  unsigned m_tickInterval = 0;
  DWORD m_lastRenderTick = 0;
  int m_technique = 0;
  int m_quality = 0;
  IDirect3DStateBlock9* m_stateBlock = nullptr;
  RenderParams m_params;
  int m_users = 0;
  bool m_depthOnlyWhereDeferred = false;
  bool m_glowWatched = false;
  bool m_glowUnknown = true;
  ScreenCover m_glowCover = ScreenCover::kNone;
  ScreenRect m_glowRect;

 private:
  // The drawing of one list after it was gathered: effects begun and ended,
  // blending, the backdrop and the depth-only surfaces (RenderPass.cpp).
  class ListDrawer;
  // drawList's first steps: the render list of the camera (or the pass's
  // own objects), then the camera's values, the list signal, the objects
  // out of their distance left out, instances, sorting and lights.
  std::vector<BaseObjekt*> gatherList(Camera& camera);
  void prepareList(Camera& camera, std::vector<BaseObjekt*>& list);
  // Puts back the device state from before the pass.
  void restoreState();

  static Effect* s_currentEffect;
};

}  // namespace Trov
