// Fuzz target of the physics configuration: any text is read as a physics
// file's "SCENE" sections (scenes with their collision, dominance and actor
// groups and materials). Every scene then answers lookups by name and
// number and a ray cast, and steps once; the scenes are released again
// before the next input. Making a physics scene costs far more than reading
// its section, so an input keeps at most two "SCENE" sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  int scenes = 0;
  for (Trov::XMLNode* child : std::vector<Trov::XMLNode*>(root.getChildren())) {
    if (child->getName() == L"SCENE" && ++scenes > 2 && root.removeChild(child)) delete child;
  }
  Trov::PhysXEngine* engine = Trov::PhysXEngine::getInstance();
  engine->loadScenes(root);
  for (Trov::PhysXScene* scene : engine->getScenes()) {
    // The "DEFAULT" groups always exist.
    check(!scene->getCollisionGroups().empty() && !scene->getDominanceGroups().empty() &&
          !scene->getActorGroups().empty());
    for (const wchar_t* name : {L"DEFAULT", L"G1", L"A1", L"M1", L""}) {
      check(Trov::findGroupByName(scene->getCollisionGroups(), name) != nullptr);
      check(Trov::findGroupByName(scene->getActorGroups(), name) != nullptr);
      (void)Trov::findGroupByName(scene->getDominanceGroups(), name);
      (void)Trov::findMaterialByName(scene->getMaterials(), name);
    }
    for (std::uint16_t id : {0, 1, 31, 65535}) {
      (void)Trov::findGroupById(scene->getCollisionGroups(), id);
      (void)Trov::findMaterialByIndex(scene->getMaterials(), id);
    }
    NxRaycastHit hit;
    const NxGroupsMask mask = Trov::getGroupsMask(*scene->getCollisionGroups().front());
    scene->raycastClosest(hit, NxVec3(0, 10, 0), NxVec3(0, -1, 0), 100.0f, &mask, 0xFFFF, NxVec3(0, 0, 0));
    if (NxScene* nx = scene->getNxScene()) {
      nx->simulate(1.0f / 60.0f);
      nx->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }
  (void)engine->getActiveScene();
  engine->releaseScenes();
  return 0;
}
