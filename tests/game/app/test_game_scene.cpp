// The running program on a copy of the demo data: the demo world is loaded
// behind the menu with every kind of object and drawn (the frame is no
// cleared colour, and after many frames the lit ground still fills the
// lower part of the picture), the render console commands typed into the
// in-game console act on it, at night the lantern burns and hums, and the
// deferred sun follows the day cycle. The menu world's first frames are as
// bright as the later ones (no washed-out picture while the eye adapts).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "engine/objects/LightAttachPoint.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/PlayableSound.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/PresentedFrame.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"
#include "tests/support/TypeKeys.h"

namespace {

namespace fs = std::filesystem;

// Runs the program entry in the folder on the scripted input source under
// the test's script (connected before), and puts the working folder back;
// true when the program ended with 0 and the script in time.
template <class Script>
bool runProgramIn(const fs::path& folder, const Script& script, const char* commandLine, const char* what) {
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  const bool ran = testsupport::runScriptedGame(script, commandLine, what);
  fs::current_path(before);
  return ran;
}

class Player : public sigslot::has_slots<> {
 public:
  explicit Player(Trov::TrovEngine& engine) : m_engine(engine) {
    engine.updateSignal.connect(this, &Player::onUpdate);
    engine.consoleToggledSignal.connect(this, &Player::onConsole);
  }

  bool timedOut = false;
  bool sceneLoaded = false;
  // Objects of the demo world the registry lacked.
  std::wstring missing;
  bool humStarted = false;
  D3DCOLOR centre = 0;
  // Across the lower part of the picture: mostly the ground slab.
  std::vector<D3DCOLOR> ground;
  int shadowQualityAfter = -1;
  // After "SUN_SetTime 22 0 0": the lantern's light and glow.
  bool lanternLit = false;
  float lanternGlow = 0.0f;
  // The deferred light "sunlight" follows the day cycle.
  bool sunFollows = false;

 private:
  static dinput8::ScriptedInput& keyboard() { return dinput8::scriptedInput(); }

  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_start = now;
    if (now - m_start > m_limitMs) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    switch (m_phase) {
      case 0:  // a few frames drawn, then look at one
        if (m_ticks < 20) break;
        sceneLoaded = m_engine.getObjektManager()->find(L"SEE") != nullptr &&
                      m_engine.getRenderManager()->getRenderPass(L"SunShadow") != nullptr;
        for (const wchar_t* name : {L"DemoGelaende", L"HIMMEL", L"WOLKEN", L"DemoWald", L"FAHNE", L"FAHRER", L"LATERNE",
                                    L"Baum_Kiefer_INSTANZ_0", L"Pylone_INSTANZ_0", L"STAUB_PARTIKEL", L"COORDS"}) {
          if (m_engine.getObjektManager()->find(name) == nullptr) missing += std::wstring(L" ") + name;
        }
        if (const Trov::BaseObjekt* lantern = m_engine.getObjektManager()->find(L"LATERNE")) {
          humStarted = lantern->getAmbientSoundsStarted() && !lantern->getSounds().empty() &&
                       !lantern->getSounds().front()->getPlayingCues().empty();
        }
        backBufferPixels();
        keyboard().keyDown(DIK_GRAVE);
        m_phase = 1;
        break;
      case 1:
        keyboard().keyUp(DIK_GRAVE);
        m_phase = 2;
        break;
      case 2:
        if (!m_consoleOpened) break;
        planTyping(L"RP_setShadowQuality low");
        m_phase = 3;
        break;
      case 3:
        shadowQualityAfter = m_engine.getRenderManager()->getShadowQuality();
        planTyping(L"SUN_SetTime 22 0 0");
        m_phase = 4;
        break;
      case 4:
        // A few ticks for the scene graph to switch the lights.
        if (++m_waited < 3) break;
        if (auto* lantern = dynamic_cast<Trov::MeshObjekt*>(m_engine.getObjektManager()->find(L"LATERNE"))) {
          lanternLit = !lantern->getLightAttachPoints().empty() && lantern->getLightAttachPoints().front()->isOn();
          lanternGlow = lantern->getEmissive();
        }
        if (const Trov::DeferredLight* sun =
                m_engine.getRenderManager()->getDeferredRenderer()->getLight(L"sunlight")) {
          const Trov::SunLightSystem& cycle = m_engine.getSceneGraph()->getSunLightSystem();
          const D3DXVECTOR3 towards = -cycle.getLightDirection();
          sunFollows = sun->getIntensity() == cycle.getIntensity() && sun->getDirection() == towards &&
                       sun->getColor().x == cycle.getDiffuseColor().r;
        }
        planTyping(L"E_Exit 1");
        m_phase = 5;
        break;
      default:
        break;
    }
  }

  // The last presented frame's centre and ground pixels.
  void backBufferPixels() {
    const testsupport::PresentedFrame frame = testsupport::presentedFrame(m_engine.getD3DInterface()->getDevice());
    if (frame.pixels.empty()) return;
    centre = frame.at(frame.width / 2, frame.height / 2);
    for (UINT k = 1; k < 8; k += 2) ground.push_back(frame.at(frame.width * k / 8, frame.height * 7 / 8));
  }

