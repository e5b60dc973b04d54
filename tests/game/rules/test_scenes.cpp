// Scenes: parts merged by file name, the sixteen loading stages in order
// with their progress, scene files that include each other, and a load
// through the engine's own managers that the next level's unload empties.
#include <gtest/gtest.h>
#include <algorithm>

#include <string>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/Scene.h"
#include "game/rules/SceneManager.h"
#include "tests/game/rules/RulesTestSupport.h"

namespace {

using rulestest::parse;
using rulestest::writeText;
using testsupport::TempDir;

// Flattens a config's children into "TAG:file" strings, so one vector comparison checks which
// entries survived a merge and in which order. A child without a FILENAME attribute becomes
// "TAG:-", which keeps it apart from one whose file name is empty ("TAG:").
std::vector<std::wstring> fileNames(const Scene& scene) {
  std::vector<std::wstring> names;
  for (const Trov::XMLNode* child : scene.getConfig().getChildren()) {
    const Trov::XMLAttribute* name = child->getAttribute(L"FILENAME");
    names.push_back(child->getName() + L":" + (name ? name->getValue() : L"-"));
  }
  return names;
}

class Scenes : public rulestest::RulesTest {};

TEST_F(Scenes, PartsMergeByFileNameInTheOrderTheyAreNamed) {
  SceneManager& scenes = *SceneManager::getInstance();
  // Part A is declared twice and a whole scene stands between the parts, so one load shows how
  // duplicates and mixed kinds are stored.
  scenes.load(
      parse(L"<SCENES><SCENE_PART NAME=\"A\"><TEXTUREN_CONFIG FILENAME=\"t.txt\"/><MESH_CONFIG FILENAME=\"a.msh\"/>"
            L"<DEFAULT_INVISIBLE>\"|Kiste|\"</DEFAULT_INVISIBLE><STREET_CONFIG/></SCENE_PART>"
            L"<SCENE NAME=\"Ganz\"/>"
            L"<SCENE_PART NAME=\"B\"><MESH_CONFIG FILENAME=\"b.msh\"/><TEXTUREN_CONFIG FILENAME=\"t.txt\"/>"
            L"<SUNLIGHT_CONFIG/><DEFAULT_INVISIBLE>\"|Ball|\" \"|Pfeil|\"</DEFAULT_INVISIBLE></SCENE_PART>"
            L"<SCENE_PART NAME=\"A\"><OBJEKTE_CONFIG FILENAME=\"zweites_a.cfg\"/></SCENE_PART></SCENES>"));
  // Both A parts are kept beside B, which makes three. The SCENE entry is not counted here, it is
  // found through findScene.
  ASSERT_EQ(scenes.getSceneParts().size(), 3u);
  ASSERT_NE(scenes.findScene(L"Ganz"), nullptr);
  // Of two parts with the same name the first one is found: the second A has no invisible names,
  // and its "zweites_a.cfg" does not turn up in the built scene below either.
  const Scene* a = scenes.findScenePart(L"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getDefaultInvisibleNames(), std::vector<std::wstring>{L"Kiste"});
  EXPECT_EQ(a->getConfig().getChildCount(L"DEFAULT_INVISIBLE"), 0) << "invisible names leave the config";

  // A name that no part carries is skipped and the merge goes on. Entries are compared by file
  // name without regard to their tag: B's SUNLIGHT_CONFIG gives way to A's STREET_CONFIG because
  // neither names a file.
  const Scene built = scenes.buildScene({L"A", L"Unbekannt", L"B"});
  // The texture file both parts name stands once, where A put it; the two
  // entries without a file name count as equal, so only A's stays.
  EXPECT_EQ(fileNames(built), (std::vector<std::wstring>{L"TEXTUREN_CONFIG:t.txt", L"MESH_CONFIG:a.msh",
                                                         L"STREET_CONFIG:-", L"MESH_CONFIG:b.msh"}));
  // The invisible names are kept outside the config, so they are joined separately: A's one name,
  // then B's two.
  EXPECT_EQ(built.getDefaultInvisibleNames(), (std::vector<std::wstring>{L"Kiste", L"Ball", L"Pfeil"}));
  EXPECT_EQ(fileNames(scenes.buildScene({})), std::vector<std::wstring>{});
}

// Records what a load does, in order.
class LoadRecorder : public sigslot::has_slots<> {
 public:
  // The recorder hooks itself to the scene's four signals. Tests declare it after the scene, so it
  // is destroyed first, and has_slots then disconnects it.
  explicit LoadRecorder(Scene& scene) {
    scene.stageSignal.connect(this, &LoadRecorder::onStage);
    scene.progressSignal.connect(this, &LoadRecorder::onProgress);
    scene.configLoadingSignal.connect(this, &LoadRecorder::onLoading);
    scene.configLoadedSignal.connect(this, &LoadRecorder::onLoaded);
  }
  // The callbacks capture this recorder, so the returned loaders must not be called after it is
  // gone. They append to the same list as the signal slots, which makes the order between signals
  // and file loads testable.
  SceneLoaders loaders() {
    SceneLoaders loaders;
    // The stage number is captured by value, because the loop variable is gone by the time a
    // callback runs.
    for (int stage = SCENELOAD_SOUNDS; stage <= SCENELOAD_GUI; ++stage) {
      loaders.load[stage] = [this, stage](Trov::XMLNode& root) {
        const Trov::XMLAttribute* id = root.getAttribute(L"ID");
        events.push_back(std::wstring(getSceneLoadKey(static_cast<SceneLoadType>(stage))) + L" " +
                         (id ? id->getValue() : L"?"));
      };
    }
    // The loop above also filled an entry for the object stage, yet a load reports "objects o" for
    // it, so that stage goes through this callback. The ID is read without a null check: an object
    // file used with the recorder must have one.
    loaders.loadObjects = [this](Trov::XMLNode& root) {
      events.push_back(L"objects " + root.getAttribute(L"ID")->getValue());
      return std::vector<Trov::BaseObjekt*>();
    };
    loaders.afterStage[SCENELOAD_SOUND_KOLL] = [this] { events.push_back(L"after sound matrices"); };
    loaders.unloadAll = [this] { events.push_back(L"unload"); };
    return loaders;
  }
  std::vector<std::wstring> events;

 private:
  void onStage(SceneLoadType stage) { events.push_back(L"stage " + std::to_wstring(stage)); }
  // The text is cut to two decimals, not rounded: 1/6 gives "0.166667" and is recorded as "0.16",
  // 5/6 as "0.83".
  void onProgress(float fraction) { events.push_back(L"progress " + std::to_wstring(fraction).substr(0, 4)); }
  void onLoading(Trov::XMLNode&, bool unload) { events.push_back(unload ? L"loading unload" : L"loading"); }
  void onLoaded(Trov::XMLNode&, bool) { events.push_back(L"loaded"); }
};

TEST_F(Scenes, ALoadRunsTheStagesInTheirOrderAndReportsProgress) {
  TempDir dir;
  // Writes a file whose root carries the ID and returns its path. The recorder reports that ID,
  // which proves that the file itself was opened and in which order.
  auto file = [&](const std::string& name, const std::wstring& id) {
    return writeText(dir, name, L"<ROOT ID=\"" + id + L"\"/>");
  };
  // Five file references out of order, one missing, one child of no stage.
  const std::wstring text =
      L"<SCENE NAME=\"Level\"><GUI_CONFIG FILENAME=\"" + file("gui.cfg", L"g") + L"\"/><SOUND_CONFIG FILENAME=\"" +
      file("s1.cfg", L"s1") + L"\"/><STREET_CONFIG FILENAME=\"" + file("street.cfg", L"x") +
      L"\"/><OBJEKTE_CONFIG FILENAME=\"" + file("objects.cfg", L"o") + L"\"/><TEXTUREN_CONFIG FILENAME=\"" +
      dir.winPath() + L"fehlt.txt" + L"\"/><SOUND_CONFIG FILENAME=\"" + file("s2.cfg", L"s2") + L"\"/></SCENE>";
  Scene scene(parse(text));
  LoadRecorder recorder(scene);
  scene.load(true, recorder.loaders());
  // The fraction divides by the six children of the scene. The missing texture file has no load
  // event but still moves progress to 3/6 = 0.50 in stage 3. STREET_CONFIG is counted though no
  // stage loads it, so the last file ends at 5/6 = 0.83 and the closing signal brings 1.00. The
  // hook after stage 9 runs although that stage had no file.
  const std::vector<std::wstring> expected{
      L"unload",          L"stage 0",       L"loading unload", L"stage 1",  L"SOUND_CONFIG s1", L"progress 0.16",
      L"SOUND_CONFIG s2", L"progress 0.33", L"stage 2",        L"stage 3",  L"progress 0.50",   L"stage 4",
      L"stage 5",         L"stage 6",       L"stage 7",        L"stage 8",  L"stage 9",         L"after sound matrices",
      L"stage 10",        L"objects o",     L"progress 0.66",  L"stage 11", L"stage 12",        L"stage 13",
      L"stage 14",        L"GUI_CONFIG g",  L"progress 0.83",  L"stage 15", L"loaded",          L"progress 1.00"};
  EXPECT_EQ(recorder.events, expected);

  // Nothing to load: every stage is still announced, and the only progress
  // is the final one.
  Scene empty;
  LoadRecorder quiet(empty);
  empty.load(false, quiet.loaders());
  std::vector<std::wstring> stages;
  // Keeps the events that start with "progress" or "stage", and so drops "loading", "loaded" and
  // the hook's entry.
  for (const std::wstring& event : quiet.events)
    if (event.rfind(L"progress", 0) == 0 || event.rfind(L"stage", 0) == 0) stages.push_back(event);
  // Sixteen stages and one progress event make seventeen.
  ASSERT_EQ(stages.size(), 17u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stages[static_cast<std::size_t>(i)], L"stage " + std::to_wstring(i));
  EXPECT_EQ(stages.back(), L"progress 1.00");
  EXPECT_EQ(quiet.events.front(), L"stage 0") << "no unload was asked for";
}

// The program asked to end while a scene loads: the load stops before its
// next file, with no further stage, file or signal; a later load starts anew.
TEST_F(Scenes, ALoadStopsBeforeTheNextFileWhenAskedTo) {
  TempDir dir;
  auto file = [&](const std::string& name, const std::wstring& id) {
    return writeText(dir, name, L"<ROOT ID=\"" + id + L"\"/>");
  };
  const std::wstring text = L"<SCENE NAME=\"Level\"><SOUND_CONFIG FILENAME=\"" + file("s1.cfg", L"s1") +
                            L"\"/><SOUND_CONFIG FILENAME=\"" + file("s2.cfg", L"s2") +
                            L"\"/><OBJEKTE_CONFIG FILENAME=\"" + file("objects.cfg", L"o") + L"\"/></SCENE>";
  Scene scene(parse(text));
  LoadRecorder recorder(scene);
  SceneLoaders loaders = recorder.loaders();
  bool stop = false;
  // The flag is captured by reference, so changing it later also changes the answer of copies of
  // this callback.
  loaders.stop = [&stop] { return stop; };
  // Replaces the recorder's sound loader with one that records the same text and then raises the
  // flag, so the request arrives in the middle of a stage.
  loaders.load[SCENELOAD_SOUNDS] = [&](Trov::XMLNode& root) {
    recorder.events.push_back(L"SOUND_CONFIG " + root.getAttribute(L"ID")->getValue());
    stop = true;  // asked while the first file loads
  };
  scene.load(false, loaders);
  // The file in progress is finished and reported as 1/3 = 0.33. Then s2 is not opened, stage 2 is
  // not announced, and neither "loaded" nor the final progress follows.
  const std::vector<std::wstring> expected{L"stage 0", L"loading", L"stage 1", L"SOUND_CONFIG s1", L"progress 0.33"};
  EXPECT_EQ(recorder.events, expected);
  EXPECT_TRUE(scene.stopped());

  stop = false;
  // The plain recording loader comes back, since the replacement would raise the flag again and
  // end the second load too.
  loaders.load[SCENELOAD_SOUNDS] = recorder.loaders().load[SCENELOAD_SOUNDS];
  recorder.events.clear();
  scene.load(false, loaders);
  // The stopped state belongs to the latest load: a load that runs through clears it.
  EXPECT_FALSE(scene.stopped());
  EXPECT_EQ(recorder.events.back(), L"progress 1.00");
  // The first load stopped before the object file, so it must be read in this one, and just once.
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), L"objects o"), 1);
}

