/*
 * Keeps a day clock and derives the scene's light from it. The clock setters store a time and then
 * call updateLighting, which picks the two phases around the current day fraction, blends their
 * direction, colours, intensity and user parameters, hands the cloud values to the bound layers
 * and emits lightingChanged. The interpolate functions and the phase position reuse the phase pair
 * and blend factors left by the last updateLighting. Phase values start as defaults from the
 * constructor and can be overridden by loadFromNode, which also builds the cloud entries;
 * findSunObjekte must run after it to bind layers to them.
 */
#include "engine/scene/SunLightSystem.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CloudLayer.h"
#include "engine/objects/MySingleObjektManager.h"

namespace Trov {

namespace {

// The order is the phase index used throughout: it matches the default arrays in the constructor
// and the even/odd curve choice in updateLighting. The names are also the child node names
// loadFromNode looks up, so changing one makes existing scene data lose that phase.
const wchar_t* const kPhaseNames[SunLightSystem::kPhaseCount] = {L"NACHT", L"MORGEN", L"MITTAG", L"ABEND"};

// Unpacks alpha from the top byte but returns it last, as red, green, blue, alpha. 0xFF804000
// becomes (0.502, 0.251, 0, 1).
D3DXVECTOR4 colorFromHex(unsigned int argb) {
  return D3DXVECTOR4(static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>((argb >> 24) & 0xFF) / 255.0f);
}

// A factor of 0 gives from and 1 gives to; the factor is not clamped, so values outside 0 to 1
// extrapolate.
template <class V>
V blend(const V& from, const V& to, double factor) {
  return from + (to - from) * static_cast<float>(factor);
}

float blend(float from, float to, double factor) { return from + (to - from) * static_cast<float>(factor); }

// The remainder of integer division, made non-negative.
std::int32_t wrap(std::int32_t value, std::int32_t modulus) {
  // In C++ the remainder takes the sign of the dividend: -1 % 24 is -1, and adding 24 makes it 23.
  std::int32_t r = value % modulus;
  if (r < 0) r += modulus;
  return r;
}

void log(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"Trov::SunLightSystem::" + text + L"\n", true);
}

}  // namespace

const wchar_t* SunLightSystem::phaseName(int index) {
  return index >= 0 && index < kPhaseCount ? kPhaseNames[index] : L"";
}

// The phases start at 0, 0.25, 0.5 and 0.75 of the day. updateLighting runs last because it reads
// the phases, and it leaves the blended values filled before anyone asks for them.
SunLightSystem::SunLightSystem() {
  registerCommands();

  const D3DXVECTOR3 directions[kPhaseCount] = {{0, -1, 0}, {-1, 0, -1}, {0, 1, 0}, {1, 0, 1}};
  const D3DXVECTOR4 diffuse[kPhaseCount] = {{0, 0, 0, 1},
                                            {1, 213.0f / 255.0f, 112.0f / 255.0f, 1},
                                            {1, 242.0f / 255.0f, 199.0f / 255.0f, 1},
                                            {1, 97.0f / 255.0f, 97.0f / 255.0f, 1}};
  const D3DXVECTOR4 ambient[kPhaseCount] = {
      {0, 0, 0, 1}, {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.4f, 0.4f, 1}};
  for (int i = 0; i < kPhaseCount; ++i) {
    Phase& p = m_phases[static_cast<std::size_t>(i)];
    p.direction = directions[i];
    p.diffuse = diffuse[i];
    p.ambient = ambient[i];
    p.start = 0.25 * i;
  }
  updateLighting();
}

SunLightSystem::~SunLightSystem() {
  setMap(m_skyMap, nullptr);
  setMap(m_backgroundMap, nullptr);
  setMap(m_environmentMap, nullptr);
  clearClouds();
}

// The slot owns one reference to its texture. The new reference is taken before the old one is
// dropped, so assigning the texture already in the slot cannot destroy it in between. Passing null
// empties the slot.
void SunLightSystem::setMap(TextureCube*& slot, TextureCube* texture) {
  if (texture != nullptr) texture->addRef();
  if (slot != nullptr) slot->dropReference();
  slot = texture;
}

