/*
 * Turns the game's packets into bytes and back, and enters their kinds into the engine's packet
 * table. Each write method has a read method that takes the same fields in the same order and
 * widths; no field carries a tag, so a change on one side needs the same change on the other.
 * Fillers are written as zeros and skipped on reading, which keeps the offsets and the fixed
 * sizes. Lists travel as a count plus a full array, and the count is held to the array's range
 * when the list is taken out.
 */
#include "game/net/GamePakets.h"

#include <algorithm>

#include "engine/net/PaketDecoder.h"

using Trov::PaketReader;
using Trov::PaketWriter;

bool registerGamePakets() {
  using Trov::makeUserPaket;
  using Trov::UserPaketRegistry;
  bool ok = true;
  auto add = [&ok](std::int32_t type, std::size_t size, UserPaketRegistry::Factory factory) {
    // The add call stands before the &&, so a failed entry does not stop the later ones from being
    // entered; the result still stays false from then on.
    ok = UserPaketRegistry::add(type, size, factory) && ok;
  };
  add(StringDatenPaket::kUserType, StringDatenPaket::kSize, &makeUserPaket<StringDatenPaket>);
  add(PhysXDatenPaket::kUserType, PhysXDatenPaket::kSize, &makeUserPaket<PhysXDatenPaket>);
  add(TimeDatenPaket::kUserType, TimeDatenPaket::kSize, &makeUserPaket<TimeDatenPaket>);
  add(StartParamsDatenpaket::kUserType, StartParamsDatenpaket::kSize, &makeUserPaket<StartParamsDatenpaket>);
  add(LoadFinishedDatenpaket::kUserType, LoadFinishedDatenpaket::kSize, &makeUserPaket<LoadFinishedDatenpaket>);
  add(StartDatenpaket::kUserType, StartDatenpaket::kSize, &makeUserPaket<StartDatenpaket>);
  add(StartRecievedDatenpaket::kUserType, StartRecievedDatenpaket::kSize, &makeUserPaket<StartRecievedDatenpaket>);
  add(CarSteuerDatenpaket::kUserType, CarSteuerDatenpaket::kSize, &makeUserPaket<CarSteuerDatenpaket>);
  add(CarAuswahlDatenpaket::kUserType, CarAuswahlDatenpaket::kSize, &makeUserPaket<CarAuswahlDatenpaket>);
  add(StartAuswahlDatenpaket::kUserType, StartAuswahlDatenpaket::kSize, &makeUserPaket<StartAuswahlDatenpaket>);
  add(StartAuswahlFinishedDatenpaket::kUserType, StartAuswahlFinishedDatenpaket::kSize,
      &makeUserPaket<StartAuswahlFinishedDatenpaket>);
  add(RennwagenDataDatenPaket::kUserType, RennwagenDataDatenPaket::kSize, &makeUserPaket<RennwagenDataDatenPaket>);
  add(VerbindungenDatenpaket::kUserType, VerbindungenDatenpaket::kSize, &makeUserPaket<VerbindungenDatenpaket>);
  add(StartAufstellungDatenpaket::kUserType, StartAufstellungDatenpaket::kSize,
      &makeUserPaket<StartAufstellungDatenpaket>);
  return ok;
}

// ---- PhysXDatenPaket ----------------------------------------------------------

PhysXDatenPaket::PhysXDatenPaket(const std::wstring& objectName, const PhysXState* state) {
  m_name.set(objectName);
  // A null state leaves the member's defaults in place: identity rotation, all else zero.
  if (state) m_state = *state;
}

void PhysXDatenPaket::writeUserFields(PaketWriter& out) const {
  out.text(m_name);
  for (float v : m_state.rotation) out.f32(v);
  for (float v : m_state.position) out.f32(v);
  for (float v : m_state.linearVelocity) out.f32(v);
  for (float v : m_state.angularVelocity) out.f32(v);
  out.u32(m_sentAt);
  // Five unused floats: the clock ends at byte 616, and 20 more bytes reach the declared 636.
  out.zeros(20);
}

void PhysXDatenPaket::readUserFields(PaketReader& in) {
  in.text(m_name);
  for (float& v : m_state.rotation) v = in.f32();
  for (float& v : m_state.position) v = in.f32();
  for (float& v : m_state.linearVelocity) v = in.f32();
  for (float& v : m_state.angularVelocity) v = in.f32();
  m_sentAt = in.u32();
  // Steps over the filler without looking at it, so its content does not matter to the reader.
  in.skip(20);
}

