// D3DX frame hierarchies and animation: frames with mesh containers, the
// caller's allocation interface, the ".x" hierarchy loader, animation sets
// and the animation controller that mixes them on tracks.
#pragma once

#include "platform/d3dx9/d3dx9mesh.h"

using DOUBLE = double;

struct ID3DXAnimationSet;
struct ID3DXAnimationController;
struct ID3DXAnimationCallbackHandler;
struct ID3DXLoadUserData;
struct ID3DXPMesh;
struct ID3DXPatchMesh;
using LPD3DXANIMATIONSET = ID3DXAnimationSet*;
using LPD3DXANIMATIONCONTROLLER = ID3DXAnimationController*;
using LPD3DXANIMATIONCALLBACKHANDLER = ID3DXAnimationCallbackHandler*;

enum D3DXMESHTYPE : int {
  D3DXMESHTYPE_MESH = 1,
  D3DXMESHTYPE_PMESH = 2,
  D3DXMESHTYPE_PATCHMESH = 3,
};

struct D3DXMESHDATA {
  D3DXMESHTYPE Type;
  union {
    ID3DXMesh* pMesh;
    ID3DXPMesh* pPMesh;
    ID3DXPatchMesh* pPatchMesh;
  };
};
using LPD3DXMESHDATA = D3DXMESHDATA*;

struct D3DXMESHCONTAINER {
  LPSTR Name;
  D3DXMESHDATA MeshData;
  LPD3DXMATERIAL pMaterials;
  LPD3DXEFFECTINSTANCE pEffects;
  DWORD NumMaterials;
  DWORD* pAdjacency;
  LPD3DXSKININFO pSkinInfo;
  D3DXMESHCONTAINER* pNextMeshContainer;
};
using LPD3DXMESHCONTAINER = D3DXMESHCONTAINER*;

struct D3DXFRAME {
  LPSTR Name;
  D3DXMATRIX TransformationMatrix;
  LPD3DXMESHCONTAINER pMeshContainer;
  D3DXFRAME* pFrameSibling;
  D3DXFRAME* pFrameFirstChild;
};
using LPD3DXFRAME = D3DXFRAME*;

// The caller's allocator: the hierarchy loader asks it for every frame and
// mesh container (so the caller can make larger structures that start with
// these), and D3DXFrameDestroy hands them back.
struct ID3DXAllocateHierarchy {
  virtual HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* newFrame) = 0;
  // The callback takes its own references to the mesh and skin info it
  // keeps; the loader releases its own after the call.
  virtual HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                      const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                      const DWORD* adjacency, LPD3DXSKININFO skinInfo,
                                      LPD3DXMESHCONTAINER* newMeshContainer) = 0;
  virtual HRESULT DestroyFrame(LPD3DXFRAME frameToFree) = 0;
  virtual HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER meshContainerToFree) = 0;

 protected:
  ~ID3DXAllocateHierarchy() = default;
};
using LPD3DXALLOCATEHIERARCHY = ID3DXAllocateHierarchy*;

// Loads the frames, meshes (one container per mesh of the file, each with
// its materials, adjacency and, for skinned meshes, skin info whose bones
// are the SkinWeights of the mesh) and animation sets of a ".x" file.
// Top-level frames become the root and its siblings; meshes outside any
// frame get an unnamed frame. When the file has animation sets, an
// animation controller drives the TransformationMatrix of every animated
// frame; it holds the sets (index 0 is the last set of the file) and has
// set 0 on track 0, enabled with weight 1 and speed 1, and room for two
// tracks and 30 events (clone it for more). Without sets the controller is
// null. A user-data loader is not supported (D3DERR_INVALIDCALL). A failing
// callback ends the load with its result, after everything made so far is
// destroyed through the allocator.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID memory, DWORD sizeOfMemory, DWORD meshOptions,
                                           IDirect3DDevice9* device, LPD3DXALLOCATEHIERARCHY alloc,
                                           ID3DXLoadUserData* userDataLoader, LPD3DXFRAME* frameHierarchy,
                                           LPD3DXANIMATIONCONTROLLER* animController);