  // Types the text, then Return, in one tick: the game's next poll of the
  // buffered keyboard hands the console every key change in order.
  void planTyping(const std::wstring& text) {
    ASSERT_TRUE(testsupport::typeAtOnce(keyboard(), text)) << "no keys type the text";
  }

  void onConsole(const bool& open) { m_consoleOpened = m_consoleOpened || open; }

  Trov::TrovEngine& m_engine;
  int m_ticks = 0;
  DWORD m_start = 0;
  const DWORD m_limitMs = testsupport::scriptLimitMs();  // only a hang reaches it (HangLimit.h)
  int m_phase = 0;
  bool m_consoleOpened = false;
  int m_waited = 0;
};

TEST(GameScene, TheDemoSceneIsDrawnAndTheRenderCommandsActOnIt) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path());
  if (HasFatalFailure()) return;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Player player(engine);
  const bool ran = runProgramIn(dir.path(), player, "-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1", "scene player");

  ASSERT_FALSE(player.timedOut);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(player.sceneLoaded);
  // The menu camera sees the ground: neither the game's clear colour nor
  // the forward target's.
  EXPECT_NE(player.centre, 0xFF203040u);
  EXPECT_NE(player.centre, 0xFF808080u);
  EXPECT_NE(player.centre, 0u);
  EXPECT_EQ(player.missing, L"");
  EXPECT_TRUE(player.humStarted);
  // Frames after the first still draw the sandy ground (more red than blue)
  // across most of the lower part, not the grey of the forward target nor
  // the blue of the lake (the mirror may stand in front of the camera).
  ASSERT_EQ(player.ground.size(), 4u);
  int sandy = 0;
  for (D3DCOLOR c : player.ground) {
    const int red = static_cast<int>((c >> 16) & 0xFFu);
    const int blue = static_cast<int>(c & 0xFFu);
    if (c != 0xFF808080u && red > blue + 16) ++sandy;
  }
  EXPECT_GE(sandy, 3) << std::hex << player.ground[0] << " " << player.ground[1] << " " << player.ground[2] << " "
                      << player.ground[3];
  EXPECT_EQ(player.shadowQualityAfter, Trov::LOW);
  bool replied = false;
  for (const Trov::TypedConsoleCommand* line : engine.getConsoleHistory()) {
    if (line->getLine() == L"RP_setShadowQuality low") replied = line->getReply() == L"gesetzt";
  }
  EXPECT_TRUE(replied);
  EXPECT_TRUE(player.lanternLit);
  EXPECT_GT(player.lanternGlow, 0.0f);
  EXPECT_TRUE(player.sunFollows);
}

// Looks at every frame drawn once the menu world is there: the brightness of
// its right third, beside the main menu, which slides in over the left; ends
// the program after kFrames of them.
class MenuWorldFrames : public testsupport::GameScript {
 public:
  static constexpr std::size_t kFrames = 12;

  explicit MenuWorldFrames(Trov::TrovEngine& engine) : GameScript(engine) {
    // Connected before the game's own slots: the count goes up before each
    // frame is drawn, and the next update sees it presented.
    engine.renderSignal.connect(this, &MenuWorldFrames::onRender);
    add([this] { return lookAtTheLastFrame(); });
    add([this] { return m_engine.quit(0), true; });
  }

  std::vector<double> brightness;

 private:
  void onRender() { ++m_drawn; }
  bool lookAtTheLastFrame() {
    if (m_drawn == m_seen) return false;
    m_seen = m_drawn;
    if (m_engine.getObjektManager()->find(L"DemoGelaende") == nullptr) return false;
    const testsupport::PresentedFrame frame = testsupport::presentedFrame(m_engine.getD3DInterface()->getDevice());
    if (!frame.pixels.empty()) brightness.push_back(frame.meanBrightness(frame.width * 2 / 3));
    return brightness.size() == kFrames;
  }

  int m_drawn = 0;
  int m_seen = 0;
};

TEST(GameScene, TheMenuWorldsFirstFramesAreAsBrightAsTheLaterOnes) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path());
  if (HasFatalFailure()) return;
  // A returning player: the main menu over the world.
  std::ofstream(dir.path() / "profile.prf")
      << "<PROFILE ACTIVE_PROFIL=\"Tester\"><PROFIL NAME=\"Tester\"></PROFIL></PROFILE>\n";
  MenuWorldFrames frames(Trov::TrovEngine::getInstance());
  const bool ran = runProgramIn(dir.path(), frames, "-SHOW_VIDEO 0", "menu world frames");

  ASSERT_FALSE(frames.timedOut);
  EXPECT_TRUE(ran);
  ASSERT_EQ(frames.brightness.size(), MenuWorldFrames::kFrames) << "the game's frames could not be read";
  // The world in daylight is mid bright; the eye adapted to it from the
  // first frame on: no frame is washed out towards white.
  const double settled = frames.brightness.back();
  EXPECT_GT(settled, 0.1);
  EXPECT_LT(settled, 0.7);
  for (std::size_t i = 0; i < frames.brightness.size(); ++i)
    EXPECT_NEAR(frames.brightness[i], settled, 0.15) << "frame " << i + 1;
}

}  // namespace
