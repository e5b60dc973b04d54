// The options screen: the check boxes and sliders of the settings, the
// display mode and its button, the day-time boxes and the direction arrow.
#include "game/app/menus/OptionsScreen.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUISlider.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/scene/SceneGraph.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/menus/OptionsLogic.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3dx9/d3dx9math.h"

namespace {

// The arrow hovers this far above the player's car.
constexpr float kOptionsArrowHeight = 5.0f;
// The ranges the code gives its sliders (the others keep the GUI file's).
constexpr float kOptionsQualityMax = 3.0f;
constexpr float kOptionsTextureMax = 4.0f;
constexpr float kOptionsPostEffectsMax = 4.0f;
constexpr float kOptionsViewDistanceMin = 100.0f;
constexpr float kOptionsViewDistanceMax = 1000.0f;
constexpr float kOptionsVolumeMax = 100.0f;
// Shown when the language has no text for a display mode that failed.
constexpr const wchar_t* kOptionsModeFailedFallback = L"Die Auflösung konnte nicht eingestellt werden.";

// Both log entries of applyDisplayMode go through here, so the screen writes into the game's own
// log and keeps no file of its own.
Trov::MyLogFile& optionsLog() { return gameLog(); }

}  // namespace

// The links are kept by reference, not copied, so they must outlive this object. Both callbacks
// registered here capture this, which stays valid because the class cannot be copied.
OptionsScreen::OptionsScreen(std::unique_ptr<OptionsHost> game, const EngineLinks& links)
    : m_game(std::move(game)), m_links(links) {
  m_buttons.add(L"OptionsScreen", {{GameIds::kOptionsOkButton, [this](Trov::GUIWindow&) { applyDisplayMode(); }}});
  if (m_links.menuChanges != nullptr)
    m_menuChanges = m_links.menuChanges->add(MenuChangeOrder::Listener::kOptions,
                                             [this](Trov::GUIMenu*, Trov::GUIMenu* newMenu) { onMenuShown(newMenu); });
  // Without a device the mode list stays empty. The methods that deal with display modes test for
  // that or compare an index with the list's size, so they then do nothing.
  if (m_links.d3d == nullptr) return;
  m_displayModes = m_links.d3d->getDisplayModes();
  // The display mode in use, in the mode list.
  if (m_links.initParams != nullptr) {
    // A negative index means the mode in use is not in the list; 0 stands in until setupSliders
    // looks for the nearest listed one. Applied and chosen start equal, so an OK click before any
    // change finds nothing to do.
    const int index = m_links.d3d->findDisplayMode(m_links.initParams->m_displayMode);
    m_appliedMode = m_chosenMode = index >= 0 ? static_cast<unsigned>(index) : 0u;
  }
}

// The arrow is the one thing held by a counted raw pointer, so its reference has to be given back
// by hand; the other members clean up after themselves.
OptionsScreen::~OptionsScreen() { releaseArrow(); }

// ------------------------------------------------------------ set-up

Trov::GUICheckboxButton* OptionsScreen::findBox(const wchar_t* id) const {
  // A missing window and a window of another type both end as null here, because dynamic_cast
  // passes null through. Callers get the inner button, since that is what carries the checked
  // state and the signal.
  auto* box = dynamic_cast<Trov::GUICheckbox*>(m_links.gui->findWindow(id));
  return box != nullptr ? box->getCheckboxButton() : nullptr;
}

void OptionsScreen::setSliderText(Trov::GUISlider& slider, const std::wstring& text) {
  if (Trov::GUILabel* label = slider.getLabel()) label->setText(text);
}

// Order matters: the stored qualities are brought in line first, then the boxes are set, and the
// sliders come last because the shadow slider's slot may correct the deferred box that setupBoxes
// has just filled. Settings may be null, but the GUI link is used without a test and must be
// there.
void OptionsScreen::setupControls() {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  // The qualities the renderer uses now become the stored ones.
  globals->setWaterQuality(globals->getWaterQualityApplied());
  globals->setShadowQuality(globals->getShadowQualityApplied());
  setupBoxes();
  setupDayTimeBoxes();
  setupSliders();
}

