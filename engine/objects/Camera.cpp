/*
 * Keeps a camera's view and projection matrices together with their inverses, combined matrix and
 * six frustum planes, and offers visibility tests, focal distance sampling and XML load and save
 * on top of them. A change to clip range, aspect or field of view goes through updateProjection, a
 * change to the view sets m_viewDirty, and both end in updateMatrices, which rebuilds what depends
 * on them and then emits the signals. Queries such as the eye position or the frustum tests read
 * the stored results, so they are as fresh as the last updateMatrices. Depth reader and object
 * registry are pointers shared by all cameras and must be set before the code that uses them runs.
 * The free functions at the end work without a camera and compute frustum corners and a fitted
 * light projection.
 */
#include "engine/objects/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MatrixIdentity.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/TastaturLayout.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/objects/MySingleObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

namespace {

// Where "PHYSX_OBJEKT" names are looked up.
const MySingleObjektManager<BaseObjekt*>* g_objektRegistry = nullptr;

// Files store field of view without its aspect ratio, so load and save must both assume this same
// one.
constexpr double kFileReferenceAspect = 4.0 / 3.0;

// The row index is the Camera key index, and the name serves as the attribute name under both KEYS
// and SPEED_KEYS. Renaming a row therefore breaks the reading of existing files.
struct KeyDefault {
  const wchar_t* name;
  unsigned char code;
  float speed;
};

// Index order of the key table; default keys by their position on a US
// keyboard (DIK scan codes).
constexpr KeyDefault kKeyDefaults[Camera::KEY_COUNT] = {
    {L"FORWARD", 0x11, 10.0f}, {L"BACKWARD", 0x1F, 10.0f}, {L"LEFT", 0x1E, 10.0f},    {L"RIGHT", 0x20, 10.0f},
    {L"UP", 0x13, 10.0f},      {L"DOWN", 0x21, 10.0f},     {L"ROT_X_P", 0x30, 10.0f}, {L"ROT_X_M", 0x15, 45.0f},
    {L"ROT_Y_M", 0x10, 45.0f}, {L"ROT_Y_P", 0x12, 45.0f},  {L"ROT_Z_M", 0x22, 45.0f}, {L"ROT_Z_P", 0x23, 45.0f}};

// The order in which keys and speeds are written.
constexpr int kSaveOrder[Camera::KEY_COUNT] = {Camera::KEY_FORWARD, Camera::KEY_BACKWARD, Camera::KEY_LEFT,
                                               Camera::KEY_RIGHT,   Camera::KEY_UP,       Camera::KEY_DOWN,
                                               Camera::KEY_ROT_X_M, Camera::KEY_ROT_X_P,  Camera::KEY_ROT_Y_M,
                                               Camera::KEY_ROT_Y_P, Camera::KEY_ROT_Z_M,  Camera::KEY_ROT_Z_P};

// D3DXMatrixInverse returns null for a singular matrix. Callers pass the previous inverse as
// fallback, so a degenerate matrix leaves the last usable inverse in place.
D3DXMATRIX inverseOf(const D3DXMATRIX& m, const D3DXMATRIX& fallback) {
  D3DXMATRIX out;
  return D3DXMatrixInverse(&out, nullptr, &m) != nullptr ? out : fallback;
}

// Counterpart of calcTypeFromKeyword. A value outside the known types is written as FDCT_NULL, so
// it reads back as no calculation.
const wchar_t* calcTypeKeyword(std::int32_t type) {
  switch (type) {
    case PHYSX:
      return L"PHYSX";
    case ZBUFFER:
      return L"ZBUFFER";
    case OTHER:
      return L"OTHER";
    default:
      return L"FDCT_NULL";
  }
}

// Unknown or misspelt text gives FDCT_NULL, which also stops the smoothing in smoothFocalDistance.
std::int32_t calcTypeFromKeyword(const std::wstring& text) {
  if (text == L"ZBUFFER") return ZBUFFER;
  if (text == L"OTHER") return OTHER;
  if (text == L"PHYSX") return PHYSX;
  return FDCT_NULL;
}

// The value a file written with reference aspect 4/3 needs to reproduce s.
double fileDegrees(const FovSetting& s) {
  // For example 45 degrees at a reference aspect of 16/9 is written as 33.75. Loaded again with
  // reference 4/3 and shown at 16/9, that gives 45 once more.
  return s.fixed ? s.degrees : s.degrees * kFileReferenceAspect / s.referenceAspect;
}

// Clearing fixed makes a loaded angle scale with the aspect ratio; the positive reference keeps
// the division in effective() valid.
void setFromFile(FovSetting& s, double degrees) {
  s.degrees = degrees;
  s.fixed = false;
  s.referenceAspect = kFileReferenceAspect;
}

}  // namespace

// The angle itself scales linearly with the aspect ratio: 45 degrees at reference 4/3 become 60 at
// 16/9. The setters mark a setting as fixed when its reference is not positive, which keeps this
// from dividing by zero.
double FovSetting::effective(double aspect) const { return fixed ? degrees : aspect * degrees / referenceAspect; }

// Returns a string literal, so the pointer stays valid and must not be freed. An index outside the
// table gives an empty string, not null.
const wchar_t* Camera::keyName(int index) { return index >= 0 && index < KEY_COUNT ? kKeyDefaults[index].name : L""; }

// ------------------------------------------------------------ construction

void Camera::setDefaults() {
  // Runs before load, because load leaves a value alone when its attribute is missing.
  m_device = D3DInterface::getInstance();
  m_projection = m_inverseProjection = m_view = m_localView = m_inverseView = identity();
  m_viewProjection = m_inverseViewProjection = m_world = identity();
  for (D3DXPLANE& plane : m_planes) plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
  // Until a file gives a range, both limits equal the field of view itself.
  m_fovMin = m_fovMax = m_fov;
  for (int i = 0; i < KEY_COUNT; ++i) {
    m_keys[static_cast<std::size_t>(i)] = kKeyDefaults[i].code;
    m_speeds[static_cast<std::size_t>(i)] = kKeyDefaults[i].speed;
  }
}

