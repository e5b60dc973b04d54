/*
 * Names the files that make up a scene and feeds them to the engine's managers. demo fills a base
 * list and demoWorld extends a copy of it; loadSceneFiles then works through the lists stage by
 * stage with one shared helper and a fresh XMLNode for each file. The order of the stages matters,
 * because later ones use what earlier ones left in the managers, such as the objects the day cycle
 * looks through.
 */
#include "engine/trov/SceneFiles.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"

namespace Trov {

SceneFiles SceneFiles::demo() {
  SceneFiles files;
  files.textures = {L"Texturen\\DemoTexturen.txt"};
  files.effects = {L"data\\fx\\fx_config.cfg"};
  files.meshes = {L"data\\meshes\\meshes.msh"};
  files.objects = {L"data\\objekte\\demo_objekte.cfg", L"data\\objekte\\demo_wasser.cfg"};
  files.sunlight = L"data\\scene\\menu_sunlight.cfg";
  files.render = {L"data\\scene\\demo_render.cfg"};
  // The object editor's axis gizmo ("COORDS"), outside the scene until mouse
  // editing is switched on.
  files.meshes.push_back(L"data\\meshes\\gizmo.msh");
  files.objects.push_back(L"data\\objekte\\editor_gizmo.cfg");
  return files;
}

// Textures, meshes, objects and render files are added to those of demo, so its files appear here
// too. Splines, particles and the day cycle are assigned instead, which replaces whatever demo put
// there.
SceneFiles SceneFiles::demoWorld() {
  SceneFiles files = demo();
  files.textures.push_back(L"Texturen\\TerrainTexturen.txt");
  files.textures.push_back(L"Texturen\\ObjektTexturen.txt");
  files.meshes.push_back(L"data\\meshes\\fahne.msh");
  files.splines = {L"data\\scene\\demo_splines.cfg"};
  // The terrain before everything placed on it; the arrangement after the
  // objects it copies.
  files.objects.insert(files.objects.begin(), L"data\\objekte\\demo_terrain.cfg");
  for (const wchar_t* name : {L"data\\objekte\\demo_himmel.cfg", L"data\\objekte\\demo_baeume.cfg",
                              L"data\\objekte\\demo_fahne.cfg", L"data\\objekte\\demo_fahrer.cfg",
                              L"data\\objekte\\demo_laterne.cfg", L"data\\objekte\\demo_partikel.cfg",
                              L"data\\scene\\demo_anordnung.cfg"}) {
    files.objects.push_back(name);
  }
  files.particles = {L"data\\partikel\\demo_partikel.cfg"};
  files.render.push_back(L"data\\scene\\demo_deferred.cfg");
  // The demo track's day cycle, with the sky map and the clouds' colours.
  files.sunlight = L"data\\scene\\demo_sunlight.cfg";
  return files;
}

// created and problems are appended to and not cleared, so results of several calls add up unless
// the caller empties them. The result tells only whether the files could be read.
bool loadSceneFiles(const SceneFiles& files, const SceneParts& parts, std::vector<BaseObjekt*>& created,
                    std::wstring& problems) {
  bool ok = true;
  // Each file of a stage that has its part: loaded and handed on, or named.
  auto each = [&](const std::vector<std::wstring>& names, bool wanted, auto&& use) {
    // A stage without its part is not tried at all, so its files cannot turn up in problems or
    // make the result false.
    if (!wanted) return;
    for (const std::wstring& name : names) {
      XMLNode node;
      if (!node.load(name)) {
        MyLogger::getInstance().write(100, LOG_TYPE_ERROR, L"Trov::loadSceneFiles: " + name + L" not loaded\n", true);
        // Names are separated by one blank: with "a.cfg" already there, a failing "b.cfg" gives
        // "a.cfg b.cfg".
        problems += (problems.empty() ? L"" : L" ") + name;
        ok = false;
        continue;
      }
      use(node);
    }
  };
  each(files.textures, parts.textures != nullptr, [&](XMLNode& node) {
    TextureLoadOptions options;
    parts.textures->load(node, options);
  });
  each(files.effects, parts.effects != nullptr, [&](XMLNode& node) { parts.effects->load(node); });
  each(files.meshes, parts.meshes != nullptr, [&](XMLNode& node) { parts.meshes->load(node); });
  each(files.splines, parts.splines != nullptr, [&](XMLNode& node) { parts.splines->load(node); });
  each(files.objects, parts.objects != nullptr, [&](XMLNode& node) {
    const std::vector<BaseObjekt*> loaded = parts.objects->loadObjects(node);
    created.insert(created.end(), loaded.begin(), loaded.end());
  });
  each(files.particles, parts.particles != nullptr, [&](XMLNode& node) { parts.particles->loadEmitters(node); });
  if (parts.graph != nullptr) {
    // Comes after the object stage, which may have put new objects into the graph, and runs even
    // when no day cycle is named.
    parts.graph->updateHierarchy(nullptr);
    if (!files.sunlight.empty()) {
      // The braces make a one-element list, so the single path gets the same logging and error
      // handling as the other files.
      each({files.sunlight}, true, [&](XMLNode& node) { parts.graph->getSunLightSystem().loadFromNode(node); });
      // The cloud layers of the objects take the day cycle's cloud colours.
      if (parts.objects != nullptr) parts.graph->getSunLightSystem().findSunObjekte(*parts.objects);
    }
  }
  each(files.render, parts.render != nullptr, [&](XMLNode& node) { parts.render->load(node); });
  if (parts.render != nullptr && parts.graph != nullptr) parts.render->setScenegraph(parts.graph);
  return ok;
}

}  // namespace Trov
