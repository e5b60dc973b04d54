/*
 * Builds the post-effect kinds that need more than the plain effect: each reads its own child node
 * after the base constructor has run and keeps its settings in members of its own. Before a pass,
 * preRender turns those members and the camera into the shared parameter block (m_floats,
 * m_vectors, m_matrices), overwriting the slots it computes. Overrides of the setters therefore
 * route mapped values to the members, or convert their units, so that a value set by name lasts
 * beyond the next frame. Groups draw nothing of their own and pass calls on to the members they
 * own.
 */
#include "engine/render/PostEffectKinds.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/objects/Camera.h"
#include "engine/render/EffectText.h"
#include "engine/render/PostEffectRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"

namespace Trov {

namespace {

// AARRGGBB as (r, g, b, a), each channel / 255.
D3DXVECTOR4 colourVector(unsigned argb) {
  // Example: 0xFF804000 gives about (0.502, 0.251, 0, 1). The alpha byte is the highest of the
  // input but the last component of the result.
  return D3DXVECTOR4(static_cast<float>((argb >> 16) & 0xff) / 255.0f, static_cast<float>((argb >> 8) & 0xff) / 255.0f,
                     static_cast<float>(argb & 0xff) / 255.0f, static_cast<float>((argb >> 24) & 0xff) / 255.0f);
}

}  // namespace

// The comparison is case-sensitive. A missing TYPE and a text not listed here both end in the
// plain PostEffect, so a misspelt kind still yields an effect. The caller takes over the new
// object; a group releases the ones it gets from here.
PostEffect* createPostEffect(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred) {
  std::wstring type;
  if (const XMLAttribute* a = node.getAttribute(L"TYPE")) type = a->getValue();
  if (type == L"DOF_COMBINE") return new PE_DOFCombine(node, renderer, deferred);
  if (type == L"COMBINATION") return new PE_Combiniation(node, renderer, deferred);
  if (type == L"MASK") return new PE_Mask(node, renderer, deferred);
  if (type == L"MOTION_BLUR") return new PE_MotionBlur(node, renderer, deferred);
  if (type == L"WEATHER") return new PE_Weather(node, renderer, deferred);
  if (type == L"GODRAYS") return new PE_Godrays(node, renderer, deferred);
  return new PostEffect(node, renderer, deferred);
}

// ------------------------------------------------------------ depth of field

PE_DOFCombine::PE_DOFCombine(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : PostEffect(node, renderer, deferred) {
  // Attributes are read one by one, so an absent one leaves the default of its member in place.
  if (XMLNode* focal = node.getChild(L"FOCAL")) {
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_DIST")) m_focalDistance = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_LENGTH")) m_focalLength = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"MAX_BLUR")) m_maxBlur = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"USE_CAMERA_PARAMS")) m_useCameraParams = a->getBool();
  }
}