BaseTexture* SunLightSystem::getSkyMap() const { return m_skyMap; }
BaseTexture* SunLightSystem::getBackgroundMap() const { return m_backgroundMap; }
BaseTexture* SunLightSystem::getEnvironmentMap() const { return m_environmentMap; }

// Gives back the reference findSunObjekte took for each bound entry; entries that never found a
// layer have none to release.
void SunLightSystem::clearClouds() {
  for (CloudParam& c : m_clouds) {
    if (c.object != nullptr) c.object->release();
  }
  m_clouds.clear();
}

// ------------------------------------------------------------ reading

void SunLightSystem::getTimeOfDay(std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds) const {
  // Without a day length m_time itself holds the day fraction, as setTimeOfDay stores it. With a
  // length of 600 and a time of 150 the result is 0.25 * 86400 = 21600, which is 06:00:00.
  const double daySeconds = m_dayLength != 0.0 ? m_time / m_dayLength * 86400.0 : m_time * 86400.0;
  // A time outside one day (or not a number) reads as the start of the day.
  const std::int32_t total = std::isfinite(daySeconds) && daySeconds >= 0.0 && daySeconds < 86400.0
                                 ? static_cast<std::int32_t>(daySeconds)
                                 : 0;
  hours = total / 3600;
  minutes = (total % 3600) / 60;
  seconds = total % 60;
}

std::wstring SunLightSystem::getTimeString() const {
  std::int32_t h = 0, m = 0, s = 0;
  getTimeOfDay(h, m, s);
  // Eight characters and the terminator fit, since getTimeOfDay keeps hours below 24 and minutes
  // and seconds below 60.
  wchar_t text[16];
  std::swprintf(text, 16, L"%.2d:%.2d:%.2d", h, m, s);
  return text;
}

// Runs from 0 to below 4, with the start of phase i at i + 0.5. Phase 3 at blend 0.75 gives 4.25,
// which wraps to 0.25.
float SunLightSystem::getDayPhasePosition() const {
  return std::fmod(static_cast<float>(m_linearBlend) + 0.5f + static_cast<float>(m_currentPhase), 4.0f);
}

// values holds one entry per phase in phase order. The curved factor follows the colours, the
// linear one follows the clock.
float SunLightSystem::interpolateValue(const float values[kPhaseCount], bool linear) const {
  return blend(values[m_currentPhase], values[m_nextPhase], linear ? m_linearBlend : m_curvedBlend);
}

D3DXVECTOR4 SunLightSystem::interpolateVector(const D3DXVECTOR4 values[kPhaseCount], bool linear) const {
  return blend(values[m_currentPhase], values[m_nextPhase], linear ? m_linearBlend : m_curvedBlend);
}

// ------------------------------------------------------------ changing

void SunLightSystem::setTime(double seconds) {
  // Written as a negated comparison so that a day length that is not a number is refused too. The
  // fmod below needs a length above zero.
  if (!std::isfinite(seconds) || !(m_dayLength > 0.0)) {
    log(50, LOG_TYPE_WARNING, L"setTime: time not set (no day length or not a number)");
    return;
  }
  // fmod keeps the sign of its argument, so negative times are lifted by one day afterwards. With
  // a length of 600, 1230 becomes 30 and -30 becomes 570.
  m_time = std::fmod(seconds, m_dayLength);
  while (m_time < 0.0) m_time += m_dayLength;
  updateLighting();
}

void SunLightSystem::setTimeOfDay(std::int32_t hours, std::int32_t minutes, std::int32_t seconds) {
  // Each part wraps on its own without carrying into the next: 25 hours read as 1, and -1 minutes
  // as 59 of the same hour.
  const double s = (wrap(hours, 24) * 60.0 + wrap(minutes, 60)) * 60.0 + wrap(seconds, 60);
  if (m_dayLength == 0.0) {
    // With no day length updateLighting cannot derive the fraction, so it is set here directly;
    // m_time gets the same value for getTimeOfDay.
    m_dayFraction = s / 86400.0;
    m_time = m_dayFraction;
  } else {
    m_time = m_dayLength * s / 86400.0;
  }
  updateLighting();
}

