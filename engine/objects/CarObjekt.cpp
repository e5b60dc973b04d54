#include "engine/objects/CarObjekt.h"

#include <algorithm>
#include <cstring>

#include "engine/core/XMLNode.h"

namespace Trov {

void CarObjekt::holdSteeringTrack(ID3DXAnimationController* controller, UINT track, ID3DXAnimationSet* set) {
  if (!controller || !set) return;
  const char* name = set->GetName();
  if (!name || (std::strcmp(name, "rechts") != 0 && std::strcmp(name, "links") != 0)) return;
  D3DXTRACK_DESC desc{};
  if (FAILED(controller->GetTrackDesc(track, &desc))) return;
  const DOUBLE period = set->GetPeriod();
  if (desc.Position >= period || desc.Position <= 0.0) desc.Speed = 0.0f;
  desc.Position = std::max(0.0, std::min(desc.Position, period - 0.01));
  controller->SetTrackDesc(track, &desc);
}

CarObjekt::MaterialData::MaterialData(const XMLNode& node) : NamedObject(node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"WHEEL_MATERIAL_DATA") continue;
    auto entry = std::make_unique<GroundTireData>();
    entry->load(*child);
    m_entries.push_back(std::move(entry));
  }
  if (const XMLAttribute* a = node.getAttribute(L"DEFAULT")) {
    const int index = a->getInt();
    if (index >= 0 && index < static_cast<int>(m_entries.size())) m_default = *m_entries[index];
  }
  if (const XMLNode* def = node.getChild(L"DEFAULT")) m_default.load(*def);
}

CarObjekt::MaterialData::MaterialData(const MaterialData& other) : NamedObject(other), m_default(other.m_default) {
  for (const auto& entry : other.m_entries) m_entries.push_back(std::make_unique<GroundTireData>(*entry));
}

CarObjekt::MaterialData::~MaterialData() = default;

void CarObjekt::MaterialData::clear() { m_entries.clear(); }

const GroundTireData& CarObjekt::MaterialData::getEntry(int wheel) const {
  if (wheel < 0 || wheel >= static_cast<int>(m_entries.size())) return m_default;
  return *m_entries[wheel];
}

}  // namespace Trov
