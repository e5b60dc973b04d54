// StatistikEintrag and SpeedwayStatistik: the statistics of one track: the
// races driven, the time driven and one record (best lap, driver, date) per
// race, fastest first.
//
// A "SPEEDWAY_STATISTIK" node of "statistiken.stats" holds NAME (the track
// part's name), ANZ_GEFAHREN (runs) and TIME_GEFAHREN (seconds) as
// attributes, then one "STATISTIK" child per record with DATE ("day month
// year hour minute"), TIME (seconds) and NAME (the driver) as attributes.
//
// A record links the profile of its driver's name when there is one (and
// holds a reference on it); it then shows and saves the profile's current
// name, otherwise the name it was made or read with. A record whose TIME is
// missing, no number or negative is refused (logged), as is a runs or time
// count that is no number or negative (0 is taken). Each track keeps at most
// kMaxRecords records, the fastest: the list is sorted (stable, fastest
// first) and cut after every load and save, and when an added record makes
// it too long; otherwise a record added since stands at the end until then.
//
// Reference counted (NamedObject). Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"

namespace Trov {
class XMLNode;
}

class Profil;
class SpeedwayScenePart;

class StatistikEintrag {
 public:
  // No profile, no name, time 0, all date fields 0.
  StatistikEintrag();
  // Holds a reference on the profile (when not null), copies its name and
  // stamps the local date and time.
  StatistikEintrag(Profil* profile, double time);
  StatistikEintrag(const StatistikEintrag& other);
  StatistikEintrag& operator=(const StatistikEintrag& other);
  ~StatistikEintrag();

  // Reads a "STATISTIK" node over this record. False, the record unchanged,
  // when its TIME is missing, no number or negative.
  bool load(const Trov::XMLNode& node);
  // Adds DATE, TIME and NAME (the driver's name) to the node.
  void save(Trov::XMLNode& node) const;

  // The linked profile's current name, else the stored name.
  std::wstring getDriverName() const;
  double getTime() const { return m_time; }
  Profil* getProfil() const { return m_profile; }
  int getDay() const { return m_day; }
  int getMonth() const { return m_month; }
  int getYear() const { return m_year; }
  int getHour() const { return m_hour; }
  int getMinute() const { return m_minute; }

 private:
  void setProfil(Profil* profile);

  double m_time = 0.0;
  Profil* m_profile = nullptr;  // one reference, or null
  std::wstring m_name;
  int m_day = 0;
  int m_month = 0;
  int m_year = 0;
  int m_hour = 0;
  int m_minute = 0;
};

class SpeedwayStatistik : public Trov::NamedObject {
 public:
  static constexpr std::size_t kMaxRecords = 50;

  // Track name = the part's name (empty without a part); no runs, no time,
  // no records.
  explicit SpeedwayStatistik(const SpeedwayScenePart* track = nullptr);
  ~SpeedwayStatistik() override;

  const std::wstring& getTrackName() const { return m_trackName; }
  // The SPEEDWAY part of the track's name in the part manager, or null.
  SpeedwayScenePart* getTrackPart() const;

  // The records in their current order (the list keeps them).
  std::vector<const StatistikEintrag*> getRecords() const;
  // Appends a copy of the record. False (nothing added, logged) for a time
  // that is negative or no finite number.
  bool addRecord(const StatistikEintrag& record);
  int getRuns() const { return m_runs; }
  void addRuns(int runs);
  double getTimeDriven() const { return m_timeDriven; }
  void addTimeDriven(double seconds);

  // Reads a "SPEEDWAY_STATISTIK" node: NAME and the counts when present
  // replace the held ones; the records are appended, then sorted and cut.
  void load(const Trov::XMLNode& node);
  // Sorts and cuts the records, then adds NAME, ANZ_GEFAHREN, TIME_GEFAHREN
  // and one "STATISTIK" child per record to the node.
  void save(Trov::XMLNode& node) override;

 private:
  void sortAndCut();

  std::wstring m_trackName;
  int m_runs = 0;
  double m_timeDriven = 0.0;
  std::vector<std::unique_ptr<StatistikEintrag>> m_records;
};
