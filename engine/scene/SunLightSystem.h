// SunLightSystem: the day cycle that turns a clock into the scene's light.
//
// A day of configurable length (real seconds, default 60) has four phases,
// "NACHT", "MORGEN", "MITTAG" and "ABEND", each with a sun direction,
// diffuse and ambient colour, intensity, four user parameters, a start (the
// day fraction where it begins) and a blend exponent. The current time picks
// the phase; every value is blended toward the next phase (the direction
// linearly and normalised, the colours along a curve: slow around night and
// midday, fast around morning and evening), the bound cloud layers get their
// colour, density and speed, and lightingChanged is emitted.
//
// Embedded in the scene graph, which hands the light to the effects. The
// game loads it from a level's "SUNLIGHT_CONFIG", binds the level's cloud
// layers with findSunObjekte once the level is loaded, and advances it every
// update. The three cube maps ("SKY_MAP", "BACKGROUND_MAP",
// "ENVIRONMENT_MAP") come from the device's texture manager, one reference
// each. Console: "SUN_SetTime" (hours 0-23, minutes and seconds 0-59),
// "SUN_SetDayDuration" (a positive length); other values are refused with a
// reply. A configured day length of 0 freezes the clock; a negative one or
// one that is not a number is refused with a log line. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class BaseObjekt;
class BaseTexture;
class TextureCube;
class CloudLayer;
class XMLNode;
template <class T>
class MySingleObjektManager;

class SunLightSystem : public NamedObject, public ConsoleCommandReceiver {
 public:
  static constexpr int kPhaseCount = 4;
  // "NACHT", "MORGEN", "MITTAG", "ABEND".
  static const wchar_t* phaseName(int index);

  struct Phase {
    D3DXVECTOR3 direction{0.0f, -1.0f, 0.0f};
    D3DXVECTOR4 diffuse{0.0f, 0.0f, 0.0f, 1.0f};
    D3DXVECTOR4 ambient{0.0f, 0.0f, 0.0f, 1.0f};
    float intensity = 1.0f;
    D3DXVECTOR4 userParams{0.0f, 0.0f, 0.0f, 0.0f};
    double start = 0.0;
    double exponent = 4.0;
  };

  struct CloudParam {
    BaseObjekt* object = nullptr;  // one reference while bound
    CloudLayer* layer = nullptr;   // the same object as a cloud layer
    std::array<D3DXVECTOR4, kPhaseCount> color{};
    std::array<D3DXVECTOR2, kPhaseCount> density{};
    std::array<float, kPhaseCount> speed{};
    D3DXVECTOR4 currentColor{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXVECTOR2 currentDensity{0.0f, 0.0f};
    float currentSpeed = 0.0f;
  };

  SunLightSystem();
  ~SunLightSystem() override;
  SunLightSystem(const SunLightSystem&) = delete;
  SunLightSystem& operator=(const SunLightSystem&) = delete;

  // ---- reading ----
  double getTime() const { return m_time; }
  double getDayLength() const { return m_dayLength; }
  double getDayFraction() const { return m_dayFraction; }
  void getTimeOfDay(std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds) const;
  // "hh:mm:ss".
  std::wstring getTimeString() const;
  const D3DXVECTOR3& getLightDirection() const { return m_direction; }
  const D3DXCOLOR& getDiffuseColor() const { return m_diffuse; }
  const D3DXCOLOR& getAmbientColor() const { return m_ambient; }
  const float& getIntensity() const { return m_intensity; }
  const D3DXVECTOR4& getUserParams() const { return m_userParams; }
  BaseTexture* getSkyMap() const;
  BaseTexture* getBackgroundMap() const;
  BaseTexture* getEnvironmentMap() const;
  int getCurrentPhase() const { return m_currentPhase; }
  int getNextPhase() const { return m_nextPhase; }
  double getLinearBlend() const { return m_linearBlend; }
  double getCurvedBlend() const { return m_curvedBlend; }
  // Position on the ring of phases: phase k runs from k + 0.5 to k + 1.5
  // (modulo 4).
  float getDayPhasePosition() const;
  float interpolateValue(const float values[kPhaseCount], bool linear) const;
  D3DXVECTOR4 interpolateVector(const D3DXVECTOR4 values[kPhaseCount], bool linear) const;
  const Phase& getPhase(int index) const { return m_phases[static_cast<std::size_t>(index)]; }
  const std::vector<CloudParam>& getCloudParams() const { return m_clouds; }

  // ---- changing ----
  void setTime(double seconds);
  // Each value is reduced on its own (hours modulo 24, minutes and seconds
  // modulo 60); nothing carries over.
  void setTimeOfDay(std::int32_t hours, std::int32_t minutes, std::int32_t seconds);
  void advanceTime(double step);
  // False (time and fraction kept, logged) for a length that is negative or
  // not a finite number.
  bool setDayLength(double seconds);
  void loadFromNode(const XMLNode& node);
  // Binds the cloud layers among the manager's objects to the cloud
  // parameters, in order.
  void findSunObjekte(const MySingleObjektManager<BaseObjekt*>& objects);
  // Recomputes every current value and emits lightingChanged.
  void updateLighting();

  sigslot::signal0<> lightingChanged;

 private:
  // The "SUN_" commands.
  void registerCommands();
  void clearClouds();
  void setMap(TextureCube*& slot, TextureCube* texture);

  std::array<Phase, kPhaseCount> m_phases;
  D3DXVECTOR3 m_direction{0.0f, -1.0f, 0.0f};
  D3DXCOLOR m_diffuse{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXCOLOR m_ambient{0.0f, 0.0f, 0.0f, 1.0f};
  float m_intensity = 1.0f;
  D3DXVECTOR4 m_userParams{0.0f, 0.0f, 0.0f, 0.0f};
  double m_time = 0.0;
  double m_dayLength = 60.0;
  TextureCube* m_skyMap = nullptr;
  TextureCube* m_backgroundMap = nullptr;
  TextureCube* m_environmentMap = nullptr;
  std::vector<CloudParam> m_clouds;
  double m_dayFraction = 0.0;
  int m_currentPhase = 0;
  int m_nextPhase = 1;
  double m_linearBlend = 0.0;
  double m_curvedBlend = 0.0;
};

}  // namespace Trov
