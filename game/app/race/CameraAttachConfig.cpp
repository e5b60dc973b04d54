/*
 * Turns camera entries read from XML into lists of names, and uses them to pick a race camera and
 * the point it is bound to. Stepping cameras and stepping attach points share two helpers:
 * attachStepInList moves one name along a list, and attachStepUntilFound repeats such moves until
 * a lookup in the camera manager or on the attached object succeeds. The configuration holds names
 * only, so a listed name may match nothing. switchRaceCamera relies on an order: it attaches the
 * new camera to an object first, because stepCameraAttachPoint looks the names up on that object.
 */
#include "game/app/race/CameraAttachConfig.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/scene/CameraManager.h"
#include "game/app/base/GameIds.h"

namespace {

// The position of the last element equal to name, or -1.
int attachLastIndexOf(const std::vector<std::wstring>& list, const std::wstring& name) {
  // The index runs one ahead of the element, so the unsigned counter stops at 0 instead of
  // wrapping, and an empty list skips the loop.
  for (std::size_t i = list.size(); i > 0; --i)
    if (list[i - 1] == name) return static_cast<int>(i - 1);
  return -1;
}

// The name one step from name in the list (direction > 0 forwards, else
// backwards), wrapping; the first name when name is not listed; name itself
// for an empty list.
std::wstring attachStepInList(const std::vector<std::wstring>& list, const std::wstring& name, int direction) {
  if (list.empty()) return name;
  const int n = static_cast<int>(list.size());
  const int at = attachLastIndexOf(list, name);
  if (at < 0) return list.front();
  // Adding n keeps the backward step from going negative: with n = 3 and at = 0 it gives (0 + 3 -
  // 1) % 3 = 2, the last element. With equal names the step starts from the last of them, so in
  // {A, B, A, C} forwards from A gives C.
  const int next = direction > 0 ? (at + 1) % n : (at + n - 1) % n;
  return list[static_cast<std::size_t>(next)];
}

// The blank-separated pieces of an attribute's value, appended to both lists.
void appendAttachNames(const Trov::XMLNode& node, const wchar_t* key, std::vector<std::wstring>& list,
                       std::vector<std::wstring>& all) {
  const Trov::XMLAttribute* attribute = node.getAttribute(key);
  if (attribute == nullptr) return;
  Trov::XMLProperty copy(attribute->getValue());
  Trov::XMLValueList items = copy.split(L' ');
  for (unsigned i = 0; i < items.size(); ++i) {
    list.push_back(items.at(i)->getValue());
    all.push_back(items.at(i)->getValue());
  }
}

// Steps the name from start until found accepts one, at most one pass over
// a list of count names (at least one step): the accepted result, or null.
template <class T>
T* attachStepUntilFound(const std::wstring& start, std::size_t count,
                        const std::function<std::wstring(const std::wstring&)>& step,
                        const std::function<T*(const std::wstring&)>& found) {
  std::wstring name = start;
  // From A in {A, B, C} the three steps try B, C and then A itself, so the start is tried last.
  // For an empty list the single step returns the start name unchanged, which finds the current
  // camera or point again if it exists.
  const std::size_t steps = std::max<std::size_t>(count, 1);
  for (std::size_t i = 0; i < steps; ++i) {
    name = step(name);
    if (T* result = found(name)) return result;
  }
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------ CameraAttachEntry

CameraAttachEntry::CameraAttachEntry(const Trov::XMLNode& node) {
  // An absent attribute leaves the member's default: an empty name, not inverted.
  if (const Trov::XMLAttribute* name = node.getAttribute(L"CAMERA_NAME")) m_cameraName = name->getValue();
  if (const Trov::XMLAttribute* invert = node.getAttribute(L"INVERT")) m_invert = invert->getBool();
  for (const Trov::XMLProperty* value : node.getProperties()) {
    m_local.push_back(value->getValue());
    m_all.push_back(value->getValue());
  }
  // The order of these calls fixes the order of m_all, and with it the stepping order in mode
  // kAll: unnamed values, then local names, then global ones.
  appendAttachNames(node, L"LOCAL_ATTACH_POINTS", m_local, m_all);
  appendAttachNames(node, L"GLOBAL_ATTACH_POINTS", m_global, m_all);
}

const std::vector<std::wstring>* CameraAttachEntry::getList(int mode) const {
  switch (mode) {
    case kGlobal:
      return &m_global;
    case kLocal:
      return &m_local;
    case kAll:
      return &m_all;
    default:
      return nullptr;
  }
}

std::wstring CameraAttachEntry::getFirstAttachPoint(int mode) const {
  const std::vector<std::wstring>* list = getList(mode);
  return list != nullptr && !list->empty() ? list->front() : std::wstring();
}

std::wstring CameraAttachEntry::getNextAttachPoint(const std::wstring& name, int mode) const {
  const std::vector<std::wstring>* list = getList(mode);
  return list != nullptr ? attachStepInList(*list, name, 1) : std::wstring();
}

std::wstring CameraAttachEntry::getPreviousAttachPoint(const std::wstring& name, int mode) const {
  const std::vector<std::wstring>* list = getList(mode);
  return list != nullptr ? attachStepInList(*list, name, -1) : std::wstring();
}

// ------------------------------------------------------------ CameraAttachConfig

void CameraAttachConfig::load(const Trov::XMLNode& node) {
  // Without the attribute the flag keeps its earlier value, which after a previous load may not be
  // the default.
  if (const Trov::XMLAttribute* flag = node.getAttribute(L"DEFAULT")) m_default = flag->getBool();
  for (const Trov::XMLNode* child : node.getChildren())
    if (child->getName() == L"EINTRAG") m_entries.emplace_back(*child);
  if (const Trov::XMLAttribute* flag = node.getAttribute(L"INVERT")) m_invert = flag->getBool();
}

void CameraAttachConfig::clear() { m_entries.clear(); }

// Searching from the back lets an entry loaded later win over an earlier one of the same name. The
// pointer refers into m_entries, so it must not be kept across load or clear.
const CameraAttachEntry* CameraAttachConfig::findEntry(const std::wstring& cameraName) const {
  for (std::size_t i = m_entries.size(); i > 0; --i)
    if (m_entries[i - 1].getCameraName() == cameraName) return &m_entries[i - 1];
  return nullptr;
}

std::wstring CameraAttachConfig::getFirstCamera() const {
  return m_entries.empty() ? std::wstring() : m_entries.front().getCameraName();
}

std::wstring CameraAttachConfig::getNextCamera(const std::wstring& cameraName) const {
  // The names are gathered in entry order, so that cameras step by the same rules as attach
  // points.
  std::vector<std::wstring> names;
  for (const CameraAttachEntry& entry : m_entries) names.push_back(entry.getCameraName());
  return attachStepInList(names, cameraName, 1);
}

std::wstring CameraAttachConfig::getPreviousCamera(const std::wstring& cameraName) const {
  std::vector<std::wstring> names;
  for (const CameraAttachEntry& entry : m_entries) names.push_back(entry.getCameraName());
  return attachStepInList(names, cameraName, -1);
}

// Looks at the configured names only; true does not mean that an object has a point of that name.
bool CameraAttachConfig::hasAttachPoints(const std::wstring& cameraName, int mode) const {
  const CameraAttachEntry* entry = findEntry(cameraName);
  if (entry == nullptr) return false;
  const std::vector<std::wstring>* list = entry->getList(mode);
  return list != nullptr && !list->empty();
}

// ------------------------------------------------------------ the game camera

int raceCameraModeOf(const Trov::Camera* camera) {
  // Each kind's name may stand anywhere within the camera's name, so the order of the tests
  // decides when several match.
  const std::wstring name = camera != nullptr ? camera->getName() : std::wstring();
  if (name.find(GameIds::kChaseCameraName) != std::wstring::npos) return 0;
  if (name.find(GameIds::kTracksideCameraName) != std::wstring::npos) return 1;
  if (name.find(GameIds::kDriverCameraName) != std::wstring::npos) return 2;
  return 3;
}

Trov::Camera* stepRaceCamera(const CameraAttachConfig& config, const Trov::CameraManager& cameras,
                             Trov::Camera* current, int direction) {
  // Only the first entry is looked up here; if the manager lacks that camera, later entries are
  // not tried.
  if (direction == 0 || current == nullptr) return cameras.getCamera(config.getFirstCamera());
  // With entries A, B, C and no camera B in the manager, a step forwards from A tries B, gets null
  // and returns C.
  return attachStepUntilFound<Trov::Camera>(
      current->getName(), config.getEntries().size(),
      [&](const std::wstring& name) {
        return direction > 0 ? config.getNextCamera(name) : config.getPreviousCamera(name);
      },
      [&](const std::wstring& name) { return cameras.getCamera(name); });
}

Trov::AttachPoint* stepCameraAttachPoint(const CameraAttachConfig& config, Trov::Camera* camera, int direction,
                                         int mode) {
  if (camera == nullptr) return nullptr;
  const CameraAttachEntry* entry = config.findEntry(camera->getName());
  Trov::BaseObjekt* object = camera->getAttachedObjekt();
  // Returning here leaves the camera's present binding untouched, unlike a failed search below,
  // which releases it.
  if (entry == nullptr || object == nullptr) return nullptr;
  auto pointOf = [object](const std::wstring& name) {
    return Trov::BaseObjekt::findAttachPoint(object->getAttachPoints(), name);
  };
  Trov::AttachPoint* result = nullptr;
  if (direction != 0 && camera->getAttachPoint() != nullptr) {
    const std::vector<std::wstring>* list = entry->getList(mode);
    // If the current point's name is not in this mode's list, for example after a change of mode,
    // the first step lands on the list's first name.
    result = attachStepUntilFound<Trov::AttachPoint>(
        camera->getAttachPoint()->getName(), list != nullptr ? list->size() : 0,
        [&](const std::wstring& name) {
          return direction > 0 ? entry->getNextAttachPoint(name, mode) : entry->getPreviousAttachPoint(name, mode);
        },
        pointOf);
  } else {
    result = pointOf(entry->getFirstAttachPoint(mode));
  }
  // Also runs with a null result, so a search that finds nothing leaves the camera without a
  // point.
  camera->attachToAttachPoint(result);
  return result;
}

Trov::Camera* switchRaceCamera(RaceCameraState& state, Trov::Camera* camera, const CameraAttachConfig& config,
                               Trov::CameraManager& cameras, Trov::BaseObjekt* playerCar, Trov::BaseObjekt* terrain) {
  // The camera left behind lets go of what it followed.
  if (Trov::Camera* old = state.gameCamera) {
    // When the camera already in use is chosen again, it is released here too and then set up
    // afresh below, so switching off has to come before switching on.
    old->attachToAttachPoint(nullptr);
    old->setPhysXEnabled(false);
  }
  state.gameCamera = camera;
  if (camera != nullptr) {
    cameras.setActiveCamera(camera);
    camera->setPhysXEnabled(true);
    // Clears what the camera kept from earlier use; one without configured points is not bound
    // again below and would otherwise still follow its old object.
    camera->attachToAttachPoint(nullptr);
    camera->attachToObjekt(nullptr);
    if (playerCar != nullptr) {
      const std::wstring& name = camera->getName();
      if (config.hasAttachPoints(name, CameraAttachEntry::kAll)) {
        // The kAll list holds every local and global name, so when it has names but none is local,
        // there must be global ones and the else branch needs no test of its own.
        if (config.hasAttachPoints(name, CameraAttachEntry::kLocal)) {
          // The object comes first, since stepCameraAttachPoint does nothing for a camera without
          // one. Direction 0 then asks for the first local name.
          camera->attachToObjekt(playerCar);
          stepCameraAttachPoint(config, camera, 0, CameraAttachEntry::kLocal);
          // The modes 2 and 1 equal kLocal and kGlobal, so they can serve directly as list modes;
          // 0 has no list. The mode is set even if no point was found.
          state.attachMode = 2;
        } else {
          camera->attachToObjekt(terrain);
          stepCameraAttachPoint(config, camera, 0, CameraAttachEntry::kGlobal);
          state.attachMode = 1;
        }
      } else {
        state.attachMode = 0;
      }
    }
  }
  state.cameraMode = raceCameraModeOf(camera);
  return camera;
}