// ---- StartParamsDatenpaket ------------------------------------------------------

void StartParamsDatenpaket::writeUserFields(PaketWriter& out) const {
  out.i32(m_levelKind);
  out.text(m_modusName);
  out.i32(m_randomSeed);
  out.text(m_streckeName);
  out.i32(m_startSlot);
  out.i32(m_playerCount);
}

void StartParamsDatenpaket::readUserFields(PaketReader& in) {
  m_levelKind = in.i32();
  in.text(m_modusName);
  m_randomSeed = in.i32();
  in.text(m_streckeName);
  m_startSlot = in.i32();
  m_playerCount = in.i32();
}

// ---- CarSteuerDatenpaket --------------------------------------------------------

bool CarSteuerDatenpaket::differsFrom(const CarSteuerDatenpaket& other) const {
  // The floats are compared exactly, so the smallest change of throttle or steering counts as a
  // difference. A value that is not a number differs even from itself and would make this true on
  // each call.
  return m_gas != other.m_gas || m_lenkung != other.m_lenkung || m_gangHoch != other.m_gangHoch ||
         m_gangRunter != other.m_gangRunter || m_boost != other.m_boost || m_aufstellen != other.m_aufstellen ||
         m_handbremse != other.m_handbremse || m_rueckwaertsAutomatik != other.m_rueckwaertsAutomatik ||
         m_gasAnalog != other.m_gasAnalog || m_lenkungAnalog != other.m_lenkungAnalog ||
         m_boostValue != other.m_boostValue;
}

void CarSteuerDatenpaket::writeUserFields(PaketWriter& out) const {
  out.u8(m_gangHoch);
  out.u8(m_gangRunter);
  out.u8(m_boost);
  out.u8(m_aufstellen);
  out.u8(m_handbremse);
  out.u8(m_rueckwaertsAutomatik);
  // The six bytes before this fill 28 to 33; two zeros bring the throttle to byte 36, a multiple
  // of four.
  out.zeros(2);
  out.f32(m_gas);
  out.f32(m_lenkung);
  out.u8(m_gasAnalog);
  out.u8(m_lenkungAnalog);
  out.text(m_carName);
  // The name starts at 46 and takes 512 bytes, ending at 558. These two bytes put the f64 at 560,
  // a multiple of eight.
  out.u16(0);
  out.f64(m_boostValue);
}

void CarSteuerDatenpaket::readUserFields(PaketReader& in) {
  m_gangHoch = in.u8();
  m_gangRunter = in.u8();
  m_boost = in.u8();
  m_aufstellen = in.u8();
  m_handbremse = in.u8();
  m_rueckwaertsAutomatik = in.u8();
  in.skip(2);
  m_gas = in.f32();
  m_lenkung = in.f32();
  m_gasAnalog = in.u8();
  m_lenkungAnalog = in.u8();
  in.text(m_carName);
  // Read and dropped; without it the boost value would be taken from two bytes too early.
  in.u16();
  m_boostValue = in.f64();
}

// ---- CarAuswahlDatenpaket -------------------------------------------------------

void CarAuswahlDatenpaket::writeUserFields(PaketWriter& out) const {
  out.text(m_carName);
  out.text(m_playerName);
  out.text(m_thirdText);
  out.i32(m_startSlot);
}

void CarAuswahlDatenpaket::readUserFields(PaketReader& in) {
  in.text(m_carName);
  in.text(m_playerName);
  in.text(m_thirdText);
  m_startSlot = in.i32();
}

// ---- RennwagenDataDatenPaket ----------------------------------------------------

RennwagenDataDatenPaket::RennwagenDataDatenPaket(const std::wstring& carName, const std::vector<double>& lapTimes,
                                                 double raceTime, std::int32_t lap, bool finished)
    : m_raceTime(raceTime), m_lap(lap), m_finished(finished ? 1 : 0) {
  m_carName.set(carName);
  // Stops at whichever ends first, the array or the list: 70 laps keep the first 64, and 3 laps
  // leave 61 entries at 0.0.
  for (std::size_t i = 0; i < kMaxLapTimes && i < lapTimes.size(); ++i) m_lapTimes[i] = lapTimes[i];
}