Camera::Camera(const std::wstring& name) : NamedObject(name) {
  setDefaults();
  startUp();
}

// The order matters: load writes over the defaults, and startUp then builds the matrices from the
// loaded clip range and field of view.
Camera::Camera(const XMLNode& node) : NamedObject(node) {
  setDefaults();
  load(node);
  startUp();
}

// Takes over the finished matrices instead of rebuilding them, so startUp does not run and no
// signal is emitted here. Device, scene, attach point and objects are copied as pointers: both
// cameras refer to the same ones.
Camera::Camera(const Camera& other)
    : NamedObject(other),
      projectionChangedSignal(other.projectionChangedSignal),
      viewChangedSignal(other.viewChangedSignal),
      changedSignal(other.changedSignal),
      m_projectionDirty(other.m_projectionDirty),
      m_viewDirty(other.m_viewDirty),
      m_device(other.m_device),
      m_near(other.m_near),
      m_far(other.m_far),
      m_fov(other.m_fov),
      m_fovMin(other.m_fovMin),
      m_fovMax(other.m_fovMax),
      m_projection(other.m_projection),
      m_inverseProjection(other.m_inverseProjection),
      m_view(other.m_view),
      m_localView(other.m_localView),
      m_inverseView(other.m_inverseView),
      m_viewProjection(other.m_viewProjection),
      m_inverseViewProjection(other.m_inverseViewProjection),
      m_world(other.m_world),
      m_attachPoint(other.m_attachPoint),
      m_aspect(other.m_aspect),
      m_aspectFromScreen(other.m_aspectFromScreen),
      m_followAttachPoint(other.m_followAttachPoint),
      m_keys(other.m_keys),
      m_speeds(other.m_speeds),
      m_keysDisabled(other.m_keysDisabled),
      m_physXScene(other.m_physXScene),
      m_movementGroups(other.m_movementGroups),
      m_effectsGroups(other.m_effectsGroups),
      m_physXActor(other.m_physXActor),
      m_physXObject(other.m_physXObject),
      m_physXEnabled(other.m_physXEnabled),
      m_attachedObject(other.m_attachedObject),
      m_attachPointIndex(other.m_attachPointIndex),
      m_focalDistance(other.m_focalDistance),
      m_focalTarget(other.m_focalTarget),
      m_focalSamples(other.m_focalSamples),
      m_focalRings(other.m_focalRings),
      m_focalAngle(other.m_focalAngle),
      m_focalChangeSpeed(other.m_focalChangeSpeed),
      m_focalHits(other.m_focalHits),
      m_focalLengthMin(other.m_focalLengthMin),
      m_focalLengthMax(other.m_focalLengthMax),
      m_calcFocalLength(other.m_calcFocalLength),
      m_calcFocalDistance(other.m_calcFocalDistance),
      m_focalCalcType(other.m_focalCalcType),
      m_userId(other.m_userId),
      m_userString(other.m_userString) {
  // Nothing recomputes the planes here, so they must be copied to match the copied view-projection
  // matrix.
  for (int i = 0; i < 6; ++i) m_planes[i] = other.m_planes[i];
}

Camera::~Camera() = default;

// Without a device the camera still gets its matrices; it just hears nothing of resets and keeps
// the aspect ratio it has.
void Camera::startUp() {
  if (m_device != nullptr) {
    m_device->lostAt(D3DInterface::ResetStage::kView).connect(this, &Camera::onDeviceLost);
    m_device->resetAt(D3DInterface::ResetStage::kView).connect(this, &Camera::onDeviceReset);
  }
  // Not through the table: the kind is not built yet.
  Camera::updateProjection();
  // updateProjection ends with both dirty flags cleared, so the view has to be marked again for
  // the next call to do any work.
  m_viewDirty = true;
  Camera::updateMatrices();
}

