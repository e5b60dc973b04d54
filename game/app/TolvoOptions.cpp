// The options screen: the check boxes and sliders of the settings, the
// display mode and its button, the direction arrow, and the screen effects
// the pause, the countdown and the results drive.
#include <array>
#include <cassert>
#include <string>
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
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/GameIds.h"
#include "game/app/OptionsLogic.h"
#include "game/app/TickCache.h"
#include "game/app/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"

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

Trov::MyLogFile& optionsLog() { return gameLog(); }

}  // namespace

// ------------------------------------------------------------ set-up

MyGlobals* Tolvo::settings() {
  if (m_globals == nullptr) m_globals = dynamic_cast<MyGlobals*>(m_engine->getUserGlobals());
  return m_globals;
}

Trov::GUICheckboxButton* Tolvo::findOptionBox(const wchar_t* id) const {
  auto* box = dynamic_cast<Trov::GUICheckbox*>(Trov::GUISystem::getInstance()->findWindow(id));
  return box != nullptr ? box->getCheckboxButton() : nullptr;
}

void Tolvo::setSliderText(Trov::GUISlider& slider, const std::wstring& text) {
  if (Trov::GUILabel* label = slider.getLabel()) label->setText(text);
}

void Tolvo::setupOptionControls() {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  // The qualities the renderer uses now become the stored ones.
  globals->setWaterQuality(globals->getWaterQualityApplied());
  globals->setShadowQuality(globals->getShadowQualityApplied());
  setupOptionBoxes();
  setupDayTimeBoxes();
  setupOptionSliders();
}

void Tolvo::setupOptionBoxes() {
  MyGlobals& globals = *settings();
  using Slot = void (Tolvo::*)(Trov::GUICheckboxButton&);
  const D3DPRESENT_PARAMETERS* present = m_d3d != nullptr ? m_d3d->getPresentParams() : nullptr;
  const bool fullscreen = present != nullptr && !present->Windowed;
  struct Box {
    const wchar_t* id;
    bool checked;
    Slot slot;
  };
  const Box boxes[] = {
      {GameIds::kFullscreenBox, fullscreen, &Tolvo::onFullscreenChanged},
      {GameIds::kHighresTreesBox, globals.getHighRes(), &Tolvo::onHighresTreesChanged},
      {GameIds::kDeferredBox, globals.getDeferredRendering(), &Tolvo::onDeferredChanged},
      {GameIds::kBloomLightsBox, globals.getBloomLights(), &Tolvo::onBlurLightsChanged},
      {GameIds::kHdrBox, globals.isHdr(), &Tolvo::onHdrChanged},
      {GameIds::kMotionBlurBox, globals.getMotionBlur(), &Tolvo::onMotionBlurChanged},
      {GameIds::kArrowBox1, globals.getArrowMode() == 1, &Tolvo::onArrowOption1},
      {GameIds::kArrowBox2, globals.getArrowMode() == 2, &Tolvo::onArrowOption2},
  };
  if (findOptionBox(GameIds::kFullscreenBox) != nullptr) m_appliedFullscreen = m_chosenFullscreen = fullscreen;
  for (const Box& entry : boxes) {
    Trov::GUICheckboxButton* box = findOptionBox(entry.id);
    if (box == nullptr) continue;
    // Set before the slot hears of it; connected once however often a
    // level connects its windows.
    box->checkedChanged.disconnect(this);
    box->setChecked(entry.checked);
    box->checkedChanged.connect(this, entry.slot);
  }
}

void Tolvo::setupDayTimeBoxes() {
  m_dayTimeBoxes.clear();
  for (const wchar_t* id : GameIds::kDayTimeBoxes) m_dayTimeBoxes.push_back(findOptionBox(id));
  for (std::size_t i = 0; i < m_dayTimeBoxes.size(); ++i) {
    Trov::GUICheckboxButton* box = m_dayTimeBoxes[i];
    if (box == nullptr) continue;
    box->checkedChanged.disconnect(this);
    box->setChecked(static_cast<int>(i) == m_timeOfDay);
    box->checkedChanged.connect(this, &Tolvo::onDayTimeChanged);
  }
}

