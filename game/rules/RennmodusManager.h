// RennmodusManager: the race modes of "data\rennmodi.rm", in file order, and
// the active one.
//
// The root's "RENNMODUS" children each become a mode of their TYPE
// (Rennmodus::createFromXml); loading appends, modes loaded before stay. The
// root's "ACTIVE_MODUS" names the active mode (exact); missing or unknown
// leaves none active. The scene parts must be loaded before (a championship
// takes its tracks from them).
//
// The process-wide instance is created on first use and destroyed at exit,
// releasing every mode. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class XMLNode;
}

class Rennmodus;

class RennmodusManager {
 public:
  static RennmodusManager* getInstance();

  RennmodusManager() = default;
  ~RennmodusManager();
  RennmodusManager(const RennmodusManager&) = delete;
  RennmodusManager& operator=(const RennmodusManager&) = delete;

  void load(const Trov::XMLNode& node);
  // Releases every mode; none is active afterwards.
  void releaseAll();

  int getModusCount() const { return static_cast<int>(m_modes.size()); }
  // Null past the end.
  Rennmodus* getModus(int index) const;
  // The mode of exactly that name, or null.
  Rennmodus* findModus(const std::wstring& name) const;
  void setActiveModus(Rennmodus* modus) { m_active = modus; }
  Rennmodus* getActiveModus() const { return m_active; }
  // Rennmodus::reset on every mode.
  void resetAll();

 private:
  std::vector<Rennmodus*> m_modes;  // one reference each
  Rennmodus* m_active = nullptr;
};
