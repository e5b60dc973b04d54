// The options screen with the part alone: an OptionsScreen on a fake game
// (no program entry), the demo's options and day-time screens on the null
// device with a scripted adapter of two display modes, the settings handing
// themselves to a render manager of their own. The controls show the
// settings when a level's GUI is connected; a slider or box changes its
// setting and its label; the day-time boxes keep one choice; the OK button
// applies the chosen display mode, and a mode the device refuses leaves the
// one before (logged, shown, the box unchecked again). At each size a player
// may choose, the options and the help window lie side by side with every
// text whole, and the main menu's help and credits show every line inside
// their panels.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUISlider.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/OptionsScreen.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3d9/d3d9ext.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

std::string optionsNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The game as the options screen sees it: no car, the notices it was asked
// to show; beside it the settings the links hand the screen.
class FakeOptionsGame : public OptionsHost {
 public:
  Trov::CarObjekt* playerCar() const override { return nullptr; }
  void showNotice(const std::wstring& text) override { notices.push_back(text); }

  MyGlobals globals;
  std::vector<std::wstring> notices;
};

class OptionsPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    m_before = fs::current_path();
    // The game's log writes into this test's folder.
    fs::current_path(dir.path());
    gameLog().open(dir.winPath() + L"logs\\Tolvo.log");
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Optionen.lng"));
    ASSERT_NO_FATAL_FAILURE(loadDemoScreens({L"data\\GUI\\Common\\Optionen.gui", L"data\\GUI\\Common\\Tageszeit.gui"}));
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
    menus->resolveLinks();

    // A level's render configuration with the motion blur of its chain.
    Trov::XMLNode config;
    ASSERT_TRUE(
        config.load(L"<RENDERPASS_CONFIG><POSTEFFECT NAME=\"MotionBlur\" EFFECT=\"PostBlur\" ENABLE=\"0\"/>"
                    L"</RENDERPASS_CONFIG>",
                    1));
    render.load(config);
    game.globals.setTargets(MyGlobals::Targets{&render, nullptr, nullptr, nullptr, nullptr});

    links.d3d = d3d.get();
    links.initParams = &params;
    links.texts = &texts;
    links.gui = &gui();
    links.globals = &game.globals;
    screen = std::make_unique<OptionsScreen>(std::move(ownedGame), links);
    // As the game does when a level's configuration arrived.
    screen->applyLevelSettings();
    screen->setupControls();
  }
  void TearDown() override {
    screen.reset();
    render.unload();
    Trov::g_hdrMode = 0;
    Trov::g_deferredRendering = false;
    Trov::GUIMenuManager::getInstance()->clear();
    fs::current_path(m_before);
    guitest::GUITest::TearDown();
  }

  // The options screen as a player sees it: shown, its windows in place.
  void showOptions() {
    Trov::GUIMenu* menu = Trov::GUIMenuManager::getInstance()->findMenu(kOptionsMenu);
    ASSERT_NE(menu, nullptr);
    menu->show(1.0, true);
    for (int i = 0; i < 200; ++i) {
      gui().update(0.05);
      Trov::GUIMenuManager::getInstance()->update(0.05);
    }
    screen->onMenuShown(menu);
  }
  // A left click on the middle of the window.
  void clickOn(const wchar_t* name) {
    Trov::GUIWindow* w = window(name);
    if (w == nullptr) return;
    const Trov::GUIRect r = w->getRect();
    const float x = (r.left + r.right) * 0.5f, y = (r.top + r.bottom) * 0.5f;
    move(x, y, false);
    press(x, y);
    release(x, y);
  }

  static std::wstring sliderText(const wchar_t* name) {
    auto* slider = dynamic_cast<Trov::GUISlider*>(gui().findWindow(name));
    return slider != nullptr && slider->getLabel() != nullptr ? slider->getLabel()->getText() : L"<none>";
  }
  static Trov::GUISlider* slider(const wchar_t* name) {
    auto* found = dynamic_cast<Trov::GUISlider*>(gui().findWindow(name));
    EXPECT_NE(found, nullptr) << optionsNarrow(name);
    return found;
  }
  static bool checked(const wchar_t* name) {
    auto* box = dynamic_cast<Trov::GUICheckbox*>(gui().findWindow(name));
    return box != nullptr && box->getCheckboxButton()->isChecked();
  }
  static std::wstring resolutionLabel() {
    auto* label = dynamic_cast<Trov::GUILabel*>(gui().findWindow(kResolutionLabel));
    return label != nullptr ? label->getText() : L"<none>";
  }
  // The display mode of the list on two lines, as its label shows it.
  std::wstring modeText(std::size_t index) const {
    return Trov::displayModeToString(d3d->getDisplayModes().at(index), L"\n");
  }
  bool okClicked() {
    Trov::GUIWindow* ok = window(kOptionsOkButton);
    return ok != nullptr && screen->buttons().route(*ok);
  }
  const D3DPRESENT_PARAMETERS& present() const { return *d3d->getPresentParams(); }
  std::string gameLogText() {
    gameLog().flushFile();
    return dir.read("logs/Tolvo.log");
  }

  Trov::RenderManager render;
  // The fake game, owned by the screen once it is made.
  std::unique_ptr<FakeOptionsGame> ownedGame = std::make_unique<FakeOptionsGame>();
  FakeOptionsGame& game = *ownedGame;
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<OptionsScreen> screen;

 private:
  fs::path m_before;
};

