/*
 * Keeps the best times, run count and driving time of a track and moves them to and from XML. A
 * record pairs a time and date with a driver, held both as a counted profile reference and as a
 * plain name that serves when no profile is found. New records are appended unsorted; sorting by
 * time and cutting to kMaxRecords happens on overflow, after loading and before saving. Track and
 * statistics are tied by name, not by pointer.
 */
#include "game/rules/SpeedwayStatistik.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/PlayerFile.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/RulesSupport.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"

namespace {

using rules::warn;

}  // namespace

// ------------------------------------------------------------ StatistikEintrag

StatistikEintrag::StatistikEintrag() = default;

// setProfil releases whatever m_profile held, so the constructors rely on that pointer starting as
// null. The date is the local time at construction.
StatistikEintrag::StatistikEintrag(Profil* profile, double time) : m_time(time) {
  setProfil(profile);
  if (profile != nullptr) m_name = profile->getName();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  m_day = now.wDay;
  m_month = now.wMonth;
  m_year = now.wYear;
  m_hour = now.wHour;
  m_minute = now.wMinute;
}

StatistikEintrag::StatistikEintrag(const StatistikEintrag& other)
    : m_time(other.m_time),
      m_name(other.m_name),
      m_day(other.m_day),
      m_month(other.m_month),
      m_year(other.m_year),
      m_hour(other.m_hour),
      m_minute(other.m_minute) {
  setProfil(other.m_profile);
}

StatistikEintrag& StatistikEintrag::operator=(const StatistikEintrag& other) {
  if (this != &other) {
    setProfil(other.m_profile);
    m_time = other.m_time;
    m_name = other.m_name;
    m_day = other.m_day;
    m_month = other.m_month;
    m_year = other.m_year;
    m_hour = other.m_hour;
    m_minute = other.m_minute;
  }
  return *this;
}

StatistikEintrag::~StatistikEintrag() { setProfil(nullptr); }

void StatistikEintrag::setProfil(Profil* profile) {
  // addRef comes before release: if the same profile is set again and this record holds its last
  // reference, the other order would destroy it.
  if (profile != nullptr) profile->addRef();
  if (m_profile != nullptr) m_profile->release();
  m_profile = profile;
}

bool StatistikEintrag::load(const Trov::XMLNode& node) {
  const Trov::XMLAttribute* time = node.getAttribute(L"TIME");
  double seconds = 0.0;
  // Checked before any member changes, so a refused node leaves the record as it was.
  if (!PlayerFile::readNumber(time, seconds) || seconds < 0.0) {
    warn(L"StatistikEintrag::load: a record with the time \"" + (time ? time->getValue() : std::wstring()) +
         L"\" is left out");
    return false;
  }
  // Drops the old driver's profile first, since getDriverName would otherwise prefer it when the
  // node has no NAME.
  setProfil(nullptr);
  if (const Trov::XMLAttribute* date = node.getAttribute(L"DATE")) {
    Trov::XMLProperty copy(date->getValue());
    Trov::XMLValueList items = copy.split(L' ');
    // Same order as save writes: "24 12 2009 18 5" is 24 December 2009, 18:05. Missing items keep
    // their earlier values.
    int* fields[] = {&m_day, &m_month, &m_year, &m_hour, &m_minute};
    for (unsigned i = 0; i < 5 && i < items.size(); ++i) *fields[i] = items.at(i)->getInt();
  }
  m_time = seconds;
  if (const Trov::XMLAttribute* name = node.getAttribute(L"NAME")) {
    m_name = name->getValue();
    // With no matching profile the pointer is null and the loaded name stands in.
    setProfil(ProfilManager::getInstance()->findProfil(m_name));
  }
  return true;
}

void StatistikEintrag::save(Trov::XMLNode& node) const {
  node.addAttribute(new Trov::XMLAttribute(L"DATE", std::to_wstring(m_day) + L' ' + std::to_wstring(m_month) + L' ' +
                                                        std::to_wstring(m_year) + L' ' + std::to_wstring(m_hour) +
                                                        L' ' + std::to_wstring(m_minute)));
  node.addAttribute(new Trov::XMLAttribute(L"TIME", PlayerFile::numberText(m_time)));
  node.addAttribute(new Trov::XMLAttribute(L"NAME", getDriverName()));
}

// A held profile wins over the stored name, so a changed profile name shows up here and in what
// save writes.
std::wstring StatistikEintrag::getDriverName() const { return m_profile != nullptr ? m_profile->getName() : m_name; }

// ----------------------------------------------------------- SpeedwayStatistik

