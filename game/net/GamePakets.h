// The game's own network packets: fourteen kinds of UserDatenPaket, each with a
// fixed user type and wire size, sent reliably through the game's socket.
//
//  type kind                              size  fields after the 28-byte header
//   1   StringDatenPaket                  2076  28 text 1024 units
//   2   PhysXDatenPaket                    636  28 object name 256 units, 540 rotation
//                                               9 f32 (row by row), 576 position 3 f32,
//                                               588 linear velocity 3 f32, 600 angular
//                                               velocity 3 f32, 612 sender's clock u32 (ms),
//                                               616 5 f32 zero
//   3   TimeDatenPaket                      40  28 zero u32, 32 time of day f64
//   4   StartParamsDatenpaket             1068  28 level kind i32, 32 mode name 256 units,
//                                               544 seed i32, 548 track name 256 units,
//                                               1060 start slot i32, 1064 players i32
//   5   LoadFinishedDatenpaket              28
//   6   StartDatenpaket                     28
//   7   StartRecievedDatenpaket             28
//   8   CarSteuerDatenpaket                568  28 gear steps up, 29 gear steps down (counts),
//                                               30 boost, 31 reset, 32 handbrake (u8 each),
//                                               33 automatic reverse u8, 34 2 zero,
//                                               36 throttle f32, 40 steering f32,
//                                               44 throttle analog u8, 45 steering analog
//                                               u8, 46 car name 256 units, 558 u16 zero,
//                                               560 boost f64
//   9   CarAuswahlDatenpaket              1568  28 car 256 units, 540 player 256 units,
//                                               1052 third text 256 units, 1564 slot i32
//  10   StartAuswahlDatenpaket              28
//  11   StartAuswahlFinishedDatenpaket      28
//  12   RennwagenDataDatenPaket           1072  28 car name 256 units, 540 zero u32,
//                                               544 64 lap times f64, 1056 race time
//                                               f64, 1064 lap i32, 1068 finished u8,
//                                               1069 3 zero
//  13   VerbindungenDatenpaket              96  28 count i32, 32 16 player IDs u32
//  14   StartAufstellungDatenpaket        2208  28 count i32, 32 16 entries of 136 bytes:
//                                               player ID u32, start slot i32, name 64 units
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/BaseDatenpaket.h"

// Enters the fourteen kinds into the packet table (before the first socket
// opens). True when all were entered.
bool registerGamePakets();

// The kinds share the clone and size boilerplate.
template <class Derived, std::int32_t Type, std::size_t Size>
class GamePaket : public Trov::UserDatenPaket {
 public:
  static constexpr std::int32_t kUserType = Type;
  static constexpr std::size_t kSize = Size;
  GamePaket() : Trov::UserDatenPaket(Type) {}
  Trov::BaseDatenpaket* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  std::size_t getSize() const override { return Size; }
};

class StringDatenPaket : public GamePaket<StringDatenPaket, 1, 2076> {
 public:
  StringDatenPaket() = default;
  // The text cut to 1024 code units.
  explicit StringDatenPaket(const std::wstring& text) { m_text.set(text); }
  std::wstring getText() const { return m_text.get(); }

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override { out.text(m_text); }
  void readUserFields(Trov::PaketReader& in) override { in.text(m_text); }

 private:
  Trov::WireText<1024> m_text;
};

// The physics state a PhysXDatenPaket carries: the global pose as a 3x3
// rotation (row by row) and a position, then linear and angular velocity.
struct PhysXState {
  std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> linearVelocity{0, 0, 0};
  std::array<float, 3> angularVelocity{0, 0, 0};
};

class PhysXDatenPaket : public GamePaket<PhysXDatenPaket, 2, 636> {
 public:
  PhysXDatenPaket() = default;
  // The object's name cut to 256 code units; without a state (an object
  // without a physics actor) the identity pose and zero velocities.
  PhysXDatenPaket(const std::wstring& objectName, const PhysXState* state);
  std::wstring getObjectName() const { return m_name.get(); }
  const PhysXState& getState() const { return m_state; }
  // The sender's clock (ms, GetTickCount) when it sent the state: how much
  // time passed between two states of one sender, as the sender tells it.
  std::uint32_t getSentAt() const { return m_sentAt; }
  void setSentAt(std::uint32_t ms) { m_sentAt = ms; }

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;

 private:
  Trov::WireText<256> m_name;
  PhysXState m_state;
  std::uint32_t m_sentAt = 0;
};

class TimeDatenPaket : public GamePaket<TimeDatenPaket, 3, 40> {
 public:
  TimeDatenPaket() = default;
  explicit TimeDatenPaket(double timeOfDay) : m_time(timeOfDay) {}
  double getTime() const { return m_time; }

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override {
    out.u32(0);
    out.f64(m_time);
  }
  void readUserFields(Trov::PaketReader& in) override {
    in.u32();
    m_time = in.f64();
  }

 private:
  double m_time = 0.0;
};

class StartParamsDatenpaket : public GamePaket<StartParamsDatenpaket, 4, 1068> {
 public:
  std::int32_t m_levelKind = 0;
  Trov::WireText<256> m_modusName;
  std::int32_t m_randomSeed = 0;
  Trov::WireText<256> m_streckeName;
  std::int32_t m_startSlot = 0;
  std::int32_t m_playerCount = 0;

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;
};

