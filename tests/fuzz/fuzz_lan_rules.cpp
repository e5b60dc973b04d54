// Feeds arbitrary bytes to the LAN game's judging of received game packets:
// the first bytes say who sent it and what the receiver is doing, the rest
// is decoded as a packet (the game's kinds registered) and judged with the
// checks of its values (a client's report of whom it reaches goes into the
// choice of who races); the settings readers take the same bytes as text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketDecoder.h"
#include "game/app/lan/LanLogic.h"
#include "game/net/GamePakets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = registerGamePakets();
  (void)registered;
  if (size < 4) return 0;
  lan::Sender sender;
  sender.self = (data[0] & 1) != 0;
  sender.host = (data[0] & 2) != 0;
  sender.acceptedClient = (data[0] & 4) != 0;
  lan::Receiver receiver;
  receiver.host = (data[1] & 1) != 0;
  receiver.loading = (data[1] & 2) != 0;
  receiver.menuLevel = (data[1] & 4) != 0;
  receiver.resultsShown = (data[1] & 8) != 0;
  receiver.startParamsReceived = (data[1] & 16) != 0;
  receiver.loadStatus = data[2] % 7 - 1;
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  (void)lan::parseAddress(text.c_str(), address);
  (void)lan::parsePort(text.c_str(), port);

  std::unique_ptr<Trov::BaseDatenpaket> paket{Trov::decodePaket(data + 3, size - 3)};
  auto* user = dynamic_cast<Trov::UserDatenPaket*>(paket.get());
  if (user == nullptr) return 0;
  const lan::Verdict verdict = lan::judge(user->getUserType(), sender, receiver);
  if (verdict == lan::Verdict::Drop) return 0;
  const std::vector<std::pair<std::uint32_t, int>> claims = {{7u, 2}, {8u, 3}};
  if (auto* choice = dynamic_cast<CarAuswahlDatenpaket*>(user))
    (void)lan::mayClaimSlot(choice->m_startSlot, sender.host, data[0], data[1] % 5 - 1, receiver.host, data[2] % 4,
                            data[2] % 17, claims);
  if (auto* params = dynamic_cast<StartParamsDatenpaket*>(user))
    (void)lan::usableStartParams(params->m_levelKind, params->m_startSlot, params->m_playerCount);
  if (auto* state = dynamic_cast<PhysXDatenPaket*>(user)) (void)lan::isFinite(state->getState());
  if (auto* control = dynamic_cast<CarSteuerDatenpaket*>(user)) {
    const float gas = lan::controlValue(control->m_gas);
    if (!(gas >= -1.0f && gas <= 1.0f)) __builtin_trap();
  }
  if (auto* result = dynamic_cast<RennwagenDataDatenPaket*>(user)) {
    if (lan::lapTimesTaken(result->getLapTimes()) > RennwagenDataDatenPaket::kMaxLapTimes) __builtin_trap();
  }
  if (auto* report = dynamic_cast<VerbindungenDatenpaket*>(user)) {
    // A report from the wire among reports of the others: the pairs named
    // are of clients there are.
    lan::MeshClient reported{data[0], true, report->getIds()};
    lan::MeshClient silent{7u, false, {}};
    for (const auto& [a, b] : lan::unreachedPairs({reported, silent, {8u, true, {data[0], 7u}}}))
      if (a >= b || b > 2) __builtin_trap();
    if (report->getIds().size() > VerbindungenDatenpaket::kMaxIds) __builtin_trap();
  }
  if (auto* lineUp = dynamic_cast<StartAufstellungDatenpaket*>(user)) {
    std::vector<std::wstring> names;
    for (const StartAufstellungDatenpaket::Entry& entry : lineUp->getEntries()) names.push_back(entry.name);
    if (names.size() > StartAufstellungDatenpaket::kMaxEntries) __builtin_trap();
    (void)lan::leftOutNotice(names);
  }
  if (auto* chat = dynamic_cast<StringDatenPaket*>(user)) {
    const std::wstring line = lan::chatLineFrom(L"Anna", chat->getText());
    if (line.compare(0, 6, L"Anna: ") != 0) __builtin_trap();
    // One line: no line break or other control character is left.
    for (wchar_t c : line)
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) __builtin_trap();
    // Its rows in a panel of some width: every row after the first marked.
    const std::size_t width = data[0] % 40;
    const std::vector<std::wstring> rows = lan::chatRows(
        line, [width](const std::wstring& row) { return row.size() <= width; }, data[1] % 6);
    if (rows.empty() || rows.size() > std::max<std::size_t>(data[1] % 6, 1)) __builtin_trap();
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i].rfind(lan::kChatContinuation, 0) != 0) __builtin_trap();
  }
  return 0;
}
