/*
 * Loads a level in fixed stages from a config node whose children name the files to read.
 * Scene::load walks the stages in order, parses each file whose node name is the key of the stage
 * and hands the root to the matching callback in SceneLoaders; SceneLoaders::engine ties these
 * callbacks to the managers of the engine. Scenes can be merged beforehand, so that shared files
 * are listed once. Signals report the stages and the progress, and unloadAllResources clears the
 * managers before a load that asks for it.
 */
#include "game/rules/Scene.h"

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "engine/sound/SoundInterface.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/GameLog.h"

namespace {

// Indexed by SceneLoadType, so a new stage needs its key at the same position here. The order is
// also the load order: the collision sounds, for example, come after PHYSX_CONFIG because they
// look up actor groups of the physics scene. The empty entries at both ends are values without
// files.
constexpr const wchar_t* kStageKeys[16] = {L"",
                                           L"SOUND_CONFIG",
                                           L"SPLINE_CONFIG",
                                           L"TEXTUREN_CONFIG",
                                           L"FONT_CONFIG",
                                           L"TEXTE_CONFIG",
                                           L"FX_CONFIG",
                                           L"MESH_CONFIG",
                                           L"PHYSX_CONFIG",
                                           L"SOUND_KOLL",
                                           L"OBJEKTE_CONFIG",
                                           L"PARTIKEL_CONFIG",
                                           L"CAMERA_CONFIG",
                                           L"RENDERPASS_CONFIG",
                                           L"GUI_CONFIG",
                                           L""};

// The actor groups of a physics scene for the collision sounds.
class SceneActorGroups : public Trov::ActorGroupLookup {
 public:
  explicit SceneActorGroups(const Trov::PhysXScene& scene) : m_scene(scene) {}
  std::uint16_t findGroupNumber(const std::wstring& name) const override {
    const Trov::PhysXActorGroup* group = Trov::findGroupByName(m_scene.getActorGroups(), name);
    // An unknown name gives 0, which the caller cannot tell from a group whose number is 0.
    return group != nullptr ? Trov::getGroupId(*group) : 0;
  }

 private:
  // Borrowed, so the lookup must not outlive the scene.
  const Trov::PhysXScene& m_scene;
};

}  // namespace

// The range check also covers numbers cast to the enum from outside the table.
const wchar_t* getSceneLoadKey(SceneLoadType stage) { return stage >= 0 && stage < 16 ? kStageKeys[stage] : L""; }

// ------------------------------------------------------------------- loaders

