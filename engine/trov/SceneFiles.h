// SceneFiles: the files of a scene and their loading in the stages of a
// scene load: texture configurations, effects, meshes, objects (created
// through the object factory and handed to the object manager's scene
// inserter), the day cycle, and last the render configurations, after which
// the render manager gets the scene graph.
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
class RenderManager;
class SceneGraph;
class TextureManager;

struct SceneFiles {
  std::vector<std::wstring> textures;
  std::vector<std::wstring> effects;
  std::vector<std::wstring> meshes;
  std::vector<std::wstring> objects;
  std::wstring sunlight;
  std::vector<std::wstring> render;

  // The demo scene: the props, the lake and the mirror lit by the menu's day
  // cycle and drawn by the demo render configuration.
  static SceneFiles demo();
};

// Where the stages load into; a null part skips its stage.
struct SceneParts {
  TextureManager* textures = nullptr;
  EffectManager* effects = nullptr;
  MeshManager* meshes = nullptr;
  ObjektManager* objects = nullptr;
  SceneGraph* graph = nullptr;
  RenderManager* render = nullptr;
};

// Loads the files into the parts; the objects created are appended to
// created (the object manager holds them). False, with the files named in
// problems, when any file did not load.
bool loadSceneFiles(const SceneFiles& files, const SceneParts& parts, std::vector<BaseObjekt*>& created,
                    std::wstring& problems);

}  // namespace Trov
