// Two players of a LAN game on loopback, each the program in a child
// process with its own folder: the host opens a game, the client's search
// lists it, the client asks to join and the host is asked with the client's
// name; accepted, both wait in their rooms. A chat line typed on either
// shows on both with its sender's name. The host starts, both choose their
// cars, the race runs on both and each sees the other's car drive; the
// round ends on both and both show the same results.
#include "tests/game/app/test_game_lan_driver.h"

namespace {

using namespace lantest;

const std::wstring kHostName = L"Anna";
const std::wstring kServerName = L"Anna Server";
const std::wstring kClientName = L"Bert";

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

// The race on this player: both human cars there; after the countdown the
// throttle held until both cars drove; then the round ends and its results
// go into "results.txt" once the other player's results had time to come.
void raceAndResults(Script& s, DWORD resultsWaitMs) {
  auto start = std::make_shared<std::vector<D3DXVECTOR3>>();
  s.add("both cars in the race", [] {
    const std::vector<Trov::CarObjekt*> cars = humanCars();
    return cars.size() == 2 && cars[0] != nullptr && cars[1] != nullptr;
  });
  s.add("countdown over", [] { return countdownOver(); });
  s.add("throttle", [start] {
    for (Trov::CarObjekt* car : humanCars()) start->push_back(car->getPosition());
    dinput8::scriptedInput().keyDown(DIK_UP);
    return true;
  });
  s.add("both cars drive", [start] {
    const std::vector<Trov::CarObjekt*> cars = humanCars();
    if (cars.size() != start->size()) return false;
    for (std::size_t i = 0; i < cars.size(); ++i)
      if (cars[i] == nullptr || across(cars[i]->getPosition(), (*start)[i]) < 1.5f) return false;
    return true;
  });
  s.add("round ends", [] {
    dinput8::scriptedInput().keyUp(DIK_UP);
    endRound();
    return true;
  });
  s.add("round results", [] { return menuStands(L"AUSWERTUNGSMENU_RUNDE"); });
  s.pause(resultsWaitMs);
  s.add("results written", [] {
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
    return menuStands(L"MULTIPLAYER_HOST_WAITCLIENTS_MENU") && rows(L"MPHW_ClientPanel") == std::vector{kClientName};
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

TEST(GameLan, TwoPlayersMeetChatRaceAndSeeTheSameResults) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  HostAndClient players;
  startHostAndClient(players, dir.path(), narrow(kHostName), narrow(kClientName), hostSteps, clientSteps);
  if (HasFatalFailure()) return;
  const fs::path &hostDir = players.hostDir, &clientDir = players.clientDir;
  const pid_t host = players.host, client = players.client;
  EXPECT_EQ(exitCodeOf(host), 0) << scriptTrail(hostDir / "game.err");
  EXPECT_EQ(exitCodeOf(client), 0) << scriptTrail(clientDir / "game.err");
  const std::string hostResults = readFile(hostDir / "results.txt");
  EXPECT_NE(hostResults.find(narrow(kHostName)), std::string::npos) << hostResults;
  EXPECT_NE(hostResults.find(narrow(kClientName)), std::string::npos) << hostResults;
  EXPECT_EQ(readFile(clientDir / "results.txt"), hostResults);
}

}  // namespace
