// ObjektManager: the engine's registry of scene objects.
//
// Created and owned by the engine object; it is the name registry of every
// scene object of the running level (MySingleObjektManager with BaseObjekt
// pointers) and a console command receiver. It loads objects files: every
// "OBJEKT" node goes through the factory and into the registry, the objects
// run their post-load passes, the insertion rule ("INSERT_IN_SCENEGRAPH",
// "ADD_2_SCENEGRAPH", "DONTADD_2_SCENEGRAPH") puts them into the scene
// through the inserter the engine object hands in. The "OBJ_" console
// in-game object editor's per-frame work comes with its part, as does
// physics creation ("CREATE_PHYSX"): until then a file that asks for it gets
// a log line and the rest loads.
//
// Console: the "OBJ_" commands inspect and edit the objects of the running
// level: move, scale, rotate, copy, remove, rows and arrays of copies, the
// editor's object, mode and axes, and saving objects, transforms and
// arrangements into files the objects loader reads again. Physics actors
// and attached lights are not available to scene objects yet: their
// commands say so.
//
// Arrangements ("OBJEKT_ANORDNUNG" nodes of an objects file, read after its
// objects) multiply registered source objects into registered copies named
// "<source>_INSTANZ_<n>": explicit copies ("INSTANZEN"), a random scatter in
// a box ("RANDOM"), rows along a spline ("SPLINE"), rejection sampling of a
// placement map ("PARAMETER") and one copy per tree of a tree object
// ("TREE"). The random draws come from the C run time's generator in a fixed
// order, so a seeded generator gives the same arrangement every time. The
// engine object hands in the spline lookup, the terrain lookup and the
// builder of placement maps; without them the methods that need them make no
// copies (logged) or place as if there were no terrain.
//
// The debug box buffers live in the device's default pool: the engine asks
// for them once the device exists, and again after every device reset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MySingleObjektManager.h"

namespace Trov {

class Camera;
class Spline;

// One source of an arrangement: the registered object (borrowed), its
// cumulative normalised share of the weighted choice and the number of
// copies named after it so far.
struct ArrangementSource {
  BaseObjekt* object = nullptr;
  double share = 0.0;
  int copies = 0;
};

// The heading of a 2D vector in degrees, in (-90, 270]: 0 along +x, 90
// along +y.
float directionToDegrees(const D3DXVECTOR2& direction);

class ObjektManager : public MySingleObjektManager<BaseObjekt*> {
 public:
  // Registers the console commands.
  ObjektManager();
  // Lets go of the edited object, then of every registered object.
  ~ObjektManager() override;

  // Also lets go of the edited object when it is that one.
  bool remove(BaseObjekt* object) override;

  void onCommand(ConsoleCommand& command, TypedConsoleCommand& typed) override;
  void suggestArguments(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) override;
  // Writes "NAME", "POSITION", "ROTATION_QUAT" and "SCALE" of the object into
  // the node (nothing for null).
  static void saveTransform(XMLNode& node, const BaseObjekt* object);

  // The editor's state: the edited object (held with a reference), its mode
  // (0 none, 1 move, 2 move in camera space, 3 move in local space, 4 scale,
  // 5 rotate, 6 velocity), the operation (0 none, 1 move, 2 scale, 3 rotate,
  // 4 velocity), mouse editing and the axes it changes (1 x, 2 y, 4 z).
  BaseObjekt* getEditObjekt() const { return m_editObjekt; }
  int getEditMode() const { return m_editMode; }
  int getEditOperation() const { return m_editOperation; }
  bool getMouseMode() const { return m_mouseMode; }
  int getAxisMask() const { return m_axisMask; }

  // The camera the level is seen through (the engine's camera manager), or
  // null.
  using ActiveCameraSource = std::function<Camera*()>;
  void setActiveCameraSource(ActiveCameraSource source) { m_activeCamera = std::move(source); }

  // Creates (again) the shared debug-box vertex and index buffers. There is
  // no Direct3D device to create them on yet: the call logs that and leaves
  // the buffers absent, which every box drawing treats as "draw nothing".
  void createBoxBuffers();
  bool hasBoxBuffers() const { return false; }
  // Draws the box in the colour (filled or as wireframe) with the debug
  // buffers; nothing while they do not exist.
  void drawBox(const BoundingBox& box, std::uint32_t colour, bool filled);

  // Loads the objects of an objects file's root node; returns the objects
  // it registered, in order (the registry holds their references).
  std::vector<BaseObjekt*> loadObjects(const XMLNode& root);