SpeedwayStatistik::SpeedwayStatistik(const SpeedwayScenePart* track) {
  if (track != nullptr) m_trackName = track->getName();
  assignName(m_trackName);
}

SpeedwayStatistik::~SpeedwayStatistik() = default;

// Searched anew on each call; null when no track of that name is registered.
SpeedwayScenePart* SpeedwayStatistik::getTrackPart() const {
  return dynamic_cast<SpeedwayScenePart*>(ScenePartManager::getInstance()->find(L"SPEEDWAY", m_trackName));
}

// The pointers are borrowed. Sorting moves only the owners, so they survive it, but a record that
// is cut is destroyed. The order is by time only if nothing was added since the last sort.
std::vector<const StatistikEintrag*> SpeedwayStatistik::getRecords() const {
  std::vector<const StatistikEintrag*> records;
  records.reserve(m_records.size());
  for (const auto& record : m_records) records.push_back(record.get());
  return records;
}

bool SpeedwayStatistik::addRecord(const StatistikEintrag& record) {
  // A NaN time would break the strict ordering that stable_sort needs.
  if (!std::isfinite(record.getTime()) || record.getTime() < 0.0) {
    warn(L"SpeedwayStatistik::addRecord " + m_trackName + L": a record without a valid time is left out");
    return false;
  }
  m_records.push_back(std::make_unique<StatistikEintrag>(record));
  // The new record may itself be the one cut, and the result is still true.
  if (m_records.size() > kMaxRecords) sortAndCut();
  return true;
}

void SpeedwayStatistik::addRuns(int runs) {
  // Summed in 64 bits because the int sum could overflow before clamping: 2147483647 + 1 stays at
  // 2147483647, and 3 runs plus -5 gives 0.
  const long long sum = static_cast<long long>(m_runs) + runs;
  m_runs = static_cast<int>(std::clamp<long long>(sum, 0, std::numeric_limits<int>::max()));
}

void SpeedwayStatistik::addTimeDriven(double seconds) {
  if (std::isfinite(seconds) && seconds > 0.0) m_timeDriven += seconds;
}

void SpeedwayStatistik::sortAndCut() {
  // Stable, so of two equal times the one added earlier ranks first and a full list drops the
  // newcomer.
  std::stable_sort(m_records.begin(), m_records.end(),
                   [](const auto& a, const auto& b) { return a->getTime() < b->getTime(); });
  if (m_records.size() > kMaxRecords) m_records.resize(kMaxRecords);
}

void SpeedwayStatistik::load(const Trov::XMLNode& node) {
  if (const Trov::XMLAttribute* name = node.getAttribute(L"NAME")) {
    m_trackName = name->getValue();
    assignName(m_trackName);
  }
  if (const Trov::XMLAttribute* runs = node.getAttribute(L"ANZ_GEFAHREN")) {
    // The reader writes straight into the member, so a failure or a negative count has to be reset
    // to 0.
    if (!PlayerFile::readInteger(runs, m_runs) || m_runs < 0) {
      warn(L"SpeedwayStatistik::load " + m_trackName + L": ANZ_GEFAHREN \"" + runs->getValue() +
           L"\" is no count; 0 is taken");
      m_runs = 0;
    }
  }
  if (const Trov::XMLAttribute* time = node.getAttribute(L"TIME_GEFAHREN")) {
    if (!PlayerFile::readNumber(time, m_timeDriven) || m_timeDriven < 0.0) {
      warn(L"SpeedwayStatistik::load " + m_trackName + L": TIME_GEFAHREN \"" + time->getValue() +
           L"\" is no time; 0 is taken");
      m_timeDriven = 0.0;
    }
  }
  for (const Trov::XMLNode* child : node.getChildren()) {
    if (child->getName() != L"STATISTIK") continue;
    auto record = std::make_unique<StatistikEintrag>();
    // Adds to the records already present; refused ones are freed with the local pointer.
    if (record->load(*child)) m_records.push_back(std::move(record));
  }
  sortAndCut();
}

void SpeedwayStatistik::save(Trov::XMLNode& node) {
  // Sorting first keeps the written order by time, which is why save is not const.
  sortAndCut();
  node.addAttribute(new Trov::XMLAttribute(L"NAME", m_trackName));
  node.addAttribute(new Trov::XMLAttribute(L"ANZ_GEFAHREN", m_runs));
  node.addAttribute(new Trov::XMLAttribute(L"TIME_GEFAHREN", PlayerFile::numberText(m_timeDriven)));
  for (const auto& record : m_records) {
    auto* child = new Trov::XMLNode(L"STATISTIK");
    record->save(*child);
    node.addChild(child);
  }
}