// The controls show the settings as the screen is entered: each slider its
// value, the boxes what they name, the resolution slider spans the display
// modes and stands on the one in use, its label names it.
TEST_F(OptionsPart, TheControlsShowTheSettings) {
  showOptions();
  EXPECT_EQ(sliderText(kSoundSlider), L"75 %") << "the volume sliders do not show the volumes";
  EXPECT_EQ(sliderText(kMusicSlider), L"50 %");
  EXPECT_EQ(sliderText(kViewDistanceSlider), L"500 m") << "the view distance slider does not show its value";
  EXPECT_EQ(sliderText(kTextureSlider), L"Stufe 2 von 4") << "the texture slider does not show its value";
  EXPECT_EQ(sliderText(kShadowSlider), L"Güte: mittel") << "the shadow slider does not name its quality";
  EXPECT_TRUE(checked(kDeferredBox) && !checked(kMotionBlurBox) && checked(kArrowBox1) && !checked(kArrowBox2))
      << "the check boxes do not show the settings";
  EXPECT_FALSE(checked(kFullscreenBox)) << "the game runs in a window";

  Trov::GUISlider* resolution = slider(kResolutionSlider);
  ASSERT_NE(resolution, nullptr);
  ASSERT_EQ(d3d->getDisplayModes().size(), 2u);
  EXPECT_EQ(resolution->getMaximum(), 1.0f) << "the resolution slider does not span the display modes";
  EXPECT_EQ(resolution->getValue(), 0.0f) << "the mode in use is 800 x 600";
  EXPECT_EQ(resolutionLabel(), modeText(0));

  // The day-time boxes: "both" (the first) is the choice at the start.
  EXPECT_TRUE(checked(kDayTimeBoxes[0]));
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(checked(kDayTimeBoxes[i])) << i;
  EXPECT_EQ(screen->timeOfDay(), 0);
}

// A slider's value becomes its setting and its label.
TEST_F(OptionsPart, ASliderSetsItsSettingAndLabel) {
  showOptions();
  // The sound up by one step of its arrow.
  clickOn(L"SoundSlider_BUTTON_RIGHT");
  EXPECT_EQ(game.globals.getSoundVolume(), 80.0f) << "the sound slider's arrow does not raise the volume";
  EXPECT_EQ(sliderText(kSoundSlider), L"80 %");

  struct Case {
    const wchar_t* slider;
    float value;
    std::function<float()> setting;
    float expected;
    std::wstring label;
  };
  MyGlobals& g = game.globals;
  const Case cases[] = {
      {kMusicSlider, 20.0f, [&g] { return g.getMusicVolume(); }, 20.0f, L"20 %"},
      {kViewDistanceSlider, 700.0f, [&g] { return g.getViewDistance(); }, 700.0f, L"700 m"},
      {kTextureSlider, 3.0f, [&g] { return static_cast<float>(g.getTextureQuality()); }, 3.0f, L"Stufe 3 von 4"},
      {kShadowSlider, 3.0f, [&g] { return static_cast<float>(g.getShadowQualityApplied()); }, 3.0f, L"Güte: hoch"},
      {kWaterSlider, 1.0f, [&g] { return static_cast<float>(g.getWaterQualityApplied()); }, 1.0f, L"Güte: niedrig"},
      // The post-effects slider runs opposite to the setting.
      {kPostEffectsSlider, 1.0f, [&g] { return static_cast<float>(g.getPostEffects()); }, 3.0f, L"wenige        viele"},
  };
  for (const Case& c : cases) {
    Trov::GUISlider* s = slider(c.slider);
    if (s == nullptr) continue;
    s->setValue(c.value);
    EXPECT_EQ(c.setting(), c.expected) << optionsNarrow(c.slider);
    EXPECT_EQ(sliderText(c.slider), c.label) << optionsNarrow(c.slider);
  }
  EXPECT_EQ(render.getSkipPostEffects(), 3u) << "the post effects reach the renderer";
  EXPECT_EQ(render.getShadowQuality(), Trov::HIGH);
}

