// The parts of the file layer that read configuration nodes.
#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/XMLNode.h"

namespace Trov {

// The result of loadFile is not reported, so callers ask isOpen. Without "FILENAME" nothing is
// loaded and the file stays closed.
File::File(XMLNode& node) : NamedObject(node) {
  const XMLAttribute* orderName = node.getAttribute(L"GOBORDER");
  GOBOrder& order = GOBManager::getInstance().getOrder(orderName ? orderName->getValue() : std::wstring(L"DEFAULT"));
  if (const XMLAttribute* fileName = node.getAttribute(L"FILENAME")) loadFile(fileName->getValue(), order);
}

// The comparison is exact: names that differ only in case count as different, although an archive
// lookup would treat them alike.
bool hasSameFileName(const XMLNode& a, const XMLNode& b) {
  const XMLAttribute* first = a.getAttribute(L"FILENAME");
  const XMLAttribute* second = b.getAttribute(L"FILENAME");
  return (first ? first->getValue() : std::wstring()) == (second ? second->getValue() : std::wstring());
}

}  // namespace Trov
