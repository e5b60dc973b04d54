// HDRRenderer: the HDR chain of the frame and the carrier of the frame's
// current result from stage to stage.
//
// After the forward, the deferred and the post-effect stage the render
// manager calls the matching hook with that stage's renderer and reads the
// frame's current result back with getResult. At the stage the mode bits
// select, the hook runs the chain on the stage's output: the luminance is
// measured (64x64 -> 16x16 -> 4x4 -> 1x1) and adapted over time (the first
// run on new targets or in a new scene takes the measured value at once), the bright
// parts are cut out, blurred into a bloom and streaked into a star, and the
// input is tone-mapped together with both into a screen-sized target in the
// display format, which becomes the current result.
//
//   mode bits   forward  deferred  post effects
//   0
//   1           chain
//   2, 3                 chain (while deferred rendering is on)
//   4, 6, 7                        chain
//   5           chain              chain
//
// The targets exist only while a mode is set, g_hdrMode is not 0 and the
// device exists; they are released on device loss and made again on reset
// (when the configuration asked for HDR, or a mode was on before the loss).
// Settings come from the "HDR_RENDERING" node of a render configuration and
// from the "RP_HDR_" console commands. Main thread only.
#pragma once

#include <string>

#include "engine/core/MeasureManager.h"
#include "engine/render/HDRGlare.h"
#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class D3DInterface;
class Effect;
class ForwardRenderer;
class XMLNode;

class HDRRenderer : public sigslot::has_slots<> {
 public:
  enum HDRMode : DWORD { HDR_FORWARD = 1, HDR_DEFERRED = 2, HDR_POSTEFFECTS = 4, HDR_ALL = 7 };

  // A texture with its top-level surface.
  struct Target {
    IDirect3DTexture9* tex = nullptr;
    IDirect3DSurface9* surf = nullptr;
  };

  // d3d null: the device singleton.
  explicit HDRRenderer(D3DInterface* d3d = nullptr);
  ~HDRRenderer() override;
  HDRRenderer(const HDRRenderer&) = delete;
  HDRRenderer& operator=(const HDRRenderer&) = delete;

  // Reads an "HDR_RENDERING" node.
  void load(const XMLNode& node);
  // Uses that effect (one reference held; null: none).
  void setEffect(Effect* effect);

  // Sets the mode bits (signalled when they change); 0 releases the
  // targets, another mode creates them when they are missing. True when
  // the asked mode is in effect afterwards.
  bool setMode(const DWORD& mode);
  DWORD getMode() const { return m_mode; }
  bool createTargets(const bool& create);
  void releaseTargets();
  void onDeviceReset();
  bool targetsCreated() const { return m_created; }

  // The stage hooks.
  void preForward(ForwardRenderer& renderer);
  void postForward(ForwardRenderer& renderer);
  // Any renderer with getResult(texture, surface) (the deferred renderer).
  template <class Stage>
  void postDeferred(Stage& renderer) {
    ProfileScope scope(L"HDRRenderer.postDeferred");
    IDirect3DTexture9* t = nullptr;
    IDirect3DSurface9* s = nullptr;
    const bool has = renderer.getResult(t, s);
    afterStage(HDR_DEFERRED, t, s, has);
  }
  // Any renderer with getResult(texture, surface) (the post-effect renderer).
  template <class Stage>
  void postPostEffects(Stage& renderer) {
    ProfileScope scope(L"HDRRenderer.postPostEffects");
    IDirect3DTexture9* t = nullptr;
    IDirect3DSurface9* s = nullptr;
    const bool has = renderer.getResult(t, s);
    afterStage(HDR_POSTEFFECTS, t, s, has);
  }
  // What every hook does once its stage's result is known: the chain when
  // it runs at this stage (HDR_FORWARD, HDR_DEFERRED or HDR_POSTEFFECTS),
  // else the stage's result (or, without one, the input) goes on. output:
  // where the frame's picture ends up (the back buffer), or nothing. A chain
  // run at this stage draws its tone-mapping pass straight into it when it
  // has the final target's size and format, and the result is then output
  // (no copy of the final target into it); else the final target holds it.
  void afterStage(DWORD stage, IDirect3DTexture9* texture, IDirect3DSurface9* surface, bool hasResult,
                  IDirect3DSurface9* output = nullptr);
  // Whether the chain runs at that stage with the current mode bits.
  bool runsAt(DWORD stage) const;
  // The frame's current result; true when texture and surface exist.
  bool getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const;