// Each attribute is optional and a missing one keeps the current value.
void Camera::load(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"FOV")) setFromFile(m_fov, a->getDouble());
  // Read after FOV, so radians win when both are present: 0.7854 gives 45 degrees.
  if (const XMLAttribute* a = node.getAttribute(L"FOV_RAD")) setFromFile(m_fov, a->getDouble() * 180.0 / M_PI);
  // Must come before FOV_EXTREMA is read: a list with a single number then changes the minimum and
  // leaves the maximum at the field of view.
  m_fovMin = m_fovMax = m_fov;
  if (XMLAttribute* a = node.getAttribute(L"FOV_EXTREMA")) {
    XMLAttribute copy(*a);
    XMLValueList items = copy.split(L' ');
    // The list is minimum first, so "40 60" means 40 to 60 degrees at aspect 4/3.
    if (items.size() > 0) setFromFile(m_fovMin, items.at(0)->getDouble());
    if (items.size() > 1) setFromFile(m_fovMax, items.at(1)->getDouble());
  }
  if (const XMLAttribute* a = node.getAttribute(L"ZNEAR")) m_near = a->getDouble();
  if (const XMLAttribute* a = node.getAttribute(L"ZFAR")) m_far = a->getDouble();
  if (const XMLAttribute* a = node.getAttribute(L"USER_STRING")) m_userString = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"USER_ID")) m_userId = a->getInt();

  if (const XMLNode* physx = node.getChild(L"PHYSX_SCENE")) {
    // The scene is set only when ENABLE is present and true. Without a NAME the engine's active
    // scene is taken.
    const XMLAttribute* enable = physx->getAttribute(L"ENABLE");
    if (enable != nullptr && enable->getBool()) {
      PhysXEngine* engine = PhysXEngine::getInstance();
      const XMLAttribute* name = physx->getAttribute(L"NAME");
      setPhysXScene(name != nullptr ? engine->findScene(name->getValue()) : engine->getActiveScene());
    }
    if (const XMLAttribute* body = physx->getAttribute(L"PHYSX_OBJEKT")) {
      // Without a registry, or when the named object is not a CameraPhysXObjekt, the cast result
      // is null and setPhysXObjekt clears object and actor together.
      BaseObjekt* object = g_objektRegistry != nullptr ? g_objektRegistry->find(body->getValue()) : nullptr;
      setPhysXObjekt(dynamic_cast<CameraPhysXObjekt*>(object));
    }
  }

  if (const XMLNode* focal = node.getChild(L"FOCAL_PARAMS")) {
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_SAMPLES")) m_focalSamples = a->getInt();
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_RINGS")) m_focalRings = a->getInt();
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_WINKEL")) m_focalAngle = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_CHANGE_SPEED")) m_focalChangeSpeed = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_LENGTH_MIN")) m_focalLengthMin = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"FOCAL_LENGTH_MAX")) m_focalLengthMax = a->getFloat();
    if (const XMLAttribute* a = focal->getAttribute(L"CALC_FOCAL_LENGTH")) m_calcFocalLength = a->getBool();
    if (const XMLAttribute* a = focal->getAttribute(L"CALC_FOCAL_DIST")) m_calcFocalDistance = a->getBool();
    if (const XMLAttribute* a = focal->getAttribute(L"CALC_TYPE")) m_focalCalcType = calcTypeFromKeyword(a->getValue());
  }

  // Files hold key names, not scan codes, and only the current keyboard layout can turn one into
  // the other.
  const TastaturLayout* layout = TastaturLayoutManager::getInstance()->getCurrentLayout();
  if (const XMLNode* keys = node.getChild(L"KEYS"); keys != nullptr && layout != nullptr) {
    if (const XMLAttribute* a = keys->getAttribute(L"DISABLE_KEYS")) m_keysDisabled = a->getBool();
    for (int i = 0; i < KEY_COUNT; ++i) {
      const XMLAttribute* a = keys->getAttribute(kKeyDefaults[i].name);
      // The lookup writes to a local, so a name the layout does not know leaves the default key in
      // place.
      unsigned char code = 0;
      if (a != nullptr && layout->findKey(a->getValue(), code)) m_keys[static_cast<std::size_t>(i)] = code;
    }
  }
  // Speeds are plain numbers and need no keyboard layout, so they load even when the keys could
  // not.
  if (const XMLNode* speeds = node.getChild(L"SPEED_KEYS")) {
    for (int i = 0; i < KEY_COUNT; ++i) {
      if (const XMLAttribute* a = speeds->getAttribute(kKeyDefaults[i].name)) {
        m_speeds[static_cast<std::size_t>(i)] = a->getFloat();
      }
    }
  }
}

// Writes the names and formats that load reads back, with angles converted to the 4/3 reference.
void Camera::save(XMLNode& node) {
  NamedObject::save(node);
  node.addAttribute(new XMLAttribute(L"FOV", fileDegrees(m_fov)));
  // Minimum and maximum go into one attribute, separated by the blank at which load splits.
  node.addAttribute(new XMLAttribute(L"FOV_EXTREMA", XMLProperty(fileDegrees(m_fovMin)).getValue() + L" " +
                                                         XMLProperty(fileDegrees(m_fovMax)).getValue()));
  node.addAttribute(new XMLAttribute(L"ZNEAR", m_near));
  node.addAttribute(new XMLAttribute(L"ZFAR", m_far));
  node.addAttribute(new XMLAttribute(L"USER_STRING", m_userString));
  node.addAttribute(new XMLAttribute(L"USER_ID", static_cast<int>(m_userId)));

  auto* physx = new XMLNode(L"PHYSX_SCENE");
  node.addChild(physx);
  // Left out when there is no scene; load takes a missing ENABLE as off.
  if (m_physXScene != nullptr) physx->addAttribute(new XMLAttribute(L"ENABLE", 1));
  if (m_physXObject != nullptr) physx->addAttribute(new XMLAttribute(L"PHYSX_OBJEKT", m_physXObject->getName()));

  auto* focal = new XMLNode(L"FOCAL_PARAMS");
  focal->addAttribute(new XMLAttribute(L"FOCAL_SAMPLES", static_cast<int>(m_focalSamples)));
  focal->addAttribute(new XMLAttribute(L"FOCAL_RINGS", static_cast<int>(m_focalRings)));
  focal->addAttribute(new XMLAttribute(L"FOCAL_WINKEL", static_cast<double>(m_focalAngle)));
  focal->addAttribute(new XMLAttribute(L"FOCAL_CHANGE_SPEED", static_cast<double>(m_focalChangeSpeed)));
  focal->addAttribute(new XMLAttribute(L"FOCAL_LENGTH_MIN", static_cast<double>(m_focalLengthMin)));
  focal->addAttribute(new XMLAttribute(L"FOCAL_LENGTH_MAX", static_cast<double>(m_focalLengthMax)));
  focal->addAttribute(new XMLAttribute(L"CALC_FOCAL_LENGTH", static_cast<int>(m_calcFocalLength ? 1 : 0)));
  focal->addAttribute(new XMLAttribute(L"CALC_FOCAL_DIST", static_cast<int>(m_calcFocalDistance ? 1 : 0)));
  focal->addAttribute(new XMLAttribute(L"CALC_TYPE", calcTypeKeyword(m_focalCalcType)));
  node.addChild(focal);

  auto* keys = new XMLNode(L"KEYS");
  keys->addAttribute(new XMLAttribute(L"DISABLE_KEYS", static_cast<int>(m_keysDisabled ? 1 : 0)));
  if (const TastaturLayout* layout = TastaturLayoutManager::getInstance()->getCurrentLayout()) {
    // The order only shapes the file. Load finds each entry by name, so kSaveOrder may change
    // without harm to existing files, but it has to list every key once.
    for (int i : kSaveOrder) {
      keys->addAttribute(
          new XMLAttribute(kKeyDefaults[i].name, layout->getKeyName(m_keys[static_cast<std::size_t>(i)])));
    }
  }
  node.addChild(keys);

  auto* speeds = new XMLNode(L"SPEED_KEYS");
  for (int i : kSaveOrder) {
    speeds->addAttribute(
        new XMLAttribute(kKeyDefaults[i].name, static_cast<double>(m_speeds[static_cast<std::size_t>(i)])));
  }
  node.addChild(speeds);
}

