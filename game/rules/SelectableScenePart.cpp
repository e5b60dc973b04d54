/*
 * Turns a selectable part's XML node into name lists, a price and the settings of its kind, and
 * puts the cars of a loaded level on the start. Construction only reads the node. insertPreviews
 * then widens a part's object lists with the previews of parts the manager holds, so it belongs
 * after those parts are registered; for a track it also fetches or creates the statistics of the
 * same name. placeCars uses the start data read at construction and moves registered cars either
 * along a spline or onto the listed positions. Unusable scales, distances and prices are replaced
 * while reading, so later steps can use them unchecked.
 */
#include "game/rules/SelectableScenePart.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMap.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/RulesSupport.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SpeedwayStatistik.h"
#include "game/rules/StatistikManager.h"
#include "platform/win32/crt.h"

namespace {

constexpr float kPi = 3.14159265358979f;

using rules::warn;

// Appends to out without clearing it, so a second read into the same list adds to the first. A
// missing child leaves the list as it was.
void readValues(const Trov::XMLNode& node, const wchar_t* key, std::vector<std::wstring>& out) {
  if (const Trov::XMLNode* child = node.getChild(key))
    for (const Trov::XMLProperty* value : child->getProperties()) out.push_back(value->getValue());
}

using rules::textOf;

// "x y z"; missing items stay 0.
D3DXVECTOR3 readVector(const Trov::XMLAttribute* attribute) {
  // The zero start covers short text: "1 2" gives (1, 2, 0), and items after the third are
  // ignored. A missing attribute gives the same result as a written "0 0 0".
  D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
  if (attribute == nullptr) return v;
  Trov::XMLProperty copy(attribute->getValue());
  Trov::XMLValueList items = copy.split(L' ');
  for (unsigned i = 0; i < 3 && i < items.size(); ++i) (&v.x)[i] = items.at(i)->getFloat();
  return v;
}

// A float key of the node: its value when present and finite, else the
// default (a present but unusable value is logged).
float readFloat(const Trov::XMLNode& node, const wchar_t* key, float fallback, const std::wstring& part) {
  const Trov::XMLAttribute* attribute = node.getAttribute(key);
  if (attribute == nullptr) return fallback;
  const float value = attribute->getFloat();
  // Refuses infinity as well as NaN. A 0 passes, so a caller that divides by the result has to
  // check for it.
  if (!std::isfinite(value)) {
    warn(L"SpeedwayScenePart " + part + L": " + key + L" \"" + attribute->getValue() + L"\" is no number; " +
         std::to_wstring(fallback) + L" is taken");
    return fallback;
  }
  return value;
}

// The heading of a direction in the ground plane, in radians (0 along +x,
// pi / 2 along +z).
float headingOf(const D3DXVECTOR3& direction) {
  const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
  // The negated comparison also catches a NaN length. A purely vertical direction has no heading
  // and gets 0.
  if (!(length > 0.0f)) return 0.0f;
  const float x = direction.x / length;
  const float z = direction.z / length;
  // atan covers only the half circle around +x, so pi is added for a negative x: (-1, 1) gives -pi
  // / 4 + pi = 3 pi / 4. An x of 0 must stay out of the division and is settled last by the sign
  // of z.
  if (x > 0.0f) return std::atan(z / x);
  if (x < 0.0f) return std::atan(z / x) + kPi;
  return z > 0.0f ? kPi / 2.0f : (z < 0.0f ? 3.0f * kPi / 2.0f : 0.0f);
}

}  // namespace

// ---------------------------------------------------------------- SceneObjectLists

void SceneObjectLists::load(const Trov::XMLNode& node) {
  readValues(node, L"OBJECT_NAMES", objectNames);
  readValues(node, L"SCENE_PARTS", sceneParts);
  readValues(node, L"INVISIBLE_OBJECTS", invisibleObjects);
  readValues(node, L"NONPHYSX_OBJECTS", nonPhysxObjects);
}

// Names are copied and duplicates kept. other must not be this object, because a vector cannot
// insert its own range into itself.
void SceneObjectLists::append(const SceneObjectLists& other) {
  objectNames.insert(objectNames.end(), other.objectNames.begin(), other.objectNames.end());
  sceneParts.insert(sceneParts.end(), other.sceneParts.begin(), other.sceneParts.end());
  invisibleObjects.insert(invisibleObjects.end(), other.invisibleObjects.begin(), other.invisibleObjects.end());
  nonPhysxObjects.insert(nonPhysxObjects.end(), other.nonPhysxObjects.begin(), other.nonPhysxObjects.end());
}

// ------------------------------------------------------------- SelectableScenePart

