/*
 * Holds the player's settings, loads and saves them as XML attributes, and passes them on to the
 * renderer, cameras, sound engine and scene graph. Each setter stores the wish first and then
 * forwards it if the receiver exists, so settings can be loaded before there is a renderer;
 * applySettings() passes the graphics settings on again later. What the renderer can do is kept
 * apart from what the player wants, and detectRendererCaps() has to run before the two are
 * combined. The second half attaches the sound engine's settings before start-up, loads the box
 * texture after it, and draws boxes from nine pieces.
 */
#include "game/rules/MyGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureLimits.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/SoundVariable.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/GameLog.h"

namespace {

using Trov::XMLAttribute;
using Trov::XMLNode;

// A missing attribute leaves the value alone, so a setting absent from an older or shortened file
// keeps what the member held before.
void readInt(const XMLNode& node, const wchar_t* key, int& value) {
  if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt();
}

// Stored as an integer: 0 is off, any other number is on.
void readBool(const XMLNode& node, const wchar_t* key, bool& value) {
  if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt() != 0;
}

// A value that is not a finite number ("nan", "inf", 1e39) is refused with a
// warning: it would reach the cameras and the sound engine and be written
// back at every exit.
void readFloat(const XMLNode& node, const wchar_t* key, float& value) {
  const XMLAttribute* a = node.getAttribute(key);
  if (a == nullptr) return;
  const float read = a->getFloat();
  if (std::isfinite(read)) {
    value = read;
    return;
  }
  TROV_LOG(gameLog(), 80, Trov::LOG_TYPE_WARNING,
           L"API_PARAMS: " << key << L" \"" << a->getValue() << L"\" is not a number; keeping " << value << std::endl);
}

std::uint32_t thresholdOf(int typeBit) {
  return static_cast<std::uint32_t>(Trov::MyLogger::getInstance().getThreshold(typeBit));
}

// A volume held to 0..100; a value that is no number counts as 0.
float clampVolume(float volume) {
  // Written as a negated test because a comparison with a value that is not a number is false;
  // "volume <= 0" would let it through. So -5 gives 0 and 150 gives 100.
  if (!(volume > 0.0f)) return 0.0f;
  return volume < 100.0f ? volume : 100.0f;
}

Trov::MyQuality qualityOf(int level) { return static_cast<Trov::MyQuality>(toMyQuality(level)); }

// The global variables of the sound engine the volumes set.
constexpr const wchar_t* kMusicVolumeVariable = L"MusicVolume";
constexpr const wchar_t* kSoundVolumeVariable = L"SoundVolume";
// The post effect the motion-blur setting switches.
constexpr const wchar_t* kMotionBlurEffect = L"MotionBlur";
// The HDR mode bits the renderer can have.
constexpr int kRendererHdrModes = 3;
// Log steps of the developer keys: 0 .. kLogSteps - 1.
constexpr int kLogSteps = 6;

}  // namespace

// The four known levels pass unchanged and anything else becomes HIGH, so a number typed into the
// file cannot reach the renderer as an undefined quality.
int toMyQuality(int level) {
  switch (level) {
    case Trov::NONE:
    case Trov::LOW:
    case Trov::MEDIUM:
    case Trov::QUALITY_UNSET:
      return level;
    default:
      return Trov::HIGH;
  }
}

// Notes the logger's thresholds as they are now. advanceLogStep() returns to these at step 0, so
// thresholds set later than this are not the ones it restores.
MyGlobals::MyGlobals()
    : m_errorThresholdAtStart(thresholdOf(Trov::LOG_BIT_ERROR)),
      m_warningThresholdAtStart(thresholdOf(Trov::LOG_BIT_WARNING)),
      m_infoThresholdAtStart(thresholdOf(Trov::LOG_BIT_INFO)) {}

MyGlobals::~MyGlobals() = default;