// Driven by a table: each row pairs a window id with its state from the settings and the slot that
// hears later clicks. A new box needs a row here, an id and a slot. The caller has already made
// sure that the settings exist.
void OptionsScreen::setupBoxes() {
  MyGlobals& globals = *m_links.globals;
  using Slot = void (OptionsScreen::*)(Trov::GUICheckboxButton&);
  const D3DPRESENT_PARAMETERS* present = m_links.d3d != nullptr ? m_links.d3d->getPresentParams() : nullptr;
  // The device describes the opposite, Windowed, hence the negation. Without a device or its
  // parameters the screen counts as windowed.
  const bool fullscreen = present != nullptr && !present->Windowed;
  struct Box {
    const wchar_t* id;
    bool checked;
    Slot slot;
  };
  const Box boxes[] = {
      {GameIds::kFullscreenBox, fullscreen, &OptionsScreen::onFullscreenChanged},
      {GameIds::kHighresTreesBox, globals.getHighRes(), &OptionsScreen::onHighresTreesChanged},
      {GameIds::kDeferredBox, globals.getDeferredRendering(), &OptionsScreen::onDeferredChanged},
      {GameIds::kBloomLightsBox, globals.getBloomLights(), &OptionsScreen::onBlurLightsChanged},
      {GameIds::kHdrBox, globals.isHdr(), &OptionsScreen::onHdrChanged},
      {GameIds::kMotionBlurBox, globals.getMotionBlur(), &OptionsScreen::onMotionBlurChanged},
      {GameIds::kArrowBox1, globals.getArrowMode() == 1, &OptionsScreen::onArrowOption1},
      {GameIds::kArrowBox2, globals.getArrowMode() == 2, &OptionsScreen::onArrowOption2},
  };
  // Only a GUI that has the full-screen box resets the two flags to the device's state; with any
  // other GUI they keep what they held. An unapplied tick is dropped here, as chosen becomes
  // applied again.
  if (findBox(GameIds::kFullscreenBox) != nullptr) m_appliedFullscreen = m_chosenFullscreen = fullscreen;
  for (const Box& entry : boxes) {
    // A GUI need not contain all the boxes; those it lacks are skipped and their settings stay
    // untouched.
    Trov::GUICheckboxButton* box = findBox(entry.id);
    if (box == nullptr) continue;
    // Set before the slot hears of it; connected once however often a
    // level connects its windows.
    box->checkedChanged.disconnect(this);
    box->setChecked(entry.checked);
    box->checkedChanged.connect(this, entry.slot);
  }
}

void OptionsScreen::setupDayTimeBoxes() {
  // The pointers belong to the GUI of one level, so the list is built afresh on each call. Missing
  // boxes are stored as null instead of being left out, because a box's position is its time of
  // day: if box 1 were dropped, noon would slide from 3 to 2.
  m_dayTimeBoxes.clear();
  for (const wchar_t* id : GameIds::kDayTimeBoxes) m_dayTimeBoxes.push_back(findBox(id));
  for (std::size_t i = 0; i < m_dayTimeBoxes.size(); ++i) {
    Trov::GUICheckboxButton* box = m_dayTimeBoxes[i];
    if (box == nullptr) continue;
    box->checkedChanged.disconnect(this);
    // Restores the choice made earlier, so it survives a change of GUI. With m_timeOfDay at 3 only
    // the box at position 3 is checked. As the slot is disconnected meanwhile, the choice itself
    // cannot change.
    box->setChecked(static_cast<int>(i) == m_timeOfDay);
    box->checkedChanged.connect(this, &OptionsScreen::onDayTimeChanged);
  }
}