SelectableScenePart::SelectableScenePart(const Trov::XMLNode& node) : NamedObject(node) {
  if (const Trov::XMLNode* preview = node.getChild(L"PREVIEW")) m_previews.load(*preview);
  if (const Trov::XMLNode* objekt = node.getChild(L"OBJEKT")) m_objects.load(*objekt);
  m_type = textOf(node, L"TYPE");
  readValues(node, L"INSERT_PREVIEWS", m_insertPreviewTypes);
  if (const Trov::XMLAttribute* unlocked = node.getAttribute(L"UNLOCKED")) m_unlocked = unlocked->getBool();
  if (const Trov::XMLAttribute* price = node.getAttribute(L"PRICE")) m_price = price->getInt();
  if (m_price < 0) {
    warn(L"SelectableScenePart " + getName() + L": PRICE " + std::to_wstring(m_price) + L" is taken as 0");
    m_price = 0;
  }
  m_partName = textOf(node, L"PART_NAME");
}

SelectableScenePart::~SelectableScenePart() = default;

// Grows m_objects in place and keeps no mark that it has run: a second call appends the same names
// again, and so does a type listed twice. Parts that are not yet in the manager contribute
// nothing.
int SelectableScenePart::insertPreviews(const ScenePartManager& parts) {
  for (const std::wstring& type : m_insertPreviewTypes) {
    for (const SelectableScenePart* part : parts.findByType(type))
      if (part != this) m_objects.append(part->getPreviewLists());
  }
  return static_cast<int>(m_insertPreviewTypes.size());
}

// --------------------------------------------------------------- SpeedwayScenePart

SpeedwayScenePart::SpeedwayScenePart(const Trov::XMLNode& node) : SelectableScenePart(node) {
  const Trov::XMLNode* start = node.getChild(L"SPEEDWAY_START_PARAMS");
  // Without the section the member defaults stand: no start positions, both scales 1, spacing and
  // lateral offset 2.
  if (start == nullptr) return;
  for (const Trov::XMLNode* child : start->getChildren()) {
    if (child->getName() != L"START_POSITION") continue;
    // Both lists grow together, with a zero vector for a missing attribute, so index k means the
    // same start place in each.
    m_startPositions.push_back(readVector(child->getAttribute(L"POSITION")));
    m_startRotations.push_back(readVector(child->getAttribute(L"ROTATION")));
  }
  m_splineName = textOf(*start, L"SPLINE");
  if (const Trov::XMLNode* change = start->getChild(L"CHANGE_SPLINE")) {
    m_heightMapName = textOf(*change, L"HEIGHTMAP");
    m_splineScaleX = readFloat(*change, L"PARAM_S_X", 1.0f, getName());
    // The key's Y is the second axis of the height map, which is z in the world.
    m_splineScaleZ = readFloat(*change, L"PARAM_S_Y", 1.0f, getName());
    // The scales divide the spline's x and z.
    for (float* scale : {&m_splineScaleX, &m_splineScaleZ}) {
      // readFloat lets 0 through because it is finite, but placeCars divides by both scales.
      if (*scale == 0.0f) {
        warn(L"SpeedwayScenePart " + getName() + L": a spline scale of 0 is taken as 1");
        *scale = 1.0f;
      }
    }
  }
  m_startSpacing = readFloat(*start, L"DIST_CHANGE", 2.0f, getName());
  m_lateralOffset = readFloat(*start, L"LEFT_RIGHT_ABWEICHUNG", 2.0f, getName());
}

SpeedwayScenePart::~SpeedwayScenePart() {
  if (m_statistik != nullptr) m_statistik->release();
}

int SpeedwayScenePart::insertPreviews(const ScenePartManager& parts) {
  const int count = SelectableScenePart::insertPreviews(parts);
  // Fetched once per part, so a repeated call takes no second reference.
  if (m_statistik == nullptr) {
    StatistikManager* statistiken = StatistikManager::getInstance();
    m_statistik = statistiken->find(getName());
    if (m_statistik != nullptr) {
      // The destructor releases m_statistik, so statistics found in the manager need a reference
      // of the part's own.
      m_statistik->addRef();
    } else {
      m_statistik = new SpeedwayStatistik(this);
      statistiken->add(m_statistik);
    }
  }
  return count;
}

void SpeedwayScenePart::placeCars() {
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  placeCars(engine.getSplineManager(), engine.getObjektManager());
}