// ------------------------------------------------------------ matrices

void Camera::update(const double& dt) {
  // An attach point can move without telling the camera, so the view is rebuilt on each update
  // while following. Otherwise the setters trigger the rebuild.
  if (m_attachPoint != nullptr && m_followAttachPoint) updateMatrices();
  smoothFocalDistance(dt);
}

// Moves the shown distance a share of the way to m_focalTarget. With speed 2 and dt 0.25 the share
// is 0.5, so 10 goes to 15 for a target of 20. The cap at 1 keeps a long frame from overshooting
// the target.
void Camera::smoothFocalDistance(const double& dt) {
  if (m_focalCalcType == FDCT_NULL) return;
  const double t = std::min(static_cast<double>(m_focalChangeSpeed) * dt, 1.0);
  m_focalDistance = static_cast<float>(m_focalDistance + (static_cast<double>(m_focalTarget) - m_focalDistance) * t);
}

// Used by the ZBUFFER branch of calcFocalDistance. While it is null that branch gets no hits and
// the target becomes the far distance.
Camera::DepthReader* g_depthReader = nullptr;

// Only the pointer is kept, so the registry must outlive every later load. Set it before loading a
// camera that names a PHYSX_OBJEKT.
void Camera::setObjektRegistry(const MySingleObjektManager<BaseObjekt*>* registry) { g_objektRegistry = registry; }

// Hits are ignored here; calcFocalDistance gets its hits from raycastClosest instead.
bool Camera::onHit(const NxRaycastHit& hit) {
  (void)hit;
  return false;
}

// A null scene, or one without the named collision groups, leaves the earlier group masks
// unchanged. m_effectsGroups is the mask that the focal rays use.
void Camera::setPhysXScene(PhysXScene* scene) {
  m_physXScene = scene;
  if (scene == nullptr) return;
  const auto& groups = scene->getCollisionGroups();
  if (const PhysXCollsionGroup* g = findGroupByName(groups, L"CAMERA_MOVEMENT_CG"))
    m_movementGroups = getGroupsMask(*g);
  if (const PhysXCollsionGroup* g = findGroupByName(groups, L"CAMERA_EFFECTS_CG")) m_effectsGroups = getGroupsMask(*g);
}

// The actor is looked up once and kept beside the object, so the two must change together.
void Camera::setPhysXObjekt(CameraPhysXObjekt* object) {
  m_physXObject = object;
  m_physXActor = object != nullptr ? object->getFirstPhysXActor() : nullptr;
}

void Camera::setPhysXEnabled(const bool& enabled) {
  // Compares with the old flag, so it must stand before the assignment. On the change from off to
  // on the body is brought to the eye; otherwise movement would continue from wherever the body
  // was left.
  if (!m_physXEnabled && enabled && m_physXObject != nullptr) m_physXObject->moveTo(getEyePosition(), 0.0);
  m_physXEnabled = enabled;
}

// With physics on, only the body is told to move and the eye is not set here, which leaves room
// for a collision to stop the body short of the target.
void Camera::moveEye(const D3DXVECTOR3& target, const double& dt) {
  if (m_physXEnabled && m_physXObject != nullptr) {
    m_physXObject->moveTo(target, dt);
  } else {
    setEyePosition(target);
  }
}

void Camera::setDepthReader(DepthReader* reader) { g_depthReader = reader; }

// PHYSX counts only while there is a scene to cast rays into; the other types need just the flag.
bool Camera::isFocalDistanceCalculated() const {
  return m_calcFocalDistance && m_focalCalcType != FDCT_NULL && (m_focalCalcType != PHYSX || hasPhysXScene());
}

bool Camera::isFocalLengthCalculated() const {
  return m_calcFocalLength && m_focalCalcType != FDCT_NULL && (m_focalCalcType != PHYSX || hasPhysXScene());
}