// Fills the members directly instead of through the setters, then limits and forwards the values
// once at the end. It returns true even when attributes are missing.
bool MyGlobals::load(XMLNode& node) {
  readInt(node, L"SHADOW", m_shadowQuality);
  readInt(node, L"WATER", m_waterQuality);
  readInt(node, L"POSTEFFECTS", m_postEffects);
  readFloat(node, L"VIEWDIST", m_viewDistance);
  readBool(node, L"MBLUR", m_motionBlur);
  readBool(node, L"BLOOMLIGHTS", m_bloomLights);
  readInt(node, L"PFEIL", m_arrowMode);
  readInt(node, L"TEXTUR", m_textureQuality);
  readFloat(node, L"SOUNDVOLUME", m_soundVolume);
  readFloat(node, L"MUSICVOLUME", m_musicVolume);
  readBool(node, L"HIGHRES", m_highRes);
  readBool(node, L"AUTO_REVERSE", m_autoReverse);
  // Deferred lighting is not stored: each start has it on, unless the file
  // asks for the lowest shadows (the cheapest frame).
  m_deferredRendering = m_shadowQuality != Trov::NONE;
  // The file may hold any finite number, and readFloat() does not check the range.
  m_soundVolume = clampVolume(m_soundVolume);
  m_musicVolume = clampVolume(m_musicVolume);
  applyVolumes();
  // Renderers made from now on start with these.
  Trov::g_deferredRendering = m_deferredRendering;
  Trov::g_hdrMode = static_cast<DWORD>(m_hdr);
  // With no renderer yet, the values just stay in the members until applySettings() passes them
  // on.
  if (Trov::RenderManager* render = targets().render) {
    render->setShadowQuality(qualityOf(m_shadowQuality));
    render->setWaterQuality(qualityOf(m_waterQuality));
  }
  // A negative level becomes a very large unsigned one and takes the default branch there, which
  // sets no limits.
  setTextureQuality(static_cast<unsigned>(m_textureQuality));
  return true;
}

// The keys must match those in load(), or a setting is lost at the next start. The HDR switch is
// not written, and neither is the deferred lighting switch.
bool MyGlobals::save(XMLNode& node) {
  node.addAttribute(new XMLAttribute(L"SHADOW", m_shadowQuality));
  node.addAttribute(new XMLAttribute(L"WATER", m_waterQuality));
  node.addAttribute(new XMLAttribute(L"POSTEFFECTS", m_postEffects));
  node.addAttribute(new XMLAttribute(L"VIEWDIST", m_viewDistance));
  node.addAttribute(new XMLAttribute(L"MBLUR", m_motionBlur ? 1 : 0));
  node.addAttribute(new XMLAttribute(L"BLOOMLIGHTS", m_bloomLights ? 1 : 0));
  node.addAttribute(new XMLAttribute(L"PFEIL", m_arrowMode));
  node.addAttribute(new XMLAttribute(L"TEXTUR", m_textureQuality));
  node.addAttribute(new XMLAttribute(L"SOUNDVOLUME", m_soundVolume));
  node.addAttribute(new XMLAttribute(L"MUSICVOLUME", m_musicVolume));
  node.addAttribute(new XMLAttribute(L"HIGHRES", m_highRes ? 1 : 0));
  node.addAttribute(new XMLAttribute(L"AUTO_REVERSE", m_autoReverse ? 1 : 0));
  return true;
}

// Sets the limits shared by all textures. True comes back for the two levels that scale textures
// down, false for those that set a maximum or no limit.
bool MyGlobals::setTextureQuality(const unsigned& level) {
  m_textureQuality = static_cast<int>(level);
  Trov::TextureLimits& limits = Trov::TextureLimits::global();
  // All three are switched off first, so going from level 0 to level 3 does not leave the scale
  // and minimum working beside the new maximum.
  limits.scaleOn = false;
  limits.minimumOn = false;
  limits.maximumOn = false;
  switch (level) {
    case 0:
    case 1:
      // Level 0 asks for a quarter and level 1 for half, both with a minimum of 128.
      limits.scale = level == 0 ? 0.25f : 0.5f;
      limits.scaleOn = true;
      limits.minimumSize = 128;
      limits.minimumOn = true;
      return true;
    case 2:
    case 3:
      limits.maximumSize = level == 2 ? 256 : 512;
      limits.maximumOn = true;
      return false;
    default:
      return false;
  }
}

void MyGlobals::setTargets(const Targets& targets) {
  m_targets = targets;
  // From here on targets() answers with the given set and no longer asks the engine, even if
  // pointers in the set are null.
  m_targetsSet = true;
}

