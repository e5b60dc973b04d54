/*
 * Loads, saves, copies and moves the common part of a scene object. The setters store position,
 * scale or rotation and, while m_signalsEnabled is true, go through emitTransform to updateMatrix,
 * which rebuilds the world matrix, marks the bounds dirty and hands the matrix to the attach
 * points. Per frame, update brings in the physics pose and the camera-bound offset and
 * orientation, and calcCameraParams measures the camera distance and the far-distance range.
 * setRenderTechnique picks the effect that setLightParams and mayGlow work on. Copies join their
 * source in a flat group under one root.
 */
#include "engine/objects/BaseObjekt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/Camera.h"
#include "engine/objects/LightAttachPoint.h"
#include "engine/objects/NodeVectors.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/PlayableSound.h"

namespace Trov {

// Static, so one set serves all objects; readsCubeMap compares against these three besides the
// object's own m_envTexture.
BaseTexture* BaseObjekt::s_skyTexture = nullptr;
BaseTexture* BaseObjekt::s_backgroundTexture = nullptr;
BaseTexture* BaseObjekt::s_standardEnvCubeMap = nullptr;

namespace {

// Exact comparison without tolerance: the setters treat the smallest difference as a change. A NaN
// component is unequal even to itself, so setting it again reports a change again.
bool same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool same(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The camera's orientation: its inverse view without the translation.
D3DXMATRIX orientationOf(const Camera& camera) {
  D3DXMATRIX m = camera.getInverseViewMatrix();
  // With row vectors the fourth row of the inverse view matrix is the camera's position. Left in,
  // it would move a billboard as well as turn it.
  m._41 = m._42 = m._43 = 0.0f;
  return m;
}

}  // namespace

// ------------------------------------------------------------ construction

void BaseObjekt::initMatrices() {
  D3DXMatrixIdentity(&m_worldMatrix);
  D3DXMatrixIdentity(&m_billboardMatrix);
}

// An object outside any group is its own parent; addChild ends its walk to the root at such an
// object.
BaseObjekt::BaseObjekt() : m_parent(this) { initMatrices(); }

BaseObjekt::BaseObjekt(const std::wstring& name) : NamedObject(name), m_parent(this) { initMatrices(); }

namespace {

// 1/255, the way from a colour byte to 0 .. 1; channelByte is the way back. Byte 128 becomes about
// 0.502, and 0.502 * 255 + 0.5 truncates to 128 again.
constexpr float kByteToUnit = 0.003921568859368563f;

float attributeFloat(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a != nullptr ? static_cast<float>(a->getDouble()) : fallback;
}

// A missing attribute of a present child reads as 0.
D3DXVECTOR3 vectorChild(const XMLNode& node, const wchar_t* name, const D3DXVECTOR3& absent) {
  // A "SCALE" child with nothing but an X of 2 therefore gives (2, 0, 0), while a node without
  // that child keeps the value passed as absent.
  return node.getChild(name) != nullptr ? readVectorChild(node, name, D3DXVECTOR3(0.0f, 0.0f, 0.0f)) : absent;
}

std::uint8_t channelByte(float c) {
  // Clamped before the cast, because converting a float outside the byte's range is undefined. The
  // added 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
  if (c >= 1.0f) return 255;
  if (c <= 0.0f) return 0;
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

// Unsigned values written in base-2 digits ("101" is 5).
std::wstring binaryText(std::uint32_t value) {
  // The loop below would not run for 0 and would leave an empty text.
  if (value == 0) return L"0";
  std::wstring out;
  // Digits come out lowest first and are inserted at the front: 6 grows as "0", "10", "110".
  for (; value != 0; value >>= 1) out.insert(out.begin(), (value & 1) != 0 ? L'1' : L'0');
  return out;
}

}  // namespace

BaseObjekt::BaseObjekt(const XMLNode& node, ObjektManager* manager)
    : NamedObject(node), m_objektManager(manager), m_parent(this) {
  initMatrices();
  // Gives every configured object one attach point; a list of "CAMERA_ATTACH" children below
  // replaces it.
  m_attachPoints.push_back(new AttachPoint(L"DEFAULT"));
  if (const XMLNode* base = node.getChild(L"BASE_DATA")) {
    if (XMLAttribute* a = base->getAttribute(L"FAR_DIST")) {
      XMLAttribute copy(*a);
      XMLValueList items = copy.split(L' ');
      const std::size_t n = items.size();
      if (n > 0) m_farDistEnabled = items.at(0)->getBool();
      auto item = [&items](unsigned i) { return static_cast<float>(items.at(i)->getDouble()); };
      // The full form, as save writes it: "1 10 20 300 400" switches the range test on and sets
      // the distances 10, 20, 300 and 400. Shorter lists fill fewer entries, and an empty one
      // changes nothing.
      if (n >= 5) {
        for (unsigned i = 0; i < 4; ++i) m_farDist[i] = item(i + 1);
      } else if (n == 4) {
        // Three distances fill the first three entries; m_farDist[3], the limit calcCameraParams
        // tests, keeps its default.
        for (unsigned i = 0; i < 3; ++i) m_farDist[i] = item(i + 1);
      } else if (n == 3) {
        // Two distances are the last pair: "1 300 400" gives 0, 0, 300, 400.
        m_farDist[0] = m_farDist[1] = 0.0f;
        m_farDist[2] = item(1);
        m_farDist[3] = item(2);
      } else if (n == 2) {
        m_farDist[0] = item(1);
      }
    }
    if (const XMLAttribute* a = base->getAttribute(L"TRANSPARENT")) m_transparent = a->getBool();
    if (const XMLAttribute* a = base->getAttribute(L"ALPHA")) m_alpha = static_cast<float>(a->getDouble());
    if (const XMLAttribute* a = base->getAttribute(L"MASK_COLOR")) {
      // Packed as alpha, red, green, blue from the highest byte down, while D3DXCOLOR takes red,
      // green, blue, alpha; hence the shift by 24 comes last.
      const unsigned int argb = a->getHex();
      m_maskColor = D3DXCOLOR(
          static_cast<float>((argb >> 16) & 0xFF) * kByteToUnit, static_cast<float>((argb >> 8) & 0xFF) * kByteToUnit,
          static_cast<float>(argb & 0xFF) * kByteToUnit, static_cast<float>((argb >> 24) & 0xFF) * kByteToUnit);
    }
    if (const XMLAttribute* a = base->getAttribute(L"BILLBOARD")) m_billboardMode = a->getInt();
    if (const XMLAttribute* a = base->getAttribute(L"MOVE_WITH_CAMERA")) m_moveWithCameraMode = a->getInt();
    if (const XMLAttribute* a = base->getAttribute(L"EFFECT")) {
      // The name is kept even when the lookup fails, so that save can write it back and
      // setRenderTechnique can look it up again.
      m_effectName = a->getValue();
      // A name the effect manager does not hold leaves no bundle, silently.
      D3DInterface* d3d = D3DInterface::getInstance();
      EffectManager* effects = d3d != nullptr ? d3d->getEffectManager() : nullptr;
      m_effectBundle = effects != nullptr ? effects->getEffectBundle(m_effectName) : nullptr;
    }
    if (const XMLAttribute* a = base->getAttribute(L"PRIORITY")) m_priority = a->getInt();
    if (const XMLAttribute* a = base->getAttribute(L"INSERT_IN_SCENEGRAPH")) m_insertInSceneGraph = a->getBool();
    if (const XMLAttribute* a = base->getAttribute(L"TAKE_PHYSX_ROTATION")) m_takePhysXRotation = a->getBool();
    if (const XMLAttribute* a = base->getAttribute(L"TAKE_PHYSX_POSITION")) m_takePhysXPosition = a->getBool();
    if (const XMLNode* passes = base->getChild(L"RENDERPASSES")) m_renderPassFlags = RenderPassFlags(*passes);
    // Both positions start equal; they part once a camera offset is added to m_worldPosition.
    m_position = m_worldPosition = vectorChild(*base, L"POSITION", m_position);
    m_scale = vectorChild(*base, L"SCALE", m_scale);
    // The three rotation forms are read in turn and each overwrites the one before:
    // "ROTATION_QUAT" wins over "ROTATION_EULER", which wins over "ROTATION".
    if (const XMLNode* r = base->getChild(L"ROTATION")) {
      D3DXQuaternionRotationYawPitchRoll(&m_rotation, attributeFloat(*r, L"YAW", 0.0f) * kDegToRad,
                                         attributeFloat(*r, L"PITCH", 0.0f) * kDegToRad,
                                         attributeFloat(*r, L"ROLL", 0.0f) * kDegToRad);
    }
    if (const XMLNode* r = base->getChild(L"ROTATION_EULER")) {
      m_rotation =
          eulerToQuaternion(D3DXVECTOR3(attributeFloat(*r, L"HEADING", 0.0f), attributeFloat(*r, L"ATTITUDE", 0.0f),
                                        attributeFloat(*r, L"BANK", 0.0f)));
    }
    if (const XMLNode* r = base->getChild(L"ROTATION_QUAT")) {
      const D3DXQUATERNION q(attributeFloat(*r, L"X", 0.0f), attributeFloat(*r, L"Y", 0.0f),
                             attributeFloat(*r, L"Z", 0.0f), attributeFloat(*r, L"W", 1.0f));
      D3DXQuaternionNormalize(&m_rotation, &q);
    }
    if (const XMLNode* light = base->getChild(L"LIGHT_PARAMS")) {
      if (const XMLAttribute* a = light->getAttribute(L"LIGHTS_ON")) m_lightsOn = a->getBool();
      if (const XMLAttribute* a = light->getAttribute(L"AUTO_SWITCH_LIGHTS")) m_autoSwitchLights = a->getBool();
      // Read in base 2, the counterpart of binaryText in save: "110" is 6.
      if (const XMLAttribute* a = light->getAttribute(L"LIGHT_TYPE")) m_lightType = a->getUnsigned(2);
      for (const XMLNode* child : light->getChildren()) {
        if (child->getName() != L"LIGHT_ATTACH") continue;
        m_lightAttachPoints.push_back(new LightAttachPoint(*child));
      }
    }
    if (base->getChildCount(L"CAMERA_ATTACH") > 0) {
      // The configured points replace "DEFAULT" instead of joining it. The object gives up its
      // reference to each old point before the list is cleared.
      for (AttachPoint* point : m_attachPoints) point->release();
      m_attachPoints.clear();
      for (const XMLNode* child : base->getChildren()) {
        if (child->getName() == L"CAMERA_ATTACH") m_attachPoints.push_back(new AttachPoint(*child));
      }
    }
    loadPhysXDescription(*base);
  }
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) {
    if (const XMLAttribute* a = textures->getAttribute(L"TEX_SKY")) {
      m_envTextureName = a->getValue();
      D3DInterface* d3d = D3DInterface::getInstance();
      TextureManager* manager = d3d != nullptr ? d3d->getTextureManager() : nullptr;
      m_envTexture = manager != nullptr ? manager->getTextureCube(m_envTextureName) : nullptr;
      // A texture of its own rules out the standard one, even when the lookup above returned null;
      // "USE_STANDARD_ENV" is read only without "TEX_SKY".
      m_useStandardEnv = false;
    } else if (const XMLAttribute* standard = textures->getAttribute(L"USE_STANDARD_ENV")) {
      m_useStandardEnv = standard->getBool();
    }
  }
  if (const XMLNode* sounds = node.getChild(L"SOUNDS")) {
    for (const XMLNode* child : sounds->getChildren()) {
      if (child->getName() == L"SOUND") m_sounds.push_back(new PlayableSound(*child));
    }
  }
  if (const XMLNode* ambient = node.getChild(L"AMBIENT_SOUNDS")) {
    for (const XMLProperty* value : ambient->getProperties()) m_ambientSounds.push_back(value->getValue());
    if (const XMLAttribute* a = ambient->getAttribute(L"ANZ_SOUNDS_MIN")) {
      // The minimum also sets the maximum, so a node with just "ANZ_SOUNDS_MIN" 3 means 3 to 3.
      // "ANZ_SOUNDS_MAX" has to be read afterwards to override it.
      m_ambientSoundsMin = m_ambientSoundsMax = a->getInt();
    }
    if (const XMLAttribute* a = ambient->getAttribute(L"ANZ_SOUNDS_MAX")) m_ambientSoundsMax = a->getInt();
  }
  // calcCameraParams returns before it touches the flag when the test is off, so the flag has to
  // be right from here on.
  if (!m_farDistEnabled) m_inFarDistRange = true;
  // Last, because it needs the final position, rotation and scale and hands the result to the
  // attach points created above.
  updateMatrix();
}

void BaseObjekt::save(XMLNode& node) {
  NamedObject::save(node);
  // Empty for the common part; the kind belongs to the derived class, as with "ANI_MESH" of
  // AnimatedMeshObjekt.
  node.addAttribute(new XMLAttribute(L"TYPE", L""));
  auto* base = new XMLNode(L"BASE_DATA");
  node.addChild(base);
  // The switch and then the four distances, which makes five items and so takes the constructor's
  // full form on loading.
  std::wstring far = m_farDistEnabled ? L"1" : L"0";
  for (float d : m_farDist) far += L" " + XMLProperty(static_cast<double>(d)).getValue();
  base->addAttribute(new XMLAttribute(L"FAR_DIST", far));
  base->addAttribute(new XMLAttribute(L"TRANSPARENT", m_transparent));
  base->addAttribute(new XMLAttribute(L"ALPHA", static_cast<double>(m_alpha)));
  auto* mask = new XMLAttribute(L"MASK_COLOR");
  // Each byte is widened to 32 bits before its shift; an alpha of 128 or more shifted by 24 would
  // not fit a signed int.
  const std::uint32_t argb = (static_cast<std::uint32_t>(channelByte(m_maskColor.a)) << 24) |
                             (static_cast<std::uint32_t>(channelByte(m_maskColor.r)) << 16) |
                             (static_cast<std::uint32_t>(channelByte(m_maskColor.g)) << 8) | channelByte(m_maskColor.b);
  mask->setHex(static_cast<int>(argb));
  base->addAttribute(mask);
  base->addAttribute(new XMLAttribute(L"BILLBOARD", m_billboardMode));
  base->addAttribute(new XMLAttribute(L"MOVE_WITH_CAMERA", static_cast<int>(m_moveWithCameraMode)));
  // Without an effect bundle nothing names one: the attribute is left out.
  if (!m_effectName.empty()) base->addAttribute(new XMLAttribute(L"EFFECT", m_effectName));
  base->addAttribute(new XMLAttribute(L"PRIORITY", static_cast<int>(m_priority)));
  base->addAttribute(new XMLAttribute(L"INSERT_IN_SCENEGRAPH", m_insertInSceneGraph));
  base->addAttribute(new XMLAttribute(L"TAKE_PHYSX_ROTATION", m_takePhysXRotation));
  base->addAttribute(new XMLAttribute(L"TAKE_PHYSX_POSITION", m_takePhysXPosition));
  writeVectorChild(*base, L"POSITION", m_position);
  writeVectorChild(*base, L"SCALE", m_scale);
  // Whatever form the rotation was loaded from, it is saved as a quaternion, the form that wins on
  // loading.
  auto* quat = new XMLNode(L"ROTATION_QUAT");
  base->addChild(quat);
  quat->addAttribute(new XMLAttribute(L"X", static_cast<double>(m_rotation.x)));
  quat->addAttribute(new XMLAttribute(L"Y", static_cast<double>(m_rotation.y)));
  quat->addAttribute(new XMLAttribute(L"Z", static_cast<double>(m_rotation.z)));
  quat->addAttribute(new XMLAttribute(L"W", static_cast<double>(m_rotation.w)));
  auto* passes = new XMLNode(L"RENDERPASSES");
  base->addChild(passes);
  m_renderPassFlags.save(*passes);
  auto* light = new XMLNode(L"LIGHT_PARAMS");
  base->addChild(light);
  light->addAttribute(new XMLAttribute(L"LIGHTS_ON", m_lightsOn));
  light->addAttribute(new XMLAttribute(L"AUTO_SWITCH_LIGHTS", m_autoSwitchLights));
  light->addAttribute(new XMLAttribute(L"LIGHT_TYPE", binaryText(m_lightType)));
  for (LightAttachPoint* point : m_lightAttachPoints) {
    auto* child = new XMLNode(L"LIGHT_ATTACH");
    light->addChild(child);
    point->save(*child);
  }
  for (AttachPoint* point : m_attachPoints) {
    // The constructor creates "DEFAULT" itself when no "CAMERA_ATTACH" is listed. Writing it out
    // would turn it into a configured point.
    if (point->getName() == L"DEFAULT") continue;
    auto* child = new XMLNode(L"CAMERA_ATTACH");
    base->addChild(child);
    point->save(*child);
  }
  savePhysXDescription(*base);
  auto* textures = new XMLNode(L"TEXTURES");
  node.addChild(textures);
  // One of the two attributes is written, matching the constructor, which ignores
  // "USE_STANDARD_ENV" when "TEX_SKY" is present.
  if (!m_envTextureName.empty()) {
    textures->addAttribute(new XMLAttribute(L"TEX_SKY", m_envTextureName));
  } else {
    textures->addAttribute(new XMLAttribute(L"USE_STANDARD_ENV", m_useStandardEnv));
  }
  auto* sounds = new XMLNode(L"SOUNDS");
  node.addChild(sounds);
  for (PlayableSound* sound : m_sounds) {
    auto* child = new XMLNode(L"SOUND");
    sounds->addChild(child);
    sound->save(*child);
  }
  auto* ambient = new XMLNode(L"AMBIENT_SOUNDS");
  node.addChild(ambient);
  for (const std::wstring& cue : m_ambientSounds) ambient->addProperty(new XMLProperty(cue));
  ambient->addAttribute(new XMLAttribute(L"ANZ_SOUNDS_MIN", m_ambientSoundsMin));
  ambient->addAttribute(new XMLAttribute(L"ANZ_SOUNDS_MAX", m_ambientSoundsMax));
}

// Copies the settings and the pose, shares the effect bundle and the environment texture by
// pointer, and makes new attach points. m_physXActors is left out of the list, so the source's
// actors are not taken over.
BaseObjekt::BaseObjekt(const BaseObjekt& source)
    : NamedObject(source),
      m_worldPosition(source.m_worldPosition),
      m_cameraOffset(source.m_cameraOffset),
      m_position(source.m_position),
      m_rotation(source.m_rotation),
      m_scale(source.m_scale),
      m_worldMatrix(source.m_worldMatrix),
      m_moveWithCameraMode(source.m_moveWithCameraMode),
      m_boundingBox(source.m_boundingBox),
      m_boundingSphere(source.m_boundingSphere),
      m_transparent(source.m_transparent),
      m_alpha(source.m_alpha),
      m_farDistEnabled(source.m_farDistEnabled),
      m_effect(source.m_effect),
      m_effectBundle(source.m_effectBundle),
      m_passKind(source.m_passKind),
      m_renderPassFlags(source.m_renderPassFlags),
      m_billboardMode(source.m_billboardMode),
      m_billboardMatrix(source.m_billboardMatrix),
      m_priority(source.m_priority),
      m_signalsEnabled(source.m_signalsEnabled),
      m_maskColor(source.m_maskColor),
      m_insertInSceneGraph(source.m_insertInSceneGraph),
      m_takePhysXPosition(source.m_takePhysXPosition),
      m_takePhysXRotation(source.m_takePhysXRotation),
      m_objektManager(source.m_objektManager),
      m_autoSwitchLights(source.m_autoSwitchLights),
      m_lightsOn(source.m_lightsOn),
      m_lightType(source.m_lightType),
      m_effectName(source.m_effectName),
      m_envTextureName(source.m_envTextureName),
      m_envTexture(source.m_envTexture),
      m_useStandardEnv(source.m_useStandardEnv),
      m_startSleeping(source.m_startSleeping),
      m_ambientSounds(source.m_ambientSounds),
      m_ambientSoundsMin(source.m_ambientSoundsMin),
      m_ambientSoundsMax(source.m_ambientSoundsMax),
      m_shapeParams(source.m_shapeParams),
      m_actorDesc(source.m_actorDesc),
      m_bodyDesc(source.m_bodyDesc),
      m_physXScene(source.m_physXScene),
      m_createPhysXActors(source.m_createPhysXActors),
      m_createPhysXCloths(source.m_createPhysXCloths),
      m_createPhysXSoftBodys(source.m_createPhysXSoftBodys),
      m_parent(this) {
  std::copy(std::begin(source.m_farDist), std::end(source.m_farDist), std::begin(m_farDist));
  // New points, not shared ones: each object writes its own world matrix into its points.
  for (AttachPoint* point : source.m_attachPoints) m_attachPoints.push_back(new AttachPoint(*point));
  for (AttachPoint* point : source.m_wheelAttachPoints) m_wheelAttachPoints.push_back(new AttachPoint(*point));
  copyLightsAndSounds(source);
  updateMatrix();
  // Puts the copy into the source's group. A copy of a copy ends up under the same root, because
  // addChild walks up first. The cast is needed since joining changes the group lists of a const
  // source.
  const_cast<BaseObjekt&>(source).addChild(this);
}

BaseObjekt::~BaseObjekt() {
  releaseLightsAndSounds();
  for (AttachPoint* point : m_attachPoints) point->release();
  m_attachPoints.clear();
  for (AttachPoint* point : m_wheelAttachPoints) point->release();
  m_wheelAttachPoints.clear();
  BaseObjekt::releasePhysX();
  // The first child becomes the root of the others.
  if (!m_children.empty()) {
    // The map is ordered by id, so the heir is the child with the lowest id.
    BaseObjekt* heir = m_children.begin()->second;
    // Must come before the addChild calls: with the old parent still set, addChild would walk from
    // the heir up to this dying object and register the others there.
    heir->m_parent = nullptr;
    const std::map<int, BaseObjekt*> children = m_children;
    for (const auto& [id, child] : children) {
      // Every child drops its connection, the heir too; otherwise its later deletion would call a
      // slot of an object that no longer exists.
      child->deletedSignal.disconnect(this);
      if (child != heir) heir->addChild(child);
    }
    m_children.clear();
  }
}

// ------------------------------------------------------------ transform

void BaseObjekt::updateMatrix() {
  D3DXMATRIX t;
  // Scale, then rotation, then translation. The null arguments leave the scaling axes unrotated
  // and put both centres at the origin.
  D3DXMatrixTransformation(&t, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_worldPosition);
  // The billboard matrix stands on the left and so acts first: the object is turned like the
  // camera, then gets its own scale, rotation and position. It is the identity when billboards are
  // off.
  D3DXMatrixMultiply(&m_worldMatrix, &m_billboardMatrix, &t);
  // The bounds are only marked here and computed when asked for, so several moves in a frame cost
  // one computation.
  m_sphereDirty = true;
  markBoundsDirty();
  for (AttachPoint* point : m_attachPoints) point->setParentMatrix(m_worldMatrix);
  for (AttachPoint* point : m_wheelAttachPoints) point->setParentMatrix(m_worldMatrix);
  for (AttachPoint* point : m_lightAttachPoints) point->setParentMatrix(m_worldMatrix);
}

void BaseObjekt::emitTransform(bool positionSignal, bool rotationSignal) {
  // The matrix is rebuilt before the signals go out, so a slot reading it or an attach point sees
  // the new pose.
  updateMatrix();
  if (positionSignal) positionChanged.emit(*this, m_worldPosition);
  if (rotationSignal) rotationChanged.emit(*this, m_rotation);
  transformChanged.emit(*this);
}

bool BaseObjekt::setPosition(const D3DXVECTOR3& position, const bool& alsoPhysX) {
  // Compared with the position without the camera offset, and before it is overwritten.
  const bool changed = !same(position, m_position);
  m_position = position;
  m_worldPosition = position + m_cameraOffset;
  // With the signals off the values are stored but the world matrix stays old until someone calls
  // updateMatrix, as takePose does.
  if (m_signalsEnabled && changed) emitTransform(true, false);
  if (alsoPhysX && !m_physXActors.empty()) {
    // The first actor is moved even when the position did not change, which brings back an actor
    // that has drifted away. It gets the position including the camera offset.
    m_physXActors.front()->setGlobalPosition(NxVec3(m_worldPosition.x, m_worldPosition.y, m_worldPosition.z));
  }
  return changed;
}

bool BaseObjekt::setScale(const D3DXVECTOR3& scale) {
  if (same(scale, m_scale)) return false;
  m_scale = scale;
  // Sent even with the signals off, and before the matrix is rebuilt: a slot here still finds the
  // old world matrix, while transformChanged comes with the new one.
  scaleChanged.emit(*this, m_scale);
  if (m_signalsEnabled) emitTransform(false, false);
  return true;
}

bool BaseObjekt::setRotationQuaternion(const D3DXQUATERNION& rotation, const bool& alsoPhysX) {
  const bool changed = !same(rotation, m_rotation);
  m_rotation = rotation;
  if (m_signalsEnabled && changed) emitTransform(false, true);
  // One quaternion means the same turn in both conventions.
  if (alsoPhysX && !m_physXActors.empty()) {
    m_physXActors.front()->setGlobalOrientationQuat(NxQuat(m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w));
  }
  return changed;
}

bool BaseObjekt::setRotationMatrix(const D3DXMATRIX& rotation, const bool& alsoPhysX) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationMatrix(&q, &rotation);
  return setRotationQuaternion(q, alsoPhysX);
}

bool BaseObjekt::setRotationYawPitchRoll(const D3DXVECTOR3& degrees, const bool& alsoPhysX) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, degrees.x * kDegToRad, degrees.y * kDegToRad, degrees.z * kDegToRad);
  return setRotationQuaternion(q, alsoPhysX);
}

