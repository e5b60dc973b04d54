// BaseObjekt::LightAttachPoint: a light hung on a scene object.
//
// An attach point ("LIGHT_ATTACH" node: the AttachPoint keys, "LIGHT_NAME",
// "LIGHT_ON" and "LIGHT_OFF", each one or two numbers separated by a blank)
// that names a light template of the renderer. The first switch-on makes a
// copy of the template that follows this point; switching on and off adds
// the copy to and removes it from the renderer's active lights. The times
// are positions in the day-phase cycle (0 to 4) at which the object's
// automatic switching turns the light on and off.
//
// The objects do not know the renderer: it installs an AttachedLightHost
// (BaseObjekt::setAttachedLightHost). Without a host, or with a name no
// template carries, a switched-on light counts as on and lights nothing
// until the template exists: the object's time-of-day update
// (BaseObjekt::updateLightsByTime) switches it on again, which makes it.
//
// Main thread only.
#pragma once

#include <string>

#include "engine/objects/AttachPoint.h"
#include "engine/objects/BaseObjekt.h"

namespace Trov {

// What attached lights ask of the renderer that draws them.
class AttachedLightHost {
 public:
  virtual ~AttachedLightHost() = default;
  // A new light (one reference for the caller) copied from the template of
  // that name and following point; null when there is no such template.
  virtual NamedObject* createLightFromTemplate(const std::wstring& templateName, AttachPoint* point) = 0;
  // Adds the light to the active lights (once: a light present stays once).
  virtual void addLight(NamedObject* light) = 0;
  // Removes it from the active lights; a light not there is ignored.
  virtual void removeLight(NamedObject* light) = 0;
};

class BaseObjekt::LightAttachPoint : public AttachPoint {
 public:
  explicit LightAttachPoint(const XMLNode& node);
  // The same place (a new id), light name, times and extra values; no light
  // and dark.
  LightAttachPoint(const LightAttachPoint& other);
  LightAttachPoint& operator=(const LightAttachPoint&) = delete;
  // Takes the light out of the renderer and releases it.
  ~LightAttachPoint() override;

  void switchOn();
  void switchOff();
  // The AttachPoint part, then "LIGHT_NAME", "LIGHT_ON" and "LIGHT_OFF" as
  // two numbers each.
  void save(XMLNode& node) override;

  bool isOn() const { return m_isOn; }
  const std::wstring& getLightName() const { return m_lightName; }
  // The light made from the template (not retained), null before.
  NamedObject* getLight() const { return m_light; }
  float getOnTime() const { return m_onTime; }
  float getOffTime() const { return m_offTime; }
  // Draws both switching times anew around the configured ones, the
  // second value of "LIGHT_ON" / "LIGHT_OFF" being the spread: time =
  // configured + spread x (1 - 2u), u in [0, 1] from the C run-time
  // generator, on first. Copies do
  // so, so that they do not switch in step. The saved values stay.
  void drawSwitchTimes();

 private:
  std::wstring m_lightName;
  NamedObject* m_light = nullptr;  // one reference
  float m_offTime = 1.5f;
  float m_offTimeSaved = 1.5f;
  float m_offExtra = 0.0f;
  float m_onTime = 3.5f;
  float m_onTimeSaved = 3.5f;
  float m_onExtra = 0.0f;
  bool m_isOn = false;
};

}  // namespace Trov
