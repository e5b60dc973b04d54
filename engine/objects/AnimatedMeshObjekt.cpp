/*
 * Plays and draws a skeletal figure whose mesh, frames and bone matrices may be shared with other
 * objects. Each object clones the mesh's animation controller, so it has its own time and its own
 * pair of tracks for cross-fading. update() advances that clone, rebuilds the frame matrices and
 * signals when a track passes a period boundary. render() puts this object's pose back onto the
 * shared frames before walking the frame tree, as another object may have posed them since.
 * Skinned containers are deformed on the CPU into the shared mesh and drawn immediately; rigid
 * ones are drawn with their frame's matrix.
 */
#include "engine/objects/AnimatedMeshObjekt.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/AnimatedMesh.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextConvert.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/SectionReader.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

namespace {

// Points at the caller's step value, which is read afresh on each update and so must stay alive.
// Null counts as a step of zero.
const double* g_gameStep = nullptr;

BaseObjekt* makeAnimatedMesh(const XMLNode& node, ObjektManager* manager) {
  return new AnimatedMeshObjekt(node, manager);
}

ID3DXEffect* currentEffect(const Effect* effect) { return effect != nullptr ? effect->getD3DXEffect() : nullptr; }

D3DXHANDLE param(ID3DXEffect* effect, const char* name) { return effect->GetParameterByName(nullptr, name); }

// Whether the track's position crossed a whole period between a and b (in
// periods): a change of sign, or of the whole part away from whole numbers.
bool crossedPeriod(double a, double b) {
  // Passing through zero needs its own test, because -0.1 and 0.1 both truncate to 0.
  if (a * b < 0.0) return true;
  const bool aWhole = a == std::trunc(a);
  const bool bWhole = b == std::trunc(b);
  // 0.9 to 1.1 counts as a crossing, 1.2 to 1.7 does not. A jump over several periods, such as 0.5
  // to 3.5, is still reported once.
  return std::trunc(a) != std::trunc(b) && !aWhole && !bWhole;
}

}  // namespace

void AnimatedMeshObjekt::setGameStep(const double* step) { g_gameStep = step; }

void AnimatedMeshObjekt::registerKind() { registerObjektKind(L"ANI_MESH", &makeAnimatedMesh); }

AnimatedMeshObjekt::AnimatedMeshObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  const SectionReader data(node.getChild(L"ANIMESH_DATA"), L"AnimatedMeshObjekt \"" + getName() + L"\"");
  if (const XMLAttribute* a = data.attribute(L"NAME")) {
    m_meshName = a->getValue();
    D3DInterface* d3d = D3DInterface::getInstance();
    MeshManager* meshes = d3d != nullptr ? d3d->getMeshManager() : nullptr;
    // Stays null when the interface, the mesh manager or the named mesh is not available. The
    // object still exists then, and the methods that use the mesh test for this.
    m_mesh = meshes != nullptr ? meshes->getAnimatedMesh(m_meshName) : nullptr;
  }
  data.readFloat(L"REFLECTION_AMOUNT", m_reflectionAmount);
  data.readFloat(L"BUMP_AMOUNT", m_bumpAmount);
  data.readFloat(L"SPECULAR_AMOUNT", m_specularAmount);
  data.readFloat(L"SPECULAR_POWER", m_specularPower);
  float receive = 0.0f;
  // Stored inverted: a SHADOW_RECEIVE of 0.25 becomes an m_shadow of 0.75, and save() turns it
  // back. Without the key the default stays.
  if (data.readFloat(L"SHADOW_RECEIVE", receive)) m_shadow = 1.0f - receive;
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) {
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_REFLECTION")) {
      m_reflectionTextureName = a->getValue();
      m_reflectionTexture = lookupTexture(m_reflectionTextureName);
      // Follows the presence of the attribute, not the result of the lookup. The flag stops
      // setMaterialParams() from using the mesh's own reflection maps and makes save() write the
      // name back.
      m_hasReflection = true;
    }
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_BUMP")) {
      m_bumpTextureName = a->getValue();
      m_bumpTexture = lookupTexture(m_bumpTextureName);
      m_hasBump = true;
    }
  }
  if (m_mesh == nullptr) {
    MyLogger::getInstance().write(100, LOG_TYPE_WARNING,
                                  L"AnimatedMeshObjekt " + getName() + L" has no AnimatedMesh \"" + m_meshName +
                                      L"\": it is neither drawn nor animated\n",
                                  true);
  }
  // Needs m_mesh, so it comes after the lookup. The bounds are marked for recalculation below for
  // the same reason: the base constructor ran before the mesh was known.
  cloneController();
  m_sphereDirty = true;
  markBoundsDirty();
  setRenderTechnique(0, 0);
}

