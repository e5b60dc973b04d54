// A scene object whose box, priority, transparency, effect, render-pass
// answers and cube texture read a test sets directly.
#pragma once

#include <string>

#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"

namespace scenetest {

class BoxObjekt : public Trov::BaseObjekt {
 public:
  BoxObjekt(const std::wstring& name, const D3DXVECTOR3& centre, float halfSize = 0.5f)
      : BaseObjekt(name), m_half(halfSize) {
    m_position = m_worldPosition = centre;
    updateMatrix();
  }
  // Moves the object (the scene graph hears of it through its signal).
  void moveTo(const D3DXVECTOR3& centre) { setPosition(centre); }
  BoxObjekt(const BoxObjekt& other) = default;
  // Changes the box in place, announcing it as every object kind does.
  void setHalfSize(float half) {
    m_half = half;
    markBoundsDirty();
  }
  float getHalfSize() const { return m_half; }
  void setMoveWithCamera(int mode) { m_moveWithCameraMode = mode; }
  void setPriority(int priority) { m_priority = priority; }
  void setTransparent(bool on) { m_transparent = on; }
  void setEffect(Trov::Effect* effect) { m_effect = effect; }
  void setDistance(double d) { m_cameraDistance = d; }
  void setInstanced(bool on) { m_instanced = on; }
  void setSource(BaseObjekt* source) { source->addChild(this); }
  void setInPass(bool on) { m_renderPassFlags.setDefault(on); }

  Trov::Effect* getEffect() const override { return m_effect; }
  bool isInstanced() const override { return m_instanced; }
  void setLightParams(const D3DXVECTOR3*, const D3DXCOLOR*, const D3DXCOLOR*) override { ++lightCalls; }
  void update(Trov::Camera&, const bool&) override { ++updates; }
  // A cube texture the object reads besides the class-wide ones.
  bool readsCubeMap(const Trov::BaseTexture& cube) const override {
    return &cube == readCube || BaseObjekt::readsCubeMap(cube);
  }

  int lightCalls = 0;
  int updates = 0;
  const Trov::BaseTexture* readCube = nullptr;

 protected:
  void calcBoundingBox() override {
    const D3DXVECTOR3 h(m_half, m_half, m_half);
    m_boundingBox = Trov::BoundingBox(m_position - h, m_position + h);
  }

 private:
  float m_half;
  Trov::Effect* m_effect = nullptr;
  bool m_instanced = false;
};

}  // namespace scenetest
