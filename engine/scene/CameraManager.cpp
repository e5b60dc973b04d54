/*
 * Keeps the scene's cameras in one list and answers questions about it: lookup by name, the next
 * camera in the ring, which one is active. Cameras enter through addCamera, either from outside or
 * from loadFromNode, which builds them from scene nodes. Each list entry owns one reference, while
 * the active camera is a bare pointer that has to be reset when its entry goes. The console
 * handlers set up by the constructor work on the same list and active pointer as the C++ callers.
 */
#include "engine/scene/CameraManager.h"

#include <algorithm>
#include <sstream>

#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/scene/CameraKinds.h"

namespace Trov {

CameraManager* CameraManager::getInstance() {
  static CameraManager instance;
  return &instance;
}

// The handlers capture this and read the list only when a command runs, so registering them before
// any camera exists is fine.
CameraManager::CameraManager() { registerCommands(); }

CameraManager::~CameraManager() {
  for (Camera* camera : m_cameras) camera->release();
  m_cameras.clear();
}

// A linear search in insertion order. When two cameras share a name, the earlier one wins and the
// later one can't be reached by name.
Camera* CameraManager::getCamera(const std::wstring& name) const {
  for (Camera* camera : m_cameras) {
    if (camera->getName() == name) return camera;
  }
  return nullptr;
}

// There is no check for duplicates: adding a camera twice makes two entries, and each must bring
// its own reference.
void CameraManager::addCamera(Camera* camera, bool makeActive) {
  if (camera == nullptr) return;
  m_cameras.push_back(camera);
  if (makeActive) m_activeCamera = camera;
}

void CameraManager::removeCamera(Camera* camera) {
  if (camera == nullptr) return;
  const auto kept = std::remove(m_cameras.begin(), m_cameras.end(), camera);
  // Counted before the erase, which invalidates both iterators. With entries A, B, A, removing A
  // keeps one entry and gives held = 2, so two references are released below.
  const auto held = static_cast<int>(m_cameras.end() - kept);
  m_cameras.erase(kept, m_cameras.end());
  if (held == 0) return;  // not ours: nothing to give back
  // Cleared before the releases, so the active pointer never outlasts the references the list
  // held.
  if (m_activeCamera == camera) m_activeCamera = nullptr;
  // One reference went in with each entry.
  for (int i = 0; i < held; ++i) camera->release();
}

void CameraManager::releaseAllCameras() {
  for (Camera* camera : m_cameras) camera->release();
  m_cameras.clear();
  m_activeCamera = nullptr;
}

Camera* CameraManager::getNextCamera(Camera* camera) const {
  // Also keeps the modulo below from dividing by zero.
  if (m_cameras.empty()) return camera;
  const std::size_t n = m_cameras.size();
  const auto found = std::find(m_cameras.begin(), m_cameras.end(), camera);
  const std::size_t i = found == m_cameras.end() ? n : static_cast<std::size_t>(found - m_cameras.begin());
  // With three cameras, the one at index 2 leads to (2 + 1) % 3 = 0, the first again.
  return m_cameras[(i + 1) % n];
}

void CameraManager::loadFromNode(const XMLNode& node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"CAMERA") continue;
    Camera* camera = createCamera(*child);
    // Each loaded camera becomes active in turn, so without a usable "ACTIVE_CAMERA" the last one
    // loaded stays active.
    if (camera != nullptr) addCamera(camera, true);
  }
  // Read after the children because the name is looked up in the list they fill. An unknown name
  // leaves the active camera as it is.
  if (const XMLAttribute* active = node.getAttribute(L"ACTIVE_CAMERA")) {
    if (Camera* camera = getCamera(active->getValue())) m_activeCamera = camera;
  }
}

