// Search orders and the registry of mounted archives.
//
// A GOBOrder is the ordered list of sources that File::loadFile, fileExists
// and listFiles walk: each entry is a mounted archive, or null for the disk.
// The GOBManager holds every mounted archive (one reference each, released at
// process exit) and the default order "DEFAULT", which the program entry
// builds with the archive first and the disk second. Named orders (none
// unless a program creates them) serve files kept apart from the rest.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"

namespace Trov {

class GOBFile;

class GOBOrder : public NamedObject {
 public:
  // Named "DEFAULT"; holds one source, the disk.
  GOBOrder();
  // The same under another name.
  explicit GOBOrder(const std::wstring& name);
  ~GOBOrder() override = default;
  GOBOrder(const GOBOrder&) = delete;
  GOBOrder& operator=(const GOBOrder&) = delete;

  // The sources in search order; null stands for the disk. The archives are
  // not owned by the order.
  const std::vector<GOBFile*>& getSources() const { return m_sources; }
  void setSources(std::vector<GOBFile*> sources) { m_sources = std::move(sources); }

 private:
  std::vector<GOBFile*> m_sources;
};

class GOBManager {
 public:
  static GOBManager& getInstance();

  // An empty manager (the process-wide one comes from getInstance; tests may
  // build their own). Its default order searches only the disk.
  GOBManager();
  ~GOBManager();
  GOBManager(const GOBManager&) = delete;
  GOBManager& operator=(const GOBManager&) = delete;

  // Mounts an archive: takes over the caller's reference (null is ignored).
  // The default order changes only with createDefaultOrder.
  void addGOBFile(GOBFile* file);
  // The first named order of that exact name, else the default order.
  GOBOrder& getOrder(const std::wstring& name);
  // Rebuilds the default order: archives by ascending priority (stable), the
  // disk before the first archive of priority >= diskPosition; with a
  // negative position, at the first gap in the priorities 0, 1, 2, ...
  void createDefaultOrder(int diskPosition);
  // Builds a named order from the mounted archives the same way (a second
  // call with the name rebuilds it); getOrder finds it by the name. For
  // files that one part of the program keeps elsewhere than the rest.
  GOBOrder& createOrder(const std::wstring& name, int diskPosition);

  const std::vector<GOBFile*>& getGOBFiles() const { return m_archives; }
  GOBOrder& getDefaultOrder() { return m_defaultOrder; }

 private:
  std::vector<GOBFile*> sourcesFor(int diskPosition) const;

  std::vector<GOBFile*> m_archives;
  std::vector<GOBOrder*> m_namedOrders;
  GOBOrder m_defaultOrder;
};

}  // namespace Trov