// Asked anew at each use instead of being kept, so parts the engine makes later are found without
// a further call. The callers test the pointers they need, as the engine or one of its parts may
// not exist yet.
MyGlobals::Targets MyGlobals::targets() const {
  if (m_targetsSet) return m_targets;
  Targets found;
  if (Trov::TrovEngine* engine = Trov::TrovEngine::getExistingInstance()) {
    found.render = engine->getRenderManager();
    found.cameras = engine->getCameraManager();
    found.sound = engine->getSoundInterface();
    found.objects = engine->getObjektManager();
    found.sceneGraph = engine->getSceneGraph();
  }
  return found;
}

void MyGlobals::setShadowQuality(int quality) {
  // Worked out before the member is overwritten, because it needs the old value. Just the change
  // to the lowest level counts: choosing it again does not undo deferred lighting the player has
  // switched back on.
  const bool toLowest = quality == Trov::NONE && m_shadowQuality != Trov::NONE;
  m_shadowQuality = quality;
  if (Trov::RenderManager* render = targets().render) render->setShadowQuality(qualityOf(quality));
  // The lowest shadows ask for the cheapest frame: deferred lighting goes
  // off with them (the player may switch it on again).
  if (toLowest) setDeferredRendering(false);
}

void MyGlobals::setWaterQuality(int quality) {
  m_waterQuality = quality;
  if (Trov::RenderManager* render = targets().render) render->setWaterQuality(qualityOf(quality));
}

void MyGlobals::setPostEffects(int level) {
  // The member keeps the number as given; the limit below is for the renderer alone. Without it -1
  // would turn into 4294967295 in the cast.
  m_postEffects = level;
  if (Trov::RenderManager* render = targets().render)
    render->setSkipPostEffects(static_cast<DWORD>(std::max(level, 0)));
}

// Asks the renderer for the quality in force, which can differ from the stored wish; without a
// renderer the wish is the answer.
int MyGlobals::getShadowQualityApplied() const {
  const Trov::RenderManager* render = targets().render;
  return render != nullptr ? static_cast<int>(render->getShadowQuality()) : m_shadowQuality;
}

int MyGlobals::getWaterQualityApplied() const {
  const Trov::RenderManager* render = targets().render;
  return render != nullptr ? static_cast<int>(render->getWaterQuality()) : m_waterQuality;
}

void MyGlobals::setViewDistance(float distance) {
  if (!std::isfinite(distance)) {
    TROV_LOG(gameLog(), 80, Trov::LOG_TYPE_WARNING,
             L"MyGlobals::setViewDistance: not a number; keeping " << m_viewDistance << std::endl);
    // Returns before anything is stored, so neither the member nor a camera sees the bad value.
    return;
  }
  m_viewDistance = distance;
  forwardViewDistance();
}

void MyGlobals::forwardViewDistance() {
  Trov::CameraManager* cameras = targets().cameras;
  if (cameras == nullptr) return;
  // A camera may stand in the list more than once: each is set once.
  std::unordered_set<Trov::Camera*> done;
  for (Trov::Camera* camera : cameras->getCameras()) {
    // insert() reports false for a camera already in the set, which skips the repeats.
    if (camera == nullptr || !done.insert(camera).second) continue;
    // The near plane is read so that it can be handed back unchanged: the two can be set just
    // together. With a near plane of 1 and a distance of 0.5 the camera keeps its old range.
    double nearClip = 0.0, farClip = 0.0;
    camera->getNearFar(nearClip, farClip);
    // A far plane at or before the near plane would give no picture.
    if (static_cast<double>(m_viewDistance) <= nearClip) continue;
    camera->setNearFar(nearClip, m_viewDistance);
  }
}

void MyGlobals::setBloomLights(bool on) {
  // The wish is stored as it is, even when the renderer cannot follow it, so saving does not lose
  // the player's choice.
  m_bloomLights = on;
  if (Trov::RenderManager* render = targets().render)
    render->getDeferredRenderer()->setBlurLights(m_bloomLights && m_bloomLightsPossible);
}

void MyGlobals::setDeferredRendering(bool on) {
  // As with the bloom lights, the member holds the wish and the renderer gets the wish and the
  // ability together.
  m_deferredRendering = on;
  if (Trov::RenderManager* render = targets().render)
    render->setDeferredRendering(m_deferredRendering && m_deferredPossible);
}