// Averages the distance to what lies around the view centre into m_focalTarget, but returns the
// smoothed m_focalDistance. A new target therefore shows in the result only as update calls
// smoothFocalDistance. For types other than ZBUFFER and PHYSX it returns 0 and leaves the target
// alone.
float Camera::calcFocalDistance() {
  if (m_focalCalcType != ZBUFFER && m_focalCalcType != PHYSX) return 0.0f;
  // The target serves as the running sum during sampling and becomes the mean at the end, so it
  // has to start from zero.
  m_focalTarget = 0.0f;
  m_focalHits = 0;
  if (m_focalCalcType == ZBUFFER && g_depthReader != nullptr) {
    const D3DXVECTOR3 eye = calcEyePosition();
    for (std::uint32_t k = 0; k <= m_focalRings; ++k) {
      const float f = static_cast<float>(getFov());
      // The radius is in screen units around the centre at 0.5 and follows the share of the field
      // of view that m_focalAngle covers. With 9 of 45 degrees and two rings, the first pass uses
      // 0.05 and the second 0.1. Zero rings would divide by zero, so all samples then fall on the
      // centre.
      const float radius = m_focalRings == 0
                               ? 0.0f
                               : m_focalAngle / f * 0.5f * static_cast<float>(k + 1) / static_cast<float>(m_focalRings);
      for (std::uint32_t j = 0; j < m_focalSamples; ++j) {
        const double a = static_cast<double>(j) / m_focalSamples * 2.0 * M_PI;
        const D3DXVECTOR2 screen(static_cast<float>(0.5 + std::cos(a) * radius),
                                 static_cast<float>(0.5 + std::sin(a) * radius));
        D3DXVECTOR3 world;
        // The last argument is 0 for the whole first ring and for the first sample of each further
        // ring, and -1 for the rest.
        if (g_depthReader->readDepthAt(world, *this, screen, j * k == 0 ? 0 : -1)) {
          ++m_focalHits;
          const D3DXVECTOR3 d = eye - world;
          m_focalTarget += D3DXVec3Length(&d);
        }
      }
    }
  }
  if (m_focalCalcType == PHYSX && m_physXScene != nullptr) {
    // getViewRotationMatrix turns world directions into view space, so its inverse turns the
    // sample rays back into the world.
    const D3DXMATRIX toWorld = [this] {
      D3DXMATRIX r = getViewRotationMatrix(), inverse;
      return D3DXMatrixInverse(&inverse, nullptr, &r) != nullptr ? inverse : r;
    }();
    const D3DXVECTOR3 eye = calcEyePosition();
    for (std::uint32_t i = 0; i <= m_focalRings; ++i) {
      // The cone opens ring by ring: 10 degrees and two rings give 0, 5 and 10. On the first ring
      // all samples point straight ahead, which weights the centre.
      const double cone = m_focalRings == 0 ? 0.0 : m_focalAngle * static_cast<double>(i) / m_focalRings * kDegToRad;
      const double r = m_focalRings == 0 ? 0.0 : std::sin(cone);
      for (std::uint32_t j = 0; j < m_focalSamples; ++j) {
        const double a = static_cast<double>(j) / m_focalSamples * 2.0 * M_PI;
        D3DXVECTOR3 dir(static_cast<float>(std::cos(a) * r), static_cast<float>(std::sin(a) * r), 1.0f);
        // The ray needs a unit direction, and hit.distance then has the same units as the lengths
        // summed in the depth branch.
        D3DXVec3Normalize(&dir, &dir);
        // The matrix has no translation, so transforming the direction as a point only rotates it.
        D3DXVec3TransformCoord(&dir, &dir, &toWorld);
        NxRaycastHit hit;
        if (m_physXScene->raycastClosest(hit, NxVec3(eye.x, eye.y, eye.z), NxVec3(dir.x, dir.y, dir.z),
                                         static_cast<float>(m_far), &m_effectsGroups, 0xFFFF, NxVec3(0, 0, 0)) > 0) {
          ++m_focalHits;
          m_focalTarget += hit.distance;
        }
      }
    }
  }
  // Hits at 4, 6 and 8 give 6. With no hit at all the camera focuses on the far distance, which
  // also avoids a division by zero.
  m_focalTarget = m_focalHits > 0 ? m_focalTarget / static_cast<float>(m_focalHits) : static_cast<float>(m_far);
  return m_focalDistance;
}

// Blends from the minimum to the maximum factor over the clip range and scales by the far
// distance. With near 1, far 101, factors 0.2 and 0.6 and distance 50, the result is 0.4 * 101 =
// 40.4. Near and far must differ, and a distance beyond the range is extrapolated, not clamped.
float Camera::focalLengthFor(float distance) const {
  return static_cast<float>(m_far *
                            (m_focalLengthMin + distance / (m_far - m_near) * (m_focalLengthMax - m_focalLengthMin)));
}

float Camera::getFocalLength() const { return focalLengthFor(m_focalDistance); }

void Camera::updateProjection() {
  // The aspect ratio must be settled first because getFov scales with it.
  if (m_aspectFromScreen && m_device != nullptr) {
    const RECT screen = m_device->getScreenRect();
    const float width = static_cast<float>(screen.right - screen.left);
    const float height = static_cast<float>(screen.bottom - screen.top);
    // No display mode yet: keep the aspect ratio there is.
    if (width > 0.0f && height > 0.0f) m_aspect = width / height;
  }
  D3DXMatrixPerspectiveFovLH(&m_projection, static_cast<float>(getFov() * kDegToRad), m_aspect,
                             static_cast<float>(m_near), static_cast<float>(m_far));
  m_projectionDirty = true;
  updateMatrices();
}

// To be called after a change to m_localView, which by itself reaches neither m_view nor the
// planes.
void Camera::updateView() {
  m_viewDirty = true;
  updateMatrices();
}

void Camera::updateMatrices() {
  if (m_projectionDirty) m_inverseProjection = inverseOf(m_projection, m_inverseProjection);
  // An attach point counts here even with m_followAttachPoint off: the view then comes from
  // m_localView alone, and the signals still go out on each call.
  const bool following = m_attachPoint != nullptr;
  if (m_viewDirty || following) {
    if (following && m_followAttachPoint) {
      // The attach point must bring its own matrix up to date first, or the view would lag behind
      // it.
      m_attachPoint->update();
      // Vectors are rows, so the left matrix applies first: from the world into the attach point's
      // space, then through the local view.
      D3DXMatrixMultiply(&m_view, &m_attachPoint->getInverseWorldMatrix(), &m_localView);
    } else {
      m_view = m_localView;
    }
    m_inverseView = inverseOf(m_view, m_inverseView);
  }
  if (!m_projectionDirty && !m_viewDirty && !following) return;
  D3DXMatrixMultiply(&m_viewProjection, &m_view, &m_projection);
  m_inverseViewProjection = inverseOf(m_viewProjection, m_inverseViewProjection);
  extractPlanes();
  // Listeners are called once matrices and planes agree with each other, so they may read any of
  // them. Both dirty flags are cleared only after the last listener has returned.
  if (m_projectionDirty) projectionChangedSignal.emit(this);
  if (m_viewDirty || following) viewChangedSignal.emit(this);
  changedSignal.emit(this);
  m_projectionDirty = false;
  m_viewDirty = false;
}

