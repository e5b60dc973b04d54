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

#include <array>
#include <cstdint>

#include "engine/core/UserGlobals.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/win32/win32.h"

namespace Trov {
class Texture2D;
}  // namespace Trov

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

  // ---- The box drawer ---------------------------------------------------------
  // Boxes of the game's 2D overlays (the mini map's car squares), drawn as
  // nine-patches from the texture "RECTS" of "Data\Textures\Misc\rects.tex".
  // The texture is a grid of 100 x 100 pixel cells; each cell holds a
  // 90 x 90 nine-patch of 30 x 30 pieces. A box is three layers of one row
  // of the grid: the cell (row, column 1), then (row, column 2 + 3), then
  // (row, column 3 + 6), each tinted by its colour.
 public:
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
