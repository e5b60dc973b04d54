// SkidmarkEmitter: lays a trail of marks behind a moving point (a wheel's
// contact point).
//
// It spawns by distance instead of time: whenever its point has travelled
// one spacing beyond the last mark, the next mark (the first active
// template, usually an object particle with a flat decal) goes exactly one
// spacing further along the way, turned to face the direction of travel
// (plus a configured rotation offset) and laid onto the ground a ray cast
// straight down finds, 0.02 above it and tilted onto its normal. Switching
// it on, or a change of the first active template (another surface),
// starts a new trail at the current point. Marks live and fade as ordinary
// particles. "DIST_SKIDMARKS" ("MIN", "MAX") sets the spacing,
// "ROTATION_OFFSET" ("VALUE", degrees) the extra turn. Main thread only.
#pragma once

#include "engine/objectkinds/PartikelEmitter.h"

namespace Trov {

class SkidmarkEmitter : public PartikelEmitter {
 public:
  SkidmarkEmitter(const XMLNode& node, PartikelManager& manager);

  PartikelEmitter* clone() const override { return new SkidmarkEmitter(*this); }
  void setActivePartikelList(const std::vector<std::wstring>& names) override;
  void setActivePartikel(const std::wstring& name) override;
  void update(double dt) override;
  void setEmitting(bool on) override;
  void spawn() override;

  // The point the trail follows: the position through the attach point.
  D3DXVECTOR3 currentPoint();
  const D3DXVECTOR3& getLastMarkPoint() const { return m_lastMark; }
  float getSpacing() const { return m_spacing; }
  float getRotationOffset() const { return m_rotationOffset; }

  // The most marks one update lays; a longer jump starts a new trail.
  static constexpr int kMaxMarksPerUpdate = 1000;

 protected:
  SkidmarkEmitter(const SkidmarkEmitter& source);

  D3DXVECTOR3 m_lastMark{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  float m_spacing = 1.0f, m_spacingMin = 1.0f, m_spacingMax = 1.0f;
  float m_rotationOffset = 0.0f;  // radians
};

}  // namespace Trov
