// The tests' look-at camera: a Trov::Camera whose view looks from an eye at
// a fixed point, or along a fixed direction from wherever its eye is put,
// with a given up vector.
//
// Made with a target (`LookAtCamera(name, eye, target)`), the view is set at
// once, and moving the eye (setEyePosition) keeps the target. Made along a
// direction (`along`, `down`), the view stays the identity until the test
// puts the eye with setEyePosition, and keeps the direction wherever the eye
// goes. Each setEyePosition brings every matrix up to date at once.
//
// The projection is the base camera's perspective one (its near and far
// clips, field of view and aspect ratio: set them with the base's setters),
// or an orthographic window (setOrthographic) that moving the eye keeps.
// An eye on its target, a zero direction or an up vector along the look
// give the degenerate matrix D3DXMatrixLookAtLH gives. Main thread only, as
// every camera.
#pragma once

#include <string>

#include "engine/objects/Camera.h"
#include "platform/d3dx9/d3dx9math.h"

namespace testsupport {

class LookAtCamera : public Trov::Camera {
 public:
  // Looks from `eye` at `target`.
  LookAtCamera(const std::wstring& name, const D3DXVECTOR3& eye, const D3DXVECTOR3& target,
               const D3DXVECTOR3& up = D3DXVECTOR3(0.0f, 1.0f, 0.0f))
      : Camera(name), m_aim(target), m_up(up), m_alongDirection(false) {
    setEyePosition(eye);
  }

  // Looks along `direction` from the eye setEyePosition puts.
  static LookAtCamera along(const std::wstring& name, const D3DXVECTOR3& direction, const D3DXVECTOR3& up) {
    return LookAtCamera(Along{}, name, direction, up);
  }
  // The same with the perspective's clip distances.
  static LookAtCamera along(const std::wstring& name, const D3DXVECTOR3& direction, const D3DXVECTOR3& up,
                            double nearClip, double farClip) {
    return LookAtCamera(Along{}, name, direction, up, nearClip, farClip);
  }
  // Looks straight down, north (+z) up on the screen.
  static LookAtCamera down(const std::wstring& name) { return along(name, kDown, kNorth); }
  static LookAtCamera down(const std::wstring& name, double nearClip, double farClip) {
    return along(name, kDown, kNorth, nearClip, farClip);
  }

  // An orthographic projection of width x height units between the clips,
  // in place of the perspective one; it takes effect with the next eye.
  void setOrthographic(float width, float height, float nearClip, float farClip) {
    D3DXMatrixOrthoLH(&m_projection, width, height, nearClip, farClip);
    m_projectionDirty = true;
    m_orthographic = true;
  }

  Trov::Camera* clone() const override { return new LookAtCamera(*this); }

  void setEyePosition(const D3DXVECTOR3& eye) override {
    const D3DXVECTOR3 at = m_alongDirection ? eye + m_aim : m_aim;
    D3DXMatrixLookAtLH(&m_localView, &eye, &at, &m_up);
    if (m_orthographic) m_projectionDirty = true;
    updateView();
    updateMatrices();
  }

 private:
  static constexpr D3DXVECTOR3 kDown{0.0f, -1.0f, 0.0f};
  static constexpr D3DXVECTOR3 kNorth{0.0f, 0.0f, 1.0f};

  struct Along {};
  LookAtCamera(Along, const std::wstring& name, const D3DXVECTOR3& direction, const D3DXVECTOR3& up)
      : Camera(name), m_aim(direction), m_up(up), m_alongDirection(true) {}
  LookAtCamera(Along, const std::wstring& name, const D3DXVECTOR3& direction, const D3DXVECTOR3& up, double nearClip,
               double farClip)
      : LookAtCamera(Along{}, name, direction, up) {
    setNearFar(nearClip, farClip);
  }

  D3DXVECTOR3 m_aim;  // the target, or the direction when looking along one
  D3DXVECTOR3 m_up;
  bool m_alongDirection;
  bool m_orthographic = false;
};

}  // namespace testsupport