// The controller is cloned from the mesh, not from the other object, so the copy does not inherit
// a running animation. The current track and animation time are left out of the list because they
// describe the other object's controller.
AnimatedMeshObjekt::AnimatedMeshObjekt(const AnimatedMeshObjekt& other)
    : BaseObjekt(other),
      m_mesh(other.m_mesh),
      m_bumpAmount(other.m_bumpAmount),
      m_bumpTexture(other.m_bumpTexture),
      m_reflectionAmount(other.m_reflectionAmount),
      m_reflectionTexture(other.m_reflectionTexture),
      m_specularAmount(other.m_specularAmount),
      m_specularPower(other.m_specularPower),
      m_shadow(other.m_shadow),
      m_hasBump(other.m_hasBump),
      m_hasReflection(other.m_hasReflection),
      m_meshName(other.m_meshName),
      m_bumpTextureName(other.m_bumpTextureName),
      m_reflectionTextureName(other.m_reflectionTextureName) {
  cloneController();
}

AnimatedMeshObjekt::~AnimatedMeshObjekt() {
  // Only the clone is owned here; the mesh and the textures are not released.
  if (m_animcontroller != nullptr) m_animcontroller->Release();
  m_animcontroller = nullptr;
}

void AnimatedMeshObjekt::cloneController() {
  if (m_mesh == nullptr || m_mesh->m_animcontroller == nullptr) return;
  ID3DXAnimationController* source = m_mesh->m_animcontroller;
  // The clone gets the same capacities as its source, so all outputs, sets, tracks and events
  // still fit.
  const HRESULT hr =
      source->CloneAnimationController(source->GetMaxNumAnimationOutputs(), source->GetMaxNumAnimationSets(),
                                       source->GetMaxNumTracks(), source->GetMaxNumEvents(), &m_animcontroller);
  reportFailedCall(hr, MyLogger::getInstance(), "Trov::AnimatedMeshObjekt::AnimatedMeshObjekt", __LINE__,
                   "m_mesh->m_animcontroller->CloneAnimationController( "
                   "m_mesh->m_animcontroller->GetMaxNumAnimationOutputs(), "
                   "m_mesh->m_animcontroller->GetMaxNumAnimationSets(), "
                   "m_mesh->m_animcontroller->GetMaxNumTracks(), m_mesh->m_animcontroller->GetMaxNumEvents(), "
                   "&m_animcontroller )");
  // Null is the one sign of "no animation" that blendToAnimation(), update(), render() and the
  // destructor test for.
  if (FAILED(hr)) m_animcontroller = nullptr;
}

