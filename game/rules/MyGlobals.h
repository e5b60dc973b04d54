// MyGlobals: the game's settings, plugged into the engine as its UserGlobals.
//
// The program entry creates it with new before "config.cfg" is read and hands
// it to the engine, which owns it. The constructor sets the defaults and
// remembers the main log's three thresholds as they were at that moment.
//
// "API_PARAMS" of "config.cfg" holds the user settings as attributes, written
// in this order: SHADOW, WATER, POSTEFFECTS (integers), VIEWDIST (decimal),
// MBLUR, BLOOMLIGHTS (0 or 1), PFEIL, TEXTUR (integers), SOUNDVOLUME,
// MUSICVOLUME (decimals), HIGHRES, AUTO_REVERSE (0 or 1). Reading takes the
// keys that are present (integers as decimal text, truth values as a
// non-zero integer; a decimal that is not a finite number is refused with a
// warning) and keeps the defaults for the others, then applies the texture
// quality. Deferred lighting and HDR are not stored: a start has deferred
// lighting on unless SHADOW is 0.
//
// Volumes read from the file are held to 0..100 like the setters hold them
// (a hand-edited 150 would otherwise be written back at every exit).
// Loading also hands the volumes to the sound engine, the deferred switch
// and the HDR setting to the renderers made afterwards, and the shadow and
// water qualities to the render manager.
//
// The setters store the value and hand it on at once: qualities, post
// effects, deferred lighting, HDR and the light bloom to the render manager,
// the view distance to every camera's far plane, the volumes to the sound
// engine's global variables "MusicVolume" and "SoundVolume", the detailed
// trees to the scene graph. Where they go is the running engine's render
// manager, camera manager, sound interface, object registry and scene graph;
// without an engine (or with targets set to null) a setter only stores.
// applySettings pushes everything again: the game calls detectRendererCaps,
// applySettings and applyVolumes when a level's configuration arrives.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/UserGlobals.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/win32/win32.h"

namespace Trov {
class Texture2D;
}  // namespace Trov

namespace Trov {
class CameraManager;
class SoundInitParams;
class ObjektManager;
class RenderManager;
class SceneGraph;
class SoundInterface;
}  // namespace Trov

// A quality level as the renderer takes it (none 0, low 1, medium 2,
// high 3, unset 4): 0, 1, 2 and 4 stay, every other number becomes 3.
int toMyQuality(int level);

class MyGlobals : public Trov::UserGlobals {
 public:
  // Where the setters hand their values (none owned). Null members are
  // skipped.
  struct Targets {
    Trov::RenderManager* render = nullptr;
    Trov::CameraManager* cameras = nullptr;
    Trov::SoundInterface* sound = nullptr;
    Trov::ObjektManager* objects = nullptr;
    Trov::SceneGraph* sceneGraph = nullptr;
  };

  MyGlobals();
  ~MyGlobals() override;

  bool load(Trov::XMLNode& node) override;
  bool save(Trov::XMLNode& node) override;

  // Uses these targets from now on instead of the running engine's.
  void setTargets(const Targets& targets);

  // Stores the level and rewrites the global texture size limits read by
  // every later 2D texture load: all three flags off, then
  //   0: scale 0.25, minimum 128    1: scale 0.5, minimum 128
  //   2: maximum 256                3: maximum 512
  //   any other level: no limit (full size).
  // Numbers a level does not set keep their values. True for the levels that
  // scale textures down (0 and 1).
  bool setTextureQuality(const unsigned& level);

  int getShadowQuality() const { return m_shadowQuality; }
  int getWaterQuality() const { return m_waterQuality; }
  int getPostEffects() const { return m_postEffects; }
  bool getHighRes() const { return m_highRes; }
  float getMusicVolume() const { return m_musicVolume; }
  float getSoundVolume() const { return m_soundVolume; }
  float getViewDistance() const { return m_viewDistance; }
  bool getBloomLights() const { return m_bloomLights; }
  bool getMotionBlur() const { return m_motionBlur; }
  int getTextureQuality() const { return m_textureQuality; }
  int getArrowMode() const { return m_arrowMode; }
  bool getAutoReverse() const { return m_autoReverse; }