SceneLoaders SceneLoaders::engine(Trov::TrovEngine& engine, Trov::EffectManager& effects,
                                  Trov::PartikelManager& particles,
                                  Trov::KollisionsSoundMatrixManager& collisionSounds) {
  // Each load asks the engine for its managers as they stand then.
  Trov::TrovEngine* trov = &engine;
  // The callbacks keep plain pointers to the engine and the three managers passed in, so all four
  // must outlive the returned loaders. Where a manager is absent the callback does nothing, and
  // the load goes on with the next file. No stop callback is set here; a caller that wants to
  // break off a load adds its own.
  SceneLoaders loaders;
  loaders.load[SCENELOAD_SOUNDS] = [trov](Trov::XMLNode& node) {
    if (Trov::SoundInterface* sound = trov->getSoundInterface()) sound->loadSoundConfig(node);
  };
  loaders.load[SCENELOAD_SPLINES] = [trov](Trov::XMLNode& node) {
    if (Trov::SplineManager* splines = trov->getSplineManager()) splines->load(node);
  };
  loaders.load[SCENELOAD_TEXTURES] = [trov](Trov::XMLNode& node) {
    Trov::D3DInterface* d3d = trov->getD3DInterface();
    if (d3d == nullptr || d3d->getTextureManager() == nullptr) return;
    Trov::TextureLoadOptions options;
    d3d->getTextureManager()->load(node, options);
  };
  loaders.load[SCENELOAD_FONTS] = [trov](Trov::XMLNode& node) {
    if (Trov::D3DXFontInterface* fonts = trov->getFontInterface()) fonts->load(node);
  };
  loaders.load[SCENELOAD_TEXTS] = [trov](Trov::XMLNode& node) { trov->getTextManager().load(node); };
  loaders.load[SCENELOAD_EFFECTS] = [fx = &effects](Trov::XMLNode& node) { fx->load(node); };
  loaders.load[SCENELOAD_MESHES] = [trov](Trov::XMLNode& node) {
    Trov::D3DInterface* d3d = trov->getD3DInterface();
    if (d3d != nullptr && d3d->getMeshManager() != nullptr) d3d->getMeshManager()->load(node);
  };
  loaders.load[SCENELOAD_PHYSX] = [trov](Trov::XMLNode& node) {
    if (Trov::PhysXEngine* physx = trov->getPhysXEngine()) physx->loadScenes(node);
  };
  loaders.load[SCENELOAD_SOUND_KOLL] = [matrices = &collisionSounds](Trov::XMLNode& node) {
    matrices->loadMatrices(node);
  };
  // Works on the matrix that is active once all files of the stage are read. Scene::load calls
  // this for a scene without SOUND_KOLL files too, so a matrix that was already active gets its
  // entries set up against the new physics scene.
  loaders.afterStage[SCENELOAD_SOUND_KOLL] = [trov, matrices = &collisionSounds] {
    Trov::KollisionsSoundMatrix* matrix = matrices->getActiveMatrix();
    if (matrix == nullptr) return;
    Trov::PhysXEngine* physx = trov->getPhysXEngine();
    const Trov::PhysXScene* scene = physx != nullptr ? physx->getActiveScene() : nullptr;
    if (scene == nullptr) {
      // Without an active physics scene there are no groups to search, so the entries are set up
      // with no lookup at all.
      matrix->initEntries(nullptr);
      return;
    }
    const SceneActorGroups groups(*scene);
    matrix->initEntries(&groups);
  };
  // Objects have a callback of their own because this stage returns what it created; Scene::load
  // gathers these lists into its result.
  loaders.loadObjects = [trov](Trov::XMLNode& node) -> std::vector<Trov::BaseObjekt*> {
    Trov::ObjektManager* objects = trov->getObjektManager();
    return objects != nullptr ? objects->loadObjects(node) : std::vector<Trov::BaseObjekt*>();
  };
  loaders.load[SCENELOAD_PARTICLES] = [emitters = &particles](Trov::XMLNode& node) { emitters->loadEmitters(node); };
  loaders.load[SCENELOAD_CAMERAS] = [trov](Trov::XMLNode& node) {
    if (Trov::CameraManager* cameras = trov->getCameraManager()) cameras->loadFromNode(node);
  };
  loaders.load[SCENELOAD_RENDERPASSES] = [trov](Trov::XMLNode& node) {
    if (Trov::RenderManager* render = trov->getRenderManager()) render->load(node);
  };
  // Runs after the render pass files, and also when there are none, so each load that gets past
  // this stage leaves the render manager with the current scene graph.
  loaders.afterStage[SCENELOAD_RENDERPASSES] = [trov] {
    if (trov->getRenderManager() != nullptr) trov->getRenderManager()->setScenegraph(trov->getSceneGraph());
  };
  loaders.load[SCENELOAD_GUI] = [trov](Trov::XMLNode& node) {
    if (Trov::GUISystem* gui = trov->getGUISystem()) gui->load(node);
  };
  loaders.unloadAll = [trov, emitters = &particles, matrices = &collisionSounds] {
    unloadAllResources(*trov, *emitters, *matrices);
  };
  return loaders;
}

void unloadAllResources(Trov::TrovEngine& engine, Trov::PartikelManager& particles,
                        Trov::KollisionsSoundMatrixManager& collisionSounds) {
  // Managers that do not exist are skipped, so this also works on an engine that is only partly
  // set up. The sound interface and the effect manager get no call here.
  particles.clear();
  if (Trov::D3DInterface* d3d = engine.getD3DInterface()) {
    if (d3d->getMeshManager() != nullptr) d3d->getMeshManager()->releaseAll();
    if (d3d->getTextureManager() != nullptr) d3d->getTextureManager()->releaseAll();
  }
  // The scene graph drops its objects before the object manager releases them, so it is not left
  // pointing at objects that are gone.
  if (engine.getSceneGraph() != nullptr) engine.getSceneGraph()->removeAllObjects();
  if (engine.getObjektManager() != nullptr) engine.getObjektManager()->releaseAll();
  if (engine.getGUISystem() != nullptr) engine.getGUISystem()->releaseAll();
  if (engine.getCameraManager() != nullptr) engine.getCameraManager()->releaseAllCameras();
  if (engine.getPhysXEngine() != nullptr) engine.getPhysXEngine()->releaseScenes();
  if (engine.getSplineManager() != nullptr) engine.getSplineManager()->clear();
  if (engine.getRenderManager() != nullptr) engine.getRenderManager()->unload();
  collisionSounds.releaseAll();
  engine.getTextManager().clear();
  if (engine.getFontInterface() != nullptr) engine.getFontInterface()->unload();
}

// --------------------------------------------------------------------- Scene

Scene::Scene() : m_config(L"SCENE") {}