void Tolvo::setupOptionSliders() {
  MyGlobals& globals = *settings();
  using Slot = void (Tolvo::*)(Trov::GUISlider&, const float&);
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
  if (modes && m_d3d != nullptr) {
    const int inUse = options::displayModeIndex(m_displayModes, m_engine->getD3DInitParams().m_displayMode);
    if (inUse >= 0) m_appliedMode = static_cast<unsigned>(inUse);
  }
  const float lastMode = modes ? static_cast<float>(m_displayModes.size() - 1) : 0.0f;
  const Slider sliders[] = {
      {GameIds::kResolutionSlider, true, 0.0f, lastMode, static_cast<float>(m_appliedMode),
       &Tolvo::onResolutionChanged},
      {GameIds::kShadowSlider, true, 0.0f, kOptionsQualityMax,
       static_cast<float>(toMyQuality(globals.getShadowQualityApplied())), &Tolvo::onShadowQualityChanged},
      {GameIds::kWaterSlider, true, 0.0f, kOptionsQualityMax,
       static_cast<float>(toMyQuality(globals.getWaterQualityApplied())), &Tolvo::onWaterQualityChanged},
      {GameIds::kTextureSlider, true, 0.0f, kOptionsTextureMax, static_cast<float>(globals.getTextureQuality()),
       &Tolvo::onTextureQualityChanged},
      {GameIds::kPostEffectsSlider, true, 0.0f, kOptionsPostEffectsMax,
       options::postEffectsSliderValue(globals.getPostEffects()), &Tolvo::onPostEffectsChanged},
      {GameIds::kViewDistanceSlider, true, kOptionsViewDistanceMin, kOptionsViewDistanceMax, globals.getViewDistance(),
       &Tolvo::onViewDistanceChanged},
      {GameIds::kSoundSlider, true, 0.0f, kOptionsVolumeMax, globals.getSoundVolume(), &Tolvo::onSoundVolumeChanged},
      {GameIds::kMusicSlider, true, 0.0f, kOptionsVolumeMax, globals.getMusicVolume(), &Tolvo::onMusicVolumeChanged},
  };
  for (const Slider& entry : sliders) {
    auto* slider = dynamic_cast<Trov::GUISlider*>(Trov::GUISystem::getInstance()->findWindow(entry.id));
    if (slider == nullptr) continue;
    slider->valueChanged.disconnect(this);
    if (entry.slot == &Tolvo::onResolutionChanged && !modes) {
      slider->setValueRange(0.0f, 0.0f);
      continue;
    }
    if (entry.ranged) slider->setValueRange(entry.minimum, entry.maximum);
    slider->valueChanged.connect(this, entry.slot);
    slider->setValue(entry.value);
    // The setting and the label follow even when the value stayed.
    (this->*entry.slot)(*slider, slider->getValue());
  }
}

// ------------------------------------------------------------ check boxes

void Tolvo::onFullscreenChanged(Trov::GUICheckboxButton& box) {
  // Applied by the OK button.
  if (box.getUserId() == GameIds::kFullscreenBox) m_chosenFullscreen = box.isChecked();
}

void Tolvo::onHighresTreesChanged(Trov::GUICheckboxButton& box) {
  if (box.getUserId() != GameIds::kHighresTreesBox) return;
  if (MyGlobals* globals = settings()) globals->setHighRes(box.isChecked());
}

void Tolvo::onDeferredChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = settings()) globals->setDeferredRendering(box.isChecked());
}

void Tolvo::onBlurLightsChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = settings()) globals->setBloomLights(box.isChecked());
}

void Tolvo::onHdrChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = settings()) globals->setHdr(box.isChecked());
}

void Tolvo::onMotionBlurChanged(Trov::GUICheckboxButton& box) {
  if (MyGlobals* globals = settings()) globals->setMotionBlur(box.isChecked());
}

void Tolvo::onArrowOption1(Trov::GUICheckboxButton& box) {
  // Unchecking leaves the arrow as it is.
  if (!box.isChecked()) return;
  if (Trov::GUICheckboxButton* other = findOptionBox(GameIds::kArrowBox2)) other->setChecked(false);
  setupArrow(1);
}

void Tolvo::onArrowOption2(Trov::GUICheckboxButton& box) {
  if (!box.isChecked()) return;
  if (Trov::GUICheckboxButton* other = findOptionBox(GameIds::kArrowBox1)) other->setChecked(false);
  setupArrow(2);
}

void Tolvo::onDayTimeChanged(Trov::GUICheckboxButton& box) {
  int position = -1;
  for (std::size_t i = 0; i < m_dayTimeBoxes.size(); ++i)
    if (m_dayTimeBoxes[i] == &box) position = static_cast<int>(i);
  if (position < 0) return;
  m_timeOfDay = options::dayTimeChoiceAfter(m_timeOfDay, position, box.isChecked());
  if (!box.isChecked()) return;
  for (Trov::GUICheckboxButton* other : m_dayTimeBoxes)
    if (other != nullptr && other != &box) other->setChecked(false);
}