// Same pattern as setupBoxes, with a range for each slider and one more step: the slot is also
// called directly, so the setting and label are brought up to date as if the player had moved the
// slider.
void OptionsScreen::setupSliders() {
  MyGlobals& globals = *m_links.globals;
  using Slot = void (OptionsScreen::*)(Trov::GUISlider&, const float&);
  struct Slider {
    const wchar_t* id;
    bool ranged;
    float minimum, maximum;
    float value;
    Slot slot;
  };
  // Without display modes (possible without a display) the resolution
  // slider is left alone and the OK button has nothing to apply. A mode in
  // use that the list does not hold counts as the nearest listed one.
  const bool modes = !m_displayModes.empty();
  if (modes && m_links.d3d != nullptr && m_links.initParams != nullptr) {
    // Looked up again on each call, because the mode in use may have changed since construction.
    // The resolution slot called further down then sets the chosen mode from the slider, which
    // drops a choice that was never applied.
    const int inUse = options::displayModeIndex(m_displayModes, m_links.initParams->m_displayMode);
    if (inUse >= 0) m_appliedMode = static_cast<unsigned>(inUse);
  }
  // The slider runs over list indices: 12 modes give the range 0 to 11. The empty case is split
  // off because size() is unsigned and 0 - 1 would wrap to a huge number.
  const float lastMode = modes ? static_cast<float>(m_displayModes.size() - 1) : 0.0f;
  const Slider sliders[] = {
      {GameIds::kResolutionSlider, true, 0.0f, lastMode, static_cast<float>(m_appliedMode),
       &OptionsScreen::onResolutionChanged},
      {GameIds::kShadowSlider, true, 0.0f, kOptionsQualityMax,
       static_cast<float>(toMyQuality(globals.getShadowQualityApplied())), &OptionsScreen::onShadowQualityChanged},
      {GameIds::kWaterSlider, true, 0.0f, kOptionsQualityMax,
       static_cast<float>(toMyQuality(globals.getWaterQualityApplied())), &OptionsScreen::onWaterQualityChanged},
      {GameIds::kTextureSlider, true, 0.0f, kOptionsTextureMax, static_cast<float>(globals.getTextureQuality()),
       &OptionsScreen::onTextureQualityChanged},
      {GameIds::kPostEffectsSlider, true, 0.0f, kOptionsPostEffectsMax,
       options::postEffectsSliderValue(globals.getPostEffects()), &OptionsScreen::onPostEffectsChanged},
      {GameIds::kViewDistanceSlider, true, kOptionsViewDistanceMin, kOptionsViewDistanceMax, globals.getViewDistance(),
       &OptionsScreen::onViewDistanceChanged},
      {GameIds::kSoundSlider, true, 0.0f, kOptionsVolumeMax, globals.getSoundVolume(),
       &OptionsScreen::onSoundVolumeChanged},
      {GameIds::kMusicSlider, true, 0.0f, kOptionsVolumeMax, globals.getMusicVolume(),
       &OptionsScreen::onMusicVolumeChanged},
  };
  for (const Slider& entry : sliders) {
    auto* slider = dynamic_cast<Trov::GUISlider*>(m_links.gui->findWindow(entry.id));
    if (slider == nullptr) continue;
    // Disconnected before range and value are touched, so that a value forced into the new range
    // does not reach the slot as if the player had chosen it.
    slider->valueChanged.disconnect(this);
    // With no modes the slider is pinned to 0 and stays disconnected, so moving it reaches no
    // slot.
    if (entry.slot == &OptionsScreen::onResolutionChanged && !modes) {
      slider->setValueRange(0.0f, 0.0f);
      continue;
    }
    // The range has to come before the value, otherwise the value would be measured against the
    // range the slider had before.
    if (entry.ranged) slider->setValueRange(entry.minimum, entry.maximum);
    slider->valueChanged.connect(this, entry.slot);
    slider->setValue(entry.value);
    // The setting and the label follow even when the value stayed.
    (this->*entry.slot)(*slider, slider->getValue());
  }
}

// ------------------------------------------------------------ check boxes

