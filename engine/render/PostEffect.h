// PostEffect: one full-screen effect of a post-effect chain.
//
// Configured by a "POSTEFFECT" node of the render configuration. It draws
// its renderer's full-screen quad once per pass of its effect's technique
// ("RenderPost", or "RenderPost_Deferred" while the frame is deferred) and
// hands the effect the chain's source image ("g_Textur_SRC"), the original
// image ("g_Textur_ORG"), its extra-pass targets, its static textures, the
// effect time ("g_time"), the camera's near and far ("g_ZminMaxQuo") and its
// parameter block: five vectors, five floats and five matrices
// ("g_Vec4_Param1".."5", "g_Float_Param1".."5", "g_Matrix_Param1".."5";
// indices 0 to 4 in code).
//
// String mappings give single parameters, or parts of them, names through
// which the render manager, its console and the game set and read them.
// A priority orders the chain; the skip priority lets the post-effect
// quality (skip level) switch the effect off: it draws only while enabled
// and its skip level is not above its skip priority.
//
// An effect whose effect file is missing or does not compile draws nothing:
// the chain's image passes it unchanged, and one error line in the main log
// names it (again only after its effect was usable once more). The quad of
// a pass never grows past the whole image, so a pass that undoes the
// shrinking of an earlier one that did not draw still covers the image once.
//
// Post effects are reference counted named objects; the kinds (depth of
// field, groups, masks, motion blur, weather, god rays) derive from it.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class BaseTexture;
class Camera;
class D3DInterface;
class DeferredRenderer;
class Effect;
class PostEffectRenderer;
class XMLNode;

// The kinds of a string mapping (the "MAPPING" texts in comments).
enum PostEffectMappingKind : int {
  MAPPING_FLOAT = 0,          // "FLOAT"
  MAPPING_VECTOR = 1,         // "VECTOR"
  MAPPING_VECTOR_X = 2,       // "VECTOR_X" .. "VECTOR_W"
  MAPPING_VECTOR_W = 5,       //
  MAPPING_SCALE_X = 6,        // "SCALE_X"
  MAPPING_SCALE_Y = 7,        // "SCALE_Y"
  MAPPING_SCALE_XY = 8,       // "SCALE_XY"
  MAPPING_INV_SCALE_X = 9,    // "INV_SCALE_X"
  MAPPING_INV_SCALE_Y = 10,   // "INV_SCALE_Y"
  MAPPING_INV_SCALE_XY = 11,  // "INV_SCALE_XY"
  MAPPING_MATRIX = 12,        // "MATRIX"
  MAPPING_M_11 = 13,          // "M_11" .. "M_44", row by row
  MAPPING_M_44 = 28,          //
  MAPPING_ENABLE = 29         // "ENABLE"
};

// The kind of a "MAPPING" text; -1 for a text that names none.
int postEffectMappingKind(const std::wstring& text);

// An "EXTRA_PASS" of a post effect: a render pass rendered into a target of
// its own before the chain, bound to the effect's texture parameter.
struct ExtraPass {
  std::wstring name;
  D3DCOLOR clearColor = 0xFF000000;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  std::string handleName = "g_Textur_EXTRA";
  int useType = 3;  // bit 1: forward rendering, bit 2: deferred rendering
};

struct StringMapping {
  int kind = MAPPING_FLOAT;
  int index = 0;
};

// A texture a post effect binds to one of its effect's parameters.
class StaticPostEffectTexture : public NamedObject {
 public:
  explicit StaticPostEffectTexture(const XMLNode& node);
  StaticPostEffectTexture(const StaticPostEffectTexture& other);
  ~StaticPostEffectTexture() override;
  StaticPostEffectTexture& operator=(const StaticPostEffectTexture&) = delete;

  std::string handleName = "g_Textur_EXTRA";
  BaseTexture* texture = nullptr;  // one reference held; may be null
};

// One line of the mapping lists.
struct MappingInfo {
  std::wstring groupName;
  std::wstring postEffectName;
  std::wstring mappingName;
  int kind = MAPPING_FLOAT;
};

class PostEffect : public NamedObject {
 public:
  static constexpr int kParamCount = 5;
  static constexpr int kPriorityLow = 500;
  static constexpr int kPriorityMed = 1500;
  static constexpr int kPriorityHigh = 2500;

