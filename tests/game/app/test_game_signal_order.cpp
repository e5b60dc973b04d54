// The game's written listener orders: the device's loss and reset reach the
// parts stage by stage whatever order they were added in (and the loss the
// other way round), the typed keys go to the first active text entry of the
// table, the menu changes reach every listener by its row, and a part's
// registration ends with it, also in the middle of a signal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/DeviceResetOrder.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/base/TypedKeyOrder.h"
#include "game/app/race/MiniMap.h"

namespace {

using Stage = DeviceResetOrder::Stage;
using Entry = TypedKeyOrder::Entry;

TEST(DeviceResetOrderTest, RebuildsByStageWhateverTheOrderOfAdding) {
  DeviceResetOrder order;
  std::vector<std::string> calls;
  std::vector<ListenerRegistration> held;
  // Added the wrong way round, and two in the overlay's stage.
  const std::vector<std::pair<Stage, std::string>> listeners = {{Stage::kOverlay, "map"},
                                                                {Stage::kEffects, "effect"},
                                                                {Stage::kOverlay, "hud"},
                                                                {Stage::kRenderTargets, "target"}};
  for (const auto& [stage, name] : listeners)
    held.push_back(order.add(
        stage, [&calls, name = name] { calls.push_back("lost " + name); },
        [&calls, name = name] { calls.push_back("reset " + name); }));

  order.deviceLost();
  order.deviceReset();
  EXPECT_EQ(calls, (std::vector<std::string>{"lost hud", "lost map", "lost effect", "lost target", "reset target",
                                             "reset effect", "reset map", "reset hud"}));
}

TEST(DeviceResetOrderTest, ARegistrationThatEndsListensNoMore) {
  DeviceResetOrder order;
  int targetResets = 0, overlayResets = 0;
  ListenerRegistration overlay = order.add(Stage::kOverlay, {}, [&] { ++overlayResets; });
  // The target's reset ends the overlay's registration: it is not called in
  // the same signal. An empty lost is nothing to do.
  ListenerRegistration target = order.add(Stage::kRenderTargets, {}, [&] {
    ++targetResets;
    overlay.reset();
  });
  order.deviceLost();
  order.deviceReset();
  EXPECT_EQ(targetResets, 1);
  EXPECT_EQ(overlayResets, 0);
  EXPECT_EQ(order.size(), 1u);

  // A moved registration keeps its place; its end takes the listener out.
  ListenerRegistration moved = std::move(target);
  EXPECT_FALSE(target.active());
  order.deviceReset();
  EXPECT_EQ(targetResets, 2);
  { ListenerRegistration gone = std::move(moved); }
  order.deviceReset();
  EXPECT_EQ(targetResets, 2);
  EXPECT_EQ(order.size(), 0u);
}

TEST(TypedKeyOrderTest, TheFirstActiveEntryOfTheTableTakesTheKey) {
  struct Case {
    bool profile, server, chat;
    const char* taker;  // "" none
  };
  const Case cases[] = {
      {false, false, false, ""},     {false, false, true, "chat"},   {false, true, true, "server"},
      {true, true, true, "profile"}, {true, false, true, "profile"}, {false, true, false, "server"},
  };
  for (const Case& c : cases) {
    TypedKeyOrder order;
    std::vector<std::string> asked;
    auto entry = [&asked](const char* name, bool active) {
      return [&asked, name, active](Trov::KeyState&, unsigned char, const Trov::TastaturLayout&) {
        asked.emplace_back(name);
        return active;
      };
    };
    // Added against the table's order.
    ListenerRegistration chat = order.add(Entry::kChat, entry("chat", c.chat));
    ListenerRegistration server = order.add(Entry::kServerName, entry("server", c.server));
    ListenerRegistration profile = order.add(Entry::kProfileName, entry("profile", c.profile));
    Trov::KeyState keys;
    Trov::TastaturLayout layout;
    const bool taken = order.keyTyped(keys, 0x1E, layout);
    EXPECT_EQ(taken, std::string(c.taker) != "") << c.taker;
    EXPECT_EQ(asked.empty() ? std::string() : asked.back(), taken ? std::string(c.taker) : std::string("chat"));
    // Nobody after the taker was asked.
    EXPECT_EQ(asked.front(), "profile");
  }
}

class NoMapHost : public MiniMapHost {
 public:
  bool isMenuLevel() const override { return true; }
  Trov::CarObjekt* playerCar() const override { return nullptr; }
  const std::vector<Trov::CarObjekt*>& aiCars() const override { return m_cars; }
  const std::vector<Trov::CarObjekt*>& humanCars() const override { return m_cars; }
  void drawBox(const RECT&, D3DCOLOR) override {}

 private:
  std::vector<Trov::CarObjekt*> m_cars;
};

TEST(DeviceResetOrderTest, TheMiniMapListensWhileItLives) {
  DeviceResetOrder order;
  EngineLinks links;
  links.deviceResets = &order;
  {
    MiniMap map(std::make_unique<NoMapHost>(), links);
    EXPECT_EQ(order.size(), 1u);
    // Without a device there is no line object: a loss and a reset do nothing.
    order.deviceLost();
    order.deviceReset();
  }
  EXPECT_EQ(order.size(), 0u);
  // Without the order in its links the map listens to nothing.
  EngineLinks bare;
  MiniMap alone(std::make_unique<NoMapHost>(), bare);
  EXPECT_EQ(order.size(), 0u);
}

TEST(MenuChangeOrderTest, EveryListenerHearsTheChangeByItsRow) {
  using Row = MenuChangeOrder::Listener;
  MenuChangeOrder order;
  std::vector<std::string> heard;
  auto listener = [&heard](const char* name) {
    return [&heard, name](Trov::GUIMenu*, Trov::GUIMenu*) { heard.emplace_back(name); };
  };
  // Added against the table's order. A change to no menu reaches them too.
  ListenerRegistration controls = order.add(Row::kControls, listener("controls"));
  ListenerRegistration flow = order.add(Row::kMenuFlow, listener("flow"));
  ListenerRegistration lobby = order.add(Row::kLanLobby, listener("lobby"));
  ListenerRegistration server = order.add(Row::kServerName, listener("server"));
  order.menuChanged(nullptr, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"server", "lobby", "flow", "controls"}));

  // The lobby is made and dropped with each LAN game: one made during a
  // change hears the next one; one dropped during a change hears no more.
  heard.clear();
  ListenerRegistration nextLobby;
  ListenerRegistration opener = order.add(Row::kServerName, [&](Trov::GUIMenu*, Trov::GUIMenu*) {
    lobby.reset();
    if (!nextLobby.active()) nextLobby = order.add(Row::kLanLobby, listener("next lobby"));
  });
  order.menuChanged(nullptr, nullptr);
  order.menuChanged(nullptr, nullptr);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"server", "flow", "controls", "server", "next lobby", "flow", "controls"}));
  EXPECT_EQ(order.size(), 5u);
}

TEST(MenuChangeOrderTest, TheMiniMapHearsTheRaceDisplayWhileItLives) {
  MenuChangeOrder order;
  EngineLinks links;
  links.menuChanges = &order;
  {
    MiniMap map(std::make_unique<NoMapHost>(), links);
    EXPECT_EQ(order.size(), 1u);
  }
  EXPECT_EQ(order.size(), 0u);
}

}  // namespace
