// The menu camera: its ten stored poses and how it moves between them.
//
// Behind the menus one look-at camera glides between ten poses, one per
// menu-flow state (0 main menu, 1 help, 2 credits, 3 options, 4 quit
// question, 5 profiles, 6 race-mode choice, 7 car choice, 8 track choice,
// 9 race start). The poses come from "data\GUI\Common\Menupos.pos":
//
//   <MENUPOS SCALE="1" OFFSET="0 0 0">
//     <HAUPTMENU EYE="0 4 -12" LOOKAT="0 1 0" FOV="60" DIST="0.8 1.2" DELTAWINKEL="10 1"/>
//     <HILFEMENU .../> <CREDITSMENU .../> <OPTIONSMENU .../> <EXITMENU .../>
//     <PROFILEMENU .../> <MODUSMENU .../> <AUTOMENU .../> <STRECKEMENU .../>
//     <STARTMENU .../>
//   </MENUPOS>
//
// - Root "SCALE": one to three numbers (one sets x, y and z; two set x, then
//   y and z; three set x, y, z); default 1 1 1. "OFFSET" has the same form;
//   it is kept and moves nothing.
// - One child per state; the first child of each name counts. "EYE" and
//   "LOOKAT": up to three numbers each (missing ones 0), multiplied by SCALE
//   component by component. "FOV" (degrees, default 60), "DIST" (zoom factor
//   minimum and maximum, default 1 1), "DELTAWINKEL" (swing angle in degrees
//   and swing blend, default 0 1).
// - A preset keeps the look-at point, the unit direction from it to the eye
//   and their distance. When eye and look-at point coincide the distance is
//   0 and the direction is the scaled eye point itself.
// - A missing child leaves its preset all zero but FOV 60 and DELTAWINKEL
//   0 1; a number that is no finite number is logged and its default taken.
//
// MenuCameraState is the camera between the presets: each tick it moves a
// share of the way towards the preset of the current state (the share is the
// tick's game step, at most the whole way), the smoothed mouse pointer swings
// the view around the look-at point, and the wheel zooms within the preset's
// bounds.
//
// Plain values; main thread.
#pragma once

#include <array>
#include <string>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {
class XMLNode;
}

struct MenuCameraPreset {
  D3DXVECTOR3 lookAt{0.0f, 0.0f, 0.0f};
  // Unit vector from the look-at point towards the eye.
  D3DXVECTOR3 direction{0.0f, 0.0f, 0.0f};
  // From the look-at point to the eye at zoom factor 1.
  float distance = 0.0f;
  // Bounds of the zoom factor ("DIST").
  float zoomMin = 0.0f;
  float zoomMax = 0.0f;
  float fov = 60.0f;
  // Degrees by which the mouse swings the view ("DELTAWINKEL" first value).
  float swingAngle = 0.0f;
  // 1 orbits the eye around the look-at point, 0 turns the view from a fixed
  // eye ("DELTAWINKEL" second value).
  float swingBlend = 1.0f;
};

class MenuCameraPresets {
 public:
  static constexpr int kCount = 10;
  // The child names by menu-flow state.
  static const wchar_t* const kNodeNames[kCount];

  // Every preset at its default, SCALE 1 1 1, OFFSET 0 0 0.
  void reset();
  // Reads the root node of a presets file; every preset starts from its
  // default first.
  void load(const Trov::XMLNode& root);
  // Reads the file through the data-file search order; false (logged, the
  // presets at their defaults) when it cannot be read.
  bool loadFile(const std::wstring& fileName);

  // The preset of a menu-flow state; a state outside 0..9 gets the main
  // menu's.
  const MenuCameraPreset& get(int state) const;
  const D3DXVECTOR3& getScale() const { return m_scale; }
  const D3DXVECTOR3& getOffset() const { return m_offset; }

 private:
  std::array<MenuCameraPreset, kCount> m_presets{};
  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
  D3DXVECTOR3 m_offset{0.0f, 0.0f, 0.0f};
};

// Where the menu camera stands: eye, look-at point and field of view.
struct MenuCameraPose {
  D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 lookAt{0.0f, 0.0f, 0.0f};
  float fov = 60.0f;
};

class MenuCameraState {
 public:
  // Takes the preset at once: zoom factor (current and wanted) at the
  // preset's maximum, the pointer smoothed to the centre.
  void apply(const MenuCameraPreset& preset);
  // One tick towards the preset: every value moves by (target - value) x
  // share, the share being the tick's step limited to 0..1; the wanted zoom
  // factor is clamped to the zoom bounds (to the maximum first, then to the
  // minimum) and the current one follows it; the smoothed pointer follows
  // the pointer (relative position, 0.5 the centre).
  void glide(const MenuCameraPreset& preset, float step, float pointerX, float pointerY);
  // The mouse wheel: the wanted zoom factor drops by realStep x counts / 120
  // (a notch of 120 counts lowers it by one real step); the next glide
  // brings it back within the bounds.
  void zoomByWheel(float realStep, float wheelCounts);
  // The pose: with the pointer off the centre the direction is turned away
  // from the preset's axis by up to the swing angle, towards the pointer;
  // the swing blend mixes orbiting the eye (1) and turning the view from the
  // eye (0). A rotation about a zero axis (a vertical direction for the
  // first one, a zero direction for the second) is left out.
  MenuCameraPose pose() const;

  const D3DXVECTOR3& getLookAt() const { return m_lookAt; }
  const D3DXVECTOR3& getDirection() const { return m_direction; }
  float getDistance() const { return m_distance; }
  float getFov() const { return m_fov; }
  float getZoom() const { return m_zoom; }
  float getWantedZoom() const { return m_wantedZoom; }
  float getSwingBlend() const { return m_swingBlend; }

 private:
  D3DXVECTOR3 m_lookAt{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_direction{0.0f, 0.0f, 0.0f};
  float m_fov = 60.0f;
  float m_zoom = 1.0f;
  float m_wantedZoom = 1.0f;
  float m_distance = 0.0f;
  float m_zoomMin = 1.0f;
  float m_zoomMax = 1.0f;
  float m_pointerX = 0.5f;
  float m_pointerY = 0.5f;
  float m_swingBlend = 1.0f;
  float m_swingAngle = 0.0f;
};