D3DXQUATERNION BaseObjekt::eulerToQuaternion(const D3DXVECTOR3& degrees) {
  const float h = degrees.x * kDegToRad * 0.5f, a = degrees.y * kDegToRad * 0.5f, b = degrees.z * kDegToRad * 0.5f;
  const float c1 = std::cos(h), s1 = std::sin(h), c2 = std::cos(a), s2 = std::sin(a), c3 = std::cos(b),
              s3 = std::sin(b);
  // Heading turns about Y, attitude about Z and bank about X, each by its half angle. Heading 90
  // alone gives c1 = s1 = 0.707 and so the quaternion (0, 0.707, 0, 0.707).
  return D3DXQUATERNION(c1 * c2 * s3 + s1 * s2 * c3, s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3,
                        c1 * c2 * c3 - s1 * s2 * s3);
}

bool BaseObjekt::setRotationEuler(const D3DXVECTOR3& degrees, const bool& alsoPhysX) {
  return setRotationQuaternion(eulerToQuaternion(degrees), alsoPhysX);
}

bool BaseObjekt::setWorldMatrix(const D3DXMATRIX& world, const bool& alsoPhysX) {
  D3DXVECTOR3 scale, translation;
  D3DXQUATERNION rotation;
  // The matrix is split into scale, rotation and translation and fed to the three setters, so one
  // call can send transformChanged up to three times. Shear cannot be expressed by these parts and
  // is lost.
  D3DXMatrixDecompose(&scale, &rotation, &translation, &world);
  bool changed = setPosition(translation, alsoPhysX);
  // The setter stands left of the || so that it runs even when an earlier part has already
  // changed.
  changed = setScale(scale) || changed;
  changed = setRotationQuaternion(rotation, alsoPhysX) || changed;
  return changed;
}