HRESULT D3DXLoadMeshHierarchyFromXW(LPCWSTR fileName, DWORD meshOptions, IDirect3DDevice9* device,
                                    LPD3DXALLOCATEHIERARCHY alloc, ID3DXLoadUserData* userDataLoader,
                                    LPD3DXFRAME* frameHierarchy, LPD3DXANIMATIONCONTROLLER* animController);

// Destroys a hierarchy through the allocator: every container of every
// frame, the children, the siblings, then the frame.
HRESULT D3DXFrameDestroy(LPD3DXFRAME frameRoot, LPD3DXALLOCATEHIERARCHY alloc);
// The first frame (depth first: a frame, its children, then its siblings)
// whose name equals name; null when none does.
LPD3DXFRAME D3DXFrameFind(const D3DXFRAME* frameRoot, LPCSTR name);
HRESULT D3DXFrameAppendChild(LPD3DXFRAME frameParent, const D3DXFRAME* frameChild);
UINT D3DXFrameNumNamedMatrices(const D3DXFRAME* frameRoot);
// Registers the TransformationMatrix of every named frame as an output.
HRESULT D3DXFrameRegisterNamedMatrices(LPD3DXFRAME frameRoot, LPD3DXANIMATIONCONTROLLER animController);
// The sphere around the vertices of every mesh of the hierarchy, each
// placed by its frames' TransformationMatrix chain (the centre is the mean
// of those positions). No meshes: centre 0, radius 0.
HRESULT D3DXFrameCalculateBoundingSphere(const D3DXFRAME* frameRoot, D3DXVECTOR3* objectCenter, FLOAT* objectRadius);

// ---------------------------------------------------------------------------
// Animation sets.
enum D3DXPLAYBACK_TYPE : int {
  D3DXPLAY_LOOP = 0,
  D3DXPLAY_ONCE = 1,
  D3DXPLAY_PINGPONG = 2,
};

struct ID3DXAnimationSet : IUnknown {
  virtual LPCSTR GetName() = 0;
  // Length of one pass in seconds.
  virtual DOUBLE GetPeriod() = 0;
  // A track position mapped into [0, period] by the playback type.
  virtual DOUBLE GetPeriodicPosition(DOUBLE position) = 0;
  virtual UINT GetNumAnimations() = 0;
  virtual HRESULT GetAnimationNameByIndex(UINT index, LPCSTR* name) = 0;
  virtual HRESULT GetAnimationIndexByName(LPCSTR name, UINT* index) = 0;
  // Scale, rotation and translation of one animation at a periodic
  // position (linear between keys, rotations by spherical interpolation).
  virtual HRESULT GetSRT(DOUBLE periodicPosition, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                         D3DXVECTOR3* translation) = 0;
  // Sets carry no callback keys here: always D3DERR_NOTFOUND.
  virtual HRESULT GetCallback(DOUBLE position, DWORD flags, DOUBLE* callbackPosition, LPVOID* callbackData) = 0;
};

// A keyframed set built in code: scale, rotation and translation keys per
// animation, times in ticks.
struct D3DXKEY_VECTOR3 {
  FLOAT Time;
  D3DXVECTOR3 Value;
};
struct D3DXKEY_QUATERNION {
  FLOAT Time;
  D3DXQUATERNION Value;
};

struct ID3DXKeyframedAnimationSet : ID3DXAnimationSet {
  virtual D3DXPLAYBACK_TYPE GetPlaybackType() = 0;
  virtual DOUBLE GetSourceTicksPerSecond() = 0;
  virtual UINT GetNumScaleKeys(UINT animation) = 0;
  virtual UINT GetNumRotationKeys(UINT animation) = 0;
  virtual UINT GetNumTranslationKeys(UINT animation) = 0;
  // Registers one animation (keys sorted by time); *index is its number.
  virtual HRESULT RegisterAnimationSRTKeys(LPCSTR name, UINT numScaleKeys, UINT numRotationKeys,
                                           UINT numTranslationKeys, const D3DXKEY_VECTOR3* scaleKeys,
                                           const D3DXKEY_QUATERNION* rotationKeys,
                                           const D3DXKEY_VECTOR3* translationKeys, DWORD* animationIndex) = 0;
};
using LPD3DXKEYFRAMEDANIMATIONSET = ID3DXKeyframedAnimationSet*;

