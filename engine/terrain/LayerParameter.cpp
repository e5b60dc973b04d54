/*
 * Fills a sparse list of parameter trees from the PARAMETER children of a node and hands them out
 * by layer number. The constructor checks each LAYER_ID, has the tree built by the Parameter
 * factory and passes it to the setter, which owns it from then on.
 */
#include "engine/terrain/LayerParameter.h"

#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

void logError(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, text + L"\n", true);
}

}  // namespace

LayerParameter::LayerParameter() = default;

LayerParameter::LayerParameter(const XMLNode& node) : NamedObject(node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"PARAMETER") continue;
    int layer = 0;
    if (const XMLAttribute* a = child->getAttribute(L"LAYER_ID")) layer = a->getInt();
    if (layer < 0 || static_cast<unsigned>(layer) >= kMaxLayers) {
      logError(50, LOG_TYPE_ERROR,
              L"LayerParameter \"" + getName() + L"\": LAYER_ID " + std::to_wstring(layer) + L" ungültig -> ignoriert");
      continue;
    }
    setLayerParameter(Parameter::createFromNode(*child), static_cast<unsigned>(layer));
  }
}

LayerParameter::~LayerParameter() = default;

void LayerParameter::setLayerParameter(std::unique_ptr<Parameter> parameter, unsigned index) {
  if (index >= kMaxLayers) {
    logError(50, LOG_TYPE_ERROR,
            L"LayerParameter \"" + getName() + L"\": Layer " + std::to_wstring(index) + L" ungültig -> ignoriert");
    return;
  }
  // Storing at index 5 in an empty list makes six entries, 0 to 4 of them null, so callers of the
  // getter have to expect null below the layer count too.
  if (index >= m_layers.size()) m_layers.resize(index + 1);
  m_layers[index] = std::move(parameter);
}

Parameter* LayerParameter::getLayerParameter(unsigned index) const {
  return index < m_layers.size() ? m_layers[index].get() : nullptr;
}

}  // namespace Trov
