// The kinds of post effect, chosen by the "TYPE" of a "POSTEFFECT" node:
//
//   "DOF_COMBINE"  PE_DOFCombine   depth of field: focal distance, focal
//                                  length and maximum blur for the effect;
//                                  in a deferred frame the depth comes from
//                                  the G-buffer unless an extra pass draws
//                                  it there
//   "COMBINATION"  PE_Combiniation a group of post effects acting as one (when
//                                  one member cannot draw, none does)
//   "MASK"         PE_Mask         source, destination and mask images
//                                  (colour, extra pass, original, current)
//   "MOTION_BLUR"  PE_MotionBlur   camera motion blur (this and the last
//                                  frame's view-projection)
//   "WEATHER"      PE_Weather      a weather layer following the camera's
//                                  heading, pitch and position
//   "GODRAYS"      PE_Godrays      light shafts from the sun, per day phase
//   anything else  PostEffect
//
// Apart from the group, the kinds feed their per-frame values into the
// parameter block of PostEffect, where their effect files read them.
#pragma once

#include "engine/render/PostEffect.h"
#include "engine/scene/SunLightSystem.h"

namespace Trov {

// A new post effect of the node's kind (one reference to the caller).
PostEffect* createPostEffect(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);

class PE_DOFCombine : public PostEffect {
 public:
  PE_DOFCombine(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PE_DOFCombine(const PE_DOFCombine& other) = default;
  PostEffect* clone() const override { return new PE_DOFCombine(*this); }
  // The focal values for the effect; in a deferred frame also what turns
  // the G-buffer's depth into the linear depth (the camera's inverse
  // projection, half a pixel), unless an extra pass draws the depth there
  // too: that one is read then, as in a forward frame.
  void preRender(Camera& camera) override;
  bool setMappedFloat(const StringMapping& mapping, const float& value) override;
  // Whether one of the effect's extra passes draws into its target in the
  // current mode (forward or deferred).
  bool drawsOwnDepth() const;

  float getFocalDistance() const { return m_focalDistance; }
  float getFocalLength() const { return m_focalLength; }
  float getMaxBlur() const { return m_maxBlur; }
  bool getUseCameraParams() const { return m_useCameraParams; }

 private:
  float m_focalDistance = 50.0f;
  float m_focalLength = 10.0f;
  float m_maxBlur = 1.0f;
  bool m_useCameraParams = true;
};

class PE_Combiniation : public PostEffect {
 public:
  PE_Combiniation(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PE_Combiniation(const PE_Combiniation& other);
  ~PE_Combiniation() override;
  PostEffect* clone() const override { return new PE_Combiniation(*this); }
  bool registerExtraPasses() override;
  bool unregisterExtraPasses() override;
  void render(Camera& camera) override;
  bool canDraw() const override;
  bool willDraw() const override;
  const PostEffect* lastDrawing() const override;
  void loadEffect() override;
  void advanceTime(const double& elapsed) override;
  PostEffect* findPostEffect(const std::wstring& name) override;
  void setSkipPriority(const unsigned& priority) override;
  void setSkipLevel(const unsigned& level) override;
  void setEnabled(const bool& enabled) override;
  void setDeferred(const bool& deferred) override;

  const std::vector<PostEffect*>& getMembers() const { return m_members; }

 private:
  std::vector<PostEffect*> m_members;
};

class PE_Mask : public PostEffect {
 public:
  enum Source : int { COLOR = 0, EXTRA = 1, ORIGINAL = 2, ACTUAL = 3 };