void Camera::extractPlanes() {
  // With row vectors each clip coordinate is the dot product of the point with one column.
  // Direct3D keeps a point when -w <= x <= w, -w <= y <= w and 0 <= z <= w, and each bound yields
  // one plane. Left is x + w >= 0, hence column 4 plus column 1; near is z >= 0, hence column 3
  // alone. All normals point inwards, so a negative value means outside.
  const D3DXMATRIX& m = m_viewProjection;
  auto column = [&m](int c) { return D3DXPLANE(m(0, c), m(1, c), m(2, c), m(3, c)); };
  const D3DXPLANE c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
  m_planes[0] = D3DXPLANE(c4.a + c1.a, c4.b + c1.b, c4.c + c1.c, c4.d + c1.d);  // left
  m_planes[1] = D3DXPLANE(c4.a - c1.a, c4.b - c1.b, c4.c - c1.c, c4.d - c1.d);  // right
  m_planes[2] = D3DXPLANE(c4.a - c2.a, c4.b - c2.b, c4.c - c2.c, c4.d - c2.d);  // top
  m_planes[3] = D3DXPLANE(c4.a + c2.a, c4.b + c2.b, c4.c + c2.c, c4.d + c2.d);  // bottom
  m_planes[4] = c3;                                                             // near
  m_planes[5] = D3DXPLANE(c4.a - c3.a, c4.b - c3.b, c4.c - c3.c, c4.d - c3.d);  // far
  // With normals of length one the plane equation gives a true distance, which isSphereInFrustum
  // compares with a radius.
  for (D3DXPLANE& p : m_planes) {
    const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    // A degenerate projection has no plane there; leave it as it is.
    if (length > 0.0f) p = D3DXPLANE(p.a / length, p.b / length, p.c / length, p.d / length);
  }
}

D3DXPLANE Camera::getFrustumPlane(const int& index) const {
  return index >= 0 && index < 6 ? m_planes[index] : D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
}

void Camera::setDeviceTransforms() {
  IDirect3DDevice9* device = m_device != nullptr ? m_device->getDevice() : nullptr;
  if (device == nullptr) return;
  device->SetTransform(D3DTS_PROJECTION, &m_projection);
  device->SetTransform(D3DTS_VIEW, &m_view);
  device->SetTransform(D3DTS_WORLD, &m_world);
}

// The fourth row of the inverse view matrix is where the view-space origin lies in the world.
D3DXVECTOR3 Camera::calcEyePosition() const {
  return D3DXVECTOR3(m_inverseView._41, m_inverseView._42, m_inverseView._43);
}

// Dropping the translation from the inverse view and inverting again leaves just the turn from
// world to view space, without the eye position.
D3DXMATRIX Camera::getViewRotationMatrix() const {
  D3DXMATRIX rotation = m_inverseView;
  rotation._41 = rotation._42 = rotation._43 = 0.0f;
  return inverseOf(rotation, identity());
}

// The point is not stored; getLookAtPosition derives its answer from the view matrix.
void Camera::setLookAtPosition(const D3DXVECTOR3& position) { (void)position; }

D3DXVECTOR3 Camera::getLookAtPosition() const {
  // One unit ahead on the view axis, transformed as a point so that the eye position is included.
  // The result gives a direction, not the distance to anything in the scene.
  const D3DXVECTOR3 ahead(0.0f, 0.0f, 1.0f);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &ahead, &m_inverseView);
  return out;
}

D3DXVECTOR3 Camera::getEyePosition() const { return calcEyePosition(); }

D3DXVECTOR3 Camera::getUpVector() const {
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXVECTOR3 out;
  // Transformed as a direction, so the eye position does not enter the result.
  D3DXVec3TransformNormal(&out, &up, &m_inverseView);
  return out;
}

// ------------------------------------------------------------ clip and field of view

void Camera::getNearFar(double& nearClip, double& farClip) const {
  nearClip = m_near;
  farClip = m_far;
}

// Both values are set before the single rebuild. They must differ, since the projection and
// focalLengthFor divide by their difference.
void Camera::setNearFar(const double& nearClip, const double& farClip) {
  m_near = nearClip;
  m_far = farClip;
  updateProjection();
}

void Camera::setAspectRatio(float aspect) {
  // Otherwise updateProjection would replace the given ratio with that of the screen.
  m_aspectFromScreen = false;
  m_aspect = aspect;
  updateProjection();
}

void Camera::setFov(const double& degrees) {
  m_fov.degrees = degrees;
  // The current aspect ratio becomes the reference, so the angle holds exactly at this ratio and
  // scales later: 60 degrees set at 4/3 become 80 at 16/9.
  m_fov.referenceAspect = m_aspect;
  m_fov.fixed = m_aspect <= 0.0f;
  updateProjection();
}

void Camera::setFovWithAspect(const double& degrees, const double& referenceAspect) {
  m_fov.degrees = degrees;
  m_fov.referenceAspect = referenceAspect;
  m_fov.fixed = referenceAspect <= 0.0;
  updateProjection();
}

double Camera::getFov() const { return m_fov.effective(m_aspect); }