void AnimatedMeshObjekt::save(XMLNode& node) {
  BaseObjekt::save(node);
  // An existing TYPE is overwritten rather than added a second time, so that loading finds this
  // kind.
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) {
    type->setValue(L"ANI_MESH");
  } else {
    node.addAttribute(new XMLAttribute(L"TYPE", L"ANI_MESH"));
  }
  auto* data = new XMLNode(L"ANIMESH_DATA");
  node.addChild(data);
  if (!m_meshName.empty()) data->addAttribute(new XMLAttribute(L"NAME", m_meshName));
  data->addAttribute(new XMLAttribute(L"REFLECTION_AMOUNT", static_cast<double>(m_reflectionAmount)));
  data->addAttribute(new XMLAttribute(L"BUMP_AMOUNT", static_cast<double>(m_bumpAmount)));
  data->addAttribute(new XMLAttribute(L"SPECULAR_AMOUNT", static_cast<double>(m_specularAmount)));
  data->addAttribute(new XMLAttribute(L"SPECULAR_POWER", static_cast<double>(m_specularPower)));
  data->addAttribute(new XMLAttribute(L"SHADOW_RECEIVE", static_cast<double>(1.0f - m_shadow)));
  if (!m_hasBump && !m_hasReflection) return;
  // Reuses a node already present, since the constructor looks for both texture names under a
  // single TEXTURES child. The early return above avoids writing an empty one.
  XMLNode* textures = node.getChild(L"TEXTURES");
  if (textures == nullptr) {
    textures = new XMLNode(L"TEXTURES");
    node.addChild(textures);
  }
  if (m_hasReflection) textures->addAttribute(new XMLAttribute(L"TEX_REFLECTION", m_reflectionTextureName));
  if (m_hasBump) textures->addAttribute(new XMLAttribute(L"TEX_BUMP", m_bumpTextureName));
}

// Fades from the current track to the other one, which takes the named set. Without a controller
// or a set of that name it returns false before changing anything.
bool AnimatedMeshObjekt::blendToAnimation(const std::wstring& name, const double& duration, int transition,
                                          const bool& restart) {
  if (m_animcontroller == nullptr) return false;
  ID3DXAnimationSet* set = nullptr;
  const std::string narrow = wideToNarrow(name);
  if (FAILED(m_animcontroller->GetAnimationSetByName(narrow.c_str(), &set)) || set == nullptr) return false;
  const UINT oldTrack = static_cast<UINT>(m_currentTrack);
  // Swaps 0 and 1, so m_currentTrack must hold one of these two values.
  const UINT newTrack = 1u - oldTrack;
  m_currentTrack = static_cast<int>(newTrack);
  m_animcontroller->SetTrackAnimationSet(newTrack, set);
  // The lookup handed out a reference and the track now holds its own, so this one is given back.
  set->Release();
  // Clears events left from an earlier blend. If track 0 was keyed to switch off at 10.5 and a new
  // blend at 10.2 makes it the incoming track, the old event would otherwise disable it mid-fade.
  m_animcontroller->UnkeyAllTrackEvents(oldTrack);
  m_animcontroller->UnkeyAllTrackEvents(newTrack);
  const auto kind = static_cast<D3DXTRANSITION_TYPE>(transition);
  // Events are keyed in the controller's global time, which m_animationTime mirrors because
  // update() adds to it the same step it gives AdvanceTime().
  const double t = m_animationTime;
  // The outgoing track is switched off only when its fade has ended: a blend at 4.0 lasting 0.5
  // disables it at 4.5.
  m_animcontroller->KeyTrackEnable(oldTrack, FALSE, t + duration);
  m_animcontroller->KeyTrackSpeed(oldTrack, 0.0f, t, duration, kind);
  m_animcontroller->KeyTrackWeight(oldTrack, 0.0f, t, duration, kind);
  m_animcontroller->SetTrackEnable(newTrack, TRUE);
  m_animcontroller->KeyTrackSpeed(newTrack, 1.0f, t, duration, kind);
  m_animcontroller->KeyTrackWeight(newTrack, 1.0f, t, duration, kind);
  // Without a restart the track goes on from the position it last had, which may lie in the middle
  // of the animation.
  if (restart) m_animcontroller->SetTrackPosition(newTrack, 0.0);
  return true;
}