void SunLightSystem::advanceTime(double step) {
  // A step that cannot move the clock returns before updateLighting, so listeners get no
  // lightingChanged for it. A day length of zero therefore means a standing clock.
  if (step == 0.0 || m_dayLength == 0.0 || !std::isfinite(step)) return;
  m_time = std::fmod(m_time + step, m_dayLength);
  updateLighting();
}

bool SunLightSystem::setDayLength(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) {
    log(50, LOG_TYPE_WARNING, L"setDayLength: refused a day length that is negative or not a number");
    return false;
  }
  // Scales the time so that the hour of day survives a change of length: 150 of 600 becomes 300 of
  // 1200. This must happen before m_dayLength is overwritten.
  m_time = m_dayLength != 0.0 ? m_time / m_dayLength * seconds : 0.0;
  m_dayLength = seconds;
  updateLighting();
  return true;
}

void SunLightSystem::updateLighting() {
  if (m_dayLength != 0.0) m_dayFraction = m_time / m_dayLength;
  // The last phase is the fallback because its interval runs over midnight: with the default
  // starts, 0.9 lies above 0.75 but not below phase 0's start of 0, so the loop finds nothing.
  m_currentPhase = kPhaseCount - 1;
  for (int i = 0; i < kPhaseCount; ++i) {
    // Both ends are inclusive and the first hit wins, so a fraction of exactly 0.25 is phase 0 at
    // blend 1 rather than phase 1 at blend 0; both give the same light.
    if (m_phases[static_cast<std::size_t>(i)].start <= m_dayFraction &&
        m_dayFraction <= m_phases[static_cast<std::size_t>((i + 1) % kPhaseCount)].start) {
      m_currentPhase = i;
      break;
    }
  }
  m_nextPhase = (m_currentPhase + 1) % kPhaseCount;
  const Phase& from = m_phases[static_cast<std::size_t>(m_currentPhase)];
  const Phase& to = m_phases[static_cast<std::size_t>(m_nextPhase)];
  const double e = from.start;
  double f = to.start;
  // Moves the end of an interval that crosses midnight into the next day. From 0.75 to 0 becomes
  // 0.75 to 1, and a fraction of 0.9 gives a blend of 0.6. Equal starts give 0 instead of a
  // division by zero.
  if (e > f) f += 1.0;
  const double b = f != e ? (m_dayFraction - e) / (f - e) : 0.0;
  m_linearBlend = m_curvedBlend = b;

  m_direction = blend(from.direction, to.direction, b);
  // A blend of two directions generally does not have unit length, so it is normalised again.
  D3DXVec3Normalize(&m_direction, &m_direction);

  // Even phases ease in and odd phases ease out. With an exponent of 2, a blend of 0.5 becomes
  // 0.25 in an even phase and 0.75 in an odd one, so the light stays longer near the values of
  // phases 0 and 2. An exponent of 1 is linear.
  const double c = (m_currentPhase % 2 == 0) ? std::pow(b, from.exponent) : 1.0 - std::pow(1.0 - b, from.exponent);
  m_curvedBlend = c;
  const D3DXVECTOR4 diffuse = blend(from.diffuse, to.diffuse, c);
  const D3DXVECTOR4 ambient = blend(from.ambient, to.ambient, c);
  m_diffuse = D3DXCOLOR(diffuse.x, diffuse.y, diffuse.z, diffuse.w);
  m_ambient = D3DXCOLOR(ambient.x, ambient.y, ambient.z, ambient.w);
  m_intensity = blend(from.intensity, to.intensity, c);
  m_userParams = blend(from.userParams, to.userParams, c);

  for (CloudParam& cloud : m_clouds) {
    // Entries without a layer wait for findSunObjekte; once bound, they receive their values on
    // the next pass through here.
    if (cloud.layer == nullptr) continue;
    const auto k = static_cast<std::size_t>(m_currentPhase), n = static_cast<std::size_t>(m_nextPhase);
    cloud.currentColor = blend(cloud.color[k], cloud.color[n], c);
    cloud.currentDensity = blend(cloud.density[k], cloud.density[n], c);
    cloud.currentSpeed = blend(cloud.speed[k], cloud.speed[n], c);
    cloud.layer->setCloudColor(cloud.currentColor.x, cloud.currentColor.y, cloud.currentColor.z, cloud.currentColor.w);
    cloud.layer->setCloudDensityOffset(cloud.currentDensity.x, cloud.currentDensity.y);
    cloud.layer->setCloudRotationSpeed(cloud.currentSpeed);
  }
  // Emitted last, so that listeners read finished values. It fires on every call, even when the
  // result is unchanged.
  lightingChanged.emit();
}