TEST_F(Scenes, SceneFilesThatIncludeThemselvesAreRefused) {
  TempDir dir;
  const std::wstring a = dir.winPath() + L"a.scn";
  const std::wstring b = dir.winPath() + L"b.scn";
  // Part A stands before the includes, followed by a missing file, the file itself and then b.
  // Neither the missing file nor the self-reference may keep b from being read.
  writeText(dir, "a.scn",
            L"<SCENES><SCENE_PART NAME=\"A\"/><SCENE_FILE FILENAME=\"" + dir.winPath() + L"fehlt.scn\"/>" +
                L"<SCENE_FILE FILENAME=\"" + a + L"\"/><SCENE_FILE FILENAME=\"" + b + L"\"/></SCENES>");
  // b reaches a again under another spelling of its name.
  writeText(dir, "b.scn",
            L"<SCENES><SCENE_PART NAME=\"B\"/><SCENE_FILE FILENAME=\"" + dir.winPath() + L".\\A.SCN\"/></SCENES>");
  SceneManager& scenes = *SceneManager::getInstance();
  // The result is true although one nested file does not exist and two references are refused.
  ASSERT_TRUE(scenes.loadFile(a));
  ASSERT_EQ(scenes.getSceneParts().size(), 2u);
  EXPECT_EQ(scenes.getSceneParts()[0]->getName(), L"A");
  EXPECT_EQ(scenes.getSceneParts()[1]->getName(), L"B");

  // Loaded from its node, the root's own file is not known to be read: b is
  // read once more through a before the repeat is found.
  scenes.releaseAll();
  Trov::XMLNode root;
  ASSERT_TRUE(root.load(b, 0));
  // The order of events is: B from the root node, A from a.scn, B again from b.scn, whose
  // reference back to a.scn is then refused. That gives three parts instead of two.
  scenes.load(root);
  std::vector<std::wstring> names;
  for (const Scene* part : scenes.getSceneParts()) names.push_back(part->getName());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"B", L"A", L"B"}));
}