void AnimatedMeshObjekt::update(Camera& camera, const bool& takePhysXPose) {
  BaseObjekt::update(camera, takePhysXPose);
  if (m_mesh == nullptr || m_animcontroller == nullptr) return;
  // The arrays below hold kTracks entries, while the controller may have fewer tracks.
  const UINT tracks = std::min<UINT>(kTracks, m_animcontroller->GetMaxNumTracks());
  D3DXTRACK_DESC before[kTracks]{};
  bool noted[kTracks]{};
  for (UINT track = 0; track < tracks; ++track) {
    ID3DXAnimationSet* set = nullptr;
    m_animcontroller->GetTrackAnimationSet(track, &set);
    if (set == nullptr) continue;
    set->Release();
    // Positions are noted before time moves, for comparison afterwards. A track without a set or a
    // readable description is left out, as its zeroed entry could look like a crossing.
    noted[track] = SUCCEEDED(m_animcontroller->GetTrackDesc(track, &before[track]));
  }
  double dt = g_gameStep != nullptr ? *g_gameStep : 0.0;
  // A NaN or infinite step would spoil the accumulated time for good, so it becomes zero. Long
  // steps are capped: 5 seconds advances the figure by 2.
  if (!std::isfinite(dt)) dt = 0.0;
  if (dt >= 2.0) dt = 2.0;
  m_animcontroller->AdvanceTime(dt, nullptr);
  // Must follow AdvanceTime(), which writes the frames' local matrices; this combines them down
  // the tree, starting from the object's world matrix.
  m_mesh->updateFrameMatrices(nullptr, &m_worldMatrix);
  m_animationTime += dt;
  for (UINT track = 0; track < tracks; ++track) {
    if (!noted[track]) continue;
    ID3DXAnimationSet* set = nullptr;
    m_animcontroller->GetTrackAnimationSet(track, &set);
    if (set == nullptr) continue;
    D3DXTRACK_DESC after{};
    if (SUCCEEDED(m_animcontroller->GetTrackDesc(track, &after)) && after.Enable) {
      const double period = set->GetPeriod();
      // The period is checked first because it is the divisor. With a period of 2, moving from 1.9
      // to 2.1 becomes 0.95 to 1.05 and is signalled.
      if (period > 0.0 && crossedPeriod(before[track].Position / period, after.Position / period)) {
        const int number = static_cast<int>(track);
        ID3DXAnimationSet* emitted = set;
        animationLooped.emit(*this, number, emitted);
        animationEvent.emit(*this, static_cast<UINT>(number), emitted);
      }
    }
    // Held until both signals have returned, so the set stays alive even if a listener puts
    // another one on the track.
    set->Release();
  }
}

// A null matrix means the object's own world matrix. Skinned containers pass the identity and
// rigid ones their frame's combined matrix.
void AnimatedMeshObjekt::setTransformParams(Camera& camera, const D3DXMATRIX* world) {
  ID3DXEffect* effect = currentEffect(m_effect);
  if (effect == nullptr) return;
  EffectMatrices(effect, camera).set(world != nullptr ? world : &m_worldMatrix);
}

