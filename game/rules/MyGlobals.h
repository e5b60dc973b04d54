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
// non-zero integer; volumes are not clamped, but a decimal that is not a
// finite number is refused with a warning) and keeps the defaults for the
// others, then applies the texture quality.
//
// Handing the settings to the renderer, the cameras and the sound engine,
// the pre-init and post-init work and the overlay box drawer come with the
// game rules; until then the init hooks keep their default (true).
#pragma once

#include <cstdint>

#include "engine/core/UserGlobals.h"

class MyGlobals : public Trov::UserGlobals {
 public:
  MyGlobals();
  ~MyGlobals() override;

  bool load(Trov::XMLNode& node) override;
  bool save(Trov::XMLNode& node) override;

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

  // Debug switch "Draw Stats": the frame shows its statistics. Off at
  // start and never written to "config.cfg".
  bool getDrawStats() const { return m_drawStats; }
  void setDrawStats(bool on) { m_drawStats = on; }

  // The other debug switches of the developer keys ("Blocking PhysX",
  // "Show Console", "Change Wheel Params", "Change Car Params") and the
  // three log steps (0 .. 5; step 0 means the threshold at start). All off
  // or 0 at start and never written to "config.cfg".
  bool getBlockingPhysics() const { return m_blockingPhysics; }
  void setBlockingPhysics(bool on) { m_blockingPhysics = on; }
  bool getShowConsole() const { return m_showConsole; }
  void setShowConsole(bool on) { m_showConsole = on; }
  bool getChangeWheelParams() const { return m_changeWheelParams; }
  void setChangeWheelParams(bool on) { m_changeWheelParams = on; }
  bool getChangeCarParams() const { return m_changeCarParams; }
  void setChangeCarParams(bool on) { m_changeCarParams = on; }
  std::int32_t getErrorLogStep() const { return m_errorLogStep; }
  void setErrorLogStep(std::int32_t step) { m_errorLogStep = step; }
  std::int32_t getWarningLogStep() const { return m_warningLogStep; }
  void setWarningLogStep(std::int32_t step) { m_warningLogStep = step; }
  std::int32_t getInfoLogStep() const { return m_infoLogStep; }
  void setInfoLogStep(std::int32_t step) { m_infoLogStep = step; }

  // The main log's thresholds when this object was made.
  std::uint32_t getErrorThresholdAtStart() const { return m_errorThresholdAtStart; }
  std::uint32_t getWarningThresholdAtStart() const { return m_warningThresholdAtStart; }
  std::uint32_t getInfoThresholdAtStart() const { return m_infoThresholdAtStart; }

 private:
  std::uint32_t m_errorThresholdAtStart;
  std::uint32_t m_warningThresholdAtStart;
  std::uint32_t m_infoThresholdAtStart;
  // The developer keys' switches and log steps.
  bool m_blockingPhysics = false;
  bool m_showConsole = false;
  bool m_changeWheelParams = false;
  bool m_changeCarParams = false;
  std::int32_t m_errorLogStep = 0;
  std::int32_t m_warningLogStep = 0;
  std::int32_t m_infoLogStep = 0;

  int m_shadowQuality = 2;
  int m_waterQuality = 2;
  int m_postEffects = 2;
  bool m_highRes = true;
  float m_musicVolume = 50.0f;
  float m_soundVolume = 75.0f;
  float m_viewDistance = 500.0f;
  bool m_bloomLights = false;
  bool m_motionBlur = false;
  int m_textureQuality = 2;
  int m_arrowMode = 1;
  bool m_autoReverse = false;
  bool m_drawStats = false;
};