bool BaseObjekt::takePose(const D3DXMATRIX& rotation, const D3DXVECTOR3& position, const bool& alsoPhysX) {
  // Keeps the two setters from rebuilding the matrix and signalling one by one; a pose with both
  // parts new gets one rebuild and one transformChanged below. positionChanged and rotationChanged
  // are not sent on this path.
  m_signalsEnabled = false;
  bool changed = false;
  if (m_takePhysXRotation) changed = setRotationMatrix(rotation, alsoPhysX);
  if (m_takePhysXPosition) changed = setPosition(position, alsoPhysX) || changed;
  m_signalsEnabled = true;
  if (changed) {
    updateMatrix();
    transformChanged.emit(*this);
  }
  return changed;
}

D3DXVECTOR3 BaseObjekt::getRotationEuler() const {
  D3DXQUATERNION q;
  // A normalized copy is used, so a stored rotation of another length still gives proper angles.
  D3DXQuaternionNormalize(&q, &m_rotation);
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double sx = x * x, sy = y * y, sz = z * z, sw = w * w;
  const double unit = sx + sy + sz + sw;
  const double test = x * y + z * w;
  double heading, attitude, bank;
  // Near the poles heading and bank turn about the same axis and cannot be told apart, so all of
  // it goes into heading. The limit 0.499 corresponds to an attitude of about 86.4 degrees (sine
  // 0.998); anything steeper reads as 90.
  if (test > 0.499 * unit) {
    heading = 2.0 * std::atan2(x, w);
    attitude = M_PI / 2.0;
    bank = 0.0;
  } else if (test < -0.499 * unit) {
    heading = -2.0 * std::atan2(x, w);
    attitude = -M_PI / 2.0;
    bank = 0.0;
  } else {
    heading = std::atan2(2.0 * y * w - 2.0 * x * z, sx - sy - sz + sw);
    // Rounding can push the sine slightly past 1, for which asin would return NaN.
    attitude = std::asin(std::clamp(2.0 * test / unit, -1.0, 1.0));
    bank = std::atan2(2.0 * x * w - 2.0 * y * z, -sx + sy - sz + sw);
  }
  return D3DXVECTOR3(static_cast<float>(heading) * kRadToDeg, static_cast<float>(attitude) * kRadToDeg,
                     static_cast<float>(bank) * kRadToDeg);
}

