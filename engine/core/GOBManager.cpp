/*
 * Keeps the mounted archives and turns them into search orders, lists in which a null pointer
 * marks the disk. Both order builders go through sourcesFor, which copies the archive pointers
 * held at that moment, so an archive added later or a changed priority takes effect only once the
 * order is built again. Orders borrow those pointers, while the manager holds the reference to
 * each archive and owns the named orders.
 */
#include "engine/core/GOBManager.h"

#include "engine/core/GOBFile.h"
#include "engine/core/MyLogger.h"

namespace Trov {

GOBOrder::GOBOrder() : NamedObject(L"DEFAULT"), m_sources{nullptr} {}

GOBOrder::GOBOrder(const std::wstring& name) : NamedObject(name), m_sources{nullptr} {}

GOBManager& GOBManager::getInstance() {
  static GOBManager manager;
  return manager;
}

GOBManager::GOBManager() = default;

GOBManager::~GOBManager() {
  for (GOBFile* archive : m_archives) archive->release();
  m_archives.clear();
  for (GOBOrder* order : m_namedOrders) delete order;
  m_namedOrders.clear();
}

void GOBManager::addGOBFile(GOBFile* file) {
  if (file) m_archives.push_back(file);
}

GOBOrder& GOBManager::getOrder(const std::wstring& name) {
  for (GOBOrder* order : m_namedOrders) {
    if (order->getName() == name) return *order;
  }
  return m_defaultOrder;
}

void GOBManager::createDefaultOrder(int diskPosition) {
  TROV_LOG(moduleLog(LogModule::GOBManager), 10, LOG_TYPE_INFO,
           L"Trov::GOBManager::createDefaultOrder" << L" createDefaultOrder " << diskPosition << std::endl);
  m_defaultOrder.setSources(sourcesFor(diskPosition));
}

GOBOrder& GOBManager::createOrder(const std::wstring& name, int diskPosition) {
  TROV_LOG(moduleLog(LogModule::GOBManager), 10, LOG_TYPE_INFO,
           L"Trov::GOBManager::createOrder " << name << L" " << diskPosition << std::endl);
  GOBOrder* order = nullptr;
  // A known name gets its sources replaced in the same object, so references handed out earlier
  // stay valid and see the new list.
  for (GOBOrder* named : m_namedOrders) {
    if (named->getName() == name) order = named;
  }
  if (order == nullptr) {
    order = new GOBOrder(name);
    m_namedOrders.push_back(order);
  }
  order->setSources(sourcesFor(diskPosition));
  return *order;
}

std::vector<GOBFile*> GOBManager::sourcesFor(int diskPosition) const {
  // Stable insertion by ascending priority.
  std::vector<GOBFile*> sorted;
  sorted.reserve(m_archives.size() + 1);
  for (GOBFile* archive : m_archives) {
    auto at = sorted.begin();
    while (at != sorted.end() && (*at)->getPriority() <= archive->getPriority()) ++at;
    sorted.insert(at, archive);
  }

  // Without a gap or a high enough priority the disk stays last. Priorities 0, 1, 3 with position
  // -1 first differ from their index at 2, giving 0, 1, disk, 3.
  std::size_t disk = sorted.size();
  if (diskPosition < 0) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (static_cast<long long>(sorted[i]->getPriority()) != static_cast<long long>(i)) {
        disk = i;
        break;
      }
    }
  } else {
    // With position 1 the same archives give 0, disk, 1, 3.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (sorted[i]->getPriority() >= diskPosition) {
        disk = i;
        break;
      }
    }
  }
  sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(disk), nullptr);
  return sorted;
}

}  // namespace Trov
