// StatistikManager: the statistics of every track, kept in
// "statistiken.stats" in the working folder.
//
// File (root "STATISTIKEN", written as UTF-16 with byte-order mark): one
// "SPEEDWAY_STATISTIK" child per track (see SpeedwayStatistik). Loading a
// node appends one statistics object per child; a child of a track already
// held is read again into the held object (its counts replaced, its records
// extended and sorted).
//
// loadFile reads the file from the working folder only; one that exists but
// cannot be read is kept aside as "<name>.broken" (PlayerFile) and nothing
// is loaded; when it cannot even be moved aside, saveFile never writes over
// it. saveFile writes the whole file or nothing and reports a failure.
//
// The process-wide instance is created on first use (empty: the game loads
// the file, before the scene parts, whose tracks take their statistics from
// here) and destroyed at exit, releasing every statistics object.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class XMLNode;
}

class SpeedwayStatistik;

class StatistikManager {
 public:
  static constexpr const wchar_t* kFileName = L"statistiken.stats";

  static StatistikManager* getInstance();

  StatistikManager() = default;
  ~StatistikManager();
  StatistikManager(const StatistikManager&) = delete;
  StatistikManager& operator=(const StatistikManager&) = delete;

  // The statistics of exactly that track name, searched from the end; null
  // when there are none.
  SpeedwayStatistik* find(const std::wstring& trackName) const;
  // Appends the statistics and takes a reference (null is ignored).
  void add(SpeedwayStatistik* statistik);
  const std::vector<SpeedwayStatistik*>& getStatistiken() const { return m_statistiken; }
  // Releases every statistics object.
  void releaseAll();

  // Reads the "SPEEDWAY_STATISTIK" children of the node.
  void load(const Trov::XMLNode& node);
  // Adds one "SPEEDWAY_STATISTIK" child per track to the node.
  void save(Trov::XMLNode& node) const;

  // Loads the file (see the top) and writes to it from now on. False when
  // it was missing or could not be read.
  bool loadFile(const std::wstring& fileName = kFileName);
  // Writes every track's statistics to the file loadFile named (the default
  // name before that). False (logged) when it was not written.
  bool saveFile();

 private:
  std::vector<SpeedwayStatistik*> m_statistiken;  // one reference each
  std::wstring m_fileName = kFileName;
  bool m_mustNotWrite = false;
};