D3DXVECTOR3 BaseObjekt::getRotationYawPitchRoll() const {
  D3DXQUATERNION q;
  D3DXQuaternionNormalize(&q, &m_rotation);
  D3DXMATRIX r, t;
  D3DXMatrixRotationQuaternion(&r, &q);
  D3DXMatrixTranspose(&t, &r);
  const float* m = &t._11;
  // asin covers -90 .. 90 degrees, so steeper turns come back as an equal rotation in other
  // angles: 120 degrees about Y reads as (60, 180, 180).
  const float a = std::asin(std::clamp(m[2], -1.0f, 1.0f));
  const float c = std::cos(a);
  float pitch, roll;
  // Close to 90 degrees the cosine is too small to divide by, and the other two angles share an
  // axis; pitch is then set to 0 and roll takes the whole turn.
  if (std::fabs(c) > 0.005f) {
    pitch = std::atan2(-m[6] / c, m[10] / c);
    roll = std::atan2(-m[1] / c, m[0] / c);
  } else {
    pitch = 0.0f;
    roll = std::atan2(m[4], m[5]);
  }
  // Shifts negative angles into 0 .. 360: -90 becomes 270.
  auto positive = [](float degrees) { return degrees < 0.0f ? degrees + 360.0f : degrees; };
  return D3DXVECTOR3(positive(a * kRadToDeg), positive(pitch * kRadToDeg), positive(roll * kRadToDeg));
}

