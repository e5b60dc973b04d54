// SceneFiles: the files of a scene and their loading in the stages of a
// scene load: texture configurations, effects, meshes, splines, objects
// (created through the object factory and handed to the object manager's
// scene inserter), the particle emitters, the day cycle, and last the render
// configurations, after which the render manager gets the scene graph.
//
// Paths are the game's ("data\..."), read through the file layer from the
// working directory or the archives. A file that does not load is logged,
// named in the problems text and skipped; the rest of the scene still
// loads.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {

class BaseObjekt;
class EffectManager;
class MeshManager;
class ObjektManager;
class PartikelManager;
class RenderManager;
class SceneGraph;
class SplineManager;
class TextureManager;

struct SceneFiles {
  std::vector<std::wstring> textures;
  std::vector<std::wstring> effects;
  std::vector<std::wstring> meshes;
  std::vector<std::wstring> splines;
  std::vector<std::wstring> objects;
  std::vector<std::wstring> particles;
  std::wstring sunlight;
  std::vector<std::wstring> render;

  // The demo scene: the props, the lake and the mirror lit by the menu's day
  // cycle and drawn by the demo render configuration.
  static SceneFiles demo();
  // The demo world the game shows: the demo scene in the valley of the demo
  // terrain under the sky, with the trees, the arranged trees and pylons,
  // the flag, the driver, the lantern, the particles' objects and emitters,
  // and the deferred lights' configuration after the demo render
  // configuration.
  static SceneFiles demoWorld();
};

// Where the stages load into; a null part skips its stage.
struct SceneParts {
  TextureManager* textures = nullptr;
  EffectManager* effects = nullptr;
  MeshManager* meshes = nullptr;
  SplineManager* splines = nullptr;
  ObjektManager* objects = nullptr;
  PartikelManager* particles = nullptr;
  SceneGraph* graph = nullptr;
  RenderManager* render = nullptr;
};

// Loads the files into the parts; the objects created are appended to
// created (the object manager holds them). False, with the files named in
// problems, when any file did not load.
bool loadSceneFiles(const SceneFiles& files, const SceneParts& parts, std::vector<BaseObjekt*>& created,
                    std::wstring& problems);

}  // namespace Trov