// Expresses the focus in units of the clip range. With near 1, far 1001, distance 100 and length
// 50, the range is 1000, so m_floats[0] becomes 0.1 and m_vectors[0].y becomes 20. Everything past
// the parameter block concerns the deferred frame only.
void PE_DOFCombine::preRender(Camera& camera) {
  double nearClip = 0.0, farClip = 0.0;
  camera.getNearFar(nearClip, farClip);
  const float range = static_cast<float>(farClip - nearClip);
  // Distance and length are chosen separately: the camera may supply one while the configured
  // value serves for the other, when it has calculated only one of them.
  const float distance =
      m_useCameraParams && camera.isFocalDistanceCalculated() ? camera.calcFocalDistance() : m_focalDistance;
  const float length = m_useCameraParams && camera.isFocalLengthCalculated() ? camera.getFocalLength() : m_focalLength;
  // A zero range or zero length gives 0 instead of a division by zero.
  m_floats[0] = range != 0.0f ? distance / range : 0.0f;
  m_vectors[0].x = m_maxBlur;
  m_vectors[0].y = length != 0.0f ? range / length : 0.0f;
  // In a forward frame, or without a usable D3DX effect, fx stays null and the work ends here.
  ID3DXEffect* fx = m_deferred && m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (fx == nullptr) return;
  // This replaces the deferred technique that postTechnique picks, which would take the depth from
  // the G-buffer, so the inverse projection and half pixel below are not needed.
  if (drawsOwnDepth()) {
    // An extra pass draws the depth in the deferred frame too: it is read.
    fx->SetTechnique(fx->GetTechniqueByName("RenderPost"));
    return;
  }
  // The deferred technique turns the G-buffer's depth into the same linear
  // depth.
  D3DXMATRIX inverse;
  // D3DXMatrixInverse returns null for a matrix that cannot be inverted; the identity then keeps
  // undefined numbers from reaching the shader.
  if (D3DXMatrixInverse(&inverse, nullptr, &camera.getProjectionMatrix()) == nullptr) D3DXMatrixIdentity(&inverse);
  fx->SetMatrix("g_InverseProjection", &inverse);
  // Half a pixel in texture coordinates: a width of 1920 gives 1/3840. A screen size of 0 gives 0
  // instead of a division by zero.
  const UINT width = m_d3d->getScreenWidth(), height = m_d3d->getScreenHeight();
  const float halfPixel[2] = {width != 0 ? 0.5f / static_cast<float>(width) : 0.0f,
                              height != 0 ? 0.5f / static_cast<float>(height) : 0.0f};
  fx->SetValue("g_HalfPixel", halfPixel, sizeof(halfPixel));
}

// Looks up this effect's extra passes by name in the renderer and asks whether one of them has a
// target texture and is in use in the current mode. Without a renderer the answer is no, and the
// G-buffer's depth serves.
bool PE_DOFCombine::drawsOwnDepth() const {
  if (m_renderer == nullptr) return false;
  for (const ExtraPass& pass : m_extraPasses) {
    const ExtraPassTarget* entry = m_renderer->findExtraPass(pass.name);
    if (entry == nullptr || entry->m_rendertarget_tex == nullptr) continue;
    // Forward and deferred use are counted apart, so a pass active only in forward frames does not
    // count in a deferred one.
    if ((m_deferred ? entry->deferredActive : entry->forwardActive) > 0) return true;
  }
  return false;
}

// FLOAT indices 0 to 3 mean blur, distance, length and the camera switch here, not m_floats[0] to
// [3]. They must go to the members, since preRender rebuilds m_floats[0] and the first two
// components of m_vectors[0] from them. Other indices and kinds take the base's way.
bool PE_DOFCombine::setMappedFloat(const StringMapping& mapping, const float& value) {
  const StringMapping* m = &mapping;
  if (m->kind == MAPPING_FLOAT) {
    switch (m->index) {
      case 0:
        m_maxBlur = value;
        return true;
      case 1:
        m_focalDistance = value;
        return true;
      case 2:
        m_focalLength = value;
        return true;
      case 3:
        m_useCameraParams = value > 0.0f;
        return true;
      default:
        break;
    }
  }
  return PostEffect::setMappedFloat(mapping, value);
}

// ------------------------------------------------------------ groups