void BaseObjekt::setBillboardMode(int mode) {
  if (mode == m_billboardMode) return;
  m_billboardMode = mode;
  // Without the reset the last camera orientation would stay in the world matrix after billboards
  // are switched off.
  if (mode == 0) D3DXMatrixIdentity(&m_billboardMatrix);
  updateMatrix();
}

// ------------------------------------------------------------ per frame

void BaseObjekt::updatePhysXActors(const bool& takePose) {
  if (takePose) takePhysXPose();
}

void BaseObjekt::update(Camera& camera, const bool& takePose) {
  updateSounds();
  updatePhysXActors(takePose);
  // Objects not bound to the camera are finished here and keep their matrix.
  if (m_billboardMode == 0 && m_moveWithCameraMode == 0) return;
  if (m_billboardMode > 0) {
    m_billboardMatrix = orientationOf(camera);
    // A billboard turn rebuilds the matrix without sending transformChanged.
    if (m_signalsEnabled) updateMatrix();
  }
  if (m_moveWithCameraMode >= 1) {
    m_cameraOffset = camera.calcEyePosition();
    // m_position stays the configured offset from the camera: (0, 5, 0) with the eye at (100, 0,
    // 0) puts the object at (100, 5, 0).
    m_worldPosition = m_position + m_cameraOffset;
    if (m_signalsEnabled) emitTransform(true, false);
  }
}

void BaseObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  const D3DXVECTOR3 c = camera.calcEyePosition();
  // Mode 1 is served by update alone. From mode 2 on the object also follows the camera handed in
  // here, so it fits each camera it is measured for.
  if (m_moveWithCameraMode >= 2) {
    m_cameraOffset = overridePosition != nullptr ? *overridePosition : c;
    const D3DXVECTOR3 before = m_worldPosition;
    m_worldPosition = m_position + m_cameraOffset;
    // Signals only on a real move, since this can run several times with the same camera.
    if (m_signalsEnabled && !same(before, m_worldPosition)) emitTransform(true, false);
  }
  if (m_billboardMode >= 2) {
    m_billboardMatrix = orientationOf(camera);
    if (m_signalsEnabled) updateMatrix();
  }
  const D3DXVECTOR3 d = c - m_worldPosition;
  // Squared, without the root: an eye 3 and 4 units away along two axes gives 25. It is measured
  // from the eye even when an override position is given.
  m_cameraDistance = d.x * d.x + d.y * d.y + d.z * d.z;
  // With an override position the stored camera position and the range flag stay as the last
  // ordinary call left them.
  if (overridePosition != nullptr) return;
  m_cameraPosition = c;
  if (!m_farDistEnabled) return;
  m_inFarDistRange = true;
  if (m_boundingBox.contains(c)) return;
  const D3DXVECTOR3& lo = m_boundingBox.getMin();
  const D3DXVECTOR3& hi = m_boundingBox.getMax();
  // The point of the box nearest to the eye. With x from -1 to 1 and the eye at x = 11, otherwise
  // level with the box, it lies at x = 1. The squared distance is 100, out of range for a limit of
  // 8 (64).
  const D3DXVECTOR3 n(std::clamp(c.x, lo.x, hi.x), std::clamp(c.y, lo.y, hi.y), std::clamp(c.z, lo.z, hi.z));
  const D3DXVECTOR3 e = c - n;
  if (e.x * e.x + e.y * e.y + e.z * e.z > m_farDist[3] * m_farDist[3]) m_inFarDistRange = false;
}