void OptionsScreen::onFullscreenChanged(Trov::GUICheckboxButton& box) {
  // Applied by the OK button.
  if (box.getUserId() == GameIds::kFullscreenBox) m_chosenFullscreen = box.isChecked();
}

// The id test keeps the setting tied to its own box, even if the slot were connected to another
// one.
void OptionsScreen::onHighresTreesChanged(Trov::GUICheckboxButton& box) {
  if (box.getUserId() != GameIds::kHighresTreesBox) return;
  if (MyGlobals* globals = m_links.globals) globals->setHighRes(box.isChecked());
}

void OptionsScreen::onDeferredChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = m_links.globals) globals->setDeferredRendering(box.isChecked());
}

void OptionsScreen::onBlurLightsChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = m_links.globals) globals->setBloomLights(box.isChecked());
}

void OptionsScreen::onHdrChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = m_links.globals) globals->setHdr(box.isChecked());
}

void OptionsScreen::onMotionBlurChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = m_links.globals) globals->setMotionBlur(box.isChecked());
}

// The two arrow boxes act like radio buttons: checking one unchecks the other. That may call the
// other's slot in turn, which returns at once because its box is now unchecked, so the two do not
// call each other endlessly.
void OptionsScreen::onArrowOption1(Trov::GUICheckboxButton& box) {
  // Unchecking leaves the arrow as it is.
  if (!box.isChecked()) return;
  if (Trov::GUICheckboxButton* other = findBox(GameIds::kArrowBox2)) other->setChecked(false);
  setupArrow(1);
}

// Mirror image of onArrowOption1. The other box is cleared before the arrow is built, so the boxes
// already agree with the new mode.
void OptionsScreen::onArrowOption2(Trov::GUICheckboxButton& box) {
  if (!box.isChecked()) return;
  if (Trov::GUICheckboxButton* other = findBox(GameIds::kArrowBox1)) other->setChecked(false);
  setupArrow(2);
}

// One slot serves all day-time boxes and finds the sender by its address in m_dayTimeBoxes. A box
// that is not in the list is ignored.
void OptionsScreen::onDayTimeChanged(Trov::GUICheckboxButton& box) {
  int position = -1;
  for (std::size_t i = 0; i < m_dayTimeBoxes.size(); ++i)
    if (m_dayTimeBoxes[i] == &box) position = static_cast<int>(i);
  if (position < 0) return;
  // Stored before the other boxes are cleared below: each clearing may enter this slot again, and
  // that nested call then starts from the new choice. It ends at the check for an unchecked box,
  // so nothing recurses further.
  m_timeOfDay = options::dayTimeChoiceAfter(m_timeOfDay, position, box.isChecked());
  if (!box.isChecked()) return;
  for (Trov::GUICheckboxButton* other : m_dayTimeBoxes)
    if (other != nullptr && other != &box) other->setChecked(false);
}

// ------------------------------------------------------------ sliders

void OptionsScreen::onResolutionChanged(Trov::GUISlider& slider, const float& value) {
  // Guards the index below: an empty list has no valid entry to show.
  if (m_displayModes.empty()) return;
  // Only the choice changes here; the device is left alone until the OK button calls
  // applyDisplayMode. The slider's own label shows the mode on one line, the separate resolution
  // label on two.
  m_chosenMode = options::resolutionIndexFor(value, m_displayModes.size());
  setSliderText(slider, Trov::displayModeToString(m_displayModes[m_chosenMode], L" "));
  updateResolutionLabel();
}

void OptionsScreen::onShadowQualityChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  globals->setShadowQuality(toMyQuality(options::wholeValue(value)));
  // The lowest shadows may have switched deferred lighting off.
  if (Trov::GUICheckboxButton* box = findBox(GameIds::kDeferredBox)) box->setChecked(globals->getDeferredRendering());
  // The label names the quality read back as applied, not the slider's position, so the player
  // sees what is in force if the two differ.
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kShadowQualityText))
    setSliderText(slider, text->compose(1, qualityName(globals->getShadowQualityApplied())));
}

