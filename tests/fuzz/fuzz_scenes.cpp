// Fuzz target of the scene file: any configuration text is read as
// "data\scenes.scn" (its includes left out: they would name files of this
// machine). A scene built of every part names each data file once, and a
// load of it without its files announces the sixteen stages in order with a
// progress that only rises and ends at exactly 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/Scene.h"
#include "game/rules/SceneManager.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

class Watcher : public sigslot::has_slots<> {
 public:
  explicit Watcher(Scene& scene) {
    scene.stageSignal.connect(this, &Watcher::onStage);
    scene.progressSignal.connect(this, &Watcher::onProgress);
  }
  int nextStage = 0;
  float progress = 0.0f;

 private:
  void onStage(SceneLoadType stage) { check(stage == nextStage++); }
  void onProgress(float value) {
    check(value >= progress && value <= 1.0f);
    progress = value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  std::vector<Trov::XMLNode*> includes;
  for (Trov::XMLNode* child : root.getChildren())
    if (child->getName() == L"SCENE_FILE") includes.push_back(child);
  for (Trov::XMLNode* child : includes) {
    root.removeChild(child);
    delete child;
  }
  SceneManager manager;
  manager.load(root);
  std::vector<std::wstring> names;
  for (const Scene* part : manager.getSceneParts()) {
    check(part->getConfig().getChildCount(L"DEFAULT_INVISIBLE") == 0);
    names.push_back(part->getName());
  }
  Scene scene = manager.buildScene(names);
  std::set<std::wstring> files;
  for (Trov::XMLNode* child : scene.getConfig().getChildren()) {
    const Trov::XMLAttribute* file = child->getAttribute(L"FILENAME");
    check(files.insert(file != nullptr ? file->getValue() : std::wstring()).second);
    // No file is opened: the load below only counts.
    while (Trov::XMLAttribute* name = child->getAttribute(L"FILENAME")) name->setName(L"OHNE_DATEI");
  }
  Watcher watcher(scene);
  scene.load(false, SceneLoaders());
  check(watcher.nextStage == 16 && watcher.progress == 1.0f);
  return 0;
}