// Scaled with the same aspect ratio as getFov, so the limits compare directly with its result.
void Camera::getFovExtrema(double& minimum, double& maximum) const {
  minimum = m_fovMin.effective(m_aspect);
  maximum = m_fovMax.effective(m_aspect);
}

// ------------------------------------------------------------ visibility

int Camera::isAABBInFrustum(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) const {
  // Returns 0 for outside, 1 for cut by a plane and 2 for fully inside. For each plane only the
  // corner farthest along its normal and the opposite one matter. With normal (1, 0, 0) and d =
  // -5, a box from x 3 to 8 gives 3 and -2 and is cut, while one from 1 to 4 gives -1 at best and
  // is outside. A box outside the frustum but behind no single plane still counts as cut.
  ProfileScope scope(L"Camera.isAABBInFrustum");
  int result = 2;
  for (const D3DXPLANE& p : m_planes) {
    const D3DXVECTOR3 farCorner(p.a >= 0.0f ? maximum.x : minimum.x, p.b >= 0.0f ? maximum.y : minimum.y,
                                p.c >= 0.0f ? maximum.z : minimum.z);
    const D3DXVECTOR3 nearCorner(p.a >= 0.0f ? minimum.x : maximum.x, p.b >= 0.0f ? minimum.y : maximum.y,
                                 p.c >= 0.0f ? minimum.z : maximum.z);
    if (p.a * farCorner.x + p.b * farCorner.y + p.c * farCorner.z + p.d < 0.0f) return 0;
    // The loop goes on after a cut, because a later plane may still put the whole box outside.
    if (p.a * nearCorner.x + p.b * nearCorner.y + p.c * nearCorner.z + p.d < 0.0f) result = 1;
  }
  return result;
}

int Camera::isBoxInFrustum(const BoundingBox& box) const { return isAABBInFrustum(box.getMin(), box.getMax()); }

bool Camera::isSphereInFrustum(const D3DXVECTOR3& c, const double& radius) const {
  for (const D3DXPLANE& p : m_planes) {
    // Outside once the centre lies a full radius behind one plane; a sphere that just touches from
    // outside is rejected.
    if (static_cast<double>(p.a * c.x + p.b * c.y + p.c * c.z + p.d) <= -radius) return false;
  }
  return true;
}

float Camera::getFarDistanceForBox(const BoundingBox& box) const {
  const D3DXVECTOR3 eye = getEyePosition();
  const D3DXVECTOR3 lookAt = getLookAtPosition();
  const D3DXVECTOR3 up = getUpVector();
  D3DXMATRIX v;
  D3DXMatrixLookAtLH(&v, &eye, &lookAt, &up);
  D3DXVECTOR3 corners[8];
  box.getCorners(corners);
  // Starting at zero means a box entirely behind the eye gives just m_near. A deepest corner at 40
  // with near 1 gives 41.
  float h = 0.0f;
  // Only the depth is needed, so the corner is multiplied with the third column of the view matrix
  // alone.
  for (const D3DXVECTOR3& p : corners) h = std::max(h, p.x * v._13 + p.y * v._23 + p.z * v._33 + v._43);
  return static_cast<float>(m_near + h);
}

// Mirrors the world before the local view applies. The change stays in m_localView, and a second
// call with the same plane undoes it. While the camera follows an attach point, the plane is taken
// in that point's space.
void Camera::reflectView(const D3DXPLANE& plane) {
  D3DXMATRIX reflect;
  D3DXMatrixReflect(&reflect, &plane);
  D3DXMATRIX local = m_localView;
  D3DXMatrixMultiply(&m_localView, &reflect, &local);
  m_viewDirty = true;
  updateMatrices();
}

// ------------------------------------------------------------ attachment

void Camera::attachToAttachPoint(AttachPoint* point) {
  // The old point must no longer report to this camera, and the new one must, so that
  // onObjectDeleted can drop the pointer before it dangles. The view itself is not rebuilt here.
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.disconnect(this);
  m_attachPoint = point;
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.connect(this, &Camera::onObjectDeleted);
}

void Camera::attachToObjekt(BaseObjekt* object) {
  if (m_attachedObject != nullptr) m_attachedObject->deletedSignal.disconnect(this);
  m_attachedObject = object;
  if (object == nullptr) {
    attachToAttachPoint(nullptr);
    return;
  }
  // One below zero for an unsigned index: nextAttachPoint adds 1, wraps to 0 and so starts at the
  // first point.
  m_attachPointIndex = 0xFFFFFFFFu;
  nextAttachPoint();
  object->deletedSignal.connect(this, &Camera::onObjectDeleted);
}

AttachPoint* Camera::nextAttachPoint() {
  if (m_attachedObject == nullptr) {
    attachToAttachPoint(nullptr);
    return nullptr;
  }
  const std::uint32_t n = m_attachedObject->getAttachPointCount();
  // An object without attach points gives none to follow.
  m_attachPointIndex = n == 0 ? 0 : (m_attachPointIndex + 1) % n;
  attachToAttachPoint(m_attachedObject->getAttachPoint(m_attachPointIndex));
  return m_attachPoint;
}

AttachPoint* Camera::previousAttachPoint() {
  if (m_attachedObject == nullptr) {
    attachToAttachPoint(nullptr);
    return nullptr;
  }
  const std::uint32_t n = m_attachedObject->getAttachPointCount();
  // Adds n - 1 instead of subtracting 1, which would wrap below zero: with three points, index 0
  // goes to 2. The first modulo brings the index back in range if the object now has fewer points.
  m_attachPointIndex = n == 0 ? 0 : (m_attachPointIndex % n + n - 1) % n;
  attachToAttachPoint(m_attachedObject->getAttachPoint(m_attachPointIndex));
  return m_attachPoint;
}