void RennwagenDataDatenPaket::writeUserFields(PaketWriter& out) const {
  out.text(m_carName);
  // The name ends at byte 540; this filler starts the lap times at 544, a multiple of eight.
  out.u32(0);
  // All 64 entries go out however many laps were driven, since the size is fixed: 544 + 64 * 8 =
  // 1056, where the race time starts.
  for (double t : m_lapTimes) out.f64(t);
  out.f64(m_raceTime);
  out.i32(m_lap);
  out.u8(m_finished);
  out.zeros(3);
}

void RennwagenDataDatenPaket::readUserFields(PaketReader& in) {
  in.text(m_carName);
  in.u32();
  for (double& t : m_lapTimes) t = in.f64();
  m_raceTime = in.f64();
  m_lap = in.i32();
  // Any nonzero byte becomes 1, so the member holds just 0 or 1, as after the constructor.
  m_finished = in.u8() != 0 ? 1 : 0;
  in.skip(3);
}

// ---- VerbindungenDatenpaket -----------------------------------------------------

VerbindungenDatenpaket::VerbindungenDatenpaket(const std::vector<std::uint32_t>& ids) {
  for (std::uint32_t id : ids) {
    // Tested before the write, so a seventeenth ID is dropped and m_count stays a valid number of
    // filled entries.
    if (static_cast<std::size_t>(m_count) == kMaxIds) break;
    m_ids[static_cast<std::size_t>(m_count++)] = id;
  }
}

std::vector<std::uint32_t> VerbindungenDatenpaket::getIds() const {
  // The count may come from the wire and is stored there unchecked. It is clamped while still
  // signed: -1 gives 0 and 40 gives 16. Cast first, -1 would become a huge number and the copy
  // would run past the array.
  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(m_count, 0, static_cast<std::int32_t>(kMaxIds)));
  return std::vector<std::uint32_t>(m_ids.begin(), m_ids.begin() + static_cast<std::ptrdiff_t>(count));
}

void VerbindungenDatenpaket::writeUserFields(PaketWriter& out) const {
  out.i32(m_count);
  // Unfilled entries are sent too, as zeros after the constructor, so the size is 32 + 16 * 4 = 96
  // for any count.
  for (std::uint32_t id : m_ids) out.u32(id);
}

void VerbindungenDatenpaket::readUserFields(PaketReader& in) {
  // Kept as received; getIds() limits it when the list is asked for.
  m_count = in.i32();
  for (std::uint32_t& id : m_ids) id = in.u32();
}

// ---- StartAufstellungDatenpaket -------------------------------------------------

StartAufstellungDatenpaket::StartAufstellungDatenpaket(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    // Entries past the sixteenth are left out, so the order of the list decides who is kept.
    if (static_cast<std::size_t>(m_count) == kMaxEntries) break;
    WireEntry& wire = m_entries[static_cast<std::size_t>(m_count++)];
    wire.id = entry.id;
    wire.slot = entry.slot;
    wire.name.set(entry.name);
  }
}

std::vector<StartAufstellungDatenpaket::Entry> StartAufstellungDatenpaket::getEntries() const {
  // A received count is limited before it bounds the loop, as in VerbindungenDatenpaket::getIds().
  const auto count =
      static_cast<std::size_t>(std::clamp<std::int32_t>(m_count, 0, static_cast<std::int32_t>(kMaxEntries)));
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back({m_entries[i].id, m_entries[i].slot, m_entries[i].name.get()});
  return entries;
}

void StartAufstellungDatenpaket::writeUserFields(PaketWriter& out) const {
  out.i32(m_count);
  // Sixteen entries of 4 + 4 + 128 = 136 bytes follow the count at 28, so the packet ends at 32 +
  // 2176 = 2208.
  for (const WireEntry& entry : m_entries) {
    out.u32(entry.id);
    out.i32(entry.slot);
    out.text(entry.name);
  }
}

void StartAufstellungDatenpaket::readUserFields(PaketReader& in) {
  m_count = in.i32();
  // Reads all sixteen entries whatever the count says, because the writer sent them all.
  for (WireEntry& entry : m_entries) {
    entry.id = in.u32();
    entry.slot = in.i32();
    in.text(entry.name);
  }
}