// ------------------------------------------------------------ sliders

void Tolvo::onResolutionChanged(Trov::GUISlider& slider, const float& value) {
  if (m_displayModes.empty()) return;
  m_chosenMode = options::resolutionIndexFor(value, m_displayModes.size());
  setSliderText(slider, Trov::displayModeToString(m_displayModes[m_chosenMode], L" "));
  updateResolutionLabel();
}

void Tolvo::onShadowQualityChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->setShadowQuality(toMyQuality(options::wholeValue(value)));
  // The lowest shadows may have switched deferred lighting off.
  if (Trov::GUICheckboxButton* box = findOptionBox(GameIds::kDeferredBox))
    box->setChecked(globals->getDeferredRendering());
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kShadowQualityText))
    setSliderText(slider, text->compose(1, getQualityName(globals->getShadowQualityApplied())));
}

void Tolvo::onWaterQualityChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->setWaterQuality(toMyQuality(options::wholeValue(value)));
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kWaterQualityText))
    setSliderText(slider, text->compose(1, getQualityName(globals->getWaterQualityApplied())));
}

void Tolvo::onTextureQualityChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  const int level = options::wholeValue(value);
  // 4 (and anything beyond the table) sets no limit.
  globals->setTextureQuality(static_cast<unsigned>(level < 0 ? 0 : level));
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kTextureQualityText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, level));
}

void Tolvo::onPostEffectsChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->setPostEffects(options::postEffectsFor(value));
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kPostEffectsText))
    setSliderText(slider, text->getText());
}

void Tolvo::onViewDistanceChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->setViewDistance(value);
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kViewDistanceText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, options::wholeValue(value)));
}

void Tolvo::onSoundVolumeChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->setSoundVolume(value);
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kSoundVolumeText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, options::wholeValue(value)));
}

void Tolvo::onMusicVolumeChanged(Trov::GUISlider& slider, const float& value) {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->setMusicVolume(value);
  if (const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kMusicVolumeText))
    setSliderText(slider, Trov::formatText(text->getText(), 1, options::wholeValue(value)));
}

// ------------------------------------------------------------ names and labels

std::wstring Tolvo::getQualityName(int level) {
  const Trov::Text* text = m_engine->getTextManager().getTextObject(options::qualityTextKey(level));
  return text != nullptr ? text->getText() : std::wstring();
}

void Tolvo::updateResolutionLabel() {
  if (m_chosenMode >= m_displayModes.size()) return;
  const std::wstring text = Trov::displayModeToString(m_displayModes[m_chosenMode], L"\n");
  std::vector<Trov::GUIWindow*> windows;
  Trov::GUISystem::getInstance()->findWindowsByUserId(GameIds::kResolutionLabel, windows);
  for (Trov::GUIWindow* window : windows)
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) label->setText(text);
}

void Tolvo::onOptionsMenuShown(Trov::GUIMenu* menu) {
  if (menu == nullptr || menu->getName() != GameIds::kOptionsMenu || m_displayModes.empty()) return;
  // Its value signal refreshes the chosen mode and the labels.
  if (auto* slider =
          dynamic_cast<Trov::GUISlider*>(Trov::GUISystem::getInstance()->findWindow(GameIds::kResolutionSlider)))
    slider->setValue(static_cast<float>(m_appliedMode));
}

// ------------------------------------------------------------ display mode

