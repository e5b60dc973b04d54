// The LAN game's packets as a player receives them, the chat lines with
// their rows, and showing, hiding and typing the chat. Every packet acts
// only for what its sender owns (LanLogic.h).
#include "game/app/lan/NetLobby.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "engine/net/PaketWire.h"
#include "engine/net/SendTarget.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketPlayer.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/GameState.h"
#include "game/app/lan/CarCommandPackets.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/menus/TextEntryLogic.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dinput8/dinput.h"
#include "platform/win32/clock.h"

// ------------------------------------------------------------ received packets

void NetLobby::packetLog(const std::wstring& text) const {
  // Nothing is written unless m_packetLogged is set. onPacketReceived sets it for the length of
  // one packet, and NetRace's handlers run inside that call, so their lines are held back together
  // with the lobby's.
  if (m_packetLogged) gameLogLine(75, Trov::LOG_TYPE_INFO, text);
}

// Writes one line for each count that m_packetLogs.collect hands over. The name is looked up by
// player ID at this moment; with no socket, or a player no longer listed, the line falls back to
// "player ID" and the number.
void NetLobby::logPacketSummaries(std::uint32_t now) {
  m_packetLogs.collect(now, [this](std::uint64_t id, bool others, std::uint64_t held) {
    std::wstring who = L"other players";
    if (!others) {
      who = L"player ID " + std::to_wstring(id);
      if (m_conn.socket() != nullptr)
        for (const Trov::SocketPlayer* player : m_conn.socket()->getPlayers())
          if (player->getPlayerID() == id) who = player->getName();
    }
    // Goes straight to gameLogLine: a summary belongs to no packet being handled, so packetLog's
    // flag must not decide about it.
    gameLogLine(75, Trov::LOG_TYPE_INFO,
                L"NetLobby: " + std::to_wstring(held) + (held == 1 ? L" game packet" : L" game packets") + L" from " +
                    who + L" in the last second");
  });
}

// Gathers what is known of the sender and of this player, lets lan::judge decide, then acts by
// packet type. Where a packet's contents are read, a dynamic_cast must fit as well as the type
// number, else nothing happens. sendChatLine passes the own line through here too.
void NetLobby::onPacketReceived(Trov::Socket& socket, Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender) {
  // Past this line the socket is known to be there, which takeLineUp and the code below rely on
  // without asking again.
  if (m_conn.socket() == nullptr || !m_open || &socket != m_conn.socket()) return;
  lan::Sender from;
  from.self = &sender == m_conn.socket()->getOwnPlayer();
  // The lines about this packet: a burst per sender, then only counted.
  struct LoggedScope {
    bool& flag;
    bool before;
    LoggedScope(bool& f, bool now) : flag(f), before(f) { flag = now; }
    // Runs on each return below and puts back the earlier value rather than false, so a packet
    // handled inside the handling of another leaves the outer one's flag as it was.
    ~LoggedScope() { flag = before; }
  } logged(m_packetLogged, from.self || m_packetLogs.admit(sender.getPlayerID(), GetTickCount()));
  from.host = sender.isInGroup(Trov::SocketPlayer::HOST_GROUP);
  LobbyEntry* entry = nullptr;
  // entry stays null on a client and for the own player's packets; only the host ties a sender to
  // an accepted lobby entry, by comparing player objects, not names.
  if (m_conn.isHost() && !from.self) {
    for (LobbyEntry* accepted : m_lists.players)
      if (accepted->found != nullptr && accepted->found->getPlayer() == &sender) entry = accepted;
  }
  from.acceptedClient = entry != nullptr;
  lan::Receiver me;
  me.host = m_conn.isHost();
  me.loading = m_game.isLoading();
  me.loadStatus = m_game.loadStatus();
  me.menuLevel = m_game.isMenuLevel();
  me.resultsShown = resultsShown();
  me.startParamsReceived = m_choices.startParamsReceived();
  const int type = paket.getUserType();
  const lan::Verdict verdict = lan::judge(type, from, me);
  auto refuse = [&](const wchar_t* why) {
    packetLog(L"NetLobby: game packet " + std::to_wstring(type) + L" from " + sender.getName() + L" not taken: " + why);
  };
  if (verdict == lan::Verdict::Drop) {
    refuse(L"not from the player it belongs to or not now");
    return;
  }

  switch (type) {
    case lan::kChat:
      if (auto* chat = dynamic_cast<StringDatenPaket*>(&paket)) {
        // The own line already has its name in front from sendChatLine. Another player's line is
        // built with the name the socket knows.
        const std::wstring line =
            from.self ? Trov::printableLine(chat->getText()) : lan::chatLineFrom(sender.getName(), chat->getText());
        packetLog(L"Received StringDatenPaket: " + line);
        m_chat.showLine(line);
      }
      return;
    case lan::kStartParams:
      if (auto* params = dynamic_cast<StartParamsDatenpaket*>(&paket)) {
        // Checked before anything changes: parameters that are refused leave the current level and
        // choices as they are.
        if (!lan::usableStartParams(params->m_levelKind, params->m_startSlot, params->m_playerCount))
          return refuse(L"start parameters no race can use");
        packetLog(L"Received StartParamsDatenpaket!");
        StartParamsDatenpaket copy = *params;
        copy.m_modusName.set(Trov::printableLine(copy.m_modusName.get()));
        copy.m_streckeName.set(Trov::printableLine(copy.m_streckeName.get()));
        m_game.startLevel(kMenuLevel);
        m_choices.receiveStartParams(copy);
      }
      return;
    case lan::kCarChoice:
      if (auto* named = dynamic_cast<CarAuswahlDatenpaket*>(&paket)) {
        // Its driver is named as the socket knows the sender.
        named->m_playerName.set(sender.getName());
        named->m_thirdText.set(Trov::printableLine(named->m_thirdText.get()));
      }
      if (auto* choice = dynamic_cast<CarAuswahlDatenpaket*>(&paket);
          choice != nullptr && verdict == lan::Verdict::Hold) {
        m_choices.hold(sender.getPlayerID(), *choice);
      } else if (choice != nullptr) {
        // The slot handed over is that of the sender's accepted entry, or -1 where there is none,
        // as on a client.
        if (!m_choices.mayClaim(*choice, from.host, sender.getPlayerID(), entry != nullptr ? entry->slot : -1))
          return refuse(L"a start slot that is not the sender's");
        packetLog(L"Received CarAuswahlDatenpaket!");
        m_choices.take(*choice, sender, from.host);
      }
      return;
    case lan::kStartChoice:
      packetLog(L"Received StartAuswahlDatenpaket!");
      m_game.setGameState(menuflow::GameState::CarChoice);
      m_game.switchToMenu(GameIds::kCarMenu);
      if (m_chat.placeholder()) toggleChat(false);
      return;
    case lan::kChoiceFinished:
      packetLog(L"Received StartAuswahlFinishedDatenpaket!");
      entry->choiceFinished = true;
      return;
    case lan::kConnections:
      if (auto* report = dynamic_cast<VerbindungenDatenpaket*>(&paket)) {
        packetLog(L"Received VerbindungenDatenpaket!");
        m_mesh.takeReport(sender.getPlayerID(), report->getIds());
      }
      return;
    case lan::kLineUp:
      if (auto* lineUp = dynamic_cast<StartAufstellungDatenpaket*>(&paket)) {
        packetLog(L"Received StartAufstellungDatenpaket!");
        takeLineUp(*lineUp);
      }
      return;
    default:
      // The race's kinds: the cars' states and controls, the time of day,
      // the load's end, the start signal and its confirmation, results.
      racePacketReceived.emit(paket, sender, from, verdict);
      return;
  }
}