void SunLightSystem::loadFromNode(const XMLNode& node) {
  TextureCube** maps[3] = {&m_skyMap, &m_backgroundMap, &m_environmentMap};
  const wchar_t* mapKeys[3] = {L"SKY_MAP", L"BACKGROUND_MAP", L"ENVIRONMENT_MAP"};
  D3DInterface* d3d = D3DInterface::getInstance();
  TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
  for (int i = 0; i < 3; ++i) {
    const XMLAttribute* a = node.getAttribute(mapKeys[i]);
    // An absent attribute keeps the map already set, whereas a present one replaces it, with null
    // if no texture is found.
    if (a == nullptr) continue;
    // A name the manager does not hold gives no map (the manager logs it).
    setMap(*maps[i], textures != nullptr ? textures->getTextureCube(a->getValue()) : nullptr);
  }
  if (const XMLAttribute* a = node.getAttribute(L"TAGES_DAUER")) setDayLength(a->getDouble());
  // The clock is read after the day length because setTimeOfDay scales by it, and setting a first
  // length afterwards would put the time back to 0. Missing parts of the clock count as 0.
  if (const XMLNode* clock = node.getChild(L"UHRZEIT")) {
    auto value = [clock](const wchar_t* key) {
      const XMLAttribute* a = clock->getAttribute(key);
      return a != nullptr ? a->getInt() : 0;
    };
    setTimeOfDay(value(L"STUNDE"), value(L"MINUTE"), value(L"SEKUNDE"));
  }
  for (int i = 0; i < kPhaseCount; ++i) {
    const XMLNode* phaseNode = node.getChild(kPhaseNames[i]);
    // Phase data is merged: a missing node or attribute leaves the earlier value in place.
    if (phaseNode == nullptr) continue;
    Phase& p = m_phases[static_cast<std::size_t>(i)];
    if (const XMLNode* colors = phaseNode->getChild(L"COLORS")) {
      if (const XMLAttribute* a = colors->getAttribute(L"DIFFUSE")) p.diffuse = colorFromHex(a->getHex());
      if (const XMLAttribute* a = colors->getAttribute(L"AMBIENT")) p.ambient = colorFromHex(a->getHex());
    }
    if (const XMLNode* dir = phaseNode->getChild(L"LIGHTDIR")) {
      if (const XMLAttribute* a = dir->getAttribute(L"X")) p.direction.x = a->getFloat();
      if (const XMLAttribute* a = dir->getAttribute(L"Y")) p.direction.y = a->getFloat();
      if (const XMLAttribute* a = dir->getAttribute(L"Z")) p.direction.z = a->getFloat();
    }
    if (const XMLNode* user = phaseNode->getChild(L"USERPARAMS")) {
      if (const XMLAttribute* a = user->getAttribute(L"X")) p.userParams.x = a->getFloat();
      if (const XMLAttribute* a = user->getAttribute(L"Y")) p.userParams.y = a->getFloat();
      if (const XMLAttribute* a = user->getAttribute(L"Z")) p.userParams.z = a->getFloat();
      if (const XMLAttribute* a = user->getAttribute(L"W")) p.userParams.w = a->getFloat();
    }
    // Starts are fractions of the day and must rise from phase to phase, since updateLighting
    // searches the intervals in index order.
    if (const XMLAttribute* a = phaseNode->getAttribute(L"TAG_PARAM")) p.start = a->getDouble();
    if (const XMLAttribute* a = phaseNode->getAttribute(L"INTENSITY")) p.intensity = a->getFloat();
    if (const XMLAttribute* a = phaseNode->getAttribute(L"EXP_COLOR_LERP")) p.exponent = a->getDouble();
  }
  // Clouds, unlike phases, are replaced as a whole. The old layers are released here, and the new
  // entries stay unbound until findSunObjekte runs again.
  clearClouds();
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"CLOUD_PARAM") continue;
    CloudParam cloud;
    for (int i = 0; i < kPhaseCount; ++i) {
      const XMLNode* phaseNode = child->getChild(kPhaseNames[i]);
      if (phaseNode == nullptr) continue;
      const auto k = static_cast<std::size_t>(i);
      if (const XMLAttribute* a = phaseNode->getAttribute(L"COLOR")) cloud.color[k] = colorFromHex(a->getHex());
      if (const XMLAttribute* a = phaseNode->getAttribute(L"SPEED")) cloud.speed[k] = a->getFloat();
      if (XMLAttribute* a = phaseNode->getAttribute(L"DENSITY")) {
        XMLAttribute copy(*a);
        XMLValueList items = copy.split(L' ');
        // The first number goes to x and the second to y: "0.3 0.5" gives (0.3, 0.5), while a
        // single number leaves y at its default.
        if (items.size() > 0) cloud.density[k].x = items.at(0)->getFloat();
        if (items.size() > 1) cloud.density[k].y = items.at(1)->getFloat();
      }
    }
    m_clouds.push_back(cloud);
  }
}