  PostEffect(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PostEffect(const PostEffect& other);
  ~PostEffect() override;
  PostEffect& operator=(const PostEffect&) = delete;

  virtual PostEffect* clone() const;
  virtual bool registerExtraPasses();
  virtual bool unregisterExtraPasses();
  virtual void render(Camera& camera);
  virtual void loadEffect();
  virtual void advanceTime(const double& elapsed);
  virtual PostEffect* findPostEffect(const std::wstring& name);
  // Sets the float of a string mapping of this effect; false for a name it
  // does not map (or a mapping that takes no single float).
  bool setFloat(const std::wstring& mapping, const float& value);
  // The same for a mapping found with findMapping: no look-up by name. The
  // kinds override this to route mappings of their own.
  virtual bool setMappedFloat(const StringMapping& mapping, const float& value);
  virtual bool setVector(const std::wstring& mapping, const D3DXVECTOR4& value);
  virtual bool setMatrix(const std::wstring& mapping, const D3DXMATRIX& value);
  virtual void setVectorParam(const D3DXVECTOR4& value, int index);
  virtual void setFloatParam(const float& value, int index);
  virtual void setMatrixParam(const D3DXMATRIX& value, int index);
  virtual float getFloat(const std::wstring& mapping);
  virtual D3DXVECTOR4 getVector(const std::wstring& mapping);
  virtual D3DXMATRIX getMatrix(const std::wstring& mapping);
  virtual D3DXVECTOR4 getVectorParam(int index);
  virtual float getFloatParam(int index);
  virtual D3DXMATRIX getMatrixParam(int index);
  virtual void preRender(Camera& camera) { (void)camera; }
  virtual void postRender(Camera& camera) { (void)camera; }
  // Whether the effect's pass would draw the original image unchanged this
  // frame (its parameters set for the camera): render then hands the
  // original on as that pass would, without drawing it. No effect by
  // default.
  virtual bool drawsOriginalUnchanged(Camera& camera) {
    (void)camera;
    return false;
  }
  virtual void setSkipPriority(const unsigned& priority);
  virtual unsigned getSkipPriority() const { return m_skipPriority; }
  virtual void setSkipLevel(const unsigned& level);
  virtual void setEnabled(const bool& enabled);
  virtual bool isEnabled() const { return m_enabled; }
  virtual void setDeferred(const bool& deferred) { m_deferred = deferred; }

  void onEffectReloaded(Effect& effect);
  void getStringMappings(std::vector<MappingInfo>& out) const;

  // The string mapping of that name, or null. The pointer stays valid as
  // long as the effect lives (its mappings are fixed at construction).
  const StringMapping* findMapping(const std::wstring& name) const { return mapping(name); }

  // Enabled and not skipped.
  bool isActive() const { return m_enabled && m_skipLevel <= m_skipPriority; }
  bool isReady() const { return m_ready; }
  // Whether the effect can draw once active: its effect is usable (for a
  // group: every member's).
  virtual bool canDraw() const { return m_ready; }
  // Whether render would draw now: active and able to (for a group: and one
  // of its members would).
  virtual bool willDraw() const { return isActive() && canDraw(); }
  // The effect whose render would draw last now: this one when it would
  // draw (for a group: its last member that would), else null.
  virtual const PostEffect* lastDrawing() const { return willDraw() ? this : nullptr; }
  bool isRegistered() const { return m_registered; }
  bool isDeferred() const { return m_deferred; }
  bool getMakeOriginal() const { return m_makeOriginal; }
  bool getSetMatrices() const { return m_setMatrices; }
  int getPriority() const { return m_priority; }
  unsigned getSkipLevel() const { return m_skipLevel; }
  float getEffectTime() const { return m_effectTime; }
  float getPassScaleX() const { return m_passScaleX; }
  float getPassScaleY() const { return m_passScaleY; }
  const std::wstring& getEffectName() const { return m_effectName; }
  Effect* getEffect() const { return m_effect; }
  const std::vector<ExtraPass>& getExtraPasses() const { return m_extraPasses; }
  const std::vector<StaticPostEffectTexture*>& getStaticTextures() const { return m_staticTextures; }
  PostEffectRenderer* getRenderer() const { return m_renderer; }
  DeferredRenderer* getDeferredRenderer() const { return m_deferredRenderer; }
  D3DCOLOR getClearColor() const { return m_clearColor; }
  bool getClearTarget() const { return m_clearTarget; }

 protected:
  static bool validIndex(int index) { return index >= 0 && index < kParamCount; }
  // The mapping of that name, or null.
  const StringMapping* mapping(const std::wstring& name) const;
  // Moves the active counts of the extra-pass entries when the effect's
  // activity changes between before and now.
  void updateActiveCounts(bool wasActive);

  D3DInterface* m_d3d = nullptr;
  PostEffectRenderer* m_renderer = nullptr;
  Effect* m_effect = nullptr;
  std::wstring m_effectName;
  std::vector<ExtraPass> m_extraPasses;
  std::unordered_map<std::wstring, StringMapping> m_stringMappings;
  std::vector<std::wstring> m_mappingOrder;  // names in the order read
  std::vector<StaticPostEffectTexture*> m_staticTextures;
  D3DXVECTOR4 m_vectors[kParamCount];
  float m_floats[kParamCount] = {};
  D3DXMATRIX m_matrices[kParamCount];
  float m_effectTime = 0.0f;
  float m_passScaleX = 1.0f;
  float m_passScaleY = 1.0f;
  D3DXHANDLE m_vectorHandles[kParamCount] = {};
  D3DXHANDLE m_floatHandles[kParamCount] = {};
  D3DXHANDLE m_matrixHandles[kParamCount] = {};
  bool m_makeOriginal = true;
  bool m_ready = false;
  bool m_effectRequested = false;
  bool m_reportedUnusable = false;
  bool m_enabled = true;
  bool m_setMatrices = false;
  bool m_registered = false;
  int m_priority = kPriorityMed;
  std::uint32_t m_skipPriority = 0xFFFFFFFFu;
  std::uint32_t m_skipLevel = 0;
  bool m_deferred = false;
  DeferredRenderer* m_deferredRenderer = nullptr;
  // The technique the pass draws with: "RenderPost_Deferred" while the
  // effect reads the G-buffer, else "RenderPost" (null when the effect has
  // none of that name).
  D3DXHANDLE postTechnique(ID3DXEffect* fx) const {
    return fx->GetTechniqueByName(m_deferred ? "RenderPost_Deferred" : "RenderPost");
  }
  D3DCOLOR m_clearColor = 0xFF000000;
  bool m_clearTarget = true;

 private:
  void readNode(const XMLNode& node);
  void updateQuadForPass(ID3DXEffect* fx, UINT pass);
  // Hands picture (the destination or the original) on as the result of a
  // pass: into the final target when this is the chain's last drawing
  // effect, else into the source and, for an effect that makes the new
  // original, into the original, over the part of the image the quad
  // covers.
  void handOn(IDirect3DSurface9* picture);
};

// The "PRIORITY" text: "HIGH" 2500, "MED" 1500, "LOW" 500, any other first
// item its integer plus 1500; a second item is added.
int parsePostEffectPriority(const std::wstring& text);

}  // namespace Trov