// A set without animations yet; callback keys are not supported (must be 0).
HRESULT D3DXCreateKeyframedAnimationSet(LPCSTR name, DOUBLE ticksPerSecond, D3DXPLAYBACK_TYPE playback,
                                        UINT numAnimations, UINT numCallbackKeys, const void* callbackKeys,
                                        LPD3DXKEYFRAMEDANIMATIONSET* animationSet);

// ---------------------------------------------------------------------------
// The animation controller.
enum D3DXPRIORITY_TYPE : int {
  D3DXPRIORITY_LOW = 0,
  D3DXPRIORITY_HIGH = 1,
};

enum D3DXTRANSITION_TYPE : int {
  D3DXTRANSITION_LINEAR = 0,
  D3DXTRANSITION_EASEINEASEOUT = 1,
};

enum D3DXEVENT_TYPE : int {
  D3DXEVENT_TRACKSPEED = 0,
  D3DXEVENT_TRACKWEIGHT = 1,
  D3DXEVENT_TRACKPOSITION = 2,
  D3DXEVENT_TRACKENABLE = 3,
  D3DXEVENT_PRIORITYBLEND = 4,
};

using D3DXEVENTHANDLE = DWORD;
constexpr D3DXEVENTHANDLE D3DXEVENTHANDLE_INVALID = 0xFFFFFFFF;

struct D3DXTRACK_DESC {
  D3DXPRIORITY_TYPE Priority;
  FLOAT Weight;
  FLOAT Speed;
  DOUBLE Position;
  BOOL Enable;
};

struct D3DXEVENT_DESC {
  D3DXEVENT_TYPE Type;
  UINT Track;
  DOUBLE StartTime;
  DOUBLE Duration;
  D3DXTRANSITION_TYPE Transition;
  union {
    FLOAT Weight;
    FLOAT Speed;
    DOUBLE Position;
    BOOL Enable;
  };
};

struct ID3DXAnimationCallbackHandler {
  virtual HRESULT HandleCallback(UINT track, LPVOID callbackData) = 0;

 protected:
  ~ID3DXAnimationCallbackHandler() = default;
};

