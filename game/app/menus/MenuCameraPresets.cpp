/*
 * Turns the menu camera's XML description into one pose per menu state, then moves a live camera
 * between those poses. Loading scales each eye and look-at point and stores them as look-at,
 * direction and distance, the form in which they can be blended. A camera state jumps to a preset
 * with apply() or drifts towards it with repeated glide() calls, while the wheel changes a wanted
 * zoom that the next glide limits and follows. pose() changes nothing: it computes eye, target and
 * field of view from the blended values and the pointer.
 */
#include "game/app/menus/MenuCameraPresets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/RulesSupport.h"

namespace {

constexpr float kMenuCamDegToRad = 0.017453292f;
constexpr float kMenuCamHalfPi = 1.5707964f;
constexpr float kMenuCamPi = 3.1415927f;
constexpr float kMenuCamThreeHalfPi = 4.712389f;
// Below this length a rotation axis counts as zero.
constexpr float kMenuCamZeroAxis = 1e-6f;

void menuPresetWarning(const std::wstring& text) {
  gameLog().write(75, Trov::LOG_TYPE_WARNING, L"MenuCameraPresets: " + text + L"\n");
}

// The numbers of the attribute (rules::readNumbers), warned about as the
// presets'; 0 without the attribute.
int readMenuCamNumbers(const Trov::XMLNode& node, const wchar_t* key, float* out, int count) {
  return std::max(0, rules::readNumbers(node, key, out, count, L"MenuCameraPresets: " + node.getName()));
}

// "SCALE" / "OFFSET": one value for all three axes, two for x and then y
// and z, three for each.
D3DXVECTOR3 readMenuCamTriple(const Trov::XMLNode& node, const wchar_t* key, const D3DXVECTOR3& fallback) {
  float v[3] = {fallback.x, fallback.y, fallback.z};
  const int n = readMenuCamNumbers(node, key, v, 3);
  // A single "2" gives (2, 2, 2); "2 3" gives (2, 3, 3).
  if (n == 1) v[1] = v[2] = v[0];
  if (n == 2) v[2] = v[1];
  return D3DXVECTOR3(v[0], v[1], v[2]);
}

bool menuCamFinite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float menuCamApproach(float value, float target, float share) { return value + (target - value) * share; }

D3DXVECTOR3 menuCamApproach(const D3DXVECTOR3& value, const D3DXVECTOR3& target, float share) {
  return value + (target - value) * share;
}

// A rotation about the axis; the identity for a zero axis.
D3DXMATRIX menuCamRotation(const D3DXVECTOR3& axis, float angle) {
  D3DXMATRIX m;
  // A vertical direction leads here, because pose() then builds a tilt axis of (0, 0, 0), which
  // cannot be normalised.
  if (D3DXVec3Length(&axis) < kMenuCamZeroAxis) return *D3DXMatrixIdentity(&m);
  return *D3DXMatrixRotationAxis(&m, &axis, angle);
}

}  // namespace

// The position in this list is the state number: load() stores by it and get() looks up by it, so
// reordering the names hands menus the wrong poses.
const wchar_t* const MenuCameraPresets::kNodeNames[MenuCameraPresets::kCount] = {
    L"HAUPTMENU",   L"HILFEMENU", L"CREDITSMENU", L"OPTIONSMENU", L"EXITMENU",
    L"PROFILEMENU", L"MODUSMENU", L"AUTOMENU",    L"STRECKEMENU", L"STARTMENU"};