void BaseObjekt::setFarDistFading(bool on) {
  m_farDistEnabled = on;
  // Switching the test on leaves the flag alone until the next calcCameraParams.
  if (!on) m_inFarDistRange = true;
}

void BaseObjekt::setFarDistances(bool on, const float distances[4]) {
  std::copy(distances, distances + 4, m_farDist);
  setFarDistFading(on);
}

// ------------------------------------------------------------ bounds and look

void BaseObjekt::refreshBoundingBox() {
  calcBoundingBox();
  m_boxDirty = false;
}

// Computed on demand: updateMatrix sets the dirty flag, and the first call after it pays for the
// calculation.
const BoundingSphere& BaseObjekt::getUpdatedBoundingSphere() {
  if (m_sphereDirty) {
    calcBoundingSphere();
    m_sphereDirty = false;
  }
  return m_boundingSphere;
}

const BoundingBox& BaseObjekt::getBoundingBoxForCamera(const Camera* camera) {
  (void)camera;
  getBoundingBox();
  return m_boundingBox;
}

bool BaseObjekt::readsCubeMap(const BaseTexture& cube) const {
  // Compared by address. The argument is a reference, so an entry that is null does not match.
  const BaseTexture* texture = &cube;
  return texture == m_envTexture || texture == s_skyTexture || texture == s_backgroundTexture ||
         texture == s_standardEnvCubeMap;
}

// NaN fails the comparison and becomes 0 as well.
void BaseObjekt::setAlpha(const float& alpha) { m_alpha = alpha > 0.0f ? std::min(alpha, 1.0f) : 0.0f; }

// A null argument leaves that parameter of the effect as it is. The values go to the currently
// selected effect, so setRenderTechnique has to come first.
void BaseObjekt::setLightParams(const D3DXVECTOR3* direction, const D3DXCOLOR* diffuse, const D3DXCOLOR* ambient) {
  ID3DXEffect* effect = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (effect == nullptr) return;
  // Raw values: an effect without such a parameter ignores it.
  if (direction != nullptr) effect->SetValue(effect->GetParameterByName(nullptr, "g_LightDir"), direction, 12);
  // 16 bytes are the four floats of a D3DXCOLOR; the direction above has three floats, 12 bytes.
  if (diffuse != nullptr) effect->SetValue(effect->GetParameterByName(nullptr, "g_LightDiffuse"), diffuse, 16);
  if (ambient != nullptr) effect->SetValue(effect->GetParameterByName(nullptr, "g_LightAmbient"), ambient, 16);
}

// ------------------------------------------------------------ groups

bool BaseObjekt::addChild(BaseObjekt* child) {
  if (child == nullptr) return false;
  // Groups are flat: the child goes to the root above this object. Meeting the child on the way up
  // means it is this object or an ancestor, and adding it would close a loop.
  BaseObjekt* root = this;
  while (true) {
    if (root == child) return false;
    if (root->m_parent == nullptr || root->m_parent == root) break;
    root = root->m_parent;
  }
  if (root->m_children.count(child->getId()) != 0) return false;
  child->deletedSignal.connect(root, &BaseObjekt::onChildDestroyed);
  // Also moves the child's own children to the root. If D adds A, which holds B and C, then D ends
  // up holding A, B and C.
  child->setParent(root);
  root->m_children[child->getId()] = child;
  return true;
}

void BaseObjekt::setParent(BaseObjekt* parent) {
  m_parent = parent;
  if (parent == nullptr) return;
  // Iterates over a copy with the own list already empty, so this object is no longer a root with
  // children while they are handed over one by one.
  const std::map<int, BaseObjekt*> children = m_children;
  m_children.clear();
  for (const auto& [id, child] : children) {
    child->deletedSignal.disconnect(this);
    parent->addChild(child);
  }
}

void BaseObjekt::onChildDestroyed(NamedObject* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    // Matched by address, with nothing called on the child, which is going away. The return is
    // needed because erase invalidates the iterator.
    if (it->second == child) {
      m_children.erase(it);
      return;
    }
  }
}

BaseObjekt* BaseObjekt::getInstanceSource() const {
  // A root with children stands for its whole group; any other object refers to its parent, which
  // is itself while it is alone.
  if (!m_children.empty()) return const_cast<BaseObjekt*>(this);
  return m_parent;
}

// ------------------------------------------------------------ attach points

void BaseObjekt::addAttachPoint(AttachPoint* point) {
  if (point == nullptr) return;
  m_attachPoints.push_back(point);
  // A point added later would otherwise keep its old parent matrix until the object next moves.
  point->setParentMatrix(m_worldMatrix);
}

// Returns the first match, so of several points with one name the earliest in the list wins; null
// when none fits.
AttachPoint* BaseObjekt::findAttachPoint(const std::vector<AttachPoint*>& points, const std::wstring& name) {
  for (AttachPoint* point : points) {
    if (point->getName() == name) return point;
  }
  return nullptr;
}

}  // namespace Trov