// Sorts the host's entries into racers and left-out players, then either holds the line-up or
// prepares leaving. An own player who is missing from the list counts as left out, just like one
// with a slot out of range.
void NetLobby::takeLineUp(const StartAufstellungDatenpaket& lineUp) {
  const Trov::SocketPlayer* own = m_conn.socket()->getOwnPlayer();
  std::vector<std::pair<std::uint32_t, int>> racers;
  std::vector<std::wstring> leftOut;
  bool ownRaces = false;
  std::wstring line = L"NetLobby: the host's start line-up:";
  for (const StartAufstellungDatenpaket::Entry& entry : lineUp.getEntries()) {
    const std::wstring name = Trov::printableLine(entry.name);
    // Valid slots run from 0 to kMaxPlayers - 1; -1 and kMaxPlayers itself both mean left out.
    const bool races = entry.slot >= 0 && entry.slot < lan::kMaxPlayers;
    line += L" " + name + (races ? L" (slot " + std::to_wstring(entry.slot) + L")" : L" (left out)");
    if (races) {
      racers.emplace_back(entry.id, entry.slot);
      ownRaces = ownRaces || entry.id == own->getPlayerID();
    } else {
      leftOut.push_back(name);
    }
  }
  packetLog(line);
  if (!ownRaces) {
    // This player does not race: the LAN game is left at the next tick.
    if (leftOut.empty()) leftOut.push_back(own->getName());
    // Returns before holdLineUp, so m_choices is not given a line-up in which this player has no
    // slot.
    m_leftOutNotice = lan::leftOutNotice(leftOut);
    return;
  }
  m_choices.holdLineUp(racers);
  if (!leftOut.empty()) m_mesh.noticeAtTheStart(lan::leftOutNotice(leftOut));
}

// ------------------------------------------------------------ chat

void NetLobby::toggleChat(bool show) { m_chat.toggle(show); }

// The result is read after the key has been handled and the line sent, so a key that closes the
// chat already gives false.
bool NetLobby::keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
  if (m_conn.socket() == nullptr) return false;
  if (m_chat.type(keys, key, layout)) sendChatLine();
  return m_chat.shown();
}

void NetLobby::sendChatLine() {
  std::wstring typed;
  // The socket is asked first: without one, takeTyped is not called and the typed text is not
  // taken.
  if (m_conn.socket() == nullptr || !m_chat.takeTyped(typed)) return;
  StringDatenPaket line(m_conn.socket()->getName() + L": " + typed);
  // The own player sees the line through the same path as a received one, before it is sent. If a
  // player named P1 types "go", it appears as "P1: go".
  if (Trov::SocketPlayer* own = m_conn.socket()->getOwnPlayer()) onPacketReceived(*m_conn.socket(), line, *own);
  sendToPlayers(line, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
}