  // The chain on the input; false when it could not run (the final target
  // then holds a plain copy of the input).
  bool makeHDR();
  // A new scene (a level was loaded): the time gathered so far is dropped and
  // the next run takes the scene's measured luminance at once, as on new
  // targets, so the eye does not come adapted to the scene before.
  void resetAdaptationTime() {
    m_adaptationTime = 0.0f;
    m_adaptedFromScene = false;
  }
  // Where the game clock's step of the frame is read (seconds; 0 while the
  // game is paused). Without one the adaptation does not advance.
  void setGameStep(const double* step) { m_gameStep = step; }

  void setMiddleGray(float value) { m_middleGray = value; }
  void setToneMapping(int type) { m_toneMapType = type; }
  void setBlueShift(bool on) { m_blueShift = on; }
  void setBloomStarScale(float bloom, float star) {
    m_bloomScale = bloom;
    m_starScale = star;
  }
  void setMinMaxLuminance(float minimum, float maximum) {
    m_minLuminance = minimum;
    m_maxLuminance = maximum;
  }
  void setBrightPassParams(float threshold, float offset) {
    m_brightThreshold = threshold;
    m_brightOffset = offset;
  }
  // Takes effect at once for 0 to 11; a larger type is stored and changes
  // nothing.
  void setGlareType(unsigned type);

  // Writes the chain's textures into the directory ("" the working
  // directory); only when the targets exist.
  void saveBuffers(const std::wstring& directory);

  float getMiddleGray() const { return m_middleGray; }
  int getToneMapping() const { return m_toneMapType; }
  bool getBlueShift() const { return m_blueShift; }
  float getBloomScale() const { return m_bloomScale; }
  float getStarScale() const { return m_starScale; }
  float getMinLuminance() const { return m_minLuminance; }
  float getMaxLuminance() const { return m_maxLuminance; }
  float getBrightThreshold() const { return m_brightThreshold; }
  float getBrightOffset() const { return m_brightOffset; }
  int getGlareType() const { return m_glareType; }
  const GlareDefinition& getGlareDefinition() const { return m_glareDef; }
  bool getInitHDR() const { return m_initHDR; }
  Effect* getEffect() const { return m_effect; }
  float getAdaptationTime() const { return m_adaptationTime; }
  UINT getCropWidth() const { return m_cropWidth; }
  UINT getCropHeight() const { return m_cropHeight; }

  // True (the default): a run whose bright pass is empty (nothing in the
  // frame is bright enough to glare) draws no bloom and no star, since they
  // would be 0 everywhere; their results are cleared instead. False draws
  // them in every run (to compare).
  static bool& skipEmptyGlareSwitch();
  // Whether the last run drew the bloom and the star (false: its bright pass
  // was empty, the glare type has none, or no run yet).
  bool glareDrawn() const { return m_glareDrawn; }

  // The chain's targets, for inspection. After a run that drew no glare the
  // star and bloom sources and the steps between them hold what the last
  // run that drew it left; bloom 0 and star 0 are cleared to 0.
  const Target& getFinal() const { return m_hdr_final_tex; }
  const Target& getScaled() const { return m_hdr_scaled_tex; }
  const Target& getBrightPass() const { return m_hdr_brightpass_tex; }
  const Target& getAdaptedLuminance() const { return m_hdr_AdaptedLum_Cur_tex; }
  const Target& getToneMap(int i) const { return m_hdr_tonemap_tex[i]; }
  const Target& getBloom(int i) const { return m_hdr_bloom_tex[i]; }
  const Target& getStar(int i) const { return m_hdr_star_tex[i]; }
  const Target& getStarSource() const { return m_hdr_starsource_tex; }
  const Target& getBloomSource() const { return m_hdr_bloomsource_tex; }

