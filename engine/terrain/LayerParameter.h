// LayerParameter: a named set of parameter trees indexed by layer number.
//
// A terrain object keeps one and evaluates the tree of each texture layer to
// paint its blend textures. Entries may be empty. Saving writes only the
// name; the trees are not written back.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/terrain/Parameter.h"

namespace Trov {

class LayerParameter : public NamedObject {
 public:
  // An empty set named by its id.
  LayerParameter();
  // "NAME", then every child "PARAMETER" in order, stored at its "LAYER_ID"
  // (0 when absent). A later child with the same layer replaces an earlier
  // one; a layer number that is negative or not below kMaxLayers is left
  // out (logged).
  explicit LayerParameter(const XMLNode& node);
  ~LayerParameter() override;

  // Stores the tree at the layer index, destroying the tree stored there
  // before; the list grows with empty entries up to the index. An empty tree
  // empties the entry. Indices from kMaxLayers on are refused (logged).
  void setLayerParameter(std::unique_ptr<Parameter> parameter, unsigned index);
  // The tree at the index, or null (empty entry or beyond the list).
  Parameter* getLayerParameter(unsigned index) const;
  std::size_t getLayerCount() const { return m_layers.size(); }

  static constexpr unsigned kMaxLayers = 256;

 private:
  std::vector<std::unique_ptr<Parameter>> m_layers;
};

}  // namespace Trov