void MyGlobals::setHdr(bool on) {
  // Used as a bit mask: -1 has all bits set, so -1 & 3 passes mode 3 on, while 0 & 3 gives 0 and
  // switches HDR off.
  m_hdr = on ? -1 : 0;
  if (Trov::RenderManager* render = targets().render)
    render->setHDRMode(static_cast<DWORD>(m_hdrMode) & static_cast<DWORD>(m_hdr));
}

void MyGlobals::setMotionBlur(bool on) {
  m_motionBlur = on;
  Trov::RenderManager* render = targets().render;
  if (render == nullptr) return;
  // If there is no such effect, the setting is still stored and saved.
  if (Trov::PostEffect* effect = render->getPostEffect(kMotionBlurEffect)) effect->setEnabled(on);
}

void MyGlobals::setMusicVolume(float volume) {
  m_musicVolume = clampVolume(volume);
  applyVolumes();
}

void MyGlobals::setSoundVolume(float volume) {
  m_soundVolume = clampVolume(volume);
  applyVolumes();
}

// Sends both volumes whichever changed. The variables are looked up separately, so one that is
// missing does not keep the other from being set.
void MyGlobals::applyVolumes() {
  Trov::SoundInterface* sound = targets().sound;
  if (sound == nullptr) return;
  if (Trov::GlobalSoundVariable* music = sound->findGlobalVariable(kMusicVolumeVariable))
    music->setValue(m_musicVolume);
  if (Trov::GlobalSoundVariable* effects = sound->findGlobalVariable(kSoundVolumeVariable))
    effects->setValue(m_soundVolume);
}

void MyGlobals::setHighRes(bool on) {
  m_highRes = on;
  const Targets t = targets();
  // Both are needed: one to find the trees, the other to show or hide them. The setting itself is
  // stored already.
  if (t.objects == nullptr || t.sceneGraph == nullptr) return;
  std::vector<Trov::BaseObjekt*> objects;
  t.objects->findObjectsContaining(L"", objects);
  for (Trov::BaseObjekt* object : objects) {
    if (!object->isTreeInstance()) continue;
    // An object that already stands in a scene graph is not added again, so calling this twice
    // with true is harmless to the graph.
    if (on && object->getSceneGraph() == nullptr) {
      // The loop walks its own list of pointers, so adding to or removing from the graph does not
      // disturb it.
      t.sceneGraph->addObject(object, true);
    } else if (!on && object->getSceneGraph() == t.sceneGraph) {
      t.sceneGraph->removeObject(object, true);
    }
    if (object->getTreeType().empty()) continue;
    std::vector<Trov::BaseObjekt*> sameType;
    // Fading is set for the matches of this tree's type whether the setting goes on or off. Trees
    // that share a type are set repeatedly, with the same value.
    t.objects->findObjectsContaining(object->getTreeType(), sameType);
    for (Trov::BaseObjekt* tree : sameType) tree->setFarDistFading(true);
  }
}

// Run this before the bloom lights are set: it takes the renderer's present state as the sign that
// they are possible. Had they been switched off first, they would count as impossible from then
// on. Without a renderer the former answer stays.
void MyGlobals::detectRendererCaps() {
  m_deferredPossible = true;
  m_hdrMode = kRendererHdrModes;
  if (Trov::RenderManager* render = targets().render)
    m_bloomLightsPossible = render->getDeferredRenderer()->getBlurLights();
}

// Passes the stored graphics settings to a renderer that came after load(). The volumes are not
// part of this; load() and the volume setters send them.
void MyGlobals::applySettings() {
  if (Trov::RenderManager* render = targets().render) {
    render->setShadowQuality(qualityOf(m_shadowQuality));
    render->setWaterQuality(qualityOf(m_waterQuality));
    render->setSkipPostEffects(static_cast<DWORD>(std::max(m_postEffects, 0)));
  }
  // Setting the member to its own value checks it again and hands it to the cameras.
  setViewDistance(m_viewDistance);
  setTextureQuality(static_cast<unsigned>(m_textureQuality));
  // Brings any nonzero value to the full mask that setHdr() uses.
  if (m_hdr != 0) m_hdr = -1;
  if (Trov::RenderManager* render = targets().render) {
    render->setDeferredRendering(m_deferredRendering && m_deferredPossible);
    // Gives the same result as the mask in setHdr(): the whole mode or 0.
    render->setHDRMode(m_hdr != 0 ? static_cast<DWORD>(m_hdrMode) : 0u);
    render->getDeferredRenderer()->setBlurLights(m_bloomLights && m_bloomLightsPossible);
  }
  setMotionBlur(m_motionBlur);
}