// Mixing: each enabled track with a set samples its set at its position;
// within each priority the tracks' scales and translations are averaged by
// weight and their rotations blended by spherical interpolation in weight
// proportion. With both priorities present the result is the low result
// blended towards the high one by the priority blend (0 = low only, 1 =
// high only). An output no enabled track animates keeps its matrix.
// AdvanceTime first applies the track events due at the new global time,
// then moves every enabled track's position by time x speed, then writes
// the outputs as scale x rotation x translation.
struct ID3DXAnimationController : IUnknown {
  virtual UINT GetMaxNumAnimationOutputs() = 0;
  virtual UINT GetMaxNumAnimationSets() = 0;
  virtual UINT GetMaxNumTracks() = 0;
  virtual UINT GetMaxNumEvents() = 0;
  virtual HRESULT RegisterAnimationOutput(LPCSTR name, D3DXMATRIX* matrix, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                                          D3DXVECTOR3* translation) = 0;
  virtual HRESULT RegisterAnimationSet(LPD3DXANIMATIONSET animSet) = 0;
  virtual HRESULT UnregisterAnimationSet(LPD3DXANIMATIONSET animSet) = 0;
  virtual UINT GetNumAnimationSets() = 0;
  // Both add a reference to the set they return.
  virtual HRESULT GetAnimationSet(UINT index, LPD3DXANIMATIONSET* animationSet) = 0;
  virtual HRESULT GetAnimationSetByName(LPCSTR name, LPD3DXANIMATIONSET* animationSet) = 0;
  virtual HRESULT AdvanceTime(DOUBLE timeDelta, LPD3DXANIMATIONCALLBACKHANDLER callbackHandler) = 0;
  // Global time back to 0; pending events are dropped and track positions
  // stay.
  virtual HRESULT ResetTime() = 0;
  virtual DOUBLE GetTime() = 0;
  virtual HRESULT SetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET animSet) = 0;
  virtual HRESULT GetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET* animSet) = 0;
  virtual HRESULT SetTrackPriority(UINT track, D3DXPRIORITY_TYPE priority) = 0;
  virtual HRESULT SetTrackSpeed(UINT track, FLOAT speed) = 0;
  virtual HRESULT SetTrackWeight(UINT track, FLOAT weight) = 0;
  virtual HRESULT SetTrackPosition(UINT track, DOUBLE position) = 0;
  virtual HRESULT SetTrackEnable(UINT track, BOOL enable) = 0;
  virtual HRESULT SetTrackDesc(UINT track, D3DXTRACK_DESC* desc) = 0;
  virtual HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) = 0;
  virtual HRESULT SetPriorityBlend(FLOAT blendWeight) = 0;
  virtual FLOAT GetPriorityBlend() = 0;
  // Events on the global time line: from startTime the value moves from
  // what it is then to the new one over duration, by the transition.
  // D3DXEVENTHANDLE_INVALID when the track is out of range or the event
  // list is full.
  virtual D3DXEVENTHANDLE KeyTrackSpeed(UINT track, FLOAT newSpeed, DOUBLE startTime, DOUBLE duration,
                                        D3DXTRANSITION_TYPE transition) = 0;
  virtual D3DXEVENTHANDLE KeyTrackWeight(UINT track, FLOAT newWeight, DOUBLE startTime, DOUBLE duration,
                                         D3DXTRANSITION_TYPE transition) = 0;
  virtual D3DXEVENTHANDLE KeyTrackPosition(UINT track, DOUBLE newPosition, DOUBLE startTime) = 0;
  virtual D3DXEVENTHANDLE KeyTrackEnable(UINT track, BOOL newEnable, DOUBLE startTime) = 0;
  virtual D3DXEVENTHANDLE KeyPriorityBlend(FLOAT newBlendWeight, DOUBLE startTime, DOUBLE duration,
                                           D3DXTRANSITION_TYPE transition) = 0;
  virtual HRESULT UnkeyEvent(D3DXEVENTHANDLE eventHandle) = 0;
  virtual HRESULT UnkeyAllTrackEvents(UINT track) = 0;
  virtual HRESULT UnkeyAllPriorityBlends() = 0;
  virtual D3DXEVENTHANDLE GetCurrentTrackEvent(UINT track, D3DXEVENT_TYPE eventType) = 0;
  virtual D3DXEVENTHANDLE GetCurrentPriorityBlend() = 0;
  virtual D3DXEVENTHANDLE GetUpcomingTrackEvent(UINT track, D3DXEVENTHANDLE eventHandle) = 0;
  virtual D3DXEVENTHANDLE GetUpcomingPriorityBlend(D3DXEVENTHANDLE handle) = 0;
  virtual HRESULT ValidateEvent(D3DXEVENTHANDLE eventHandle) = 0;
  virtual HRESULT GetEventDesc(D3DXEVENTHANDLE eventHandle, D3DXEVENT_DESC* desc) = 0;
  // A controller with the same outputs and sets and the same tracks (as
  // far as the new track count reaches), its own time and no events. Fails
  // with D3DERR_INVALIDCALL when the maxima cannot hold the registered
  // outputs or sets.
  virtual HRESULT CloneAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                           UINT maxNumEvents, LPD3DXANIMATIONCONTROLLER* animController) = 0;
};

HRESULT D3DXCreateAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                      UINT maxNumEvents, LPD3DXANIMATIONCONTROLLER* animController);