  // Sample patterns of the chain (public for their tests).
  static void getSampleOffsetsDownScale4x4(UINT width, UINT height, D3DXVECTOR2 offsets[16]);
  static void getSampleOffsetsDownScale2x2(UINT width, UINT height, D3DXVECTOR2 offsets[16]);
  static void getSampleOffsetsGaussBlur5x5(UINT width, UINT height, D3DXVECTOR2 offsets[16], D3DXVECTOR4 weights[16],
                                           float multiplier);
  static void getSampleOffsetsBloom(UINT size, float offsets[16], D3DXVECTOR4 weights[16], float deviation,
                                    float multiplier);
  static float gaussianDistribution(float x, float y, float rho);
  // Texture coordinates that map the source rectangle onto the destination
  // rectangle (null: the whole texture).
  static HRESULT getTextureCoords(IDirect3DTexture9* source, const RECT* sourceRect, IDirect3DTexture9* dest,
                                  const RECT* destRect, float coords[4]);
  static HRESULT getTextureRect(IDirect3DTexture9* texture, RECT* rect);

  sigslot::signal1<const DWORD&> modeChangedSignal;

 private:
  bool createTarget(Target& target, UINT width, UINT height, D3DFORMAT format);
  void freeTargets();
  void setModeSilently(DWORD mode) { m_mode = mode; }

  bool scaleHDRScene();
  bool measureLuminace();
  bool calculateNewLuminance();
  bool brightPass();
  // Whether the colour of every texel of the bright pass is 0 (its alpha is
  // 1 wherever it drew); false where it cannot be read back.
  bool brightPassEmpty();
  // The bloom and the star of the bright pass: drawn, or cleared to 0 where
  // the bright pass is empty or the glare type has none.
  bool glare();
  bool starSource();
  bool bloomSource();
  bool star();
  bool bloom();
  bool finalizeHDR();
  void DrawFullScreenQuad(float left, float top, float right, float bottom);
  void DrawFullScreenQuad(const float coords[4]) { DrawFullScreenQuad(coords[0], coords[1], coords[2], coords[3]); }
  // Begins the technique, draws every pass with the coordinates, ends it;
  // false when Begin failed.
  // preferred where the effect has such a technique, else fallback.
  const char* techniqueOr(const char* preferred, const char* fallback);
  bool drawTechnique(const char* technique, const float coords[4]);
  // Whether the chain's picture can be drawn into output in place of the
  // final target with the same pixels.
  bool drawsInto(IDirect3DSurface9* output) const;
  // Where the tone-mapping pass draws: the output of the running stage, or
  // the final target.
  IDirect3DSurface9* finalSurface() const { return m_directOutput != nullptr ? m_directOutput : m_hdr_final_tex.surf; }
  void clearTexture(const Target& target);
  void setPoint(DWORD stage);
  void setLinear(DWORD stage);
  void setOffsets(const D3DXVECTOR2 offsets[16]);

  Target m_hdr_final_tex;
  Target m_hdr_src_tex;  // not owned
  Target m_hdr_scaled_tex;
  Target m_hdr_brightpass_tex;
  Target m_hdr_AdaptedLum_Cur_tex;
  Target m_hdr_AdaptedLum_Last_tex;
  Target m_hdr_starsource_tex;
  Target m_hdr_bloomsource_tex;
  Target m_hdr_tonemap_tex[4];
  Target m_hdr_bloom_tex[3];
  Target m_hdr_star_tex[12];
  // The system-memory copy the bright pass is read back into.
  IDirect3DSurface9* m_brightPassCopy = nullptr;
  bool m_glareDrawn = false;
  UINT m_cropWidth = 0;
  UINT m_cropHeight = 0;
  GlareDefinition m_glareDef;
  int m_glareType = 4;
  float m_middleGray = 1.0f;
  float m_bloomScale = 1.0f;
  float m_starScale = 0.5f;
  bool m_blueShift = false;
  int m_toneMapType = 1;
  float m_minLuminance = 0.0f;
  float m_maxLuminance = 3.40282347e38f;
  float m_brightThreshold = 5.0f;
  float m_brightOffset = 10.0f;
  DWORD m_mode = 0;
  bool m_initHDR = false;
  Effect* m_effect = nullptr;
  bool m_created = false;
  D3DInterface* m_d3d = nullptr;
  float m_adaptationTime = 0.0f;
  // False until the chain ran once on the targets made last or since the
  // last new scene: that run takes the measured luminance as the adapted one.
  bool m_adaptedFromScene = false;
  const double* m_gameStep = nullptr;
  IDirect3DTexture9* m_frameResultTexture = nullptr;
  IDirect3DSurface9* m_frameResultSurface = nullptr;
  // Set only while afterStage runs the chain into the frame's output.
  IDirect3DSurface9* m_directOutput = nullptr;
};

}  // namespace Trov