Scene::Scene(const Trov::XMLNode& node) : NamedObject(node), m_config(node) {
  // The nodes are gathered first and removed in a second loop, because removing a child changes
  // the list being walked.
  std::vector<Trov::XMLNode*> invisible;
  for (Trov::XMLNode* child : m_config.getChildren())
    if (child->getName() == L"DEFAULT_INVISIBLE") invisible.push_back(child);
  for (Trov::XMLNode* child : invisible) {
    for (const Trov::XMLProperty* value : child->getProperties()) m_defaultInvisible.push_back(value->getValue());
    // removeChild only detaches the node, so it is deleted here. Once out of the config it no
    // longer counts in the total that Scene::load measures its progress against.
    m_config.removeChild(child);
    delete child;
  }
}

// Members not listed here start with their defaults instead of taking the values of the other
// scene.
Scene::Scene(const Scene& other)
    : NamedObject(other), m_config(other.m_config), m_defaultInvisible(other.m_defaultInvisible) {}

Scene::~Scene() = default;

void Scene::merge(const Scene& part) {
  for (const Trov::XMLNode* child : part.m_config.getChildren()) {
    bool known = false;
    // The own list is read again for each child of the part, so a file that the part names twice
    // is also added once. With A and B here and B, C, C in the part, the result is A, B, C.
    for (const Trov::XMLNode* mine : m_config.getChildren()) {
      if (Trov::hasSameFileName(*mine, *child)) {
        known = true;
        break;
      }
    }
    // A copy is added, so the part keeps its own nodes and may go away after the merge.
    if (!known) m_config.addChild(new Trov::XMLNode(*child));
  }
  // Names are appended without a check for duplicates, unlike the files.
  m_defaultInvisible.insert(m_defaultInvisible.end(), part.m_defaultInvisible.begin(), part.m_defaultInvisible.end());
}

std::vector<Trov::BaseObjekt*> Scene::load(bool unloadFirst, const SceneLoaders& loaders) {
  // Unloading comes before the first signal, so slots already find the old resources gone. With
  // unloadFirst false the new files are loaded on top of what is there.
  if (unloadFirst && loaders.unloadAll) loaders.unloadAll();
  std::vector<Trov::BaseObjekt*> objects;
  // Counts every child, even one whose name belongs to no stage. With 8 children and one such name
  // the loop ends at 7/8 = 0.875, and the emit after the loop brings the progress to 1.
  const int total = m_config.getChildCount();
  int handled = 0;
  m_stopped = false;

  stageSignal.emit(SCENELOAD_BEGIN);
  configLoadingSignal.emit(m_config, unloadFirst);
  stageSignal.emit(SCENELOAD_SOUNDS);
  for (int stage = SCENELOAD_SOUNDS; stage <= SCENELOAD_GUI; ++stage) {
    const std::wstring key = kStageKeys[stage];
    // A copy of the list: a loader may not change the config, but the
    // config-loading slot had its chance.
    const std::vector<Trov::XMLNode*> children = m_config.getChildren();
    for (Trov::XMLNode* child : children) {
      if (child->getName() != key) continue;
      // Asked before each matching file, so a file already being loaded is completed first.
      // Stopping skips the remaining afterStage calls, the config-loaded signal and the final
      // progress; m_stopped marks the load as incomplete, and the objects created so far are still
      // returned to the caller.
      if (loaders.stop && loaders.stop()) {
        gameLog().write(50, Trov::LOG_TYPE_INFO,
                        L"Scene::load " + getName() + L": stopped before " + key + L", the program is closing\n");
        m_stopped = true;
        return objects;
      }
      Trov::File file(*child);
      // The parsed tree lives for this one file only, so a loader must copy what it wants to keep.
      Trov::XMLNode root;
      if (file.isOpen() && root.load(file.getFILE_DATA(), 1)) {
        if (stage == SCENELOAD_OBJECTS) {
          if (loaders.loadObjects) {
            const std::vector<Trov::BaseObjekt*> loaded = loaders.loadObjects(root);
            objects.insert(objects.end(), loaded.begin(), loaded.end());
          }
        } else if (loaders.load[stage]) {
          loaders.load[stage](root);
        }
      } else {
        // A bad file costs only itself: it is logged, counted as handled like the others, and the
        // load continues.
        const Trov::XMLAttribute* name = child->getAttribute(L"FILENAME");
        gameLog().write(75, Trov::LOG_TYPE_WARNING,
                        L"Scene::load " + getName() + L": " + key + L" \"" +
                            (name ? name->getValue() : std::wstring()) + L"\" is not there or not readable; skipped\n");
      }
      ++handled;
      progressSignal.emit(static_cast<float>(handled) / static_cast<float>(total));
    }
    // Called once per stage, after its last file and even when it had none, so work that needs the
    // whole stage belongs here.
    if (loaders.afterStage[stage]) loaders.afterStage[stage]();
    // Announces the stage that starts next; after the GUI stage this is the value behind it, which
    // tells slots that no stage is left.
    stageSignal.emit(static_cast<SceneLoadType>(stage + 1));
  }
  configLoadedSignal.emit(m_config, unloadFirst);
  progressSignal.emit(1.0f);
  return objects;
}