PE_Combiniation::PE_Combiniation(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : PostEffect(node, renderer, deferred) {
  // Members come from the same factory, so groups can be nested. Their order in the node is the
  // order in which they draw.
  for (int i = 0, n = node.getChildCount(L"POSTEFFECT"); i < n; ++i) {
    if (PostEffect* member = createPostEffect(*node.getChild(L"POSTEFFECT", i), renderer, deferred)) {
      m_members.push_back(member);
    }
  }
  // Members were built with skip priorities of their own; the group's replaces them, so that one
  // skip level switches the whole group. The qualified name states the version that runs, as a
  // constructor does not dispatch to derived classes.
  PE_Combiniation::setSkipPriority(m_skipPriority);
}

PE_Combiniation::PE_Combiniation(const PE_Combiniation& other) : PostEffect(other) {
  // Members are cloned rather than shared, because each group releases its own in its destructor.
  for (PostEffect* member : other.m_members) m_members.push_back(member->clone());
}

PE_Combiniation::~PE_Combiniation() {
  // The members give up their extra passes with the group.
  if (m_registered) PE_Combiniation::unregisterExtraPasses();
  // Unregistering above has to come first: it calls the members, which may be gone after their
  // release.
  for (PostEffect* member : m_members) member->release();
  m_members.clear();
}

bool PE_Combiniation::registerExtraPasses() {
  bool created = false;
  // The member's call stands left of the "or" so that it runs even when an earlier member has
  // already created something; the other way round, short-circuiting would leave later members
  // unregistered.
  for (PostEffect* member : m_members) created = member->registerExtraPasses() || created;
  m_registered = true;
  return created;
}

bool PE_Combiniation::unregisterExtraPasses() {
  bool erased = false;
  // The same order of operands as in registerExtraPasses, for the same reason.
  for (PostEffect* member : m_members) erased = member->unregisterExtraPasses() || erased;
  m_registered = false;
  return erased;
}

void PE_Combiniation::render(Camera& camera) {
  // The members act as one: when one of them cannot draw (its effect did
  // not load), the group draws nothing and hands its image on unchanged.
  if (!isActive() || !canDraw()) return;
  for (PostEffect* member : m_members) member->render(camera);
}

// An active group whose members are all disabled would not draw, and neither would an empty one.
bool PE_Combiniation::willDraw() const {
  if (!isActive() || !canDraw()) return false;
  return std::any_of(m_members.begin(), m_members.end(), [](const PostEffect* m) { return m->willDraw(); });
}

const PostEffect* PE_Combiniation::lastDrawing() const {
  // As willDraw, found from the back: no member that draws, no last one.
  if (!isActive() || !canDraw()) return nullptr;
  // With members A, B and C, of which C is disabled, this returns B's answer. A nested group
  // answers with its own last member, so the result is a single effect and not a group.
  for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
    if (const PostEffect* last = (*it)->lastDrawing()) return last;
  }
  return nullptr;
}

// The group's own m_ready plays no part. A disabled member counts too: if it cannot draw, the
// whole group stays off. An empty group can draw, but willDraw is still false for it.
bool PE_Combiniation::canDraw() const {
  for (const PostEffect* member : m_members) {
    if (!member->canDraw()) return false;
  }
  return true;
}

void PE_Combiniation::loadEffect() {
  for (PostEffect* member : m_members) member->loadEffect();
}

// Each member keeps its own effect time; the group's stays where it was.
void PE_Combiniation::advanceTime(const double& elapsed) {
  for (PostEffect* member : m_members) member->advanceTime(elapsed);
}

// Searches depth first, with the group itself ahead of its members. Where a name occurs twice, the
// first match in that order is returned.
PostEffect* PE_Combiniation::findPostEffect(const std::wstring& name) {
  if (name == getName()) return this;
  for (PostEffect* member : m_members) {
    if (PostEffect* found = member->findPostEffect(name)) return found;
  }
  return nullptr;
}

// The group keeps the value too, since its own isActive is tested before members are asked to
// draw.
void PE_Combiniation::setSkipPriority(const unsigned& priority) {
  PostEffect::setSkipPriority(priority);
  for (PostEffect* member : m_members) member->setSkipPriority(priority);
}

void PE_Combiniation::setSkipLevel(const unsigned& level) {
  PostEffect::setSkipLevel(level);
  for (PostEffect* member : m_members) member->setSkipLevel(level);
}

// Overwrites the members' single states: a member switched off by itself is on again after the
// group is disabled and enabled.
void PE_Combiniation::setEnabled(const bool& enabled) {
  PostEffect::setEnabled(enabled);
  for (PostEffect* member : m_members) member->setEnabled(enabled);
}

