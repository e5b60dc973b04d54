// ObjektManager: the engine's registry of scene objects.
//
// Created and owned by the engine object; it is the name registry of every
// scene object of the running level (MySingleObjektManager with BaseObjekt
// pointers) and a console command receiver. It loads objects files: every
// "OBJEKT" node goes through the factory and into the registry, the objects
// run their post-load passes, the insertion rule ("INSERT_IN_SCENEGRAPH",
// "ADD_2_SCENEGRAPH", "DONTADD_2_SCENEGRAPH") puts them into the scene
// through the inserter the engine object hands in. Physics creation
// ("CREATE_PHYSX") of a whole file is not done here: a file that asks for it
// gets a log line and the rest loads.
//
// Editor: one edited object, picked with the mouse in mouse mode (a click
// casts a ray from the active camera through the cursor against the visible
// objects) or named with "OBJ_SetEditObject". The numeric keypad moves,
// scales or rotates it while held; in mouse mode a left drag moves, scales,
// rotates or pushes it over an edit plane, the middle button cycles the
// operation, X/Z/Y toggle the axes (the key codes of a German keyboard's
// X, Y, Z), Shift with them picks the plane, Ctrl+V clones it. An object
// named "COORDS" of the gizmo kind follows the edited object.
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
// The debug box buffers live in the device's default pool: they are made
// once the device exists, dropped when it is lost and made again after every
// device reset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MySingleObjektManager.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

class Camera;
class D3DInterface;
class KeyState;
class MouseState;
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
  bool removeByName(const std::wstring& name) override;
  // Lets go of the edited object and resets the editor, then of every
  // registered object.
  void releaseAll() override;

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

  // ---- the in-game editor ----
  // Connects the editor to the device's reset and lost signals (the debug
  // box buffers) and to the keyboard's presses and the mouse's buttons and
  // movement; the states are also read for held keys. Call once; any of the
  // three may be null (that part then stays unconnected).
  void connectEditor(D3DInterface* device, KeyState* keys, MouseState* mouse);
  // The per-update step of the editor: keypad moving, scaling and rotating
  // of the edited object and the axis gizmo ("COORDS") following it.
  void update(const double& timeStep);
  void onKeyState(KeyState& keys, const unsigned char& key);
  void onMouseButton(MouseState& mouse, const TrovMouseButton& button);
  void onMouseButtonReleased(MouseState& mouse, const TrovMouseButton& button);
  void onMouseMove(MouseState& mouse, const TrovAchse& axis);
  // The ray from the camera through the cursor (pixels) of a display of the
  // device's current mode.
  void getPickRay(float x, float y, const Camera& camera, D3DXVECTOR3& origin, D3DXVECTOR3& direction) const;
  // The nearest visible object under the cursor, or null (also without an
  // active camera or a visible-object source).
  BaseObjekt* pickObjectAtCursor();
  // The point of the nearest hit under the cursor, else the ray origin; the
  // origin of the world without an active camera.
  D3DXVECTOR3 pickPointAtCursor();
  // The cursor ray against the edit plane (0 horizontal through the edited
  // object, 1 vertical facing the camera's heading, 2 facing the camera at
  // the reference's distance plus offset).
  bool intersectEditPlane(D3DXVECTOR3& out, int mode, const D3DXVECTOR3& reference, float offset);
  int getPlaneMode() const { return m_planeMode; }
  const D3DXVECTOR3& getGrabPoint() const { return m_grabPoint; }

  // The objects of the scene within the camera's frustum (the engine object
  // hands in its scene graph's query).
  using VisibleObjectsSource = std::function<void(Camera&, std::vector<BaseObjekt*>&)>;
  void setVisibleObjectsSource(VisibleObjectsSource source) { m_visibleObjects = std::move(source); }
  // Takes an object out of the scene (the engine object's scene graph).
  using SceneRemover = std::function<void(BaseObjekt*)>;
  void setSceneRemover(SceneRemover remover) { m_sceneRemover = std::move(remover); }
  // Inserts text into the in-game console's line.
  using ConsoleTextInserter = std::function<void(const std::wstring&)>;
  void setConsoleTextInserter(ConsoleTextInserter inserter) { m_consoleInserter = std::move(inserter); }

  // ---- debug boxes ----
  // Creates the shared debug-box vertex and index buffers in the device's
  // default pool (nothing when they exist or there is no device; a failure
  // is logged and leaves them absent, which only disables the boxes).
  void createBoxBuffers();
  void releaseBoxBuffers();
  bool hasBoxBuffers() const { return m_boxBuffersValid; }
  // Draws the box in the colour (filled or as wireframe) with the debug
  // buffers; nothing while they do not exist.
  void drawBox(const BoundingBox& box, std::uint32_t colour, bool filled);

  // Loads the objects of an objects file's root node; returns the objects
  // it registered, in order (the registry holds their references).
  std::vector<BaseObjekt*> loadObjects(const XMLNode& root);

  // Loads an objects file whose objects take the place of registered ones of
  // the same name (a file the editor saved): each such object, with the
  // copies that hang on it, first leaves the scene and the registry. Returns
  // what loadObjects returns.
  std::vector<BaseObjekt*> loadObjectsReplacing(const XMLNode& root);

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

  // The "OBJ_" commands' table and handlers (ObjektConsole.cpp).
  struct Commands;
  friend struct Commands;
  void registerCommands();
  void setEditObjekt(BaseObjekt* object);
  // Copies of commands "OBJ_EditCloneNTimes" and "OBJ_EditCloneArray".
  void placeCommandCopy(BaseObjekt* source, const D3DXVECTOR3& position);
  void saveTo(const XMLNode& root, const std::wstring& fileName) const;

  // Grabs the edit plane's point under the cursor with the reference point.
  void grab(const D3DXVECTOR3& reference);
  // The cursor position in pixels (the origin without a mouse).
  float cursorX() const;
  float cursorY() const;
  bool keyDown(unsigned char key) const;
  bool shiftDown() const;
  bool controlDown() const;
  Camera* activeCamera() const { return m_activeCamera ? m_activeCamera() : nullptr; }
  // Walks the visible objects along the cursor ray; the nearest hit or null.
  BaseObjekt* pickAlongCursorRay(D3DXVECTOR3& origin, D3DXVECTOR3& direction, float& best);

  SceneInserter m_sceneInserter;
  SceneRemover m_sceneRemover;
  ActiveCameraSource m_activeCamera;
  VisibleObjectsSource m_visibleObjects;
  ConsoleTextInserter m_consoleInserter;
  D3DInterface* m_device = nullptr;
  KeyState* m_keys = nullptr;
  MouseState* m_mouse = nullptr;
  D3DXVECTOR3 m_grabPoint{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_grabOffset{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_grabScale{1.0f, 1.0f, 1.0f};
  int m_planeMode = 0;
  float m_dragLength = 0.0f;
  IDirect3DVertexBuffer9* m_boxVertices = nullptr;
  IDirect3DIndexBuffer9* m_boxIndices = nullptr;
  std::uint8_t m_boxStaging[8 * 16] = {};
  bool m_boxBuffersValid = false;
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