  // Puts a loaded object into the scene (the engine object hands in its
  // scene graph's insertion); without one nothing is inserted.
  using SceneInserter = std::function<void(BaseObjekt*)>;
  void setSceneInserter(SceneInserter inserter) { m_sceneInserter = std::move(inserter); }

  // What the arrangement asks of a terrain object (the engine object wraps
  // the terrain registered under a name); empty functions when the name
  // names no terrain.
  struct TerrainAccess {
    std::function<float(const D3DXVECTOR3& position)> getHeightAtWorld;
    std::function<D3DXVECTOR3(const D3DXVECTOR2& uv)> getWorldPosition;
    std::function<D3DXVECTOR3(const D3DXVECTOR3& position)> getNormalAtWorld;
    explicit operator bool() const { return getHeightAtWorld && getWorldPosition && getNormalAtWorld; }
  };
  using TerrainSource = std::function<TerrainAccess(const std::wstring& name)>;
  void setTerrainSource(TerrainSource source) { m_terrainSource = std::move(source); }
  // The spline of a name (the engine's spline manager), or null.
  using SplineSource = std::function<const Spline*(const std::wstring&)>;
  void setSplineSource(SplineSource source) { m_splineSource = std::move(source); }
  // The spline of a name from the spline source, or null.
  const Spline* findSpline(const std::wstring& name) const { return m_splineSource ? m_splineSource(name) : nullptr; }
  // A placement map over the unit square built from a parameter node; an
  // empty function when the node makes none.
  using PlacementMap = std::function<float(float u, float v)>;
  using PlacementMapBuilder = std::function<PlacementMap(const XMLNode&)>;
  void setPlacementMapBuilder(PlacementMapBuilder builder) { m_placementMapBuilder = std::move(builder); }

  // Reads one arrangement node; returns the registered copies in the order
  // of the methods (all "INSTANZEN", then "RANDOM", "SPLINE", "PARAMETER",
  // "TREE", each in file order). The registry holds the copies.
  std::vector<BaseObjekt*> loadArrangement(const XMLNode& node);
  std::vector<BaseObjekt*> arrangeInstances(std::vector<ArrangementSource>& sources, const XMLNode& node);
  std::vector<BaseObjekt*> arrangeRandom(std::vector<ArrangementSource>& sources, const XMLNode& node);
  std::vector<BaseObjekt*> arrangeAlongSpline(std::vector<ArrangementSource>& sources, const XMLNode& node);
  std::vector<BaseObjekt*> arrangeByParameter(std::vector<ArrangementSource>& sources, const XMLNode& node);
  std::vector<BaseObjekt*> arrangeTrees(std::vector<ArrangementSource>& sources, const XMLNode& node);

  // The most attempts the placement-map method makes for one copy before
  // it gives up on its node.
  static constexpr int kMaxPlacementAttempts = 100000;
  // The most copies one "RANDOM", "SPLINE" or "PARAMETER" node makes (a
  // larger "ANZAHL" is cut there, logged); tools that read untrusted files
  // in bulk may lower it.
  static constexpr int kMaxArrangementCopies = 100000;
  void setArrangementCopyLimit(int limit) { m_arrangementCopyLimit = limit < 0 ? 0 : limit; }
  int getArrangementCopyLimit() const { return m_arrangementCopyLimit; }

 private:
  // The terrain registered under the node's "HEIGHTMAP" (empty when there
  // is none).
  TerrainAccess findTerrain(const XMLNode& node) const;
  // A clone of the source at that index, named after its counter; null when
  // the kind cannot be copied.
  BaseObjekt* makeCopy(ArrangementSource& source);
  // Registers a placed copy; true when the registry took it (it is then
  // appended to out and inserted when its source stands in a scene).
  bool registerCopy(BaseObjekt* copy, const BaseObjekt* source, std::vector<BaseObjekt*>& out);

  void registerCommands();
  void setEditObjekt(BaseObjekt* object);
  // Copies of commands "OBJ_EditCloneNTimes" and "OBJ_EditCloneArray".
  void placeCommandCopy(BaseObjekt* source, const D3DXVECTOR3& position);
  void saveTo(const XMLNode& root, const std::wstring& fileName) const;

  SceneInserter m_sceneInserter;
  ActiveCameraSource m_activeCamera;
  BaseObjekt* m_editObjekt = nullptr;
  int m_editMode = 0;
  int m_editOperation = 0;
  bool m_mouseMode = false;
  int m_axisMask = 7;
  SplineSource m_splineSource;
  TerrainSource m_terrainSource;
  int m_arrangementCopyLimit = kMaxArrangementCopies;
  PlacementMapBuilder m_placementMapBuilder;
};

}  // namespace Trov