void MenuCameraPresets::reset() {
  m_presets.fill(MenuCameraPreset{});
  m_scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  m_offset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

void MenuCameraPresets::load(const Trov::XMLNode& root) {
  // Values of an earlier load must not survive in states that this root has no node for.
  reset();
  m_scale = readMenuCamTriple(root, L"SCALE", m_scale);
  m_offset = readMenuCamTriple(root, L"OFFSET", m_offset);
  for (int state = 0; state < kCount; ++state) {
    const Trov::XMLNode* node = root.getChild(kNodeNames[state]);
    if (node == nullptr) continue;
    MenuCameraPreset& preset = m_presets[static_cast<std::size_t>(state)];
    float eye[3] = {0.0f, 0.0f, 0.0f};
    float lookAt[3] = {0.0f, 0.0f, 0.0f};
    readMenuCamNumbers(*node, L"EYE", eye, 3);
    readMenuCamNumbers(*node, L"LOOKAT", lookAt, 3);
    const D3DXVECTOR3 scaledEye(eye[0] * m_scale.x, eye[1] * m_scale.y, eye[2] * m_scale.z);
    const D3DXVECTOR3 scaledLookAt(lookAt[0] * m_scale.x, lookAt[1] * m_scale.y, lookAt[2] * m_scale.z);
    // Checked after the multiplication, since two finite factors can still overflow. Only the pose
    // is skipped; FOV, DIST and DELTAWINKEL are read regardless.
    if (!menuCamFinite(scaledEye) || !menuCamFinite(scaledLookAt)) {
      menuPresetWarning(node->getName() + L": EYE or LOOKAT times SCALE is no number; the pose stays at 0");
    } else {
      preset.lookAt = scaledLookAt;
      // Eye (0, 0, 10) and look-at (0, 0, 4) give distance 6 and direction (0, 0, 1).
      const D3DXVECTOR3 toEye = scaledEye - preset.lookAt;
      preset.distance = D3DXVec3Length(&toEye);
      if (preset.distance > 0.0f && std::isfinite(preset.distance)) {
        preset.direction = toEye / preset.distance;
      } else {
        // Eye and look-at coincide, or the length overflowed, so there is nothing to divide by.
        // Distance 0 puts the eye on the look-at point whatever the direction.
        preset.distance = 0.0f;
        preset.direction = scaledEye;
      }
    }
    readMenuCamNumbers(*node, L"FOV", &preset.fov, 1);
    float zoom[2] = {1.0f, 1.0f};
    readMenuCamNumbers(*node, L"DIST", zoom, 2);
    preset.zoomMin = zoom[0];
    preset.zoomMax = zoom[1];
    // A swing angle of 0 makes the pose independent of the pointer, whatever the blend.
    float swing[2] = {0.0f, 1.0f};
    readMenuCamNumbers(*node, L"DELTAWINKEL", swing, 2);
    preset.swingAngle = swing[0];
    preset.swingBlend = swing[1];
  }
}

bool MenuCameraPresets::loadFile(const std::wstring& fileName) {
  Trov::XMLNode root;
  if (!root.load(fileName)) {
    // A failed load also drops the presets loaded before.
    reset();
    gameLog().write(25, Trov::LOG_TYPE_ERROR,
                    L"MenuCameraPresets: " + fileName + L" not loaded; the menu camera keeps its default poses\n");
    return false;
  }
  load(root);
  return true;
}

const MenuCameraPreset& MenuCameraPresets::get(int state) const {
  // A state out of range gets the first preset instead of reading past the array.
  if (state < 0 || state >= kCount) state = 0;
  return m_presets[static_cast<std::size_t>(state)];
}

// ------------------------------------------------------------ MenuCameraState

void MenuCameraState::apply(const MenuCameraPreset& preset) {
  m_lookAt = preset.lookAt;
  m_direction = preset.direction;
  m_fov = preset.fov;
  m_distance = preset.distance;
  m_zoomMin = preset.zoomMin;
  m_zoomMax = preset.zoomMax;
  m_swingAngle = preset.swingAngle;
  m_swingBlend = preset.swingBlend;
  // The camera starts at its widest zoom with the pointer taken as centred, so it has no swing
  // until glide() moves the pointer values.
  m_zoom = m_wantedZoom = preset.zoomMax;
  m_pointerX = m_pointerY = 0.5f;
}

void MenuCameraState::glide(const MenuCameraPreset& preset, float step, float pointerX, float pointerY) {
  // A share above 1 would overshoot and, from 2 on, swing ever wider.
  const float share = std::isfinite(step) ? std::clamp(step, 0.0f, 1.0f) : 0.0f;
  // Each value covers the same share of its remaining way: from 10 to 20 with share 0.25 it
  // reaches 12.5, then 14.375.
  m_lookAt = menuCamApproach(m_lookAt, preset.lookAt, share);
  m_direction = menuCamApproach(m_direction, preset.direction, share);
  m_fov = menuCamApproach(m_fov, preset.fov, share);
  m_zoomMin = menuCamApproach(m_zoomMin, preset.zoomMin, share);
  m_zoomMax = menuCamApproach(m_zoomMax, preset.zoomMax, share);
  m_distance = menuCamApproach(m_distance, preset.distance, share);
  // Limited against the limits just blended above, so the order matters. The lower limit is
  // applied last and wins if the two ever cross.
  m_wantedZoom = std::min(m_wantedZoom, m_zoomMax);
  m_wantedZoom = std::max(m_wantedZoom, m_zoomMin);
  m_zoom = menuCamApproach(m_zoom, m_wantedZoom, share);
  m_swingAngle = menuCamApproach(m_swingAngle, preset.swingAngle, share);
  m_swingBlend = menuCamApproach(m_swingBlend, preset.swingBlend, share);
  // A pointer value that is no number leaves the last good one in place.
  if (std::isfinite(pointerX)) m_pointerX = menuCamApproach(m_pointerX, pointerX, share);
  if (std::isfinite(pointerY)) m_pointerY = menuCamApproach(m_pointerY, pointerY, share);
}

void MenuCameraState::zoomByWheel(float realStep, float wheelCounts) {
  const float change = realStep * wheelCounts / 120.0f;
  // Only the wanted zoom changes, and positive counts bring the eye closer: 240 counts at a
  // realStep of 0.1 take off 0.2. The limits are applied in the next glide().
  if (std::isfinite(change)) m_wantedZoom -= change;
}

MenuCameraPose MenuCameraState::pose() const {
  const float a = m_pointerY - 0.5f;
  const float b = m_pointerX - 0.5f;
  // The pointer's distance from the centre: 0.5 at the middle of an edge, about 0.71 in a corner,
  // held at 1 farther out.
  const float f = std::clamp(std::sqrt(a * a + b * b), 0.0f, 1.0f);

  // Tilts about a horizontal axis at right angles to the direction. With a swing angle of 10, a
  // pointer at the middle of an edge tilts by 5 degrees.
  const D3DXMATRIX first =
      menuCamRotation(D3DXVECTOR3(m_direction.z, 0.0f, -m_direction.x), f * m_swingAngle * kMenuCamDegToRad);
  float phi;
  // The pointer's angle around the centre, by cases because atan covers only half a turn and b may
  // be 0. For a = b = -0.5 it is 45 + 180 = 225 degrees. At the exact centre the angle has no
  // effect, as the tilt is 0.
  if (b > 0.0f) {
    phi = std::atan(a / b);
  } else if (b == 0.0f) {
    phi = a < 0.0f ? kMenuCamThreeHalfPi : kMenuCamHalfPi;
  } else {
    phi = std::atan(a / b) + kMenuCamPi;
  }
  const D3DXMATRIX second = menuCamRotation(m_direction, phi + kMenuCamHalfPi);
  D3DXMATRIX both;
  // Tilt first, then spin around the untilted direction. The other way round, the spin would leave
  // the direction unchanged and the pointer's side would be lost.
  D3DXMatrixMultiply(&both, &first, &second);
  D3DXVECTOR3 v;
  D3DXVec3TransformCoord(&v, &m_direction, &both);

  const float s = m_zoom * m_distance;
  const float w = m_swingBlend;
  // Blend 0 keeps the eye in place and shifts the target; blend 1 moves the eye around a fixed
  // look-at point. For any blend, target minus eye is -v * s, so the view direction is the same
  // and only the camera's position differs.
  const D3DXVECTOR3 eye0 = m_lookAt + m_direction * s;
  const D3DXVECTOR3 eye1 = m_lookAt + v * s;
  const D3DXVECTOR3 target0 = m_lookAt + (m_direction - v) * s;
  MenuCameraPose pose;
  pose.eye = eye0 + (eye1 - eye0) * w;
  pose.lookAt = target0 + (m_lookAt - target0) * w;
  pose.fov = m_fov;
  return pose;
}
