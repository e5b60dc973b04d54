// Three players of a LAN game on loopback: the host and a client each the
// program in a child process with its own folder, a second client ("Carla")
// a socket of this process, played by hand. The host opens a game, the
// client's search lists it, the client asks to join and the host is asked
// with the client's name; accepted, both wait in their rooms, and Carla
// joins too. A chat line typed on either program shows on both with its
// sender's name. The host starts, all choose their cars, the race runs on
// both programs and each sees the other cars drive (Carla's by her
// controls). Then Carla's game dies mid-race: on both programs her car lets
// go of its last control and drops out, and crossing the line finishes it
// nowhere. The round ends; every list of results each program's screen
// showed (its label and its log) is the host's, the client's screen said
// at most that it waits for the host's list, and Carla is not finished.
#include <csignal>

#include "engine/physics/NxVehicle.h"
#include "tests/game/app/test_game_lan_driver.h"
#include "tests/support/SocketMessages.h"

namespace {

using namespace lantest;

const std::wstring kHostName = L"Anna";
const std::wstring kServerName = L"Anna Server";
const std::wstring kClientName = L"Bert";
const std::wstring kLeaverName = L"Carla";
// Marks in a program's folder: the host lists Bert (Carla asks to join
// then, so the host is asked about Bert first), the name of Carla's car, the
// race runs with every car driving.
constexpr const char* kBertListed = "bert_listed.txt";
constexpr const char* kLeaverCar = "carla_car.txt";
constexpr const char* kDriving = "driving.txt";
// Every text the round's results screen showed, one after the other.
constexpr const char* kShown = "shown.txt";
constexpr const char* kShownSeparator = "\n--\n";
const std::string kAwaitedText = "Warte auf das Ergebnis des Spielleiters";

// Carla's car in the race on this program (null none).
Trov::CarObjekt* leaversCar() {
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return nullptr;
  for (const Participant* p : mode->getHumanParticipants())
    if (p->getName(true, true) == kLeaverName) return p->car;
  return nullptr;
}
bool leaverDroppedOut() {
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return false;
  for (const Participant* p : mode->getHumanParticipants())
    if (p->getName(true, true) == kLeaverName) return p->droppedOut;
  return false;
}

// The end of a lap as the track counts it, for every car of the race in
// the order of their names, so both players' modes see the same finish.
void endRound() {
  std::vector<Trov::BaseObjekt*> objects;
  Trov::TrovEngine::getInstance().getObjektManager()->findObjectsContaining(L"CAR_", objects);
  std::sort(objects.begin(), objects.end(),
            [](const Trov::BaseObjekt* a, const Trov::BaseObjekt* b) { return a->getName() < b->getName(); });
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return;
  for (Trov::BaseObjekt* object : objects) {
    auto* car = dynamic_cast<Trov::CarObjekt*>(object);
    Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
    if (data == nullptr) continue;
    data->lapTimes.push_back(42.5);
    data->lap = data->maxLap = 1;
    int lap = 1;
    mode->onLapSignal(lap, *data);
  }
}

// The race on this player: the three human cars there; after the countdown
// the throttle held until every car drove (Carla's by her controls); once
// Carla is lost her car lets go and has dropped out; then every car crosses
// the line, Carla's finishing nowhere, and the round ends. Every text the
// round's results screen shows goes into kShown, the last into
// "results.txt", once the host's results had time to come.
void raceAndResults(Script& s, DWORD resultsWaitMs) {
  auto start = std::make_shared<std::vector<D3DXVECTOR3>>();
  s.add("every car in the race", [] {
    const std::vector<Trov::CarObjekt*> cars = humanCars();
    if (cars.size() != 3 || std::count(cars.begin(), cars.end(), nullptr) != 0 || leaversCar() == nullptr) return false;
    std::ofstream(kLeaverCar, std::ios::binary) << narrow(leaversCar()->getName());
    return true;
  });
  s.add("countdown over", [] { return countdownOver(); });
  s.add("throttle", [start] {
    for (Trov::CarObjekt* car : humanCars()) start->push_back(car->getPosition());
    dinput8::scriptedInput().keyDown(DIK_UP);
    return true;
  });
  s.add("every car drives", [start] {
    const std::vector<Trov::CarObjekt*> cars = humanCars();
    if (cars.size() != start->size()) return false;
    for (std::size_t i = 0; i < cars.size(); ++i)
      if (cars[i] == nullptr || across(cars[i]->getPosition(), (*start)[i]) < 1.5f) return false;
    std::ofstream(kDriving) << "driving";
    return true;
  });
  // Carla's car drives on by nothing here: no throttle from her last
  // control, and out of the round.
  // (Until the script's limit, which names this step.)
  s.add("Carla's car lets go of her last control and drops out", [] {
    const Trov::CarObjekt* car = leaversCar();
    return car != nullptr && car->getVehicle() != nullptr && car->getVehicle()->getAcceleratePedal() == 0.0f &&
           leaverDroppedOut();
  });
  s.add("round ends", [&s] {
    dinput8::scriptedInput().keyUp(DIK_UP);
    endRound();
    const Trov::CarObjekt* car = leaversCar();
    if (car != nullptr && car->getRennwagenData() != nullptr && car->getRennwagenData()->finished)
      s.fail("Carla's car, lost, finished here");
    return true;
  });
  auto shown = std::make_shared<std::vector<std::string>>();
  auto shownSince = std::make_shared<DWORD>(0);
  s.add("round results", [shown, shownSince, resultsWaitMs] {
    if (!menuStands(L"AUSWERTUNGSMENU_RUNDE")) return false;
    const std::string text = narrow(textOf(L"AR_AuswertungLabel"));
    if (shown->empty() || shown->back() != text) shown->push_back(text);
    if (*shownSince == 0) *shownSince = GetTickCount();
    return GetTickCount() - *shownSince >= resultsWaitMs && text.find(kAwaitedText) == std::string::npos;
  });
  s.add("results written", [shown] {
    std::ofstream out(kShown, std::ios::binary);
    for (const std::string& text : *shown) out << text << kShownSeparator;
    std::ofstream("results.txt", std::ios::binary) << narrow(textOf(L"AR_AuswertungLabel"));
    return true;
  });
}

void hostSteps(Script& s) {
  s.add("main menu", [] { return menuStands(L"HAUPTMENU") && (showMenu(L"MULTIPLAYERMENU"), true); });
  s.add("LAN menu", [] { return menuStands(L"MULTIPLAYERMENU") && (showMenu(L"MULTIPLAYER_HOST_CREATE_MENU"), true); });
  s.add("create menu", [&s] {
    if (!menuStands(L"MULTIPLAYER_HOST_CREATE_MENU")) return false;
    if (textOf(L"MPH_ServerNameButton") != kServerName) s.fail("the game is not named after the profile");
    click(L"MPH_CreateServerButton");
    return true;
  });
  s.add("asked about the client by name", [] {
    if (!menuStands(L"MULTIPLAYER_HOST_CONNECT_CLIENTS_MENU") || textOf(L"MPHWC_ClientNameButton") != kClientName)
      return false;
    click(L"MPHWC_OKButton");
    return true;
  });
  s.add("client listed", [] {
    if (!menuStands(L"MULTIPLAYER_HOST_WAITCLIENTS_MENU") || rows(L"MPHW_ClientPanel") != std::vector{kClientName})
      return false;
    std::ofstream(kBertListed) << "listed";
    return true;
  });
  s.add("asked about Carla by name", [] {
    if (!menuStands(L"MULTIPLAYER_HOST_CONNECT_CLIENTS_MENU") || textOf(L"MPHWC_ClientNameButton") != kLeaverName)
      return false;
    click(L"MPHWC_OKButton");
    return true;
  });
  s.add("both clients listed", [] {
    return menuStands(L"MULTIPLAYER_HOST_WAITCLIENTS_MENU") &&
           rows(L"MPHW_ClientPanel") == std::vector{kClientName, kLeaverName};
  });
  s.pause(500);
  s.add("chat typed", [] { return testsupport::typeAtOnce(dinput8::scriptedInput(), L"hallo"); });
  s.add("own line shown", [] { return showsRow(L"MPIC_ChatPanel", kServerName + L": hallo"); });
  s.add("client's line shown", [] { return showsRow(L"MPIC_ChatPanel", kClientName + L": servus"); });
  s.add("start", [] { return click(L"MPHW_StartButton"), true; });
  takeOfferedChoices(s);
  raceAndResults(s, 3000);
}

void clientSteps(Script& s) {
  findHost(s, kServerName, false);
  s.add("chosen", [&s] {
    auto* row = dynamic_cast<Trov::GUIButton*>(window(L"MPC_ServerPanel")->getChildren().front());
    if (row == nullptr || row->getLabel()->getFontName() != L"ActiveServerFont")
      s.fail("the chosen row does not stand out");
    click(L"MPC_ConnectButton");
    return true;
  });
  s.add("joined", [&s] {
    if (!menuStands(L"MULTIPLAYER_CLIENT_WAITSTART_MENU")) return false;
    if (textOf(L"MPCW_ConnectedWithLabel") != L"Verbunden mit " + kServerName) s.fail("not told whom it joined");
    return true;
  });
  s.add("host's line shown", [] { return showsRow(L"MPIC_ChatPanel", kServerName + L": hallo"); });
  s.add("chat typed", [] { return testsupport::typeAtOnce(dinput8::scriptedInput(), L"servus"); });
  s.add("own line shown", [] { return showsRow(L"MPIC_ChatPanel", kClientName + L": servus"); });
  s.add("car choice", [] { return menuStands(L"AUTOAUSWAHLMENU") && (click(L"AA_WeiterButton"), true); });
  raceAndResults(s, 6000);
}

// Carla: a socket of this process that joins once the host lists Bert,
// plays her part of the start (car choice, load, start), drives her car by
// its controls (throttle held) and goes away as a killed game does, without
// a goodbye, once both programs' races run with every car driving.
class Leaver : public HandPlayer {
 public:
  Leaver(fs::path hostDir, fs::path clientDir)
      : HandPlayer(kLeaverName), m_hostDir(std::move(hostDir)), m_clientDir(std::move(clientDir)) {
    m_socket->userPaketReceived.connect(this, &Leaver::onPaket);
  }