bool Tolvo::handleOptionsButton(Trov::GUIWindow& window) {
  if (window.getUserId() != GameIds::kOptionsOkButton) return false;
  if (m_d3d == nullptr || m_displayModes.empty()) return true;
  if (m_chosenMode >= m_displayModes.size()) m_chosenMode = m_appliedMode;
  if (m_chosenMode == m_appliedMode && m_chosenFullscreen == m_appliedFullscreen) return true;
  TROV_LOG(optionsLog(), 100, Trov::LOG_TYPE_INFO,
           L"vollbild: " << (m_appliedFullscreen ? 1 : 0) << (m_chosenFullscreen ? 1 : 0) << std::endl);
  const D3DDISPLAYMODE* mode = m_d3d->setDisplayMode(m_displayModes[m_chosenMode], m_chosenFullscreen ? 1 : 0, true);
  if (mode != nullptr && m_d3d->lastResetSucceeded()) {
    m_appliedMode = m_chosenMode;
    m_appliedFullscreen = m_chosenFullscreen;
    return true;
  }
  // Refused: the mode before comes back, and the player learns why.
  TROV_LOG(optionsLog(), 100, Trov::LOG_TYPE_ERROR,
           L"Tolvo: the display mode " << Trov::displayModeToString(m_displayModes[m_chosenMode], L" ")
                                       << (m_chosenFullscreen ? L" (full screen)" : L" (window)")
                                       << L" could not be set; keeping "
                                       << (m_appliedMode < m_displayModes.size()
                                               ? Trov::displayModeToString(m_displayModes[m_appliedMode], L" ")
                                               : std::wstring(L"the mode before"))
                                       << std::endl);
  if (m_appliedMode < m_displayModes.size())
    m_d3d->setDisplayMode(m_displayModes[m_appliedMode], m_appliedFullscreen ? 1 : 0, true);
  m_chosenMode = m_appliedMode;
  m_chosenFullscreen = m_appliedFullscreen;
  if (Trov::GUICheckboxButton* box = findOptionBox(GameIds::kFullscreenBox)) box->setChecked(m_appliedFullscreen);
  updateResolutionLabel();
  const Trov::Text* text = m_engine->getTextManager().getTextObject(GameIds::kDisplayModeFailedText);
  showNotice(text != nullptr && !text->getText().empty() ? text->getText() : kOptionsModeFailedFallback);
  return true;
}

// ------------------------------------------------------------ the arrow

void Tolvo::setupArrow(int mode) {
  if (m_arrow != nullptr) {
    if (m_arrow->getSceneGraph() != nullptr) m_sceneGraph->removeObject(m_arrow, true);
    m_arrow->release();
    m_arrow = nullptr;
  }
  const int arrowMode = options::arrowModeFor(mode);
  if (MyGlobals* globals = settings()) globals->setArrowMode(arrowMode);
  // One arrow shows: the other mode's object leaves the picture too.
  for (int other = 1; other <= 2; ++other) {
    if (other == arrowMode) continue;
    Trov::BaseObjekt* object = m_objects->find(GameIds::kArrowObjectPrefix + std::to_wstring(other));
    if (object != nullptr && object->getSceneGraph() != nullptr) m_sceneGraph->removeObject(object, true);
  }
  Trov::BaseObjekt* arrow = m_objects->find(GameIds::kArrowObjectPrefix + std::to_wstring(arrowMode));
  if (arrow == nullptr) return;
  if (arrow->getSceneGraph() == nullptr) m_sceneGraph->addObject(arrow, true);
  if (m_playerCar != nullptr) {
    D3DXVECTOR3 position = m_playerCar->getPosition();
    position.y += kOptionsArrowHeight;
    arrow->setPosition(position, false);
  }
  arrow->addRef();
  m_arrow = arrow;
}

// ------------------------------------------------------------ levels

void Tolvo::applyLevelSettings() {
  updateResolutionLabel();
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  globals->detectRendererCaps();
  globals->applySettings();
  globals->applyVolumes();
}

void Tolvo::applyLoadedLevelSettings() {
  MyGlobals* globals = settings();
  if (globals == nullptr) return;
  if (m_levelKind == 1) setupArrow(globals->getArrowMode());
  globals->setHighRes(globals->getHighRes());
}

// ------------------------------------------------------------ screen effects

// The fades tell their value on every update, also while it stands at an
// end: the parameters are set through handles found once, which set nothing
// while the value stands.
namespace {

template <std::size_t N>
void setEffectParameters(Trov::RenderManager& render, std::array<Trov::PostEffectParam, N>& handles,
                         const std::array<options::EffectParameter, N>& parameters) {
  for (std::size_t i = 0; i < N; ++i) {
    assert(handles[i].getMapping() == parameters[i].name);
    render.setPostEffectParamFloat(handles[i], parameters[i].value);
  }
}

}  // namespace

void Tolvo::onBlurFadeChanged(Trov::Interpolation<float>& blur) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, tickCache().blur, options::blurParameters(blur.current));
}

void Tolvo::onTilingChanged(Trov::Interpolation<D3DXVECTOR3>& tiling) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, tickCache().tiling, options::tilingParameters(tiling.current));
}

void Tolvo::onSaturationChanged(Trov::Interpolation<float>& saturation) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, tickCache().saturation, options::saturationParameters(saturation.current));
}