// Parameters common to the whole figure are set first, then the pose, then the frame tree is
// drawn. Material values are filled in later for each subset.
void AnimatedMeshObjekt::render(Camera& camera) {
  ID3DXEffect* effect = currentEffect(m_effect);
  if (m_mesh == nullptr || effect == nullptr) return;
  setTransformParams(camera, &m_worldMatrix);
  effect->SetFloat(param(effect, "g_SpecExpon"), m_specularPower);
  effect->SetFloat(param(effect, "g_Ks"), m_specularAmount);
  effect->SetFloat(param(effect, "g_Shadow"), m_shadow);
  effect->SetValue(param(effect, "g_MaskColor"), &m_maskColor, 16);
  // The figure has no glow: none is left over from the object drawn before.
  effect->SetFloat(param(effect, "g_Emissive"), 0.0f);
  // The object's own map. When the object names none, setMaterialParams() replaces these values
  // with each material's map.
  if (m_bumpTexture != nullptr) {
    effect->SetTexture(param(effect, "g_BumpTextur"), d3dTexture(m_bumpTexture));
    effect->SetFloat(param(effect, "g_Bump"), m_bumpAmount);
  } else {
    effect->SetFloat(param(effect, "g_Bump"), 0.0f);
  }
  if (m_useStandardEnv) {
    effect->SetTexture(param(effect, "g_CubeMap"), d3dTexture(getStandardEnvCubeMap()));
  } else if (m_envTexture != nullptr) {
    effect->SetTexture(param(effect, "g_CubeMap"), d3dTexture(m_envTexture));
  }
  if (m_reflectionTexture != nullptr) {
    effect->SetTexture(param(effect, "g_RefTextur"), d3dTexture(m_reflectionTexture));
    effect->SetFloat(param(effect, "g_Kr"), m_reflectionAmount);
  } else {
    effect->SetFloat(param(effect, "g_Kr"), 0.0f);
  }
  const D3DXVECTOR4 far = getFarDistanceParam();
  effect->SetVector(param(effect, "g_fardist"), &far);
  effect->SetValue(param(effect, "g_CameraPosWorld"), &m_cameraPosition, 12);
  if (m_animcontroller != nullptr) {
    // This object's pose onto the shared frames, without moving time.
    m_animcontroller->AdvanceTime(0.0, nullptr);
    m_mesh->updateFrameMatrices(nullptr, &m_worldMatrix);
  }
  renderFrame(camera, nullptr);
  // The meshes set their own vertex declarations.
  MeshObjekt::resetDeclarationCache();
}

// Follows first children in the loop and recurses into siblings, so each frame is visited once.
// Null means "start at the root"; the recursive call is therefore made only for an existing
// sibling, or the walk would begin again.
void AnimatedMeshObjekt::renderFrame(Camera& camera, AniMeshFrame* frame) {
  if (m_mesh == nullptr) return;
  if (frame == nullptr) frame = m_mesh->m_rootFrame;
  for (; frame != nullptr; frame = static_cast<AniMeshFrame*>(frame->pFrameFirstChild)) {
    for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
      renderMeshContainer(camera, static_cast<AniMeshContainer*>(c), frame);
    }
    if (frame->pFrameSibling != nullptr) renderFrame(camera, static_cast<AniMeshFrame*>(frame->pFrameSibling));
  }
}

// Does not test the effect, so the caller must have done so, as renderMeshContainer() does. Index
// m may lie beyond the texture lists or the material array; the fallbacks are no texture and
// white.
void AnimatedMeshObjekt::setMaterialParams(AniMeshContainer* c, DWORD m) {
  ID3DXEffect* effect = currentEffect(m_effect);
  BaseTexture* diffuse = m < c->diffuseTextures.size() ? c->diffuseTextures[m] : nullptr;
  if (diffuse != nullptr) {
    effect->SetTexture(param(effect, "g_Textur"), d3dTexture(diffuse));
    const D3DXVECTOR4 colour(0.0f, 0.0f, 0.0f, m_alpha);
    effect->SetVector(param(effect, "g_materialcolor"), &colour);
  } else {
    effect->SetTexture(param(effect, "g_Textur"), nullptr);
    D3DXVECTOR4 colour(1.0f, 1.0f, 1.0f, m_alpha);
    if (c->pMaterials != nullptr && m < c->NumMaterials) {
      const D3DCOLORVALUE& d = c->pMaterials[m].MatD3D.Diffuse;
      // The object's alpha scales the material's: 0.5 and 0.5 give 0.25.
      colour = D3DXVECTOR4(d.r, d.g, d.b, d.a * m_alpha);
    }
    effect->SetVector(param(effect, "g_materialcolor"), &colour);
  }
  if (!m_hasBump) {
    BaseTexture* bump = m < c->bumpTextures.size() ? c->bumpTextures[m] : nullptr;
    effect->SetTexture(param(effect, "g_BumpTextur"), d3dTexture(bump));
    // Written for each material, with zero when it has no map, so the strength of the previous
    // material does not carry over.
    effect->SetFloat(param(effect, "g_Bump"), bump != nullptr ? m_bumpAmount : 0.0f);
  }
  if (!m_hasReflection) {
    BaseTexture* reflection = m < c->reflectionTextures.size() ? c->reflectionTextures[m] : nullptr;
    effect->SetTexture(param(effect, "g_RefTextur"), d3dTexture(reflection));
    effect->SetFloat(param(effect, "g_Kr"), reflection != nullptr ? m_reflectionAmount : 0.0f);
  }
}