// A check box switches what it names; the arrow boxes and the day-time
// boxes keep one choice each.
TEST_F(OptionsPart, ABoxSwitchesWhatItNames) {
  showOptions();
  // Motion blur on: the effect of the level's chain switches on; off again.
  clickOn(L"O_MBLUR_BUTTON");
  EXPECT_TRUE(game.globals.getMotionBlur());
  EXPECT_TRUE(render.getPostEffect(L"MotionBlur")->isEnabled()) << "the motion-blur box does not switch the effect on";
  clickOn(L"O_MBLUR_BUTTON");
  EXPECT_FALSE(render.getPostEffect(L"MotionBlur")->isEnabled())
      << "the motion-blur box does not switch the effect off";
  // Deferred lighting off: the deferred renderer stops.
  clickOn(L"O_DEFERRED_BUTTON");
  EXPECT_FALSE(game.globals.getDeferredRendering());
  EXPECT_FALSE(render.getDeferredRenderer()->isEnabled()) << "the deferred box does not switch deferred lighting off";
  // The second arrow mode unchecks the first.
  clickOn(L"O_PFEIL2_BUTTON");
  EXPECT_TRUE(checked(kArrowBox2) && !checked(kArrowBox1) && game.globals.getArrowMode() == 2)
      << "the second arrow box does not take over";
  // Full screen is only chosen: the OK button applies it.
  clickOn(L"O_VollbildCB_BUTTON");
  EXPECT_TRUE(checked(kFullscreenBox)) << "the full-screen box does not tick";
  EXPECT_TRUE(screen->chosenFullscreen());
  EXPECT_TRUE(present().Windowed);

  // The day-time boxes: the morning box takes the choice and unchecks the
  // others; unchecking it leaves the choice.
  Trov::GUICheckbox* morning = dynamic_cast<Trov::GUICheckbox*>(window(kDayTimeBoxes[2]));
  ASSERT_NE(morning, nullptr);
  morning->getCheckboxButton()->setChecked(true);
  EXPECT_EQ(screen->timeOfDay(), 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(checked(kDayTimeBoxes[i]), i == 2) << i;
  morning->getCheckboxButton()->setChecked(false);
  EXPECT_EQ(screen->timeOfDay(), 2) << "unchecking the box leaves the choice";
  // A level connecting the GUI anew shows the choice kept.
  screen->setupControls();
  EXPECT_TRUE(checked(kDayTimeBoxes[2]));
}

// The OK button applies the display mode chosen on the slider; entering the
// screen again shows the mode applied, not one chosen and left.
TEST_F(OptionsPart, OkAppliesTheChosenDisplayMode) {
  showOptions();
  slider(kResolutionSlider)->setValue(1.0f);
  EXPECT_EQ(screen->chosenMode(), 1u);
  EXPECT_EQ(resolutionLabel(), modeText(1));
  EXPECT_EQ(present().BackBufferWidth, 800u) << "nothing is applied before OK";

  // Another button is not the options screen's.
  Trov::GUIWindow* other = window(L"SoundSlider_BUTTON_RIGHT");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(screen->buttons().route(*other));

  EXPECT_TRUE(okClicked());
  EXPECT_EQ(screen->appliedMode(), 1u);
  EXPECT_EQ(present().BackBufferWidth, 1024u);
  EXPECT_EQ(present().BackBufferHeight, 768u);
  EXPECT_TRUE(present().Windowed);
  EXPECT_EQ(params.m_displayMode.Width, 1024u) << "the mode in use is the one applied";
  EXPECT_TRUE(game.notices.empty());

  // Chosen and left without OK: the screen shows the applied mode again.
  slider(kResolutionSlider)->setValue(0.0f);
  EXPECT_EQ(screen->chosenMode(), 0u);
  showOptions();
  EXPECT_EQ(slider(kResolutionSlider)->getValue(), 1.0f);
  EXPECT_EQ(screen->chosenMode(), 1u);
  EXPECT_EQ(resolutionLabel(), modeText(1));
  // Nothing chosen: OK changes nothing.
  EXPECT_TRUE(okClicked());
  EXPECT_EQ(present().BackBufferWidth, 1024u);
  EXPECT_TRUE(game.notices.empty());
}

// Full screen on a display that cannot have it: OK reports it (the game's
// log, the notice), and the game stays in its window and its mode with the
// box unchecked again.
TEST_F(OptionsPart, ARefusedDisplayModeKeepsTheOneBefore) {
  showOptions();
  d3d9::refuseFullScreen(device, true);
  slider(kResolutionSlider)->setValue(1.0f);
  clickOn(L"O_VollbildCB_BUTTON");
  ASSERT_TRUE(checked(kFullscreenBox)) << "the full-screen box does not tick";
  EXPECT_TRUE(okClicked());
  d3d9::refuseFullScreen(device, false);

  EXPECT_TRUE(present().Windowed) << "a refused full screen is not undone";
  EXPECT_FALSE(checked(kFullscreenBox));
  EXPECT_FALSE(screen->chosenFullscreen());
  EXPECT_EQ(screen->appliedMode(), 0u);
  EXPECT_EQ(screen->chosenMode(), 0u);
  EXPECT_EQ(present().BackBufferWidth, 800u) << "the mode before comes back";
  EXPECT_EQ(present().BackBufferHeight, 600u);
  EXPECT_EQ(resolutionLabel(), modeText(0));
  ASSERT_EQ(game.notices.size(), 1u);
  EXPECT_EQ(game.notices[0], texts.getText(kDisplayModeFailedText));
  const std::string log = gameLogText();
  EXPECT_NE(log.find("could not be set; keeping"), std::string::npos) << log;
  EXPECT_NE(log.find("(full screen)"), std::string::npos) << log;
}

// The adapter also offers a wide screen.
class OptionsScreenSizes : public OptionsPart {
 protected:
  OptionsScreenSizes() { script.add(D3DFMT_X8R8G8B8, {{1920, 1080, 60}}); }

  // The labels of the window's tree.
  static void collectLabels(Trov::GUIWindow& w, std::vector<Trov::GUILabel*>& out) {
    if (auto* label = dynamic_cast<Trov::GUILabel*>(&w)) out.push_back(label);
    for (Trov::GUIWindow* child : w.getChildren()) collectLabels(*child, out);
  }
  // The quads of a frame drawn with only this top window shown.
  std::vector<guitest::Quad> drawnAlone(Trov::GUIWindow& shown) {
    std::vector<std::pair<Trov::GUIWindow*, bool>> tops;
    for (Trov::GUIWindow* w : gui().getTopWindows()) {
      tops.emplace_back(w, w->getOptions().visible);
      w->getOptions().visible = w == &shown;
    }
    std::vector<guitest::Quad> quads = drawFrame();
    for (auto& [w, visible] : tops) w->getOptions().visible = visible;
    return quads;
  }
  static bool overlaps(const guitest::Quad& q, const Trov::GUIRect& r) {
    return q.left < r.right && q.right > r.left && q.top < r.bottom && q.bottom > r.top;
  }
  // The display mode of that size chosen on the resolution slider and
  // applied with OK, as a player does.
  void applySize(UINT width, UINT height) {
    showOptions();
    const std::vector<D3DDISPLAYMODE>& modes = d3d->getDisplayModes();
    std::size_t index = modes.size();
    for (std::size_t i = 0; i < modes.size(); ++i)
      if (modes[i].Width == width && modes[i].Height == height) index = i;
    ASSERT_LT(index, modes.size()) << width << " x " << height << " is no display mode";
    slider(kResolutionSlider)->setValue(static_cast<float>(index));
    ASSERT_TRUE(okClicked());
    ASSERT_EQ(present().BackBufferWidth, width);
    ASSERT_EQ(present().BackBufferHeight, height);
  }
  // A menu shown as a player sees it, its windows in place.
  static void showMenu(const wchar_t* name) {
    Trov::GUIMenu* menu = Trov::GUIMenuManager::getInstance()->findMenu(name);
    ASSERT_NE(menu, nullptr) << optionsNarrow(name);
    menu->show(1.0, true);
    for (int i = 0; i < 200; ++i) {
      gui().update(0.05);
      Trov::GUIMenuManager::getInstance()->update(0.05);
    }
  }
};

// Each size is chosen on the resolution slider and applied with OK, as a
// player does. The two panels lie on the screen apart from each other:
// nothing either draws (textures, letters) reaches into the other; every
// text of both (the help's topics, the boxes' and sliders' names, the values
// on the tracks, the display mode, the buttons) fits its place at that
// size's fonts.
TEST_F(OptionsScreenSizes, TheOptionsAndTheHelpLieSideBySideWithEveryTextWhole) {
  fonts->createAllFonts();
  struct Size {
    UINT width, height;
  };
  for (const Size size : {Size{800, 600}, Size{1024, 768}, Size{1920, 1080}}) {
    const std::string at = std::to_string(size.width) + " x " + std::to_string(size.height);
    showOptions();
    const std::vector<D3DDISPLAYMODE>& modes = d3d->getDisplayModes();
    std::size_t index = modes.size();
    for (std::size_t i = 0; i < modes.size(); ++i)
      if (modes[i].Width == size.width && modes[i].Height == size.height) index = i;
    ASSERT_LT(index, modes.size()) << at << " is no display mode";
    slider(kResolutionSlider)->setValue(static_cast<float>(index));
    ASSERT_TRUE(okClicked());
    ASSERT_EQ(present().BackBufferWidth, size.width) << at;
    ASSERT_EQ(present().BackBufferHeight, size.height) << at;
    showOptions();

    Trov::GUIWindow* options = window(L"Optionenmenu");
    Trov::GUIWindow* help = window(L"Optionenhilfe");
    ASSERT_TRUE(options != nullptr && help != nullptr);
    for (Trov::GUIWindow* panel : {options, help}) {
      const Trov::GUIRect r = panel->getRect();
      EXPECT_TRUE(r.left >= 0.0f && r.top >= 0.0f && r.right <= static_cast<float>(size.width) &&
                  r.bottom <= static_cast<float>(size.height))
          << at << ": " << optionsNarrow(panel->getName()) << " leaves the screen " << guitest::describe(r);
    }
    const std::vector<guitest::Quad> optionsQuads = drawnAlone(*options);
    const std::vector<guitest::Quad> helpQuads = drawnAlone(*help);
    EXPECT_FALSE(optionsQuads.empty() || helpQuads.empty()) << at;
    int intoHelp = 0, intoOptions = 0;
    for (const guitest::Quad& q : optionsQuads) intoHelp += overlaps(q, help->getRect()) ? 1 : 0;
    for (const guitest::Quad& q : helpQuads) intoOptions += overlaps(q, options->getRect()) ? 1 : 0;
    EXPECT_EQ(intoHelp, 0) << at << ": the options draw over the help " << guitest::describe(help->getRect());
    EXPECT_EQ(intoOptions, 0) << at << ": the help draws over the options " << guitest::describe(options->getRect());

    std::vector<Trov::GUILabel*> labels;
    collectLabels(*options, labels);
    collectLabels(*help, labels);
    int measured = 0;
    for (Trov::GUILabel* label : labels) {
      if (label->getText().empty()) continue;
      ++measured;
      const RECT text = label->calcTextRect();
      EXPECT_NE(label->getFont(), nullptr) << at << ": " << optionsNarrow(label->getName()) << " has no font";
      const Trov::GUIRect place = label->getRect();
      EXPECT_TRUE(text.right - text.left <= place.width() + 0.5f && text.bottom - text.top <= place.height() + 0.5f)
          << at << ": the text of " << optionsNarrow(label->getName()) << " needs " << text.right - text.left << " x "
          << text.bottom - text.top << ", its place is " << place.width() << " x " << place.height();
    }
    EXPECT_GE(measured, 60) << at << ": the screens' texts are missing";
  }
}

// A rectangle of the screen from a text's.
Trov::GUIRect textArea(const RECT& r) {
  Trov::GUIRect g;
  g.left = static_cast<float>(r.left);
  g.top = static_cast<float>(r.top);
  g.right = static_cast<float>(r.right);
  g.bottom = static_cast<float>(r.bottom);
  return g;
}

// At each size, a slider's value text stays clear of its knob wherever the
// knob stands, the help's last row, scrolled to, shows whole inside the
// panel's visible part, and the main menu's texts (its subtitle in one row)
// keep their places, the small panel under it apart from it.
TEST_F(OptionsScreenSizes, SliderValuesStayClearOfTheKnobsAndTheMenusTextsShowWhole) {
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Hauptmenu.gui"));
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Info.gui"));
  fonts->createAllFonts();
  const std::vector<D3DDISPLAYMODE>& modes = d3d->getDisplayModes();
  for (std::size_t index = 0; index < modes.size(); ++index) {
    const std::string at = std::to_string(modes[index].Width) + " x " + std::to_string(modes[index].Height);
    showOptions();
    slider(kResolutionSlider)->setValue(static_cast<float>(index));
    ASSERT_TRUE(okClicked());
    showOptions();

    int sliders = 0;
    std::vector<Trov::GUIWindow*> all;
    std::function<void(Trov::GUIWindow&)> collect = [&](Trov::GUIWindow& w) {
      all.push_back(&w);
      for (Trov::GUIWindow* child : w.getChildren()) collect(*child);
    };
    collect(*window(L"Optionenmenu"));
    for (Trov::GUIWindow* w : all) {
      auto* s = dynamic_cast<Trov::GUISlider*>(w);
      if (s == nullptr || s->getLabel() == nullptr || !s->getLabel()->getOptions().visible) continue;
      ++sliders;
      const float before = s->getValue();
      for (const float value : {s->getMinimum(), (s->getMinimum() + s->getMaximum()) / 2, s->getMaximum()}) {
        s->setValue(value);
        gui().update(0.05);
        if (s->getLabel()->getText().empty()) continue;
        const Trov::GUIRect text = textArea(s->getLabel()->calcTextRect());
        const Trov::GUIRect knob = s->getKnob()->getRect();
        EXPECT_FALSE(text.left < knob.right && text.right > knob.left && text.top < knob.bottom &&
                     text.bottom > knob.top)
            << at << ": the value \"" << optionsNarrow(s->getLabel()->getText()) << "\" of "
            << optionsNarrow(s->getName()) << " lies under its knob " << guitest::describe(s->getKnob()->getRect());
      }
      s->setValue(before);
    }
    EXPECT_GE(sliders, 7) << at << ": the sliders with their values are missing";

    auto* help = dynamic_cast<Trov::GUIScrollPanel*>(window(L"OH_HilfePanel"));
    ASSERT_NE(help, nullptr);
    for (int i = 0; i < 400 && help->scrollByWheel(-120.0f); ++i) gui().update(0.05);
    gui().update(0.05);
    Trov::GUIWindow* content = help->getContent();
    ASSERT_NE(content, nullptr);
    Trov::GUIWindow* last = nullptr;
    for (Trov::GUIWindow* child : content->getChildren())
      if (last == nullptr || child->getRect().bottom > last->getRect().bottom) last = child;
    ASSERT_NE(last, nullptr);
    auto* label = dynamic_cast<Trov::GUILabel*>(last);
    ASSERT_NE(label, nullptr);
    const Trov::GUIRect shown = content->getParent() != nullptr ? content->getParent()->getRect() : help->getRect();
    const RECT text = label->calcTextRect();
    EXPECT_LE(static_cast<float>(text.bottom), shown.bottom + 0.5f)
        << at << ": the help's last row \"" << optionsNarrow(label->getText()) << "\" is cut at "
        << guitest::describe(shown);
    EXPECT_LE(last->getRect().bottom, shown.bottom + 0.5f) << at << ": the help's last topic reaches past its panel";

    Trov::GUIWindow* menu = window(L"Hauptmenu");
    Trov::GUIWindow* info = window(L"Hauptmenu_Info");
    ASSERT_TRUE(menu != nullptr && info != nullptr);
    gui().update(0.05);
    EXPECT_LE(menu->getRect().bottom, info->getRect().top) << at << ": the main menu reaches into the panel under it";
    EXPECT_LE(info->getRect().bottom, static_cast<float>(modes[index].Height)) << at << ": the panel leaves the screen";
    std::vector<Trov::GUILabel*> labels;
    collectLabels(*menu, labels);
    collectLabels(*info, labels);
    for (Trov::GUILabel* label : labels) {
      if (label->getText().empty()) continue;
      const RECT text = label->calcTextRect();
      const Trov::GUIRect place = label->getRect();
      EXPECT_TRUE(text.right - text.left <= place.width() + 0.5f && text.bottom - text.top <= place.height() + 0.5f)
          << at << ": the text \"" << optionsNarrow(label->getText()) << "\" needs " << text.right - text.left << " x "
          << text.bottom - text.top << ", its place is " << place.width() << " x " << place.height();
    }
    EXPECT_GE(labels.size(), 10u) << at << ": the main menu's texts are missing";
  }
}

// The main menu's help and credits at each size a player may choose: the
// panel on the screen; every text in it (the keys' eight lines, the way to a
// race with its wrapped lines, the titles, the buttons) fits its place at
// that size's fonts, every place lies inside the panel and apart from the
// others; and every letter and texture the panel draws stays inside it, so
// no line is lost or cut at its foot.
TEST_F(OptionsScreenSizes, TheMainMenusHelpAndCreditsShowEveryLineAtEverySize) {
  ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Inhalt.lng"));
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Info.gui"));
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Info.mnu"));
  menus->resolveLinks();
  fonts->createAllFonts();
  struct Panel {
    const wchar_t* menu;
    const wchar_t* window;
    int texts;  // labels with text, the buttons' included
  };
  for (const auto& [width, height] : {std::pair<UINT, UINT>{800, 600}, {1024, 768}, {1920, 1080}}) {
    const std::string at = std::to_string(width) + " x " + std::to_string(height);
    ASSERT_NO_FATAL_FAILURE(applySize(width, height));
    for (const Panel& p : {Panel{L"HILFEMENU", L"Hilfemenu", 6}, Panel{L"CREDITSMENU", L"Creditsmenu", 4}}) {
      const std::string what = at + ", " + optionsNarrow(p.window);
      ASSERT_NO_FATAL_FAILURE(showMenu(p.menu));
      Trov::GUIWindow* panel = window(p.window);
      ASSERT_NE(panel, nullptr) << what;
      const Trov::GUIRect box = panel->getRect();
      EXPECT_TRUE(box.left >= 0.0f && box.top >= 0.0f && box.right <= static_cast<float>(width) &&
                  box.bottom <= static_cast<float>(height))
          << what << " leaves the screen " << guitest::describe(box);
      // Sprites are drawn at whole pixels.
      auto inside = [&](const Trov::GUIRect& r, float slack) {
        return r.left >= box.left - slack && r.top >= box.top - slack && r.right <= box.right + slack &&
               r.bottom <= box.bottom + slack;
      };

      std::vector<Trov::GUILabel*> labels;
      collectLabels(*panel, labels);
      int measured = 0;
      for (Trov::GUILabel* label : labels) {
        if (label->getText().empty()) continue;
        ++measured;
        const RECT text = label->calcTextRect();
        const Trov::GUIRect place = label->getRect();
        EXPECT_TRUE(text.right - text.left <= place.width() + 0.5f && text.bottom - text.top <= place.height() + 0.5f)
            << what << ": the text of " << optionsNarrow(label->getName()) << " needs " << text.right - text.left
            << " x " << text.bottom - text.top << ", its place is " << place.width() << " x " << place.height();
        EXPECT_TRUE(inside(place, 0.5f)) << what << ": " << optionsNarrow(label->getName()) << " at "
                                         << guitest::describe(place) << " leaves the panel " << guitest::describe(box);
      }
      EXPECT_EQ(measured, p.texts) << what << ": texts are missing";
      const std::vector<Trov::GUIWindow*>& places = panel->getChildren();
      for (std::size_t i = 0; i < places.size(); ++i) {
        for (std::size_t j = i + 1; j < places.size(); ++j) {
          const Trov::GUIRect a = places[i]->getRect(), b = places[j]->getRect();
          EXPECT_FALSE(a.left < b.right - 0.5f && a.right > b.left + 0.5f && a.top < b.bottom - 0.5f &&
                       a.bottom > b.top + 0.5f)
              << what << ": " << optionsNarrow(places[i]->getName()) << " and " << optionsNarrow(places[j]->getName())
              << " lie on each other";
        }
      }
      const std::vector<guitest::Quad> quads = drawnAlone(*panel);
      EXPECT_FALSE(quads.empty()) << what;
      for (const guitest::Quad& q : quads) {
        Trov::GUIRect r;
        r.left = q.left, r.top = q.top, r.right = q.right, r.bottom = q.bottom;
        EXPECT_TRUE(inside(r, 1.0f)) << what << ": drawn at " << guitest::describe(r) << ", outside the panel";
      }
    }
  }
}

}  // namespace