// Only members draw passes, so only they need the mode; the group's own m_deferred is left alone.
void PE_Combiniation::setDeferred(const bool& deferred) {
  for (PostEffect* member : m_members) member->setDeferred(deferred);
}

// ------------------------------------------------------------ masks

PE_Mask::PE_Mask(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : PostEffect(node, renderer, deferred) {
  // Set ahead of the early return, so a mask without MASK_PARAMS has these values as well. A
  // component keeps its -1 unless its attribute below replaces it.
  m_vectors[4] = D3DXVECTOR4(-1.0f, -1.0f, -1.0f, -1.0f);
  const XMLNode* params = node.getChild(L"MASK_PARAMS");
  if (params == nullptr) return;
  const wchar_t* colours[3] = {L"SRC_COLOR", L"DST_COLOR", L"MASK_COLOR"};
  // Index 0 is the source, 1 the destination and 2 the mask, both for the colours here and for the
  // images below.
  for (int i = 0; i < 3; ++i) {
    if (const XMLAttribute* a = params->getAttribute(colours[i])) m_vectors[i] = colourVector(a->getHex());
  }
  if (const XMLAttribute* a = params->getAttribute(L"SRC_ALPHA_OVERWRITE")) m_vectors[4].x = a->getFloat();
  if (const XMLAttribute* a = params->getAttribute(L"DST_ALPHA_OVERWRITE")) m_vectors[4].y = a->getFloat();
  if (const XMLAttribute* a = params->getAttribute(L"MASK_ALPHA_OVERWRITE")) m_vectors[4].z = a->getFloat();
  // True gives -1, the same as a missing attribute; only an explicit false gives 1.
  if (const XMLAttribute* a = params->getAttribute(L"USE_ONLY_MASK_ALPHA"))
    m_vectors[4].w = a->getBool() ? -1.0f : 1.0f;
  const wchar_t* images[3] = {L"SRC", L"DST", L"MASK"};
  for (int i = 0; i < 3; ++i) {
    const XMLAttribute* a = params->getAttribute(images[i]);
    if (a == nullptr) continue;
    // A text that is none of the four leaves kind at -1, and both the member and the parameter
    // keep their earlier values. Otherwise the two are set together and must stay equal.
    int kind = -1;
    if (a->getValue() == L"COLOR") kind = COLOR;
    if (a->getValue() == L"EXTRA") kind = EXTRA;
    if (a->getValue() == L"ORIGINAL") kind = ORIGINAL;
    if (a->getValue() == L"ACTUAL") kind = ACTUAL;
    if (kind < 0) continue;
    m_sources[i] = kind;
    m_floats[i] = static_cast<float>(kind);
  }
  if (const XMLAttribute* a = params->getAttribute(L"MODIFIERS")) {
    // Items apply from left to right, so the later of two opposites wins: "INV_SRC SRC" ends up
    // not inverted. The comma joins flag and parameter under one condition, which keeps them in
    // step. SWAP has no opposite item.
    for (const std::wstring& item : splitBlanks(a->getValue())) {
      if (item == L"INV_SRC") m_invertSrc = true, m_vectors[3].x = 1.0f;
      if (item == L"INV_DST") m_invertDst = true, m_vectors[3].y = 1.0f;
      if (item == L"INV_MASK") m_invertMask = true, m_vectors[3].z = 1.0f;
      if (item == L"SWAP") m_swap = true, m_vectors[3].w = 1.0f;
      if (item == L"SRC") m_invertSrc = false, m_vectors[3].x = 0.0f;
      if (item == L"DST") m_invertDst = false, m_vectors[3].y = 0.0f;
      if (item == L"MASK") m_invertMask = false, m_vectors[3].z = 0.0f;
      if (item == L"ALPHABLEND") m_alphaBlend = true, m_floats[3] = 1.0f;
      if (item == L"NO_ALPHABLEND") m_alphaBlend = false, m_floats[3] = 0.0f;
    }
  }
}

// ------------------------------------------------------------ motion blur

PE_MotionBlur::PE_MotionBlur(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : PostEffect(node, renderer, deferred) {
  m_setMatrices = true;
  // Overrides of this class are not yet in effect while the base constructor runs, so values read
  // there are unscaled and get the scaling of setFloatParam here. At a width of 1920, a first
  // float of 10 becomes 0.5 and a second of 1920 becomes 0.05.
  m_floats[0] = m_floats[0] / 20.0f;
  m_floats[1] = m_floats[1] / (screenWidth() * 20.0f);
}

// Never returns 0, because the result is used as a divisor; without a device or a width it is 1.
float PE_MotionBlur::screenWidth() const {
  const UINT w = m_d3d != nullptr ? m_d3d->getScreenWidth() : 0;
  return static_cast<float>(w == 0 ? 1 : w);
}

// Takes outer units and stores scaled ones; getFloatParam reverses this. Both use the screen width
// of the moment, so index 1 reads back as it was set only while the width stays the same. A change
// of one factor needs the same change in the getter and the constructor.
void PE_MotionBlur::setFloatParam(const float& value, int index) {
  if (index == 0) {
    PostEffect::setFloatParam(value / 20.0f, 0);
  } else if (index == 1) {
    PostEffect::setFloatParam(value / (screenWidth() * 20.0f), 1);
  } else {
    PostEffect::setFloatParam(value, index);
  }
}

float PE_MotionBlur::getFloatParam(int index) {
  if (index == 0) return PostEffect::getFloatParam(0) * 20.0f;
  if (index == 1) return PostEffect::getFloatParam(1) * screenWidth() * 20.0f;
  return PostEffect::getFloatParam(index);
}

// Sends values set by name through setFloatParam, so they are scaled like those set by index.
bool PE_MotionBlur::setMappedFloat(const StringMapping& mapping, const float& value) {
  if (mapping.kind == MAPPING_FLOAT) {
    setFloatParam(value, mapping.index);
    return true;
  }
  return PostEffect::setMappedFloat(mapping, value);
}

// Counterpart of setMappedFloat: returns the value in outer units, not the scaled one in m_floats.
float PE_MotionBlur::getFloat(const std::wstring& name) {
  const StringMapping* m = mapping(name);
  if (m != nullptr && m->kind == MAPPING_FLOAT) return getFloatParam(m->index);
  return PostEffect::getFloat(name);
}

void PE_MotionBlur::preRender(Camera& camera) {
  // Matrix 0 leads from this frame's projected space back to the world, matrix 1 from the world
  // into the projected space of the last drawn frame. Together they give a point's position then
  // and now.
  m_matrices[0] = camera.getInverseViewProjectionMatrix();
  // Until a frame has been drawn there is no earlier view-projection: the
  // current one stands in, so the first frame shows no motion.
  if (!m_hasPrevious) m_matrices[1] = camera.getViewProjectionMatrix();
}

// Must run after the pass has used matrix 1. Stored any earlier, the current view would replace
// the previous one and the two matrices would describe the same frame.
void PE_MotionBlur::postRender(Camera& camera) {
  m_matrices[1] = camera.getViewProjectionMatrix();
  m_hasPrevious = true;
}

// ------------------------------------------------------------ weather

PE_Weather::PE_Weather(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : PostEffect(node, renderer, deferred) {
  m_setMatrices = true;
  // The configured stretch and alpha are copied because preRender overwrites both slots each time;
  // computing from the slots would let the change build up from frame to frame. The limits are the
  // values for a straight vertical view, by default twice the stretch and a quarter of the alpha.
  m_baseStretch = m_vectors[2].y;
  m_stretchLimit = 2.0f * m_baseStretch;
  m_baseAlpha = m_vectors[0].w;
  m_alphaLimit = 0.25f * m_baseAlpha;
  const XMLNode* params = node.getChild(L"WEATHER_PARAMS");
  if (params == nullptr) return;
  if (const XMLAttribute* a = params->getAttribute(L"POSITION_CHANGE_MULTIPLIKATOR")) {
    // Fewer than three items leave the remaining axes at their defaults.
    const std::vector<std::wstring> items = splitBlanks(a->getValue());
    if (items.size() > 0) m_positionChange.x = toFloat(items[0]);
    if (items.size() > 1) m_positionChange.y = toFloat(items[1]);
    if (items.size() > 2) m_positionChange.z = toFloat(items[2]);
  }
  if (const XMLAttribute* a = params->getAttribute(L"STRETCH_MULTIPLIKATOR")) {
    // The factor applies to the configured stretch and replaces the default of 2; the alpha below
    // works alike, with 0.25 as its default.
    m_stretchLimit = a->getFloat() * m_baseStretch;
  }
  if (const XMLAttribute* a = params->getAttribute(L"ALPHA_MULTIPLIKATOR")) m_alphaLimit = a->getFloat() * m_baseAlpha;
}

// Angle of (x, z) from the +x axis in radians, between -pi/2 and 3 pi/2. Adding pi for negative x
// restores the half turn that atan loses: (-1, 0, 0) gives 3.14, not 0. For x = 0 the division is
// avoided: negative z gives 4.71, and anything else, a zero vector included, gives 1.57.
float PE_Weather::heading(const D3DXVECTOR3& d) {
  if (d.x > 0.0f) return std::atan(d.z / d.x);
  if (d.x < 0.0f) return std::atan(d.z / d.x) + 3.1415927f;
  return d.z < 0.0f ? 4.712389f : 1.5707964f;
}

void PE_Weather::preRender(Camera& camera) {
  const D3DXVECTOR3 eye = camera.getEyePosition();
  const D3DXVECTOR3 look = camera.getLookAtPosition();
  // Height is dropped so that only the compass direction counts. Looking straight up or down
  // leaves no direction, and heading then returns its fixed 1.57.
  D3DXVECTOR3 flat(look.x - eye.x, 0.0f, look.z - eye.z);
  D3DXVec3Normalize(&flat, &flat);
  D3DXMATRIX rotation;
  // The negative angle turns the camera's heading back onto the +x axis.
  D3DXMatrixRotationY(&rotation, -heading(flat));
  setMatrixParam(rotation, 0);
  D3DXVECTOR3 view = look - eye;
  D3DXVec3Normalize(&view, &view);
  // 0 for a level view and 1 for a vertical one, up or down alike. At 30 degrees t is 0.5, so a
  // stretch of 1 with limit 2 becomes 1.5, and an alpha of 0.8 with limit 0.2 becomes 0.5.
  const float t = std::fabs(view.y);
  m_vectors[2].y = m_baseStretch + (m_stretchLimit - m_baseStretch) * t;
  m_vectors[0].w = m_baseAlpha + (m_alphaLimit - m_baseAlpha) * t;
  setVectorParam(D3DXVECTOR4(m_positionChange.x * eye.x, m_positionChange.y * eye.y, m_positionChange.z * eye.z, 0.0f),
                 3);
}

// ------------------------------------------------------------ god rays

PE_Godrays::PE_Godrays(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : PostEffect(node, renderer, deferred) {
  const XMLNode* params = node.getChild(L"GODRAY_PARAMS");
  if (params == nullptr) return;
  if (const XMLAttribute* a = params->getAttribute(L"USE_INTERPOLATION")) {
    m_useInterpolation = a->getBool();
    if (m_useInterpolation) {
      // With interpolation the factor multiplies the phase value, so 1 leaves the configured
      // phases as they are. Without it the factor is itself the value, and the default stays.
      for (Group& g : m_groups) g.factor = 1.0f;
    }
  }
  const wchar_t* keys[kGroups] = {L"STRENGTH", L"LIN_STRENGTH", L"EXP_STRENGTH", L"LENGTH"};
  for (int g = 0; g < kGroups; ++g) {
    const XMLAttribute* a = params->getAttribute(keys[g]);
    if (a == nullptr) continue;
    const std::vector<std::wstring> items = splitBlanks(a->getValue());
    for (std::size_t i = 0; i < items.size() && i < static_cast<std::size_t>(kPhases); ++i) {
      const float v = toFloat(items[i]);
      // Each item fills its own phase and all later ones, and the next item overwrites from its
      // place on: "0.5 0.8" gives 0.5, 0.8, 0.8, 0.8. Items beyond the last phase are ignored.
      for (int p = static_cast<int>(i); p < kPhases; ++p) m_groups[g].phases[p] = v;
    }
  }
}

// Returns null when any link from renderer to scene graph is missing; callers must test for it.
// The object belongs to the graph and is not to be released.
SunLightSystem* PE_Godrays::sunLight() const {
  RenderManager* owner = m_renderer != nullptr ? m_renderer->getOwner() : nullptr;
  SceneGraph* graph = owner != nullptr ? owner->getScenegraph() : nullptr;
  return graph != nullptr ? &graph->getSunLightSystem() : nullptr;
}

// Elapsed time is not used: the values follow the phases of the sun system. Without one, the last
// interpolated values stay.
void PE_Godrays::advanceTime(const double& elapsed) {
  (void)elapsed;
  SunLightSystem* sun = sunLight();
  if (sun == nullptr) return;
  for (Group& g : m_groups) g.current = sun->interpolateValue(g.phases, false);
  m_currentColour = sun->interpolateVector(m_phaseColours, false);
}

// Sets the group's factor rather than m_floats, which preRender recomputes from it.
bool PE_Godrays::setMappedFloat(const StringMapping& mapping, const float& value) {
  if (mapping.kind == MAPPING_FLOAT && mapping.index < kGroups) {
    m_groups[mapping.index].factor = value;
    return true;
  }
  return PostEffect::setMappedFloat(mapping, value);
}

// Returns the factor as it was set, not the product with the current phase value.
float PE_Godrays::getFloat(const std::wstring& name) {
  const StringMapping* m = mapping(name);
  if (m != nullptr && m->kind == MAPPING_FLOAT && m->index < kGroups) return m_groups[m->index].factor;
  return PostEffect::getFloat(name);
}

// Mappings of a single component are included and take the whole vector as well, replacing all
// four phases of a group.
bool PE_Godrays::setVector(const std::wstring& name, const D3DXVECTOR4& value) {
  const StringMapping* m = mapping(name);
  if (m != nullptr && m->kind >= MAPPING_VECTOR && m->kind <= MAPPING_VECTOR_W) {
    setVectorParam(value, m->index);
    return true;
  }
  return PostEffect::setVector(name, value);
}

bool PE_Godrays::setMatrix(const std::wstring& name, const D3DXMATRIX& value) {
  const StringMapping* m = mapping(name);
  if (m != nullptr && m->kind == MAPPING_MATRIX && m->index == 4) {
    setMatrixParam(value, 4);
    return true;
  }
  return PostEffect::setMatrix(name, value);
}

// Below kGroups a vector holds the four phase values of one group, x being the first phase; index
// 4 is the colour used without interpolation. Neither goes into m_vectors directly, because
// preRender writes the sun's position and the final colour there.
void PE_Godrays::setVectorParam(const D3DXVECTOR4& value, int index) {
  if (index >= 0 && index < kGroups) {
    const float v[4] = {value.x, value.y, value.z, value.w};
    for (int p = 0; p < kPhases; ++p) m_groups[index].phases[p] = v[p];
  } else if (index == 4) {
    m_fixedColour = value;
  } else {
    PostEffect::setVectorParam(value, index);
  }
}

D3DXVECTOR4 PE_Godrays::getVectorParam(int index) {
  if (index >= 0 && index < kGroups) {
    const float* p = m_groups[index].phases;
    return D3DXVECTOR4(p[0], p[1], p[2], p[3]);
  }
  return PostEffect::getVectorParam(index);
}

// Matrix 4 carries the phase colours, one row per phase with r, g, b, a across. They have effect
// only with interpolation, after the next advanceTime.
void PE_Godrays::setMatrixParam(const D3DXMATRIX& value, int index) {
  if (index == 4) {
    for (int p = 0; p < kPhases; ++p) {
      m_phaseColours[p] = D3DXVECTOR4(value.m[p][0], value.m[p][1], value.m[p][2], value.m[p][3]);
    }
  } else {
    PostEffect::setMatrixParam(value, index);
  }
}

void PE_Godrays::preRender(Camera& camera) {
  SunLightSystem* sun = sunLight();
  const D3DXVECTOR3 s = sun != nullptr ? sun->getLightDirection() : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  const D3DXVECTOR3 eye = camera.getEyePosition();
  // One step from the eye along the light direction is enough: in a perspective view, all points
  // on a ray from the eye fall on the same place of the screen.
  const D3DXVECTOR3 towards = eye + s;
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &towards, &camera.getViewProjectionMatrix());
  // From projected space (-1 to 1, y up) to texture coordinates (0 to 1, y down): the centre (0,
  // 0) becomes (0.5, 0.5) and the corner (1, 1) becomes (1, 0).
  m_vectors[0] = D3DXVECTOR4(p.x * 0.5f + 0.5f, 1.0f - (p.y * 0.5f + 0.5f), 0.0f, 0.0f);
  D3DXVECTOR3 view = camera.getLookAtPosition() - eye;
  D3DXVec3Normalize(&view, &view);
  float cosine = D3DXVec3Dot(&s, &view);
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns no
  // number.
  cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
  // The angle in degrees between view and light direction: 0 looking straight along it, 90 at
  // right angles. It also tells a sun behind the camera apart, whose projected position alone
  // would look valid.
  m_floats[4] = std::acos(cosine) * 57.295776f;
  for (int i = 0; i < kGroups; ++i) {
    // Example: factor 0.5 and current 0.8 give 0.4 with interpolation and 0.5 without.
    m_floats[i] = m_useInterpolation ? m_groups[i].factor * m_groups[i].current : m_groups[i].factor;
  }
  m_vectors[4] = m_useInterpolation ? m_currentColour : m_fixedColour;
  if ((m_renderer == nullptr || (m_renderer->getHDRMode() & PostEffectRenderer::HDR_POSTEFFECTS) == 0)) {
    // Without HDR post effects the colour is scaled to length 1, alpha included: (3, 0, 4, 0)
    // becomes (0.6, 0, 0.8, 0).
    D3DXVec4Normalize(&m_vectors[4], &m_vectors[4]);
  }
}

// The shortcut holds only for a technique whose "OriginalWithoutShafts" annotation is true.
// Without an effect, a technique or that annotation the answer is false, and the pass is drawn as
// usual.
bool PE_Godrays::drawsOriginalUnchanged(Camera& camera) {
  ID3DXEffect* fx = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (fx == nullptr) return false;
  D3DXHANDLE technique = postTechnique(fx);
  D3DXHANDLE note = technique != nullptr ? fx->GetAnnotationByName(technique, "OriginalWithoutShafts") : nullptr;
  BOOL original = FALSE;
  if (note == nullptr || FAILED(fx->GetBool(note, &original)) || !original) return false;
  // The test needs this frame's angle and strength, so they are computed first. At 90 degrees the
  // facing is 1 - 90 / 90 = 0, and no strength can bring the rays back.
  preRender(camera);
  // As the shader's test: its sun's facing (1 - angle / 90, at least 0)
  // times the strength not above 0.
  return m_floats[4] >= 90.0f || m_floats[0] <= 0.0f;
}

}  // namespace Trov
