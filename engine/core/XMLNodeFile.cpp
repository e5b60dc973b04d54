// Loading a configuration tree from a data file (load mode 0).
#include "engine/core/File.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

// Fetches the file's contents and hands them to loadText, the same parser mode 1 uses; a failed
// lookup returns before this node is touched.
bool XMLNode::loadFile(const std::wstring& fileName) {
  MyLogFile& log = moduleLog(LogModule::XML);
  File file(L"TrovXMLNode_" + fileName);
  if (!file.loadFile(fileName, GOBManager::getInstance().getOrder(L"DEFAULT"))) {
    TROV_LOG(log, 25, LOG_TYPE_ERROR, L"Trov::XMLNode::load " << fileName << L" nicht gefunden!" << std::endl);
    return false;
  }
  TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::XMLNode::load " << fileName << L" geladen!" << std::endl);
  log.beginBlock();
  // Held in a variable so endBlock still balances beginBlock when parsing fails, as with a file
  // without tokens.
  const bool result = loadText(file.getFILE_DATA());
  log.endBlock();
  return result;
}

}  // namespace Trov