namespace Trov {

std::wstring BaseObjekt::techniquePermutationName(const unsigned& passKind, const int& shadowQuality) {
  switch (passKind) {
    case 0:
      return L"Render";
    case 1:
      return L"RenderDepth";
    case 2:
      return L"RenderDepthLinear";
    case 3:
      return L"RenderWaterDepth";
    case 4:
      if (shadowQuality == 1) return L"RenderShadowLOW";
      if (shadowQuality == 2) return L"RenderShadowMED";
      if (shadowQuality == 3) return L"RenderShadowHIGH";
      // A shadow quality outside 1 .. 3 draws with the plain colour technique.
      return L"Render";
    case 5:
      return L"Render_Deferred_3Rts";
    case 6:
      return L"RenderNormal";
    case 7:
      return L"RenderMask";
    case 8:
      return L"RenderSSOA";
    case 9:
      // The same permutation as kind 5, so switching between the two keeps the effect.
      return L"Render_Deferred_3Rts";
    case 10:
      return L"Render_Deferred_1Rt";
    case 11:
      return L"RenderDistance";
    default:
      return std::wstring();
  }
}

const wchar_t* const BaseObjekt::kUntexturedPermutation = L"RenderUntextured";

bool& BaseObjekt::cheaperColourFormsSwitch() {
  // Returned by reference, so a caller can turn the cheaper forms off for all objects at once.
  static bool on = true;
  return on;
}

// Judged by the selected effect: it may glow if it has a "g_Emissive" parameter, whatever its
// value. Without an effect the answer is false.
bool BaseObjekt::mayGlow() {
  ID3DXEffect* fx = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  return fx != nullptr && fx->GetParameterByName(nullptr, "g_Emissive") != nullptr;
}

void BaseObjekt::setRenderTechnique(const unsigned& passKind, const int& shadowQuality) {
  // Catches up on a bundle that was not there when the object was loaded; once found it is kept.
  if (m_effectBundle == nullptr && !m_effectName.empty()) {
    if (EffectManager* manager = EffectManager::getInstance()) m_effectBundle = manager->getEffectBundle(m_effectName);
  }
  // Kinds above 11 have no permutation name, so the current effect stays selected.
  if (m_effectBundle == nullptr || passKind > 11) return;
  std::wstring name = techniquePermutationName(passKind, shadowQuality);
  // Only the plain colour technique has a cheaper form. A null from cheaperColourForm, or a form
  // that is not loaded, leaves "Render" in place.
  if (const wchar_t* cheaper = name == L"Render" && cheaperColourFormsSwitch() ? cheaperColourForm() : nullptr) {
    const Effect* form = m_effectBundle->getPermutationEffect(cheaper);
    if (form != nullptr && form->isLoaded()) name = cheaper;
  }
  if (m_effect != nullptr && m_effect->getName() == name) return;
  m_passKind = passKind;
  // Select first, then fetch: the effect taken from the bundle has to be the permutation just
  // chosen.
  m_effectBundle->selectPermutation(name);
  m_effect = m_effectBundle->getEffect();
}

bool BaseObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& best,
                                     float& distance) {
  (void)best;
  const BoundingBox box = getBoundingBox();
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {direction.x, direction.y, direction.z};
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  // A box with its minimum above its maximum is empty and cannot be hit.
  if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) return false;
  // The ray is cut by the three pairs of box planes, and [enter, leave] is the stretch inside all
  // of them so far. Starting at 0 rules out boxes behind the origin.
  float enter = 0.0f;
  float leave = std::numeric_limits<float>::max();
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    if (o[i] < lo[i] || o[i] > hi[i]) inside = false;
    // Parallel to this pair of planes: dividing by 0 is avoided, and the ray misses unless its
    // origin lies between them.
    if (d[i] == 0.0f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return false;
      continue;
    }
    float t0 = (lo[i] - o[i]) / d[i];
    float t1 = (hi[i] - o[i]) / d[i];
    // A negative direction meets the upper plane first.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  // An origin in or on the box is no hit, so a box around the viewer does not block the objects
  // behind it.
  if (inside) return false;
  // In multiples of the direction's length: from x = -5 along (1, 0, 0) to a box from -1 to 1 it
  // is 4, along (2, 0, 0) it is 2.
  distance = enter;
  return true;
}

void BaseObjekt::renderBoundingBox(std::uint32_t colour, bool solid) {
  if (m_objektManager != nullptr) m_objektManager->drawBox(m_boundingBox, colour, solid);
}

void BaseObjekt::setBoundsFromMesh(const BoundingBox& meshBox) {
  // All eight corners are transformed, since after a rotation the old minimum and maximum are no
  // longer the extremes. A box of -1 .. 1 turned 45 degrees about Y reaches about 1.41 in x and z.
  D3DXVECTOR3 corners[8];
  meshBox.getCorners(corners);
  D3DXVECTOR3 world[8];
  D3DXVec3TransformCoordArray(world, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &m_worldMatrix, 8);
  D3DXVECTOR3 lo, hi;
  D3DXComputeBoundingBox(world, 8, sizeof(D3DXVECTOR3), &lo, &hi);
  m_boundingBox = BoundingBox(lo, hi);
}

void BaseObjekt::setSphereFromMesh(const BoundingSphere& meshSphere) {
  const D3DXVECTOR3 centre(meshSphere.center.x * m_scale.x + m_worldPosition.x,
                           meshSphere.center.y * m_scale.y + m_worldPosition.y,
                           meshSphere.center.z * m_scale.z + m_worldPosition.z);
  m_boundingSphere = BoundingSphere(centre, meshSphere.radius);
}

}  // namespace Trov
