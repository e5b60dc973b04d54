/*
 * Reads a light's template name and switching times, and drives the light through the installed
 * host. The light is made on the first successful switch-on and held with one reference until the
 * destructor; switching off only takes it out of the host. Each time exists twice: the configured
 * value, which save writes, and the current one, which drawSwitchTimes varies.
 */
#include "engine/objects/LightAttachPoint.h"

#include <cstdlib>

#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

// One or two blank-separated numbers; a missing one keeps its value.
void readTimes(const XMLNode& node, const wchar_t* name, float& time, float& extra) {
  XMLAttribute* a = node.getAttribute(name);
  if (a == nullptr) return;
  XMLAttribute copy(*a);
  XMLValueList items = copy.split(L' ');
  // "3.5 0.25" gives time 3.5 and extra 0.25, while "3.5" alone leaves extra at its default.
  if (items.size() > 0) time = static_cast<float>(items.at(0)->getDouble());
  if (items.size() > 1) extra = static_cast<float>(items.at(1)->getDouble());
}

std::wstring timesText(float time, float extra) {
  return XMLProperty(static_cast<double>(time)).getValue() + L" " + XMLProperty(static_cast<double>(extra)).getValue();
}

}  // namespace

BaseObjekt::LightAttachPoint::LightAttachPoint(const XMLNode& node) : AttachPoint(node) {
  if (const XMLAttribute* a = node.getAttribute(L"LIGHT_NAME")) m_lightName = a->getValue();
  readTimes(node, L"LIGHT_OFF", m_offTime, m_offExtra);
  readTimes(node, L"LIGHT_ON", m_onTime, m_onExtra);
  m_offTimeSaved = m_offTime;
  m_onTimeSaved = m_onTime;
}

// The light pointer and the on flag are left to their in-class defaults. A shared pointer would
// make two destructors release one reference.
BaseObjekt::LightAttachPoint::LightAttachPoint(const LightAttachPoint& other)
    : AttachPoint(other),
      m_lightName(other.m_lightName),
      m_offTime(other.m_offTime),
      m_offTimeSaved(other.m_offTimeSaved),
      m_offExtra(other.m_offExtra),
      m_onTime(other.m_onTime),
      m_onTimeSaved(other.m_onTimeSaved),
      m_onExtra(other.m_onExtra) {}

BaseObjekt::LightAttachPoint::~LightAttachPoint() {
  if (m_light == nullptr) return;
  // The host lets go of the light first, as the release below may drop the last reference.
  if (AttachedLightHost* host = BaseObjekt::getAttachedLightHost()) host->removeLight(m_light);
  m_light->release();
  m_light = nullptr;
}

void BaseObjekt::LightAttachPoint::switchOn() {
  AttachedLightHost* host = BaseObjekt::getAttachedLightHost();
  if (m_light == nullptr && host != nullptr) m_light = host->createLightFromTemplate(m_lightName, this);
  if (m_light != nullptr && host != nullptr) host->addLight(m_light);
  m_isOn = true;
}

void BaseObjekt::LightAttachPoint::switchOff() {
  if (m_light != nullptr) {
    if (AttachedLightHost* host = BaseObjekt::getAttachedLightHost()) host->removeLight(m_light);
  }
  m_isOn = false;
}

void BaseObjekt::LightAttachPoint::drawSwitchTimes() {
  // With a configured time of 3.5, a spread of 0.5 and a draw of 0.25, the result is 3.5 + 0.5 *
  // 0.5 = 3.75. Starting from the saved value keeps repeated draws from drifting.
  m_onTime = m_onTimeSaved + m_onExtra * (1.0f - 2.0f * BaseObjekt::unitRandom());
  m_offTime = m_offTimeSaved + m_offExtra * (1.0f - 2.0f * BaseObjekt::unitRandom());
}

void BaseObjekt::LightAttachPoint::save(XMLNode& node) {
  AttachPoint::save(node);
  node.addAttribute(new XMLAttribute(L"LIGHT_NAME", m_lightName));
  node.addAttribute(new XMLAttribute(L"LIGHT_ON", timesText(m_onTimeSaved, m_onExtra)));
  node.addAttribute(new XMLAttribute(L"LIGHT_OFF", timesText(m_offTimeSaved, m_offExtra)));
}

}  // namespace Trov
