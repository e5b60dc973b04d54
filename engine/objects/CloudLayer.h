// CloudLayer: what the day cycle drives on a cloud layer of the sky.
//
// Sky objects of the cloud kind implement it; the day cycle finds them among
// the level's objects by a run-time type test and hands them the colour,
// density offset and rotation speed of the current time of day.
#pragma once

namespace Trov {

class CloudLayer {
 public:
  virtual ~CloudLayer() = default;
  // True for a cloud layer (a sky object of the cloud kind).
  virtual bool isCloud() const = 0;
  virtual void setCloudColor(float red, float green, float blue, float alpha) = 0;
  virtual void setCloudDensityOffset(float first, float second) = 0;
  virtual void setCloudRotationSpeed(float speed) = 0;
};

}  // namespace Trov