// Moves one message type to its next step and returns that step, or -1 for a type without steps,
// in which case nothing changes.
int MyGlobals::advanceLogStep(int typeBit) {
  int* step = nullptr;
  std::uint32_t atStart = 0;
  if (typeBit == Trov::LOG_BIT_ERROR) {
    step = &m_errorLogStep;
    atStart = m_errorThresholdAtStart;
  } else if (typeBit == Trov::LOG_BIT_WARNING) {
    step = &m_warningLogStep;
    atStart = m_warningThresholdAtStart;
  } else if (typeBit == Trov::LOG_BIT_INFO) {
    step = &m_infoLogStep;
    atStart = m_infoThresholdAtStart;
  } else {
    return -1;
  }
  *step = (*step + 1) % kLogSteps;
  // Steps 1 to 5 give the thresholds 0, 20, 40, 60 and 80. After step 5 comes 0 again, which
  // restores the threshold noted in the constructor.
  const int threshold = *step == 0 ? static_cast<int>(atStart) : *step * 20 - 20;
  Trov::MyLogger::getInstance().setThreshold(threshold, typeBit);
  return *step;
}

int MyGlobals::getLogStep(int typeBit) const {
  if (typeBit == Trov::LOG_BIT_ERROR) return m_errorLogStep;
  if (typeBit == Trov::LOG_BIT_WARNING) return m_warningLogStep;
  if (typeBit == Trov::LOG_BIT_INFO) return m_infoLogStep;
  return -1;
}

// The box drawer

#include <algorithm>

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/sound/SoundInitParams.h"
#include "engine/trov/TrovEngine.h"
#include "platform/win32/com.h"

namespace {

// The sound engine's global settings, read at every start.
constexpr const wchar_t* kSoundSettingsFile = L"data\\Sounds\\Common\\Audiotest.xgs";

// The box texture's configuration and the texture it declares.
constexpr const wchar_t* kBoxTextureFile = L"Data\\Textures\\Misc\\rects.tex";
constexpr const wchar_t* kBoxTextureName = L"RECTS";
// The grid of the box texture and the nine-patch inside each cell.
constexpr LONG kBoxCellSize = 100;
// Three pieces of 30 cover 90 of a cell's 100 pixels, so the last 10 in each direction are not
// drawn from.
constexpr LONG kBoxPieceSize = 30;

}  // namespace

// Gives back the reference held, if there is one.
MyGlobals::BoxTexture::~BoxTexture() { reset(nullptr); }

void MyGlobals::BoxTexture::reset(Trov::Texture2D* taken) {
  // The new reference is taken before the old one is dropped. If both are the same texture, the
  // other order could release the last reference and leave a dead pointer.
  if (taken != nullptr) taken->addRef();
  if (texture != nullptr) texture->dropReference();
  texture = taken;
}

bool MyGlobals::preInit(Trov::D3DInitParams& params) {
  (void)params;
  // The result is not looked at: without the settings the game still starts, and the warning is in
  // the log by then.
  attachSoundSettings(Trov::TrovEngine::getInstance().getSoundInitParams());
  return true;
}

