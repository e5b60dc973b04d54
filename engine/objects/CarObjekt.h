// CarObjekt: the scene object of a car, a mesh object that owns the car's
// vehicle, motor and gear descriptions and its tyre data sets.
//
// Built so far: the tyre data sets (CarObjekt::MaterialData) and the hold of
// a driver's steering animation on a given controller. The car object
// itself (configuration, vehicle creation, driving, its drivers) is not
// built yet; the factory does not create cars.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/physics/GroundTireData.h"
#include "platform/d3dx9/d3dx9anim.h"

namespace Trov {

class XMLNode;

class CarObjekt : public MeshObjekt {
 public:
  // A steering animation ("rechts" or "links") plays towards one end and
  // stays there instead of looping: at or past its period, or at or before
  // 0, the track stops; its position is kept within 0 .. period - 0.01.
  // Other animation sets are left alone.
  static void holdSteeringTrack(ID3DXAnimationController* controller, UINT track, ID3DXAnimationSet* set);

  // The car's tyre data on one kind of ground, named after a physics
  // material of the scene: one entry per vehicle wheel and a "DEFAULT"
  // entry for wheels beyond the list. Reference counted.
  class MaterialData : public NamedObject {
   public:
    // From a "WHEEL_MATERIAL_TYPE" node: "NAME", one entry per
    // "WHEEL_MATERIAL_DATA" child in order, the attribute "DEFAULT" naming
    // the entry copied into the "DEFAULT" entry, and a "DEFAULT" child
    // replacing it.
    explicit MaterialData(const XMLNode& node);
    // The name (with a new id), the "DEFAULT" entry and copies of the entries.
    MaterialData(const MaterialData& other);
    ~MaterialData() override;

    // Deletes every entry; the "DEFAULT" entry stays.
    void clear();
    // The entry of that wheel, or the "DEFAULT" entry for a wheel beyond
    // the list.
    const GroundTireData& getEntry(int wheel) const;
    GroundTireData& getDefault() { return m_default; }
    const GroundTireData& getDefault() const { return m_default; }
    int getNumEntries() const { return static_cast<int>(m_entries.size()); }

   private:
    GroundTireData m_default;
    std::vector<std::unique_ptr<GroundTireData>> m_entries;
  };
};

}  // namespace Trov
