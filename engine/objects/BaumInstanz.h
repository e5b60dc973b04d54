// What a tree object offers the object arrangement: its placed trees.
//
// A tree kind derives from BaseObjekt and BaumInstanceSource; the
// arrangement finds it by name in the registry and puts one copy of a
// source object on each of its trees.
#pragma once

#include <vector>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

// One placed tree as the arrangement reads it.
struct BaumInstanz {
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;  // degrees
  D3DXVECTOR3 scale{1.0f, 1.0f, 1.0f};
  float treeType = 0.0f;  // index of the tree kind, stored as a float
};

class BaumInstanceSource {
 public:
  virtual ~BaumInstanceSource() = default;
  // A new list of every instance, group by group in group order.
  virtual std::vector<BaumInstanz> getAllInstances() const = 0;
};

}  // namespace Trov