// Loads the settings file into memory the sound engine can own. True means that a buffer is
// attached; after false the parameters hold none.
bool MyGlobals::attachSoundSettings(Trov::SoundInitParams& sound) {
  Trov::SoundInitParams::RuntimeParams& runtime = sound.m_runtime_params;
  // A buffer attached before and not yet handed over goes first.
  if (runtime.pGlobalSettingsBuffer != nullptr && (runtime.globalSettingsFlags & XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA))
    CoTaskMemFree(runtime.pGlobalSettingsBuffer);
  // Cleared before loading starts, so each early return below leaves no pointer to freed memory
  // and no size or flag that belongs to it.
  runtime.pGlobalSettingsBuffer = nullptr;
  runtime.globalSettingsBufferSize = 0;
  runtime.globalSettingsFlags &= ~XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA;

  Trov::MyLogFile& log = gameLog();
  Trov::GOBOrder& order = Trov::GOBManager::getInstance().getOrder(L"DEFAULT");
  Trov::File file(kSoundSettingsFile);
  // The existence test comes first, so a missing file ends here without an attempt to load it.
  if (!Trov::optionalFileExists(kSoundSettingsFile, order) || !file.loadFile(kSoundSettingsFile, order)) {
    TROV_LOG(
        log, 50, Trov::LOG_TYPE_WARNING,
        L"MyGlobals::preInit: no " << kSoundSettingsFile << L"; the sound starts without global settings" << std::endl);
    return false;
  }
  BYTE* bytes = nullptr;
  UINT size = 0;
  if (!file.getFILE_DATA(bytes, size) || size == 0) {
    // The array may have been handed out even though its size is 0, and deleting a null pointer
    // does nothing, so this covers both cases.
    delete[] bytes;
    TROV_LOG(log, 50, Trov::LOG_TYPE_WARNING,
             L"MyGlobals::preInit: " << kSoundSettingsFile
                                     << L" cannot be read; the sound starts without global settings" << std::endl);
    return false;
  }
  // The flag set below makes the sound engine free the buffer with CoTaskMemFree, so the memory
  // has to come from the matching allocator. The array from the file was made for delete[] and
  // cannot be passed on; it is copied instead.
  void* buffer = CoTaskMemAlloc(size);
  if (buffer == nullptr) {
    delete[] bytes;
    TROV_LOG(log, 100, Trov::LOG_TYPE_ERROR, L"CoTaskMemAlloc(" << size << L") failed!" << std::endl);
    return false;
  }
  std::memcpy(buffer, bytes, size);
  delete[] bytes;
  // The sound engine takes the buffer over and frees it.
  runtime.pGlobalSettingsBuffer = buffer;
  runtime.globalSettingsBufferSize = size;
  // Marks the buffer as the sound engine's to free. The same flag tells a second call here that it
  // may free what is still attached.
  runtime.globalSettingsFlags |= XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA;
  return true;
}

// Prepares what drawBox() needs once the engine has its Direct3D part. A missing texture is logged
// and still gives true: boxes are then left out, and the game runs on.
bool MyGlobals::postInit(Trov::D3DInitParams& params) {
  (void)params;
  Trov::MyLogFile& log = gameLog();
  TROV_LOG(log, 25, Trov::LOG_TYPE_INFO, L"MyGlobals::postInit" << std::endl);
  Trov::LogBlock<Trov::MyLogFile> block(log);
  // Taken for the cell at row 0, column 0; drawBox() moves them to the cell it wants.
  for (int piece = 0; piece < 9; ++piece) m_boxSources[piece] = boxSource(piece, 0, 0);
  Trov::D3DInterface* d3d = Trov::TrovEngine::getInstance().getD3DInterface();
  Trov::TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
  Trov::XMLNode config;
  // The order matters: the file is looked for just when there is a texture manager, and read just
  // when it exists.
  if (textures == nullptr ||
      !Trov::optionalFileExists(kBoxTextureFile, Trov::GOBManager::getInstance().getOrder(L"DEFAULT")) ||
      !config.load(kBoxTextureFile)) {
    TROV_LOG(log, 50, Trov::LOG_TYPE_WARNING,
             L"MyGlobals::postInit: " << kBoxTextureFile << L" not loaded; boxes are not drawn" << std::endl);
    return true;
  }
  Trov::TextureLoadOptions options;
  textures->load(config, options);
  Trov::Texture2D* texture = nullptr;
  if (textures->findTexture2D(kBoxTextureName, texture) && texture != nullptr) {
    // Takes a reference of its own, which the holder's destructor drops.
    m_boxTexture.reset(texture);
  } else {
    TROV_LOG(log, 50, Trov::LOG_TYPE_WARNING,
             L"MyGlobals::postInit: no texture " << kBoxTextureName << L"; boxes are not drawn" << std::endl);
  }
  return true;
}