  // Stored only; the game reads them.
  void setArrowMode(int mode) { m_arrowMode = mode; }
  void setAutoReverse(bool on) { m_autoReverse = on; }

  // The renderer's settings. The qualities reach the render manager as
  // toMyQuality gives them; a post-effects level below 0 counts as 0.
  // Shadows brought down to 0 switch deferred lighting off too.
  void setShadowQuality(int quality);
  void setWaterQuality(int quality);
  void setPostEffects(int level);
  // Every camera keeps its near plane and takes the distance as its far
  // plane (a camera whose near plane lies at or beyond it is left alone).
  // A distance that is no finite number is refused (the old one stays).
  void setViewDistance(float distance);
  // The light bloom of the deferred renderer, when the renderer can have it.
  void setBloomLights(bool on);
  // Deferred lighting, when the renderer can have it.
  void setDeferredRendering(bool on);
  // HDR on (all bits) or off; the render manager takes the HDR mode bits
  // while it is on, else 0. It starts on; the setting is not stored in
  // "config.cfg", so a player who switches it off does so for a run.
  void setHdr(bool on);
  bool isHdr() const { return m_hdr != 0; }
  bool getDeferredRendering() const { return m_deferredRendering; }
  // Switches the render manager's post effect "MotionBlur" on or off, when
  // it has one.
  void setMotionBlur(bool on);
  // Held to 0..100 (anything not below 100 is 100, anything not above 0 is
  // 0, a value that is no number counts as 0); then applyVolumes.
  void setMusicVolume(float volume);
  void setSoundVolume(float volume);
  // The sound engine's "MusicVolume" and "SoundVolume" take the volumes; a
  // variable the sound engine does not have is skipped.
  void applyVolumes();
  // The detailed trees: every tree instance of the object registry joins
  // the scene graph (on) or leaves it (off); the objects of its tree type
  // fade out with the distance either way.
  void setHighRes(bool on);
  // What the renderer can do: deferred lighting, HDR mode bits 3, and the
  // light bloom as the deferred renderer has it now.
  void detectRendererCaps();
  // Pushes every stored setting to the renderer and the cameras again.
  void applySettings();

  // The shadow and water qualities the render manager uses (not the stored
  // ones); the stored ones without a render manager.
  int getShadowQualityApplied() const;
  int getWaterQualityApplied() const;

  // Debug switches of the developer keys: blocking physics, the frame's
  // statistics, the console, live wheel and car tuning. Off at start and
  // never written to "config.cfg".
  bool getBlockingPhysics() const { return m_blockingPhysics; }
  void setBlockingPhysics(bool on) { m_blockingPhysics = on; }
  bool getDrawStats() const { return m_drawStats; }
  void setDrawStats(bool on) { m_drawStats = on; }
  bool getShowConsole() const { return m_showConsole; }
  void setShowConsole(bool on) { m_showConsole = on; }
  bool getChangeWheelParams() const { return m_changeWheelParams; }
  void setChangeWheelParams(bool on) { m_changeWheelParams = on; }
  bool getChangeCarParams() const { return m_changeCarParams; }
  void setChangeCarParams(bool on) { m_changeCarParams = on; }
  // The log steps of the developer keys, one per message type (LOG_BIT_ERROR,
  // LOG_BIT_WARNING, LOG_BIT_INFO): each call advances the step modulo 6
  // and sets the main log's threshold of that type: step 0 the threshold at
  // start, step s the threshold s x 20 - 20. Returns the new step; another
  // type bit changes nothing and returns -1.
  int advanceLogStep(int typeBit);
  int getLogStep(int typeBit) const;

  // The main log's thresholds when this object was made.
  std::uint32_t getErrorThresholdAtStart() const { return m_errorThresholdAtStart; }
  std::uint32_t getWarningThresholdAtStart() const { return m_warningThresholdAtStart; }
  std::uint32_t getInfoThresholdAtStart() const { return m_infoThresholdAtStart; }

