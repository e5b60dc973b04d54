// The configuration-node side of NamedObject.
#include "engine/core/MyLogger.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"

namespace Trov {

// The id is drawn even when the attribute supplies the name, so loaded objects advance the counter
// too; an empty attribute value is kept as the name.
NamedObject::NamedObject(const XMLNode& node) : m_id(takeNextId()) {
  const XMLAttribute* name = node.getAttribute(L"NAME");
  m_name = name ? name->getValue() : idText(m_id);
  logLine(1, LOG_TYPE_INFO, L"NamedObject: " + m_name + L" created");
}

void NamedObject::save(XMLNode& node) { node.addAttribute(new XMLAttribute(L"NAME", m_name)); }

}  // namespace Trov