// Pieces count from the top left, row by row. Piece 5 in row 1, column 2 starts at 200 + 2 * 30 =
// 260 across and 100 + 30 = 130 down, which gives the rectangle 260, 130, 290, 160.
RECT MyGlobals::boxSource(int piece, int row, int column) {
  const LONG left = static_cast<LONG>(column) * kBoxCellSize + (piece % 3) * kBoxPieceSize;
  const LONG top = static_cast<LONG>(row) * kBoxCellSize + (piece / 3) * kBoxPieceSize;
  return RECT{left, top, left + kBoxPieceSize, top + kBoxPieceSize};
}

// Splits the box so that the corners keep the border's size while edges and centre stretch. A box
// of 200 by 100 with border 20 has its column edges at 0, 20, 180, 200 and its row edges at 0, 20,
// 80, 100.
std::array<RECT, 9> MyGlobals::boxTargets(const RECT& rect, int border) {
  // A rectangle given with its sides swapped is turned the right way round, so widths and heights
  // are not negative.
  const LONG left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
  const LONG top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
  const LONG halfWidth = (right - left) / 2, halfHeight = (bottom - top) / 2;
  LONG b = std::max(border, 0);
  // Keeps opposite borders from overlapping in a small box. At 50 by 30 with border 20 the halves
  // are 25 and 15, so the border becomes 15 and the middle row has no height.
  if (b >= halfWidth || b >= halfHeight) b = std::min(halfWidth, halfHeight);
  // The column and row edges of the three by three grid.
  const LONG xs[4] = {left, left + b, right - b, right};
  const LONG ys[4] = {top, top + b, bottom - b, bottom};
  std::array<RECT, 9> targets{};
  for (int piece = 0; piece < 9; ++piece) {
    const int column = piece % 3, line = piece / 3;
    targets[piece] = RECT{xs[column], ys[line], xs[column + 1], ys[line + 1]};
  }
  return targets;
}

// Draws three tinted layers over each other. Mind the parameters: colours and columns come in the
// order 1, 3, 2, while the layers are drawn 1, 2, 3.
void MyGlobals::drawBox(const RECT& rect, int border, D3DCOLOR colour1, D3DCOLOR colour3, D3DCOLOR colour2, int row,
                        int column1, int column3, int column2) {
  if (m_boxTexture.texture == nullptr) return;
  Trov::D3DInterface* d3d = Trov::TrovEngine::getInstance().getD3DInterface();
  Trov::SpritePair* sprites = d3d != nullptr ? d3d->getSprites() : nullptr;
  if (sprites == nullptr) return;
  Trov::D3DXSprite& sprite = sprites->getD3DXSprite();
  // Inside a batch the caller has begun, the box joins it and leaves it open; otherwise this
  // method begins and ends its own.
  const bool begun = sprite.isBegun();
  if (!begun && !sprite.begin(D3DXSPRITE_ALPHABLEND)) return;
  const std::array<RECT, 9> targets = boxTargets(rect, border);
  // The second and third layers take their cells from 3 and 6 columns further right: column2 = 1
  // means cell 4, 400 pixels across. Later layers cover earlier ones.
  const struct {
    int column;
    D3DCOLOR colour;
  } layers[3] = {{column1, colour1}, {column2 + 3, colour2}, {column3 + 6, colour3}};
  for (const auto& layer : layers) {
    for (int piece = 0; piece < 9; ++piece) {
      const RECT& target = targets[piece];
      // Skips pieces without an area, such as the middle row of a box no higher than its two
      // borders.
      if (target.right <= target.left || target.bottom <= target.top) continue;
      RECT source = m_boxSources[piece];
      const LONG dx = static_cast<LONG>(layer.column) * kBoxCellSize, dy = static_cast<LONG>(row) * kBoxCellSize;
      // Shifts the stored piece by whole cells: with row 1 and cell 4 the top left piece moves
      // from 0, 0 to 400, 100.
      source = RECT{source.left + dx, source.top + dy, source.right + dx, source.bottom + dy};
      sprite.drawTexture(&m_boxTexture.texture, &source, target, Trov::SDP_SCALE, Trov::SDP_SCALE, layer.colour);
    }
  }
  // Ends just a batch begun here, so the caller's own drawing can go on.
  if (!begun) sprite.end();
}