void AnimatedMeshObjekt::renderMeshContainer(Camera& camera, AniMeshContainer* c, AniMeshFrame* frame) {
  ID3DXEffect* effect = currentEffect(m_effect);
  if (effect == nullptr || c == nullptr || c->MeshData.pMesh == nullptr) return;
  if (c->pSkinInfo != nullptr) {
    // Only skinning method 0 is drawn by this path, and it needs the original mesh as the source
    // of undeformed vertices.
    if (m_mesh->getSkinningMethod() != 0 || c->pOrigMesh == nullptr) return;
    const DWORD bones = c->pSkinInfo->GetNumBones();
    // The bone matrices are a work array belonging to the shared mesh; a container with more bones
    // than any of the three arrays holds is skipped rather than read or written past the end.
    if (bones > m_mesh->m_boneMatrices.size() || bones > c->ppBoneMatrixPtrs.size() ||
        bones > c->pBoneOffsetMatrices.size()) {
      return;
    }
    for (DWORD b = 0; b < bones; ++b) {
      if (c->ppBoneMatrixPtrs[b] == nullptr) return;
      // The offset comes first, taking a vertex from the mesh's bind pose into the bone's space;
      // the bone's current matrix then places it.
      D3DXMatrixMultiply(&m_mesh->m_boneMatrices[b], &c->pBoneOffsetMatrices[b], c->ppBoneMatrixPtrs[b]);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The skinned vertices come out in world space already, so a world matrix here would apply the
    // transform twice.
    setTransformParams(camera, &identity);
    void* src = nullptr;
    void* dst = nullptr;
    if (FAILED(c->pOrigMesh->LockVertexBuffer(D3DLOCK_READONLY, &src))) return;
    if (FAILED(c->MeshData.pMesh->LockVertexBuffer(0, &dst))) {
      // The source is already locked at this point and must be unlocked before leaving.
      c->pOrigMesh->UnlockVertexBuffer();
      return;
    }
    // Overwrites the vertices of the shared mesh, so the subsets have to be drawn before another
    // object using it is skinned.
    c->pSkinInfo->UpdateSkinnedMesh(m_mesh->m_boneMatrices.data(), nullptr, src, dst);
    c->pOrigMesh->UnlockVertexBuffer();
    c->MeshData.pMesh->UnlockVertexBuffer();
    for (DWORD g = 0; g < c->NumAttributeGroups && g < c->pAttributeTable.size(); ++g) {
      // Materials and subsets go by attribute id, not by table position: if entry 0 has id 2,
      // material 2 and subset 2 are used.
      const DWORD id = c->pAttributeTable[g].AttribId;
      setMaterialParams(c, id);
      effect->CommitChanges();
      c->MeshData.pMesh->DrawSubset(id);
    }
    return;
  }
  // The combined matrix already contains the object's world matrix, passed in through
  // updateFrameMatrices(), so nothing more is multiplied in.
  setTransformParams(camera, &frame->CombinedTransformationMatrix);
  // Subset i uses material i, so a container with no materials draws nothing.
  for (DWORD i = 0; i < c->NumMaterials; ++i) {
    setMaterialParams(c, i);
    effect->CommitChanges();
    c->MeshData.pMesh->DrawSubset(i);
  }
}

// Without a mesh the bounds are left as they are; the same holds for the sphere below.
void AnimatedMeshObjekt::calcBoundingBox() {
  if (m_mesh != nullptr) setBoundsFromMesh(m_mesh->m_boundingBox);
}

void AnimatedMeshObjekt::calcBoundingSphere() {
  if (m_mesh != nullptr) setSphereFromMesh(m_mesh->m_boundingSphere);
}

}  // namespace Trov
