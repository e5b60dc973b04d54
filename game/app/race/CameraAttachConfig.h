// The race cameras a player steps through, and where each may be bound.
//
// A level names its camera-attach configuration in its level configuration
// (a "CAMERA_ATTACH_CONFIG" file reference of a scene part); the file's root
// is read by CameraAttachConfig::load:
//
//   <CAMERA_ATTACH_CONFIG DEFAULT="1" INVERT="0">
//     <EINTRAG CAMERA_NAME="game_cam" INVERT="0" LOCAL_ATTACH_POINTS="KAMERA_HINTEN KAMERA_WEIT"
//              GLOBAL_ATTACH_POINTS="...">"|KAMERA_OBEN|"</EINTRAG>
//     ...
//   </CAMERA_ATTACH_CONFIG>
//
// Each "EINTRAG" is one camera of the level (by name, exact case): its local
// attach points (on the player's car: the unnamed values, then the blank-
// separated "LOCAL_ATTACH_POINTS"), its global ones (on the terrain:
// "GLOBAL_ATTACH_POINTS") and all of them in reading order. The flags
// DEFAULT and INVERT (root and entry) are kept; nothing acts on them.
//
// Attach-point list modes: 1 the global list, 2 the local list, 3 all; any
// other mode has no list. Lists are searched from their last element to
// their first, so of two equal names the later one counts. Stepping wraps;
// a name that is not listed steps to the first.
//
// Below the configuration, the steps of the game camera that use it:
// stepping to the next camera or attach point that exists (at most one pass
// over the list, so a list naming nothing that exists gives none), switching
// the race camera, and the camera's kind by its name.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class AttachPoint;
class BaseObjekt;
class Camera;
class CameraManager;
class XMLNode;
}  // namespace Trov

class CameraAttachEntry {
 public:
  static constexpr int kGlobal = 1;
  static constexpr int kLocal = 2;
  static constexpr int kAll = 3;

  // Reads one "EINTRAG" node.
  explicit CameraAttachEntry(const Trov::XMLNode& node);
  CameraAttachEntry() = default;

  // The list of a mode, or null for a mode that has none.
  const std::vector<std::wstring>* getList(int mode) const;

  // The first name of the mode's list; "" when it is empty or the mode has
  // no list.
  std::wstring getFirstAttachPoint(int mode) const;
  // The name after the given one, wrapping; the first name when the given
  // one is not listed; the given name when the list is empty; "" for a mode
  // without a list.
  std::wstring getNextAttachPoint(const std::wstring& name, int mode) const;
  // The same towards the front.
  std::wstring getPreviousAttachPoint(const std::wstring& name, int mode) const;

  const std::wstring& getCameraName() const { return m_cameraName; }
  const std::vector<std::wstring>& getLocalAttachPoints() const { return m_local; }
  const std::vector<std::wstring>& getGlobalAttachPoints() const { return m_global; }
  const std::vector<std::wstring>& getAllAttachPoints() const { return m_all; }
  bool isInverted() const { return m_invert; }

 private:
  std::wstring m_cameraName;
  std::vector<std::wstring> m_local;
  std::vector<std::wstring> m_global;
  std::vector<std::wstring> m_all;
  bool m_invert = false;
};

class CameraAttachConfig {
 public:
  // Reads a "CAMERA_ATTACH_CONFIG" node; its entries are appended to those
  // already there.
  void load(const Trov::XMLNode& node);
  // Removes every entry (the flags stay).
  void clear();

  // The entry of that camera name, or null.
  const CameraAttachEntry* findEntry(const std::wstring& cameraName) const;
  // The first entry's camera name; "" without entries.
  std::wstring getFirstCamera() const;
  // The camera name of the entry after the named one, the last wrapping to
  // the first; the first entry's name when the name is not listed; the given
  // name itself without entries.
  std::wstring getNextCamera(const std::wstring& cameraName) const;
  // The same towards the front.
  std::wstring getPreviousCamera(const std::wstring& cameraName) const;
  // Whether the camera's entry exists and its list of the mode is not empty.
  bool hasAttachPoints(const std::wstring& cameraName, int mode) const;

  const std::vector<CameraAttachEntry>& getEntries() const { return m_entries; }
  bool isDefault() const { return m_default; }
  bool isInverted() const { return m_invert; }

 private:
  std::vector<CameraAttachEntry> m_entries;
  bool m_default = true;
  bool m_invert = false;
};

// The kind of a race camera by its name: 0 "game_cam" (chase), 1
// "spectator_cam" (trackside), 2 "ego_cam", 3 any other; a name that holds
// several counts by the first of that order. Null counts as an empty name.
int raceCameraModeOf(const Trov::Camera* camera);

// The camera to step to from current (direction > 0 next, < 0 previous):
// the first listed name after current's whose camera the manager holds; at
// most one pass over the list, so when none exists the result is null (and
// current itself when it is listed and the only one that exists). With
// direction 0 or without current: the camera of the first entry, or null.
Trov::Camera* stepRaceCamera(const CameraAttachConfig& config, const Trov::CameraManager& cameras,
                             Trov::Camera* current, int direction);

// Binds the camera to the next (direction > 0) or previous (< 0) attach
// point of the mode's list that the object it is attached to has, starting
// from the attach point it follows now (at most one pass over the list);
// with direction 0, or while it follows none, to the point of the list's
// first name. A name the object does not have binds the camera to none.
// Without camera, entry or attached object nothing changes and the result
// is null; otherwise the result is the point now followed.
Trov::AttachPoint* stepCameraAttachPoint(const CameraAttachConfig& config, Trov::Camera* camera, int direction,
                                         int mode);

// What switching the race camera changes.
struct RaceCameraState {
  // The camera the frame is rendered with.
  Trov::Camera* gameCamera = nullptr;
  // raceCameraModeOf the game camera.
  int cameraMode = 3;
  // 0 not bound, 1 bound to a global (terrain) point, 2 to a local (car)
  // point; the attach-point keys step in this mode's list.
  int attachMode = 0;
};

// Makes camera the race camera. The old game camera (taken from state before
// anything is assigned) lets go of its attach point and its collision body
// is switched off; then camera (none allowed: the frame then
// has no camera) becomes active in the manager with its collision body on,
// free of any attach point and object, and, when there is a player car,
// bound by the configuration: with local attach points to the car's first
// one (attach mode 2), with only global ones to the terrain's first one
// (mode 1), without any unbound (mode 0); without a player car the attach
// mode stays. Returns the new camera.
Trov::Camera* switchRaceCamera(RaceCameraState& state, Trov::Camera* camera, const CameraAttachConfig& config,
                               Trov::CameraManager& cameras, Trov::BaseObjekt* playerCar, Trov::BaseObjekt* terrain);