void OptionsScreen::onWaterQualityChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  globals->setWaterQuality(toMyQuality(options::wholeValue(value)));
  // As with the shadows, the name comes from the applied quality and not from the slider's value.
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kWaterQualityText))
    setSliderText(slider, text->compose(1, qualityName(globals->getWaterQualityApplied())));
}

void OptionsScreen::onTextureQualityChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  // Negative levels are raised to 0 before the cast to unsigned, as -1 would otherwise become
  // 4294967295. The label below prints the level as read from the slider.
  const int level = options::wholeValue(value);
  // 4 (and anything beyond the table) sets no limit.
  globals->setTextureQuality(static_cast<unsigned>(level < 0 ? 0 : level));
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kTextureQualityText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, level));
}

void OptionsScreen::onPostEffectsChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  // The slider's number and the stored setting use different scales; postEffectsFor converts here,
  // and postEffectsSliderValue supplies the slider's value in setupSliders. A change to one has to
  // be matched in the other.
  globals->setPostEffects(options::postEffectsFor(value));
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kPostEffectsText))
    setSliderText(slider, text->getText());
}

void OptionsScreen::onViewDistanceChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  // The setting takes the slider's exact value; only the label is cut to a whole number. The two
  // volume slots below work the same way.
  globals->setViewDistance(value);
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kViewDistanceText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, options::wholeValue(value)));
}

void OptionsScreen::onSoundVolumeChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  globals->setSoundVolume(value);
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kSoundVolumeText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, options::wholeValue(value)));
}

void OptionsScreen::onMusicVolumeChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  globals->setMusicVolume(value);
  if (const Trov::Text* text = m_links.texts->getTextObject(GameIds::kMusicVolumeText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, options::wholeValue(value)));
}

// ------------------------------------------------------------ names and labels

std::wstring OptionsScreen::qualityName(int level) const {
  // A level without a text gives an empty name, so the label still appears, just without the
  // quality's name.
  const Trov::Text* text = m_links.texts->getTextObject(options::qualityTextKey(level));
  return text != nullptr ? text->getText() : std::wstring();
}

void OptionsScreen::updateResolutionLabel() {
  // Covers the empty list as well: with size 0 even index 0 is out of range.
  if (m_chosenMode >= m_displayModes.size()) return;
  const std::wstring text = Trov::displayModeToString(m_displayModes[m_chosenMode], L"\n");
  std::vector<Trov::GUIWindow*> windows;
  // Several windows may share this user id, so all of them are collected, and those that are
  // labels get the text.
  m_links.gui->findWindowsByUserId(GameIds::kResolutionLabel, windows);
  for (Trov::GUIWindow* window : windows)
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) label->setText(text);
}

void OptionsScreen::onMenuShown(Trov::GUIMenu* menu) {
  // Leaving the screen without OK keeps the chosen mode, so returning has to put the slider back
  // on the applied one. Without modes the slider is not connected and there is nothing to restore.
  if (menu == nullptr || menu->getName() != GameIds::kOptionsMenu || m_displayModes.empty()) return;
  // Its value signal refreshes the chosen mode and the labels.
  if (auto* slider = dynamic_cast<Trov::GUISlider*>(m_links.gui->findWindow(GameIds::kResolutionSlider)))
    slider->setValue(static_cast<float>(m_appliedMode));
}

// ------------------------------------------------------------ display mode

