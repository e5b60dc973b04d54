// The parts a player chooses from: race modes, cars and tracks.
//
// Each part is read from the root node of its own file (listed in
// "data\gameobjekte.itm", see ScenePartManager) and names the scene parts
// that make up its share of a level, the objects that show it in the
// selection menus, whether it is free and what it costs:
//
//   <SPEEDWAY TYPE="SPEEDWAY" NAME="Teststrecke" UNLOCKED="1" PRICE="0" PART_NAME="TEXT_KEY">
//     <PREVIEW><OBJECT_NAMES>"|Vorschau|"</OBJECT_NAMES></PREVIEW>
//     <OBJEKT><SCENE_PARTS>"|TESTSTRECKE|"</SCENE_PARTS><OBJECT_NAMES>...</OBJECT_NAMES>
//       <INVISIBLE_OBJECTS>...</INVISIBLE_OBJECTS><NONPHYSX_OBJECTS>...</NONPHYSX_OBJECTS></OBJEKT>
//     <INSERT_PREVIEWS>"|CAR|"</INSERT_PREVIEWS>
//     ...the kind's own section...
//   </SPEEDWAY>
//
// A part without "UNLOCKED" is free (UNLOCKED 1); a negative "PRICE" is
// taken as 0 (logged).
//
// Kinds, chosen by "TYPE":
// - SpeedwayScenePart ("SPEEDWAY"): a track with its start
//   ("SPEEDWAY_START_PARAMS": START_POSITION POSITION/ROTATION "x y z",
//   SPLINE, CHANGE_SPLINE HEIGHTMAP/PARAM_S_X/PARAM_S_Y, DIST_CHANGE,
//   LEFT_RIGHT_ABWEICHUNG) and its statistics. A spline scale that is 0 or
//   no finite number is taken as 1 (logged); without the key it is 1.
// - CarScenePart ("CAR"): "CAR_PARAMS" with INDEX ("index [min [max]]"),
//   MIN_INDEX, MAX_INDEX and the three ratings SPEED_INDEX,
//   BESCHLEUNIGUNG_INDEX, BOOST_INDEX.
// - ModusScenePart ("MODUS"): SELECTITEM_NAME and RENNMODUS_NAME (a race
//   mode of the RennmodusManager).
//
// Reference counted (NamedObject); the part manager holds them. Main thread
// only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {
class ObjektManager;
class SplineManager;
class XMLNode;
}  // namespace Trov

class ScenePartManager;
class SpeedwayStatistik;

// Four lists of names, each read from the unnamed values of a node's first
// child of its key.
struct SceneObjectLists {
  std::vector<std::wstring> objectNames;       // OBJECT_NAMES
  std::vector<std::wstring> sceneParts;        // SCENE_PARTS
  std::vector<std::wstring> invisibleObjects;  // INVISIBLE_OBJECTS
  std::vector<std::wstring> nonPhysxObjects;   // NONPHYSX_OBJECTS

  void load(const Trov::XMLNode& node);
  // Appends each list of other to the same list of this one.
  void append(const SceneObjectLists& other);
};

class SelectableScenePart : public Trov::NamedObject {
 public:
  explicit SelectableScenePart(const Trov::XMLNode& node);
  ~SelectableScenePart() override;

  // For each insert-preview type in order, every other part of that type in
  // the manager appends its preview lists to this part's object lists.
  // Returns the number of insert-preview types.
  virtual int insertPreviews(const ScenePartManager& parts);
  // Puts the cars of a loaded level on the start (tracks only).
  virtual void placeCars() {}
  virtual bool isSelectable() const { return true; }

  const std::wstring& getType() const { return m_type; }
  const SceneObjectLists& getPreviewLists() const { return m_previews; }
  const SceneObjectLists& getObjectLists() const { return m_objects; }
  bool isUnlocked() const { return m_unlocked; }
  int getPrice() const { return m_price; }
  const std::wstring& getPartName() const { return m_partName; }

 private:
  SceneObjectLists m_previews;
  SceneObjectLists m_objects;
  std::wstring m_type;
  std::vector<std::wstring> m_insertPreviewTypes;
  bool m_unlocked = true;
  int m_price = 0;
  std::wstring m_partName;
};

class SpeedwayScenePart : public SelectableScenePart {
 public:
  explicit SpeedwayScenePart(const Trov::XMLNode& node);
  ~SpeedwayScenePart() override;

  // The base step, then the statistics of the track's name from the
  // StatistikManager (a new empty one is added there when it has none).
  int insertPreviews(const ScenePartManager& parts) override;
  // placeCars with the engine's splines and objects.
  void placeCars() override;
  // Stands the registered objects whose names contain "CAR_" on the start.
  // With the spline of the track's name: a copy of it (its points moved onto
  // the height map when the registry holds one of that name), the objects
  // shuffled by 100 draws, then each car (k = 0, 1, ...) at the distance
  // length - spacing x (k + 1) along the copy, the lateral offset to the
  // right (even k) or left (odd k) along the binormal and 2 units up, turned
  // along the spline. Without the spline: the k-th car takes the k-th start
  // position and rotation where there is one. The objects are found in the
  // order of their names (shorter first, then by text), so the placement
  // does not depend on how the registry stores them. Physics actors are not
  // moved.
  void placeCars(const Trov::SplineManager* splines, Trov::ObjektManager* objects);

  // Null before insertPreviews.
  SpeedwayStatistik* getStatistik() const { return m_statistik; }
  const std::vector<D3DXVECTOR3>& getStartPositions() const { return m_startPositions; }
  const std::vector<D3DXVECTOR3>& getStartRotations() const { return m_startRotations; }
  float getSplineScaleX() const { return m_splineScaleX; }
  float getSplineScaleZ() const { return m_splineScaleZ; }
  float getStartSpacing() const { return m_startSpacing; }
  float getLateralOffset() const { return m_lateralOffset; }

 private:
  std::vector<D3DXVECTOR3> m_startPositions;
  std::vector<D3DXVECTOR3> m_startRotations;
  std::wstring m_splineName;
  std::wstring m_heightMapName;
  float m_splineScaleX = 1.0f;
  float m_splineScaleZ = 1.0f;
  float m_startSpacing = 2.0f;
  float m_lateralOffset = 2.0f;
  SpeedwayStatistik* m_statistik = nullptr;  // one reference
};

class CarScenePart : public SelectableScenePart {
 public:
  explicit CarScenePart(const Trov::XMLNode& node);

  // The car's class and the range of classes computer cars may have against
  // it.
  int getIndex() const { return m_index; }
  int getMinIndex() const { return m_minIndex; }
  int getMaxIndex() const { return m_maxIndex; }
  float getSpeedIndex() const { return m_speedIndex; }
  float getAccelerationIndex() const { return m_accelerationIndex; }
  float getBoostIndex() const { return m_boostIndex; }

 private:
  int m_index = 0;
  int m_minIndex = 0;
  int m_maxIndex = 0;
  float m_speedIndex = -1.0f;
  float m_accelerationIndex = -1.0f;
  float m_boostIndex = -1.0f;
};

class ModusScenePart : public SelectableScenePart {
 public:
  explicit ModusScenePart(const Trov::XMLNode& node);

  // The MULTIPLAYER flag of the race mode; false when there is no such mode.
  bool isSelectable() const override;

  const std::wstring& getSelectItemName() const { return m_selectItemName; }
  const std::wstring& getRennmodusName() const { return m_rennmodusName; }

 private:
  std::wstring m_selectItemName;
  std::wstring m_rennmodusName;
};
