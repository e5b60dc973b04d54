// The developer tools as a part of this game (DevTools.h): what the part
// asks of the game (DevToolsSteps).
#include <memory>
#include <string>

#include "engine/core/Window.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/ObjektManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/dev/DevTools.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/MyGlobals.h"
#include "platform/win32/system.h"

// Lets the developer tools read and change the running game without knowing its class. It keeps a
// reference and no state of its own, so answers follow the live game, which has to outlive this
// object.
class Tolvo::DevToolsSteps final : public DevToolsHost {
 public:
  explicit DevToolsSteps(Tolvo& game) : m_game(game) {}

  bool isDebug() const override { return m_game.m_links.engine->isDebug(); }
  bool toggleInstancing() override {
    // The switch comes back by reference, so flipping it here changes the engine's own flag; the
    // caller gets the new state.
    bool& instancing = Trov::TrovEngine::instancingSwitch();
    instancing = !instancing;
    return instancing;
  }
  void showGameWindow() override { ShowWindow(m_game.m_links.engine->getWindow().getHWND(), SW_SHOW); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  const Trov::KeyState* keyState() const override {
    Trov::DirectInputInterface* input = m_game.m_links.devices;
    // Without input devices the answer is null, so a caller tests it before reading keys.
    return input != nullptr ? &input->getKeyState() : nullptr;
  }
  float realDt() const override { return m_game.m_times.realDt; }
  bool isMenuLevel() const override { return m_game.m_level.menuLevel; }

 private:
  Tolvo& m_game;
};

std::unique_ptr<DevToolsHost> Tolvo::makeDevToolsSteps() { return std::make_unique<DevToolsSteps>(*this); }