void CameraManager::registerCommands() {
  // The first argument names a camera.
  const ConsoleCommand::Suggester cameraNames = [this](const TypedConsoleCommand& typed,
                                                       std::vector<std::wstring>& suggestions) {
    // Once a second argument is being typed there is nothing left to suggest, as with the
    // coordinates of "CAM_setEyePosition".
    if (typed.getArgumentCount() > 1) return;
    suggestNames(m_cameras, typed.getArgument(0), suggestions);
  };
  addCommands({
      {L"CAM_setActiveCamera", 1, L"CAM_setActiveCamera Cameraname; macht Camera aktiv!",
       [this](TypedConsoleCommand& typed) {
         Camera* camera = namedCamera(typed);
         if (camera == nullptr) return;
         m_activeCamera = camera;
         typed.setReply(L"Camera ist Aktiv!");
       },
       cameraNames},
      {L"CAM_getAllCameraNames", 0, L"CAM_getAllCameraNames; gibt eine List der erstellten Cameras zurück!",
       [this](TypedConsoleCommand& typed) {
         std::wstring reply;
         for (Camera* camera : m_cameras) reply += camera->getName() + L"\n";
         typed.setReply(reply);
       }},
      {L"CAM_setEyePosition", 4, L"CAM_setEyePosition Cameraname x y z; setzt die Camera auf die angegebene Position",
       [this](TypedConsoleCommand& typed) {
         Camera* camera = namedCamera(typed);
         if (camera == nullptr) return;
         const D3DXVECTOR3 p(typed.getFloat(1), typed.getFloat(2), typed.getFloat(3));
         // The effect depends on the camera kind: ThirdPersonCamera and RotationCamera override
         // this with an empty body.
         camera->setEyePosition(p);
         std::wostringstream reply;
         reply << L"Camera auf Position " << p.x << L" " << p.y << L" " << p.z << L" gesetzt!";
         typed.setReply(reply.str());
       },
       cameraNames},
      {L"CAM_getEyePosition", 1, L"CAM_getEyePosition Cameraname; gibt die Cameraposition zurück",
       [this](TypedConsoleCommand& typed) {
         Camera* camera = namedCamera(typed);
         if (camera == nullptr) return;
         const D3DXVECTOR3 p = camera->getEyePosition();
         std::wostringstream reply;
         reply << L"Camera auf Position " << p.x << L" " << p.y << L" " << p.z;
         typed.setReply(reply.str());
       },
       cameraNames},
      {L"CAM_turnPhysXOn", 1, L"CAM_turnPhysXOn 0/1; soll aktuelle Camera PhysX zu Kollisionsberechnung nutzen",
       [this](TypedConsoleCommand& typed) {
         if (m_activeCamera == nullptr) {
           typed.setReply(L"Keine aktive Camera da!");
           return;
         }
         m_activeCamera->setPhysXEnabled(typed.getBool(0));
         typed.setReply(L"gesetzt!");
       }},
      {L"CAM_saveCamera", 1, L"CAM_saveCamera filename [name] ; Cameras speichern",
       [this](TypedConsoleCommand& typed) { saveCameras(typed); },
       // After the file name: the names of the cameras to save.
       [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
         const std::vector<std::wstring>& args = typed.getArguments();
         if (args.empty()) return;
         std::wstring head;
         // The words in front of the one being completed go into head. For "file A B", keep is 2,
         // head is "file A " and the prefix is "B"; for "file" alone, head is "file " and the
         // prefix is empty.
         const std::size_t keep = args.size() > 1 ? args.size() - 1 : args.size();
         for (std::size_t i = 0; i < keep; ++i) head += args[i] + L" ";
         const std::wstring prefix = args.size() > 1 ? args.back() : std::wstring();
         suggestNames(m_cameras, prefix, suggestions, head);
       }},
  });
}

// Sets the failure reply itself, so a handler that gets null just returns.
Camera* CameraManager::namedCamera(TypedConsoleCommand& typed) const {
  Camera* camera = getCamera(typed.getArgument(0));
  if (camera == nullptr) typed.setReply(L"Camera nicht gefunden!");
  return camera;
}

void CameraManager::saveCameras(TypedConsoleCommand& typed) {
  const std::vector<std::wstring>& args = typed.getArguments();
  XMLNode root(L"CAMERAS");
  int saved = 0;
  for (Camera* camera : m_cameras) {
    // With the file name as the sole argument, every camera is saved. Otherwise the names act as a
    // filter over the list: a name that matches nothing is skipped silently, and cameras sharing a
    // listed name are all written.
    const bool wanted = args.size() == 1 || std::find(args.begin(), args.end(), camera->getName()) != args.end();
    if (!wanted) continue;
    auto* child = new XMLNode(L"CAMERA");
    camera->save(*child);
    root.addChild(child);
    ++saved;
  }
  if (!root.save(typed.getArgument(0), true)) {
    typed.setReply(L"Cameras konnten nicht gespeichert werden!");
    return;
  }
  std::wostringstream reply;
  reply << saved << L" Cameras saved!";
  typed.setReply(reply.str());
}

}  // namespace Trov