 private:
  // The targets: the ones set, else the running engine's.
  Targets targets() const;
  void forwardViewDistance();

  bool m_targetsSet = false;
  Targets m_targets;

  std::uint32_t m_errorThresholdAtStart;
  std::uint32_t m_warningThresholdAtStart;
  std::uint32_t m_infoThresholdAtStart;
  int m_errorLogStep = 0;
  int m_warningLogStep = 0;
  int m_infoLogStep = 0;
  bool m_blockingPhysics = false;
  bool m_showConsole = false;
  bool m_changeWheelParams = false;
  bool m_changeCarParams = false;

  int m_shadowQuality = 2;
  int m_waterQuality = 2;
  int m_postEffects = 2;
  bool m_highRes = true;
  float m_musicVolume = 50.0f;
  float m_soundVolume = 75.0f;
  float m_viewDistance = 500.0f;
  bool m_bloomLights = false;
  bool m_bloomLightsPossible = false;
  bool m_deferredRendering = true;
  bool m_deferredPossible = true;
  int m_hdr = -1;
  int m_hdrMode = -1;
  bool m_motionBlur = false;
  int m_textureQuality = 2;
  int m_arrowMode = 1;
  bool m_autoReverse = false;
  bool m_drawStats = false;

  // ---- The box drawer ---------------------------------------------------------
  // Boxes of the game's 2D overlays (the mini map's car squares), drawn as
  // nine-patches from the texture "RECTS" of "Data\Textures\Misc\rects.tex".
  // The texture is a grid of 100 x 100 pixel cells; each cell holds a
  // 90 x 90 nine-patch of 30 x 30 pieces. A box is three layers of one row
  // of the grid: the cell (row, column 1), then (row, column 2 + 3), then
  // (row, column 3 + 6), each tinted by its colour.
 public:
  // Before the devices start: the sound engine's global settings
  // ("data\Sounds\Common\Audiotest.xgs" through the search order "DEFAULT")
  // go to the running engine's sound parameters (attachSoundSettings).
  // Always true: without the file the sound starts without them.
  bool preInit(Trov::D3DInitParams& params) override;
  // Reads the global settings file into a buffer of the COM task allocator
  // and hands it to the runtime parameters as their global settings, with
  // the flag that gives the buffer to the sound engine (which frees it, also
  // when it refuses the contents). A buffer still attached from before is
  // freed first. A missing or unreadable file, or a failed allocation, is
  // logged and leaves the parameters without global settings: false.
  bool attachSoundSettings(Trov::SoundInitParams& sound);
  // Loads the box texture (after the devices started; logged). Without the
  // file or the texture the box drawer draws nothing. Always true.
  bool postInit(Trov::D3DInitParams& params) override;
  // Draws a box into the rectangle (pixels; reversed edges are swapped)
  // with the device's sprite, which is begun for the box when it is not
  // drawing. A border of half the width or half the height or more becomes
  // the smaller half; a negative border counts as 0.
  void drawBox(const RECT& rect, int border, D3DCOLOR colour1, D3DCOLOR colour3, D3DCOLOR colour2, int row, int column1,
               int column3, int column2);
  // The nine target rectangles of a box (corners, edges, centre in the
  // order of the pieces: top-left, top, top-right, left, centre, right,
  // bottom-left, bottom, bottom-right) as drawBox takes them.
  static std::array<RECT, 9> boxTargets(const RECT& rect, int border);
  // The source rectangle of a piece (0..8, order as above) of a cell.
  static RECT boxSource(int piece, int row, int column);

 private:
  // The box texture with the one reference the settings hold; let go with
  // the settings object.
  struct BoxTexture {
    Trov::Texture2D* texture = nullptr;
    BoxTexture() = default;
    BoxTexture(const BoxTexture&) = delete;
    BoxTexture& operator=(const BoxTexture&) = delete;
    ~BoxTexture();
    void reset(Trov::Texture2D* taken);
  };
  BoxTexture m_boxTexture;
  // The nine pieces of the nine-patch of cell (0, 0), set by postInit.
  std::array<RECT, 9> m_boxSources{};
};
