// NamenManager: the first and last names computer drivers are called by.
//
// "data\Namen.nam" holds them as unnamed values of the root's first
// "VORNAMEN" child (first names) and its first "NACHNAMEN" child (last
// names), in order. Loading appends; names loaded before stay.
//
// Each draw takes one value of the process-wide 15-bit generator
// (win32::rand), so a seeded generator gives the same names on every
// machine; first and last names are drawn on their own. An empty list gives
// "Noname".
//
// The process-wide instance is created on first use and destroyed at exit.
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class XMLNode;
}

class NamenManager {
 public:
  static NamenManager* getInstance();

  NamenManager() = default;
  NamenManager(const NamenManager&) = delete;
  NamenManager& operator=(const NamenManager&) = delete;

  // Appends the names of the node's first "VORNAMEN" and "NACHNAMEN" children.
  void load(const Trov::XMLNode& node);
  // Forgets every name.
  void clear();

  std::wstring getRandomVorname() const;
  std::wstring getRandomNachname() const;

  const std::vector<std::wstring>& getVornamen() const { return m_vornamen; }
  const std::vector<std::wstring>& getNachnamen() const { return m_nachnamen; }

 private:
  std::vector<std::wstring> m_vornamen;
  std::vector<std::wstring> m_nachnamen;
};