void SpeedwayScenePart::placeCars(const Trov::SplineManager* splines, Trov::ObjektManager* objects) {
  if (objects == nullptr) return;
  std::vector<Trov::BaseObjekt*> found;
  objects->findObjectsContaining(L"CAR_", found);
  // Length before text puts CAR_2 ahead of CAR_10, which plain text order would reverse. Without a
  // spline this order decides who gets which start place; with one it fixes the input of the
  // shuffle.
  std::sort(found.begin(), found.end(), [](const Trov::BaseObjekt* a, const Trov::BaseObjekt* b) {
    const std::wstring& x = a->getName();
    const std::wstring& y = b->getName();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });

  const Trov::Spline* spline = splines != nullptr ? splines->getSpline(m_splineName) : nullptr;
  if (spline == nullptr) {
    // k counts cars, not found objects: the name search can also return objects of other kinds,
    // and those must not use up a place. With three cars and two start positions the third car
    // stays where it is.
    std::size_t k = 0;
    for (Trov::BaseObjekt* object : found) {
      if (dynamic_cast<Trov::CarObjekt*>(object) == nullptr) continue;
      if (k < m_startPositions.size()) object->setPosition(m_startPositions[k]);
      if (k < m_startRotations.size()) object->setRotationYawPitchRoll(m_startRotations[k]);
      ++k;
    }
    return;
  }

  // The points are moved on a copy, so the manager's spline keeps its own and a later call starts
  // from them again.
  Trov::Spline copy(*spline);
  if (Trov::HeightMap* terrain = Trov::findHeightMap(objects, m_heightMapName)) {
    for (Trov::SplinePoint& point : copy.getControlPoints()) {
      // The scales turn world x and z into map coordinates: x = 500 with a scale of 1000 gives u =
      // 0.5.
      const D3DXVECTOR2 uv(point.position.x / m_splineScaleX, point.position.z / m_splineScaleZ);
      point.position = terrain->getWorldPosition(uv);
    }
    // Needed after the last point has moved and before the length is read below.
    copy.rebuild();
  }

  if (!found.empty()) {
    // Each draw moves one random entry to the end of the list. An empty list is kept out above
    // because the modulo would divide by 0.
    for (int move = 0; move < 100; ++move) {
      const std::size_t index = static_cast<std::size_t>(win32::rand()) % found.size();
      Trov::BaseObjekt* object = found[index];
      found.erase(found.begin() + static_cast<std::ptrdiff_t>(index));
      found.push_back(object);
    }
  }

  // The grid runs backwards from the end of the spline: with a length of 100 and a spacing of 2
  // the cars stand at 98, 96, 94 and so on.
  float distance = copy.getLength() - m_startSpacing;
  int k = 0;
  for (Trov::BaseObjekt* object : found) {
    if (dynamic_cast<Trov::CarObjekt*>(object) == nullptr) continue;
    const Trov::SplinePoint point = copy.getPointAtParam(copy.getParamAtDistance(distance));
    const float side = (k % 2 == 0) ? 1.0f : -1.0f;
    const D3DXVECTOR3 position(point.position.x + point.binorm.x * side * m_lateralOffset,
                               point.position.y + point.binorm.y * side * m_lateralOffset + 2.0f,
                               point.position.z + point.binorm.z * side * m_lateralOffset);
    object->setPosition(position);
    // headingOf gives radians, the rotation takes degrees of the opposite sense: a direction along
    // +z has the heading pi / 2 and becomes a yaw of -90.
    object->setRotationYawPitchRoll(D3DXVECTOR3(-headingOf(point.dir) * 180.0f / kPi, 0.0f, 0.0f));
    distance -= m_startSpacing;
    ++k;
  }
}

// ------------------------------------------------------------------- CarScenePart

CarScenePart::CarScenePart(const Trov::XMLNode& node) : SelectableScenePart(node) {
  const Trov::XMLNode* params = node.getChild(L"CAR_PARAMS");
  if (params == nullptr) return;
  // "3 1 5" gives index 3 and the range 1 to 5. With fewer items the maximum falls back to the
  // index: "3 1" gives 1 to 3, and "3" gives 0 to 3.
  if (const Trov::XMLAttribute* index = params->getAttribute(L"INDEX")) {
    Trov::XMLProperty copy(index->getValue());
    Trov::XMLValueList items = copy.split(L' ');
    if (items.size() > 0) m_index = items.at(0)->getInt();
    if (items.size() > 1) m_minIndex = items.at(1)->getInt();
    m_maxIndex = items.size() > 2 ? items.at(2)->getInt() : m_index;
  }
  // Read after INDEX, so the separate keys override the range given there.
  if (const Trov::XMLAttribute* minimum = params->getAttribute(L"MIN_INDEX")) m_minIndex = minimum->getInt();
  if (const Trov::XMLAttribute* maximum = params->getAttribute(L"MAX_INDEX")) m_maxIndex = maximum->getInt();
  // A rating whose key is missing stays at -1.
  if (const Trov::XMLAttribute* speed = params->getAttribute(L"SPEED_INDEX")) m_speedIndex = speed->getFloat();
  if (const Trov::XMLAttribute* acceleration = params->getAttribute(L"BESCHLEUNIGUNG_INDEX"))
    m_accelerationIndex = acceleration->getFloat();
  if (const Trov::XMLAttribute* boost = params->getAttribute(L"BOOST_INDEX")) m_boostIndex = boost->getFloat();
}

// ----------------------------------------------------------------- ModusScenePart

ModusScenePart::ModusScenePart(const Trov::XMLNode& node)
    : SelectableScenePart(node),
      m_selectItemName(textOf(node, L"SELECTITEM_NAME")),
      m_rennmodusName(textOf(node, L"RENNMODUS_NAME")) {}

// Looks the mode up by name on each call, so the answer follows what the manager holds at that
// moment.
bool ModusScenePart::isSelectable() const {
  const Rennmodus* modus = RennmodusManager::getInstance()->findModus(m_rennmodusName);
  return modus != nullptr && modus->isMultiplayer();
}
