// AnimatedMeshObjekt: the scene object that draws a skinned, animated mesh
// ("ANI_MESH").
//
// The mesh (an AnimatedMesh of the device's mesh manager, "ANIMESH_DATA"
// "NAME") is shared and not owned; every object owns its own clone of the
// mesh's animation controller. The frame matrices and the skinned vertices
// live in the shared mesh, so each object applies its own animation state
// to the mesh immediately before it draws (and when it updates).
//
// Animation time runs only in update, by the game clock's step handed in
// with setGameStep (a step of 2 s or more counts as 2 s; no clock, no
// step). blendToAnimation cross-fades between the two tracks 0 and 1 with
// track events on the controller's own clock. animationLooped fires when a
// track's position crosses a whole period of its set.
//
// Skinning runs on the processor: a skinned container's vertices are
// computed from its source mesh into its working mesh with the bone
// matrices, then drawn by subset with the current effect.
//
// Bad input: a missing or unknown mesh name leaves the object without a
// mesh (logged): it is not drawn, not animated and keeps its bounds. A
// failed controller clone is logged; the object is drawn in the pose of the
// mesh's frames and blendToAnimation returns false.
//
// Main thread only.
#pragma once

#include <string>

#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarParts.h"
#include "platform/d3dx9/d3dx9anim.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AnimatedMesh;
struct AniMeshFrame;
struct AniMeshContainer;
class Texture2D;

// It is also the figure a car carries as its driver: every loop signal is
// also sent as the figure's animation event.
class AnimatedMeshObjekt : public BaseObjekt, public CarDriverFigure {
 public:
  AnimatedMeshObjekt(const XMLNode& node, ObjektManager* manager);
  // Copies the common part, the shared mesh, the material values and
  // textures; starts at track 0 with animation time 0 and clones the mesh's
  // controller again.
  AnimatedMeshObjekt(const AnimatedMeshObjekt& other);
  ~AnimatedMeshObjekt() override;

  BaseObjekt* clone() const override { return new AnimatedMeshObjekt(*this); }
  // The common part, "TYPE" "ANI_MESH" and an "ANIMESH_DATA" child.
  void save(XMLNode& node) override;
  // The common update, then the animation step (with mesh and controller).
  void update(Camera& camera, const bool& takePhysXPose) override;
  // Draws every frame of the hierarchy with the current effect; nothing
  // without a mesh or an effect.
  void render(Camera& camera) override;
  // Its draws set "g_Emissive" to 0.
  bool mayGlow() override { return false; }

  // Cross-fades from the current track to the other one over duration
  // seconds (transition: a D3DXTRANSITION_TYPE, 0 linear); restart puts the
  // new track at position 0. False without a controller or a set of that
  // name (nothing changes then).
  bool blendToAnimation(const std::wstring& name, const double& duration, int transition, const bool& restart) override;
  ID3DXAnimationController* getAnimationController() const override { return m_animcontroller; }

  // The camera's and the object's matrices on the effect (EffectMatrices)
  // for world (null: the object's world matrix).
  void setTransformParams(Camera& camera, const D3DXMATRIX* world = nullptr);
  // Draws the frame's containers, its sibling's subtree, then its first
  // child (null: the mesh's root frame).
  void renderFrame(Camera& camera, AniMeshFrame* frame);
  void renderMeshContainer(Camera& camera, AniMeshContainer* container, AniMeshFrame* frame);

  // (object, track 0 .. 9, that track's set)
  sigslot::signal3<AnimatedMeshObjekt&, const int&, ID3DXAnimationSet*&> animationLooped;

  AnimatedMesh* getMesh() const { return m_mesh; }
  ID3DXAnimationController* getAnimController() const { return m_animcontroller; }
  int getCurrentTrack() const { return m_currentTrack; }
  float getBumpAmount() const { return m_bumpAmount; }
  Texture2D* getBumpTexture() const { return m_bumpTexture; }
  float getReflectionAmount() const { return m_reflectionAmount; }
  Texture2D* getReflectionTexture() const { return m_reflectionTexture; }
  float getSpecularAmount() const { return m_specularAmount; }
  float getSpecularPower() const { return m_specularPower; }
  // 1 - "SHADOW_RECEIVE".
  float getShadow() const { return m_shadow; }
  bool hasBumpOverride() const { return m_hasBump; }
  bool hasReflectionOverride() const { return m_hasReflection; }
  double getAnimationTime() const { return m_animationTime; }

  // The game clock's step of the frame (seconds), read by every update;
  // the engine hands in its clock's value. Null: animations stand still.
  static void setGameStep(const double* step);
  // Registers "ANI_MESH" with the object factory.
  static void registerKind();

  static constexpr unsigned kTracks = 10;

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

 private:
  void cloneController();
  void setMaterialParams(AniMeshContainer* container, DWORD index);

  AnimatedMesh* m_mesh = nullptr;                        // shared, not owned
  ID3DXAnimationController* m_animcontroller = nullptr;  // owned
  float m_bumpAmount = 0.0f;
  Texture2D* m_bumpTexture = nullptr;
  float m_reflectionAmount = 0.0f;
  Texture2D* m_reflectionTexture = nullptr;
  float m_specularAmount = 0.0f;
  float m_specularPower = 55.0f;
  float m_shadow = 0.0f;
  bool m_hasBump = false;
  bool m_hasReflection = false;
  int m_currentTrack = 0;
  double m_animationTime = 0.0;
  // As configured, written back by save.
  std::wstring m_meshName;
  std::wstring m_bumpTextureName;
  std::wstring m_reflectionTextureName;
};

}  // namespace Trov
