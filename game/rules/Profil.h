// Profil: one player profile: its name (the NamedObject's), prize money,
// distance and time driven, and the names of the parts it has unlocked.
//
// A "PROFIL" node of "profile.prf" holds NAME, MONEY (integer), TIME and
// DISTANCE (decimals) as attributes in that order, then an "UNLOCKED" child
// whose unnamed values are the unlocked part names. Reading a node takes all
// of them back; a MONEY that is no integer, or a TIME or DISTANCE that is no
// finite number or is negative, keeps 0 and is logged as a warning.
//
// Every change of money, distance, time or the unlocked list emits
// changedSignal (the profile manager marks its file as changed).
//
// Reference counted (NamedObject): the profile manager holds one reference
// per listed profile, track records one each. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"

namespace Trov {
class XMLNode;
}

class Profil : public Trov::NamedObject {
 public:
  // Money 0, distance 0, time 0, nothing unlocked.
  explicit Profil(const std::wstring& name);
  // From a "PROFIL" node (name from NAME, else the decimal id).
  explicit Profil(const Trov::XMLNode& node);

  int getMoney() const { return m_money; }
  // Logs "<name> setMoney: <old> -> <new>" (priority 75, info) and stores
  // the amount. No bounds: callers check the balance before buying.
  void setMoney(int amount);

  double getDistance() const { return m_distance; }
  void setDistance(double distance);
  double getTime() const { return m_time; }
  void setTime(double time);

  // False for null; true when the part's name is in the unlocked list
  // (exact, case-sensitive).
  bool isUnlocked(const Trov::NamedObject* part) const;
  // Appends the part's name unless the part is null or already unlocked.
  void unlock(const Trov::NamedObject* part);
  // The signal policy's unlock() of the base stays beside it.
  using Trov::NamedObject::unlock;
  const std::vector<std::wstring>& getUnlocked() const { return m_unlocked; }

  // Adds NAME, MONEY, TIME, DISTANCE and the "UNLOCKED" child to the node.
  void save(Trov::XMLNode& node) override;

  sigslot::signal1<Profil&> changedSignal;

 private:
  int m_money = 0;
  std::vector<std::wstring> m_unlocked;
  double m_distance = 0.0;
  double m_time = 0.0;
};