  void step() {
    if (m_left || !pump()) return;
    if (fs::exists(m_hostDir / kBertListed)) askToJoin(kServerName);
    if (!m_raceStarted) return;
    if (fs::exists(m_hostDir / kDriving) && fs::exists(m_clientDir / kDriving)) {
      close(false);
      m_left = true;
      return;
    }
    if (m_car.empty()) m_car = readFile(m_hostDir / kLeaverCar);
    const DWORD now = GetTickCount();
    if (m_car.empty() || now - m_lastControl < 100) return;
    m_lastControl = now;
    CarSteuerDatenpaket control;
    control.m_carName.set(std::wstring(m_car.begin(), m_car.end()));
    control.m_gas = 1.0f;
    toAll(control);
  }
  bool left() const { return m_left; }

 private:
  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer& from) {
    if (!from.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    if (paket.getUserType() == StartAuswahlDatenpaket::kUserType) {
      StartAuswahlFinishedDatenpaket finished;
      toAll(finished);
    } else if (auto* params = dynamic_cast<StartParamsDatenpaket*>(&paket)) {
      CarAuswahlDatenpaket choice;
      choice.m_carName.set(L"LAST_USED");
      choice.m_playerName.set(kLeaverName);
      choice.m_startSlot = params->m_startSlot;
      toAll(choice);
      LoadFinishedDatenpaket loaded;
      toHost(loaded);
    } else if (paket.getUserType() == StartDatenpaket::kUserType) {
      StartRecievedDatenpaket received;
      toHost(received);
      m_raceStarted = true;
    }
  }

  fs::path m_hostDir, m_clientDir;
  std::string m_car;
  DWORD m_lastControl = 0;
  bool m_raceStarted = false;
  bool m_left = false;
};

// The lists of results a player's log holds (each "RaceResults: round
// results:" and the rows after it), each as its rows joined by line ends.
std::vector<std::string> loggedLists(const std::string& log) {
  std::vector<std::string> lists;
  const std::string head = "RaceResults: round results:", row = "RaceResults:   ";
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(head) != std::string::npos) {
      lists.emplace_back();
    } else if (const std::size_t r = line.find(row); r != std::string::npos && !lists.empty()) {
      lists.back() += line.substr(r + row.size()) + "\n";
    }
    at = end + 1;
  }
  return lists;
}