TEST_F(Scenes, TheEnginesManagersLoadAScenesFilesAndTheNextLevelEmptiesThem) {
  TempDir dir;
  const std::wstring splines =
      writeText(dir, "splines.cfg",
                L"<SPLINES><SPLINE NAME=\"Linie\"><CONTROLPOINT><POSITION X=\"0\"/></CONTROLPOINT>"
                L"<CONTROLPOINT><POSITION X=\"5\"/></CONTROLPOINT></SPLINE></SPLINES>");
  const std::wstring texts =
      writeText(dir, "texte.lng",
                L"<TEXTE DEF_LANGUAGE=\"Deutsch\"><TEXT NAME=\"GRUSS\" LANG=\"Deutsch\">\"|Hallo|\"</TEXT></TEXTE>");
  Scene scene(parse(L"<SCENE><SPLINE_CONFIG FILENAME=\"" + splines + L"\"/><TEXTE_CONFIG FILENAME=\"" + texts +
                    L"\"/></SCENE>"));
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  // These loaders write into the engine's shared managers, so the checks below look there and not
  // at the scene.
  const SceneLoaders loaders =
      SceneLoaders::engine(engine, *Trov::EffectManager::getInstance(), *Trov::PartikelManager::getInstance(),
                           *Trov::KollisionsSoundMatrixManager::getInstance());
  EXPECT_TRUE(scene.load(false, loaders).empty());
  EXPECT_NE(engine.getSplineManager()->getSpline(L"Linie"), nullptr);
  // The "| and |" marks around the text in the file are delimiters and not part of the value.
  EXPECT_EQ(engine.getTextManager().getText(L"GRUSS"), L"Hallo");

  // This scene has no files of its own, so whatever changes in the managers comes from the unload
  // flag.
  Scene next;
  next.load(true, loaders);
  EXPECT_EQ(engine.getSplineManager()->getSpline(L"Linie"), nullptr);
  // After the unload no language is current any more, though the file had set "Deutsch" as its
  // default.
  EXPECT_EQ(engine.getTextManager().getCurrentLanguage(), nullptr);
}

}  // namespace
