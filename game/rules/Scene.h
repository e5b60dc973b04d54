// Scene: everything one level needs: one file reference per data file of
// every resource manager, other level settings, and the names of objects
// that start invisible; loaded in a fixed order of stages with progress.
//
// A scene (or scene part) node of "data\scenes.scn":
//   <SCENE_PART NAME="TESTSTRECKE">
//     <SPLINE_CONFIG NAME="Splines" FILENAME="data\scene\teststrecke_splines.cfg"/>
//     <OBJEKTE_CONFIG NAME="Strecke" FILENAME="data\objekte\teststrecke.cfg" GOBORDER="DEFAULT"/>
//     <STREET_CONFIG FILENAME="data\scene\teststrecke_strassen.cfg"/>
//     <DEFAULT_INVISIBLE>"|Vorschau|"</DEFAULT_INVISIBLE>
//   </SCENE_PART>
// A file reference names its file by FILENAME, found through the search
// order GOBORDER (default "DEFAULT"). The values of every DEFAULT_INVISIBLE
// child become the default-invisible names and the child leaves the config
// node; every other child stays there (the game reads its level settings
// from the config signals).
//
// Loading (load): with unloadFirst, every resource of the engine is released
// first (unloadAllResources). Then stage signal 0, the config-loading
// signal, stage signal 1, and for each stage 1 to 14 in the order of
// SceneLoadType every config child of the stage's key, in order, is read and
// handed to the stage's loader; after each such child the progress signal
// carries handled / all children; after each stage the stage signal carries
// the next value (15 after the last). Then the config-loaded signal and the
// progress 1.0. A file that is missing or not readable is logged and
// skipped; it still counts as handled. Children of no stage count in the
// total only, so the progress stays below 1 until the end. A load whose
// loaders' stop says so before a file ends there: no further file, stage,
// stage signal or config-loaded signal, and stopped() tells.
//
// Reference counted (NamedObject); a built scene belongs to whoever built
// it. Main thread only: a load runs from start to end inside one call, and
// the signals fire inside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"

namespace Trov {
class BaseObjekt;
class EffectManager;
class KollisionsSoundMatrixManager;
class PartikelManager;
class TrovEngine;
}  // namespace Trov

// The stage a scene load begins; the stage signal carries it.
enum SceneLoadType : int {
  SCENELOAD_BEGIN = 0,          // before the config-loading signal
  SCENELOAD_SOUNDS = 1,         // SOUND_CONFIG
  SCENELOAD_SPLINES = 2,        // SPLINE_CONFIG
  SCENELOAD_TEXTURES = 3,       // TEXTUREN_CONFIG
  SCENELOAD_FONTS = 4,          // FONT_CONFIG
  SCENELOAD_TEXTS = 5,          // TEXTE_CONFIG
  SCENELOAD_EFFECTS = 6,        // FX_CONFIG
  SCENELOAD_MESHES = 7,         // MESH_CONFIG
  SCENELOAD_PHYSX = 8,          // PHYSX_CONFIG
  SCENELOAD_SOUND_KOLL = 9,     // SOUND_KOLL
  SCENELOAD_OBJECTS = 10,       // OBJEKTE_CONFIG
  SCENELOAD_PARTICLES = 11,     // PARTIKEL_CONFIG
  SCENELOAD_CAMERAS = 12,       // CAMERA_CONFIG
  SCENELOAD_RENDERPASSES = 13,  // RENDERPASS_CONFIG
  SCENELOAD_GUI = 14,           // GUI_CONFIG
  SCENELOAD_FINISHED = 15,      // before the config-loaded signal
};

// The key of a stage's file references (empty for 0 and 15).
const wchar_t* getSceneLoadKey(SceneLoadType stage);

// Where the stages hand their files. Unset functions are skipped.
struct SceneLoaders {
  // The loader of each stage 1..14 (the objects stage uses loadObjects).
  std::function<void(Trov::XMLNode&)> load[16];
  std::function<std::vector<Trov::BaseObjekt*>(Trov::XMLNode&)> loadObjects;
  // Runs once a stage's files are done.
  std::function<void()> afterStage[16];
  // Releases every resource before a load with unloadFirst.
  std::function<void()> unloadAll;
  // Asked before each file: true stops the load there (the program is
  // closing).
  std::function<bool()> stop;

  // The engine's managers: sounds, splines, textures (default options),
  // fonts, texts, effects, meshes, physics scenes, collision sounds (the
  // active matrix then takes the active physics scene's groups), objects,
  // particles, cameras, render passes (then handed the scene graph), GUI;
  // unloadAll is unloadAllResources. A manager the engine lacks (no device)
  // skips its stage. The engine and the managers are not owned and outlive
  // the loaders.
  static SceneLoaders engine(Trov::TrovEngine& engine, Trov::EffectManager& effects, Trov::PartikelManager& particles,
                             Trov::KollisionsSoundMatrixManager& collisionSounds);
};

// Empties the engine's managers, in this order: particles, meshes,
// textures, the scene graph, the registered objects, the GUI's windows and
// templates, cameras, physics scenes, splines, the render configuration,
// collision sound matrices, the text table, fonts. Sound banks stay loaded.
void unloadAllResources(Trov::TrovEngine& engine, Trov::PartikelManager& particles,
                        Trov::KollisionsSoundMatrixManager& collisionSounds);

class Scene : public Trov::NamedObject {
 public:
  // Empty (config node "SCENE", no names), named by its id.
  Scene();
  // Name from NAME; the config node is a copy of the node without its
  // DEFAULT_INVISIBLE children, whose values become the invisible names.
  explicit Scene(const Trov::XMLNode& node);
  // Name, config and names; the copy's signals start unconnected.
  Scene(const Scene& other);
  ~Scene() override;

  sigslot::signal2<Trov::XMLNode&, bool> configLoadingSignal;
  sigslot::signal2<Trov::XMLNode&, bool> configLoadedSignal;
  sigslot::signal1<float> progressSignal;
  sigslot::signal1<SceneLoadType> stageSignal;

  Trov::XMLNode& getConfig() { return m_config; }
  const Trov::XMLNode& getConfig() const { return m_config; }
  std::vector<std::wstring> getDefaultInvisibleNames() const { return m_defaultInvisible; }

  // Appends copies of the part's config children whose FILENAME no child of
  // this scene has (a missing FILENAME counting as empty), then the part's
  // invisible names.
  void merge(const Scene& part);

  // Loads with the loaders (the game's: SceneLoaders::engine); returns the
  // objects the objects stage created, in order.
  std::vector<Trov::BaseObjekt*> load(bool unloadFirst, const SceneLoaders& loaders);
  // The last load ended early at its loaders' stop.
  bool stopped() const { return m_stopped; }

 private:
  Trov::XMLNode m_config;
  bool m_stopped = false;
  std::vector<std::wstring> m_defaultInvisible;
};