class LoadFinishedDatenpaket : public GamePaket<LoadFinishedDatenpaket, 5, 28> {};
class StartDatenpaket : public GamePaket<StartDatenpaket, 6, 28> {};
class StartRecievedDatenpaket : public GamePaket<StartRecievedDatenpaket, 7, 28> {};

// A player's command of its own car (lan::carControlOf): the two gear bytes
// count the gear steps up and down the sender's car took in this level
// (going on from 0 after 255), so every copy of the car takes the steps the
// car took; the reset byte is the reset key as it is held; the automatic
// reverse byte says whether the car drives with it.
class CarSteuerDatenpaket : public GamePaket<CarSteuerDatenpaket, 8, 568> {
 public:
  // Throttle, steering, the six flag bytes, the two analog flags or the
  // boost value differ; the car name is not compared.
  bool differsFrom(const CarSteuerDatenpaket& other) const;

  std::uint8_t m_gangHoch = 0;
  std::uint8_t m_gangRunter = 0;
  std::uint8_t m_boost = 0;
  std::uint8_t m_aufstellen = 0;
  std::uint8_t m_handbremse = 0;
  std::uint8_t m_rueckwaertsAutomatik = 0;
  float m_gas = 0.0f;
  float m_lenkung = 0.0f;
  std::uint8_t m_gasAnalog = 0;
  std::uint8_t m_lenkungAnalog = 0;
  Trov::WireText<256> m_carName;
  double m_boostValue = 0.0;

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;
};

class CarAuswahlDatenpaket : public GamePaket<CarAuswahlDatenpaket, 9, 1568> {
 public:
  Trov::WireText<256> m_carName;
  Trov::WireText<256> m_playerName;
  Trov::WireText<256> m_thirdText;
  std::int32_t m_startSlot = 0;

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;
};

class StartAuswahlDatenpaket : public GamePaket<StartAuswahlDatenpaket, 10, 28> {};
class StartAuswahlFinishedDatenpaket : public GamePaket<StartAuswahlFinishedDatenpaket, 11, 28> {};

class RennwagenDataDatenPaket : public GamePaket<RennwagenDataDatenPaket, 12, 1072> {
 public:
  static constexpr std::size_t kMaxLapTimes = 64;

  RennwagenDataDatenPaket() = default;
  // A car's race result: its name, the first 64 completed lap times (the
  // rest 0.0), the race time, the current lap and the finished flag.
  RennwagenDataDatenPaket(const std::wstring& carName, const std::vector<double>& lapTimes, double raceTime,
                          std::int32_t lap, bool finished);

  std::wstring getCarName() const { return m_carName.get(); }
  const std::array<double, kMaxLapTimes>& getLapTimes() const { return m_lapTimes; }
  double getRaceTime() const { return m_raceTime; }
  std::int32_t getLap() const { return m_lap; }
  bool isFinished() const { return m_finished != 0; }

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;

 private:
  Trov::WireText<256> m_carName;
  std::array<double, kMaxLapTimes> m_lapTimes{};
  double m_raceTime = 0.0;
  std::int32_t m_lap = 0;
  std::uint8_t m_finished = 0;
};

// A client's report to the host of the players it is connected to, by their
// player IDs (at most 16).
class VerbindungenDatenpaket : public GamePaket<VerbindungenDatenpaket, 13, 96> {
 public:
  static constexpr std::size_t kMaxIds = 16;

  VerbindungenDatenpaket() = default;
  // The first kMaxIds of the IDs.
  explicit VerbindungenDatenpaket(const std::vector<std::uint32_t>& ids);
  // The IDs it carries (a count beyond 0 .. kMaxIds is taken as the nearest).
  std::vector<std::uint32_t> getIds() const;

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;

 private:
  std::int32_t m_count = 0;
  std::array<std::uint32_t, kMaxIds> m_ids{};
};

// The host's line-up of a start: the players of the game by player ID, each
// with its start slot (-1: left out of the race) and its name (at most 16
// players, names cut to 64 code units).
class StartAufstellungDatenpaket : public GamePaket<StartAufstellungDatenpaket, 14, 2208> {
 public:
  static constexpr std::size_t kMaxEntries = 16;
  static constexpr std::int32_t kLeftOut = -1;
  struct Entry {
    std::uint32_t id = 0;
    std::int32_t slot = kLeftOut;
    std::wstring name;
  };

  StartAufstellungDatenpaket() = default;
  // The first kMaxEntries of the entries.
  explicit StartAufstellungDatenpaket(const std::vector<Entry>& entries);
  // The entries it carries (a count beyond 0 .. kMaxEntries is taken as the
  // nearest).
  std::vector<Entry> getEntries() const;

 protected:
  void writeUserFields(Trov::PaketWriter& out) const override;
  void readUserFields(Trov::PaketReader& in) override;

 private:
  struct WireEntry {
    std::uint32_t id = 0;
    std::int32_t slot = 0;
    Trov::WireText<64> name;
  };
  std::int32_t m_count = 0;
  std::array<WireEntry, kMaxEntries> m_entries{};
};
