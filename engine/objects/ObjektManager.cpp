/*
 * Turns the root node of an objects file into registered scene objects. loadObjects works through
 * one list in fixed stages: build and register, post-load passes, scene insertion, arrangements,
 * physics actors. An object that the factory or the registry turns down drops out in the first
 * stage and reaches none of the others. loadObjectsReplacing first takes registered namesakes out
 * of the scene and the registry, then runs the same load.
 */
#include "engine/objects/ObjektManager.h"

#include <algorithm>
#include <set>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/physics/PhysXEngine.h"

namespace Trov {

ObjektManager::ObjektManager() {
  // The kinds of this library; the engine object registers those above it.
  MeshObjekt::registerKind();
  CameraPhysXObjekt::registerKind();
  CarObjekt::registerKind();
  CoordsObjekt::registerKind();
  AnimatedMeshObjekt::registerKind();
  registerCommands();
}

ObjektManager::~ObjektManager() {
  releaseBoxBuffers();
  setEditObjekt(nullptr);
}

namespace {

// The unnamed values of the root's first child of that name.
std::set<std::wstring> nameList(const XMLNode& root, const wchar_t* name) {
  // A missing list gives an empty set, so callers need no check of their own, and a name written
  // twice counts once.
  std::set<std::wstring> names;
  if (const XMLNode* list = root.getChild(name)) {
    for (const XMLProperty* value : list->getProperties()) names.insert(value->getValue());
  }
  return names;
}

void logLine(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"Trov::ObjektManager::loadObjects " + text + L"\n", true);
}

}  // namespace

std::vector<BaseObjekt*> ObjektManager::loadObjects(const XMLNode& root) {
  std::vector<BaseObjekt*> loaded;
  unsigned passes = 0;
  // Settled before the object loop, because createObjekt builds under this setting.
  setMakeClipmap2Heightmap(false);
  if (const XMLAttribute* a = root.getAttribute(L"MAKE_CLIPMAP_2_HEIGHTMAP")) setMakeClipmap2Heightmap(a->getBool());
  if (getMakeClipmap2Heightmap()) {
    if (const XMLAttribute* a = root.getAttribute(L"HEIGHTMAP_EFFECT")) setHeightMapEffectName(a->getValue());
  }
  for (const XMLNode* child : root.getChildren()) {
    if (child->getName() != L"OBJEKT") continue;
    BaseObjekt* object = createObjekt(*child, this);
    if (object == nullptr || !add(object, true)) continue;
    loaded.push_back(object);
    passes = std::max(passes, object->getInitPassCount());
  }
  const std::set<std::wstring> alwaysAdd = nameList(root, L"ADD_2_SCENEGRAPH");
  const std::set<std::wstring> dontAdd = nameList(root, L"DONTADD_2_SCENEGRAPH");
  // The highest count applies to every object: with counts 1 and 3, both get passes 0, 1 and 2, so
  // postInit must accept numbers beyond the object's own count. One pass is finished for all
  // objects before the next begins.
  for (unsigned pass = 0; pass < passes; ++pass) {
    for (BaseObjekt* object : loaded) object->postInit(static_cast<int>(pass));
  }
  for (BaseObjekt* object : loaded) {
    const std::wstring& name = object->getName();
    // A name in both lists is inserted, even when the object's own flag is off; the second list
    // only holds back objects whose flag is on.
    const bool insert = alwaysAdd.count(name) != 0 || (object->getInsertInSceneGraph() && dontAdd.count(name) == 0);
    if (insert && m_sceneInserter) m_sceneInserter(object);
  }
  // Runs after the insertion, because a copy enters the scene only when its source already stands
  // in one. The copies join the list, so CREATE_PHYSX can name them too.
  for (const XMLNode* child : root.getChildren()) {
    if (child->getName() != L"OBJEKT_ANORDNUNG") continue;
    const std::vector<BaseObjekt*> copies = loadArrangement(*child);
    loaded.insert(loaded.end(), copies.begin(), copies.end());
  }
  // The objects the file names under CREATE_PHYSX get their actors in the
  // active physics scene; without one (a tool that draws only) they stay
  // without, and a later createPhysX makes them.
  const std::set<std::wstring> physics = nameList(root, L"CREATE_PHYSX");
  if (!physics.empty()) {
    PhysXEngine* engine = PhysXEngine::getInstance();
    if (engine == nullptr || engine->getActiveScene() == nullptr) {
      logLine(75, LOG_TYPE_INFO,
              std::to_wstring(physics.size()) + L" objects ask for physics; there is no physics scene to make it in");
    } else {
      std::size_t found = 0;
      for (BaseObjekt* object : loaded) {
        if (physics.count(object->getName()) == 0) continue;
        ++found;
        if (!object->createPhysX()) logLine(25, LOG_TYPE_ERROR, L"\"" + object->getName() + L"\" made no physics");
      }
      // With 3 names and 2 matching objects the log reports 1.
      if (found < physics.size()) {
        logLine(50, LOG_TYPE_WARNING,
                std::to_wstring(physics.size() - found) + L" names under CREATE_PHYSX are no objects of this file");
      }
    }
  }
  return loaded;
}

std::vector<BaseObjekt*> ObjektManager::loadObjectsReplacing(const XMLNode& root) {
  const auto drop = [this](BaseObjekt* object) {
    if (m_sceneRemover) m_sceneRemover(object);
    remove(object);
  };
  for (const XMLNode* child : root.getChildren()) {
    if (child->getName() != L"OBJEKT") continue;
    const XMLAttribute* name = child->getAttribute(L"NAME");
    BaseObjekt* old = name != nullptr ? find(name->getValue()) : nullptr;
    if (old == nullptr) continue;
    logLine(50, LOG_TYPE_INFO, L"\"" + old->getName() + L"\" replaced");
    // Copies go first, while the old object still holds the list of them. The pointer comparison
    // spares a registered object that merely shares a copy's name.
    for (const auto& [id, copy] : old->getChildren()) {
      (void)id;
      if (copy != old && find(copy->getName()) == copy) drop(copy);
    }
    drop(old);
  }
  return loadObjects(root);
}

}  // namespace Trov