// Serves both the object and the attach point. Losing the object also releases its attach point,
// and the second test then finds nothing left to do.
void Camera::onObjectDeleted(NamedObject* object) {
  if (object == m_attachedObject) attachToObjekt(nullptr);
  if (object == m_attachPoint) attachToAttachPoint(nullptr);
}

// The screen size may differ after a reset, so the aspect ratio is read again.
void Camera::onDeviceReset() { updateProjection(); }

// ------------------------------------------------------------ light camera helpers

void getFrustumCorners(D3DXVECTOR3 out[8], const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up,
                       float d1, float d2, float fovDegrees, float aspect, float scale) {
  // Corners 0 to 3 lie at distance d1 and 4 to 7 at d2, each set running bottom left, top left,
  // top right, bottom right. Eye and lookAt must differ and up must not be parallel to the view
  // direction, or the axes collapse to zero.
  D3DXVECTOR3 dir = lookAt - eye;
  D3DXVec3Normalize(&dir, &dir);
  D3DXVECTOR3 right;
  D3DXVec3Cross(&right, &up, &dir);
  D3DXVec3Normalize(&right, &right);
  D3DXVECTOR3 camUp;
  D3DXVec3Cross(&camUp, &dir, &right);
  // Half the height per unit of distance: 90 degrees give 1, so at distance 10 the half height is
  // 10, and with aspect 1.5 the half width is 15.
  const float t = std::tan(fovDegrees * static_cast<float>(Camera::kDegToRad) * 0.5f);
  const float distances[2] = {d1, d2};
  for (int k = 0; k < 2; ++k) {
    const D3DXVECTOR3 centre = eye + dir * distances[k];
    const float hh = t * distances[k];
    const float hw = hh * aspect;
    out[k * 4 + 0] = centre - right * hw - camUp * hh;
    out[k * 4 + 1] = centre - right * hw + camUp * hh;
    out[k * 4 + 2] = centre + right * hw + camUp * hh;
    out[k * 4 + 3] = centre + right * hw - camUp * hh;
  }
  // The centre is fixed before any corner moves. A scale of 1 changes nothing, and 1.1 pushes each
  // corner a tenth farther from the centre.
  D3DXVECTOR3 mean(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 8; ++i) mean += out[i];
  mean /= 8.0f;
  for (int i = 0; i < 8; ++i) out[i] = out[i] + (out[i] - mean) * (scale - 1.0f);
}

void fitLightFrustum(D3DXMATRIX& view, D3DXMATRIX& projection, float& farOut, D3DXVECTOR3 eye, D3DXVECTOR3 lookAt,
                     float fovDegrees, float nearClip, float farClip, const D3DXVECTOR3 corners[8]) {
  // Works in two passes: a first projection with the given clip range measures where the corners
  // fall, then a second one gets a closer far plane and is cropped to that area. The light must
  // not look straight along the y axis, which is its up vector.
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  const float fov = fovDegrees * static_cast<float>(Camera::kDegToRad);
  D3DXMatrixLookAtLH(&view, &eye, &lookAt, &up);
  D3DXMatrixPerspectiveFovLH(&projection, fov, 1.0f, nearClip, farClip);
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  // The limits start at the opposite float extremes, so the first corner replaces them.
  float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f, maxZ = 0.0f;
  for (int i = 0; i < 8; ++i) {
    D3DXVECTOR4 p;
    D3DXVec3Transform(&p, &corners[i], &viewProjection);
    const float sx = p.x / p.w, sy = p.y / p.w;
    minX = std::min(minX, sx);
    maxX = std::max(maxX, sx);
    minY = std::min(minY, sy);
    maxY = std::max(maxY, sy);
    // Taken before the division by w, where z is still linear in depth and not squeezed towards 1.
    maxZ = std::max(maxZ, p.z);
  }
  // Keeps the crop inside the light's own view, so corners beyond its edge cannot widen the
  // projection.
  minX = std::clamp(minX, -1.0f, 1.0f);
  maxX = std::clamp(maxX, -1.0f, 1.0f);
  minY = std::clamp(minY, -1.0f, 1.0f);
  maxY = std::clamp(maxY, -1.0f, 1.0f);
  // Clip z is roughly view depth less nearClip, so adding nearClip restores the depth, and 1.5 is
  // a margin. With clip range 1 to 1000 and depth 50, maxZ is about 49.05 and the new far plane
  // about 51.55.
  const float newFar = maxZ + nearClip + 1.5f;
  farOut = newFar;
  D3DXMatrixLookAtLH(&view, &eye, &lookAt, &up);
  D3DXMatrixPerspectiveFovLH(&projection, fov, 1.0f, nearClip, newFar);
  // A flat extent would divide by zero; keep the scale of 1 there.
  const float kx = maxX > minX ? 2.0f / (maxX - minX) : 1.0f;
  const float ky = maxY > minY ? 2.0f / (maxY - minY) : 1.0f;
  // Scales and shifts the measured area to fill -1 to 1. For x from -0.5 to 0 the scale is 4 and
  // the shift 1, which sends -0.5 to -1 and 0 to 1. The shift sits in the fourth row, so it is
  // multiplied by w and survives the later division.
  D3DXMATRIX crop;
  D3DXMatrixIdentity(&crop);
  crop._11 = kx;
  crop._22 = ky;
  crop._41 = -(minX + maxX) * 0.5f * kx;
  crop._42 = -(minY + maxY) * 0.5f * ky;
  D3DXMATRIX cropped;
  D3DXMatrixMultiply(&cropped, &projection, &crop);
  projection = cropped;
  // These are the only entries that feed clip z. Dividing them by the far distance makes z, before
  // the division by w, run evenly from 0 at nearClip to 1 at newFar.
  projection._33 /= newFar;
  projection._43 /= newFar;
}

}  // namespace Trov