void OptionsScreen::applyDisplayMode() {
  Trov::D3DInterface* d3d = m_links.d3d;
  if (d3d == nullptr || m_displayModes.empty()) return;
  if (m_chosenMode >= m_displayModes.size()) m_chosenMode = m_appliedMode;
  // Nothing changed means no device reset. Both parts count: the same resolution with a different
  // full-screen tick still goes through.
  if (m_chosenMode == m_appliedMode && m_chosenFullscreen == m_appliedFullscreen) return;
  // Prints two digits, applied first and chosen second: "01" is a switch from window to full
  // screen, "11" a change of resolution within full screen.
  TROV_LOG(optionsLog(), 100, Trov::LOG_TYPE_INFO,
           L"vollbild: " << (m_appliedFullscreen ? 1 : 0) << (m_chosenFullscreen ? 1 : 0) << std::endl);
  const D3DDISPLAYMODE* mode = d3d->setDisplayMode(m_displayModes[m_chosenMode], m_chosenFullscreen ? 1 : 0, true);
  // A returned mode alone is not enough; the reset that goes with it must have succeeded too.
  if (mode != nullptr && d3d->lastResetSucceeded()) {
    m_appliedMode = m_chosenMode;
    m_appliedFullscreen = m_chosenFullscreen;
    return;
  }
  // Refused: the mode before comes back, and the player learns why.
  TROV_LOG(
      optionsLog(), 100, Trov::LOG_TYPE_ERROR,
      L"OptionsScreen: the display mode "
          << Trov::displayModeToString(m_displayModes[m_chosenMode], L" ")
          << (m_chosenFullscreen ? L" (full screen)" : L" (window)") << L" could not be set; keeping "
          << (m_appliedMode < m_displayModes.size() ? Trov::displayModeToString(m_displayModes[m_appliedMode], L" ")
                                                    : std::wstring(L"the mode before"))
          << std::endl);
  // The log entry above has to come first, since it names the refused mode through m_chosenMode,
  // which is overwritten just below.
  if (m_appliedMode < m_displayModes.size())
    d3d->setDisplayMode(m_displayModes[m_appliedMode], m_appliedFullscreen ? 1 : 0, true);
  m_chosenMode = m_appliedMode;
  m_chosenFullscreen = m_appliedFullscreen;
  // Brings the box back in step with the restored flag; its slot then merely stores the same value
  // again.
  if (Trov::GUICheckboxButton* box = findBox(GameIds::kFullscreenBox)) box->setChecked(m_appliedFullscreen);
  updateResolutionLabel();
  const Trov::Text* text = m_links.texts->getTextObject(GameIds::kDisplayModeFailedText);
  m_game->showNotice(text != nullptr && !text->getText().empty() ? text->getText() : kOptionsModeFailedFallback);
}

// ------------------------------------------------------------ the arrow

void OptionsScreen::releaseArrow() {
  // Gives back the reference taken in setupArrow. Clearing the pointer makes a second call
  // harmless, for instance from the destructor after a level has already let go. Unlike
  // setupArrow, this does not take the object out of the scene graph.
  if (m_arrow != nullptr) m_arrow->release();
  m_arrow = nullptr;
}

// Swaps arrows in a fixed order: old one out and released, mode stored, the other mode's object
// hidden, new one shown and referenced. Going from 1 to 2 removes object 1, finds it already gone
// in the loop, and adds object 2. If the level has no such object, the mode is still stored and
// m_arrow stays null.
void OptionsScreen::setupArrow(int mode) {
  if (m_arrow != nullptr) {
    // Taken out of the scene while our reference is still held, so the object cannot vanish during
    // the removal. The test skips an object that is in no scene.
    if (m_arrow->getSceneGraph() != nullptr) m_links.sceneGraph->removeObject(m_arrow, true);
    m_arrow->release();
    m_arrow = nullptr;
  }
  const int arrowMode = options::arrowModeFor(mode);
  if (MyGlobals* globals = m_links.globals) globals->setArrowMode(arrowMode);
  if (m_links.objects == nullptr) return;
  // One arrow shows: the other mode's object leaves the picture too.
  for (int other = 1; other <= 2; ++other) {
    if (other == arrowMode) continue;
    Trov::BaseObjekt* object = m_links.objects->find(GameIds::kArrowObjectPrefix + std::to_wstring(other));
    if (object != nullptr && object->getSceneGraph() != nullptr) m_links.sceneGraph->removeObject(object, true);
  }
  Trov::BaseObjekt* arrow = m_links.objects->find(GameIds::kArrowObjectPrefix + std::to_wstring(arrowMode));
  if (arrow == nullptr) return;
  if (arrow->getSceneGraph() == nullptr) m_links.sceneGraph->addObject(arrow, true);
  // A starting place only: pointArrow moves the arrow in front of the camera. Without a car it
  // stays where it was.
  if (const Trov::CarObjekt* car = m_game->playerCar()) {
    D3DXVECTOR3 position = car->getPosition();
    position.y += kOptionsArrowHeight;
    arrow->setPosition(position, false);
  }
  // Our own reference keeps the object alive as long as m_arrow points to it; each one is matched
  // by a release in setupArrow or releaseArrow.
  arrow->addRef();
  m_arrow = arrow;
}