// Fills the free cloud entries in order with the cloud layers found, and stops when no entry is
// free. Entries bound earlier are skipped, so a later call only fills the gaps.
void SunLightSystem::findSunObjekte(const MySingleObjektManager<BaseObjekt*>& objects) {
  std::vector<BaseObjekt*> all;
  objects.findObjectsContaining(L"", all);
  std::size_t next = 0;
  for (BaseObjekt* object : all) {
    while (next < m_clouds.size() && m_clouds[next].object != nullptr) ++next;
    if (next == m_clouds.size()) break;
    CloudLayer* layer = dynamic_cast<CloudLayer*>(object);
    if (layer == nullptr || !layer->isCloud()) continue;
    // The entry keeps this reference until clearClouds, which keeps the layer pointer usable for
    // updateLighting.
    object->addRef();
    m_clouds[next].object = object;
    m_clouds[next].layer = layer;
  }
}

// ------------------------------------------------------------ console

void SunLightSystem::registerCommands() {
  // The handlers capture this, so they must not run after the object is gone.
  addCommands({
      {L"SUN_SetTime", 3, L"SUN_SetTime hour min sec;  Zum Ändern der Tageszeit!",
       [this](TypedConsoleCommand& typed) {
         const std::int32_t h = typed.getInt(0), m = typed.getInt(1), s = typed.getInt(2);
         // setTimeOfDay would wrap such values silently; typed input is refused instead, so that a
         // slip does not set some other time.
         if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) {
           typed.setReply(L"Tageszeit ungültig: Stunde 0-23, Minute und Sekunde 0-59");
           return;
         }
         setTimeOfDay(h, m, s);
         std::wostringstream reply;
         reply << L"Tageszeit geändert auf:" << h << L":" << m << L":" << s;
         typed.setReply(reply.str());
       }},
      {L"SUN_SetDayDuration", 1, L"SUN_SetDayDuration sec;  Zum Ändern der Tagesdauer!",
       [this](TypedConsoleCommand& typed) {
         const double length = typed.getDouble(0);
         // A typed length must run the clock: zero would freeze the day.
         if (!(length > 0.0) || !setDayLength(length)) {
           typed.setReply(L"Tagesdauer ungültig: " + typed.getArgument(0));
           return;
         }
         std::wostringstream reply;
         reply << L"Tagesdauer geändert auf:" << length << L" sek";
         typed.setReply(reply.str());
       }},
  });
}

}  // namespace Trov