std::vector<std::string> splitShown(const std::string& text) {
  std::vector<std::string> parts;
  const std::string separator = kShownSeparator;
  for (std::size_t at = 0, end; (end = text.find(separator, at)) != std::string::npos; at = end + separator.size())
    parts.push_back(text.substr(at, end - at));
  return parts;
}

TEST(GameLan, ThreePlayersMeetChatRaceLoseOneMidRaceAndShowOnlyTheHostsResults) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  HostAndClient players;
  startHostAndClient(players, dir.path(), narrow(kHostName), narrow(kClientName), hostSteps, clientSteps);
  if (HasFatalFailure()) return;
  const fs::path &hostDir = players.hostDir, &clientDir = players.clientDir;
  bool left = false;
  int hostCode = -1, clientCode = -1;
  {
    Leaver carla(hostDir, clientDir);
    runBeside(
        players, [&carla] { carla.step(); }, hostCode, clientCode);
    left = carla.left();
  }
  EXPECT_TRUE(left) << "Carla never saw both races run";
  EXPECT_EQ(hostCode, 0) << scriptTrail(hostDir / "game.err");
  EXPECT_EQ(clientCode, 0) << scriptTrail(clientDir / "game.err");
  const std::string hostResults = readFile(hostDir / "results.txt");
  EXPECT_NE(hostResults.find(narrow(kHostName)), std::string::npos) << hostResults;
  EXPECT_NE(hostResults.find(narrow(kClientName)), std::string::npos) << hostResults;
  EXPECT_NE(hostResults.find(narrow(kLeaverName) + "   nicht im Ziel"), std::string::npos) << hostResults;
  EXPECT_EQ(readFile(clientDir / "results.txt"), hostResults);
  // Every list each program's screen showed is the host's; the client's
  // said before it at most that it waits for it.
  for (const fs::path& player : {hostDir, clientDir}) {
    const std::vector<std::string> shown = splitShown(readFile(player / kShown));
    EXPECT_FALSE(shown.empty()) << player.filename();
    for (const std::string& text : shown)
      EXPECT_TRUE(text == hostResults || (player == clientDir && text.rfind(kAwaitedText, 0) == 0))
          << player.filename() << " showed:\n"
          << text << "\nthe host's:\n"
          << hostResults;
    const std::vector<std::string> logged = loggedLists(readFile(player / "game.err"));
    EXPECT_FALSE(logged.empty()) << player.filename();
    for (const std::string& list : logged)
      EXPECT_EQ(list, hostResults) << player.filename() << " logged a list that is not the host's";
  }
}

}  // namespace