  PE_Mask(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PE_Mask(const PE_Mask& other) = default;
  PostEffect* clone() const override { return new PE_Mask(*this); }

  int getSourceKind(int image) const { return m_sources[image]; }
  bool getInvertSource() const { return m_invertSrc; }
  bool getInvertDestination() const { return m_invertDst; }
  bool getInvertMask() const { return m_invertMask; }
  bool getSwap() const { return m_swap; }
  bool getAlphaBlend() const { return m_alphaBlend; }

 private:
  int m_sources[3] = {COLOR, COLOR, COLOR};  // source, destination, mask
  bool m_invertSrc = false;
  bool m_invertDst = false;
  bool m_invertMask = false;
  bool m_swap = false;
  bool m_alphaBlend = false;
};

class PE_MotionBlur : public PostEffect {
 public:
  PE_MotionBlur(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PE_MotionBlur(const PE_MotionBlur& other) = default;
  PostEffect* clone() const override { return new PE_MotionBlur(*this); }
  void setFloatParam(const float& value, int index) override;
  float getFloatParam(int index) override;
  bool setMappedFloat(const StringMapping& mapping, const float& value) override;
  float getFloat(const std::wstring& mapping) override;
  void preRender(Camera& camera) override;
  void postRender(Camera& camera) override;

 private:
  float screenWidth() const;
  bool m_hasPrevious = false;
};

class PE_Weather : public PostEffect {
 public:
  PE_Weather(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PE_Weather(const PE_Weather& other) = default;
  PostEffect* clone() const override { return new PE_Weather(*this); }
  void preRender(Camera& camera) override;

  // The heading of a horizontal view direction (radians, as the effect uses
  // it).
  static float heading(const D3DXVECTOR3& direction);
  float getStretchLimit() const { return m_stretchLimit; }
  float getAlphaLimit() const { return m_alphaLimit; }
  float getBaseStretch() const { return m_baseStretch; }
  float getBaseAlpha() const { return m_baseAlpha; }
  const D3DXVECTOR3& getPositionChange() const { return m_positionChange; }

 private:
  D3DXVECTOR3 m_positionChange{0.001f, -0.01f, 0.001f};
  float m_baseStretch = 0.0f;
  float m_stretchLimit = 0.0f;
  float m_baseAlpha = 0.0f;
  float m_alphaLimit = 0.0f;
};

class PE_Godrays : public PostEffect {
 public:
  static constexpr int kGroups = 4;  // strength, linear, exponential, length
  static constexpr int kPhases = SunLightSystem::kPhaseCount;

  PE_Godrays(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred);
  PE_Godrays(const PE_Godrays& other) = default;
  PostEffect* clone() const override { return new PE_Godrays(*this); }
  void advanceTime(const double& elapsed) override;
  bool setMappedFloat(const StringMapping& mapping, const float& value) override;
  float getFloat(const std::wstring& mapping) override;
  bool setVector(const std::wstring& mapping, const D3DXVECTOR4& value) override;
  bool setMatrix(const std::wstring& mapping, const D3DXMATRIX& value) override;
  void setVectorParam(const D3DXVECTOR4& value, int index) override;
  D3DXVECTOR4 getVectorParam(int index) override;
  void setMatrixParam(const D3DXMATRIX& value, int index) override;
  void preRender(Camera& camera) override;
  // No shafts this frame (a sun 90 degrees or more off the view, or no
  // strength) in a pass whose technique notes that it then draws the
  // original unchanged ("OriginalWithoutShafts"): the adding stage.
  bool drawsOriginalUnchanged(Camera& camera) override;

  float getPhaseValue(int group, int phase) const { return m_groups[group].phases[phase]; }
  float getCurrentValue(int group) const { return m_groups[group].current; }
  float getFactor(int group) const { return m_groups[group].factor; }
  bool getUseInterpolation() const { return m_useInterpolation; }

 private:
  struct Group {
    float phases[kPhases] = {0.0f, 0.0f, 0.0f, 0.0f};
    float current = 0.0f;
    float factor = 0.0f;
  };
  SunLightSystem* sunLight() const;

  bool m_useInterpolation = false;
  Group m_groups[kGroups];
  D3DXVECTOR4 m_phaseColours[kPhases] = {
      {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
  D3DXVECTOR4 m_currentColour{1.0f, 1.0f, 1.0f, 1.0f};
  D3DXVECTOR4 m_fixedColour{1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace Trov