// Works in two steps: a fixed spot in the camera's space is carried into the world for the
// position, then a rotation is built that turns the arrow's own +x axis towards the target. It has
// to be called again whenever camera or target move.
void OptionsScreen::pointArrow(const Trov::Camera& camera, const Trov::CarObjekt& car) {
  if (m_arrow == nullptr) return;
  // The height grows with the field of view, so the arrow stays near the same part of the picture:
  // 45 gives 7 units up, 60 gives about 9.3, both 20 units ahead.
  const D3DXVECTOR3 local(0.0f, static_cast<float>(camera.getFov()) * 7.0f / 45.0f, 20.0f);
  D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
  // The inverse view matrix leads from camera space back to the world, so the arrow follows every
  // turn of the camera.
  D3DXVec3TransformCoord(&position, &local, &camera.getInverseViewMatrix());
  D3DXVECTOR3 direction(1.0f, 0.0f, 0.0f);
  if (const Trov::RennwagenData* race = car.getRennwagenData()) {
    // Measured from the camera's eye, not from the car or the arrow. If the eye sits exactly on
    // the target there is no direction to normalise, and +x remains.
    const D3DXVECTOR3 towards = race->targetPoint - camera.getEyePosition();
    if (D3DXVec3Length(&towards) > 0.0f) D3DXVec3Normalize(&direction, &towards);
  }
  D3DXQUATERNION rotation(0.0f, 0.0f, 0.0f, 1.0f);
  const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
  // This is the cross product of +x and the direction, the axis that turns one into the other. For
  // direction (0, 0, 1) it is (0, -1, 0), and the angle acos(0) is 90 degrees.
  const D3DXVECTOR3 axis(0.0f, -direction.z, direction.y);
  // The axis shrinks to nothing when the direction lies along x. Then +x needs no turn, and -x
  // gets a half turn about the up axis. The clamp matters because rounding can push direction.x
  // slightly past 1, where acos returns NaN.
  if (D3DXVec3Length(&axis) > 1e-6f)
    D3DXQuaternionRotationAxis(&rotation, &axis, std::acos(std::clamp(direction.x, -1.0f, 1.0f)));
  else if (direction.x < 0.0f) D3DXQuaternionRotationAxis(&rotation, &kUp, static_cast<float>(D3DX_PI));
  m_arrow->setPosition(position, false);
  m_arrow->setRotationQuaternion(rotation, false);
}

// ------------------------------------------------------------ levels

void OptionsScreen::applyLevelSettings() {
  // Done before the test for settings, because the label depends only on the display modes.
  updateResolutionLabel();
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  globals->detectRendererCaps();
  globals->applySettings();
  globals->applyVolumes();
}

void OptionsScreen::applyLoadedLevelSettings(bool race) {
  MyGlobals* globals = m_links.globals;
  if (globals == nullptr) return;
  // The stored mode is run through setupArrow again because the arrow is an object of the level,
  // so a newly loaded one has to be looked up and shown.
  if (race) setupArrow(globals->getArrowMode());
  // Storing the value it already has is deliberate: the call to the setter is what counts, so that
  // the new level's trees follow the setting.
  globals->setHighRes(globals->getHighRes());
}
