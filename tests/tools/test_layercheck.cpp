// The layering check on small trees: a clean one passes, and each kind of
// wrong include is reported with its file, line and rule.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"
#include "tools/layercheck/LayerCheck.h"

namespace {

using testsupport::TempDir;

// platform_win32 (with an internal header and one that wraps SDL),
// engine_core on it, engine_scene on core, engine_trov on scene.
void writeCleanTree(const TempDir& dir) {
  // Each test starts from this tree, which must pass as a whole. A test then adds or replaces a
  // file, so whatever is reported comes from that change alone.
  dir.write("platform/win32/CMakeLists.txt", "tolvo_library(platform_win32 SOURCES a.cpp)\n");
  dir.write("platform/win32/files.h", "#pragma once\n#include <string>\n");
  // Nothing in the text marks this header as internal, so the check has to tell it by its path.
  dir.write("platform/win32/windowinternal.h", "#pragma once\n");
  dir.write("platform/win32/sdlglue.h", "#pragma once\n#include <SDL2/SDL.h>\n");
  // The platform's own sources may include system headers and the SDL wrapper; from the engine,
  // both are violations in the cases below.
  dir.write("platform/win32/files.cpp", "#include \"platform/win32/sdlglue.h\"\n#include <unistd.h>\n");
  // SDL2::SDL2 is no library of this tree; linking it must not upset the reading of dependencies.
  dir.write("platform/d3d9/CMakeLists.txt",
            "tolvo_library(platform_d3d9 SOURCES x.cpp DEPS platform_win32)\n"
            "target_link_libraries(platform_d3d9 PRIVATE SDL2::SDL2)\n");
  dir.write("platform/d3d9/d3d9.h", "#pragma once\n#include \"platform/win32/files.h\"\n");
  // Lies in a subfolder of platform_d3d9. Even engine_graphics, which declares that library, may
  // not include it.
  dir.write("platform/d3d9/gl/glcommon.h", "#pragma once\n");
  // The leading comment and the call spread over several lines make the reader parse CMake text,
  // not just match one line.
  dir.write("engine/core/CMakeLists.txt",
            "# the bottom of the engine\ntolvo_library(engine_core\n  SOURCES Log.cpp\n  DEPS platform_win32)\n");
  dir.write("engine/core/Log.h", "#pragma once\n#include <vector>\n#include \"platform/win32/files.h\"\n");
  dir.write("engine/scene/CMakeLists.txt", "tolvo_library(engine_scene SOURCES S.cpp DEPS engine_core)\n");
  // engine_scene declares only engine_core, yet includes a platform_win32 header. That passes
  // because engine_core depends on platform_win32, so dependencies count transitively. S.h itself
  // is never written, so an include whose target is absent must be judged by its path.
  dir.write("engine/scene/S.cpp",
            "#include \"engine/scene/S.h\"\n#include \"engine/core/Log.h\"\n#include \"platform/win32/files.h\"\n"
            "// TrovEngine::getInstance() in a comment is fine\n");
  // platform_d3d9 is declared only through target_link_libraries; if that form were not read, the
  // include in G.cpp would be undeclared.
  dir.write("engine/graphics/CMakeLists.txt",
            "tolvo_library(engine_graphics SOURCES G.cpp DEPS engine_core)\n"
            "target_link_libraries(engine_graphics PUBLIC platform_d3d9)\n");
  dir.write("engine/graphics/G.cpp", "#include \"platform/d3d9/d3d9.h\"\n");
  dir.write("engine/trov/CMakeLists.txt", "tolvo_library(engine_trov SOURCES T.cpp DEPS engine_scene)\n");
  // The call is allowed here in engine/trov, while a similar one from engine/scene is reported as
  // engine-instance.
  dir.write("engine/trov/T.cpp", "#include \"engine/scene/S.h\"\nvoid f() { TrovEngine::getInstance(); }\n");
}

std::string describe(const std::vector<layercheck::Violation>& vs) {
  std::string out;
  for (const auto& v : vs) out += layercheck::format(v) + "\n";
  return out;
}

TEST(LayerCheck, CleanTreePasses) {
  TempDir dir;
  writeCleanTree(dir);
  const auto violations = layercheck::checkTree(dir.path());
  EXPECT_TRUE(violations.empty()) << describe(violations);
}

TEST(LayerCheck, ReadsDependenciesFromBothForms) {
  TempDir dir;
  writeCleanTree(dir);
  const auto libraries = layercheck::readLibraries(dir.path());
  // Stops the test before at(), which throws for a missing key.
  ASSERT_EQ(libraries.count("engine_graphics"), 1u);
  // The set holds direct dependencies only: platform_win32, reached through engine_core, must not
  // appear in it.
  EXPECT_EQ(libraries.at("engine_graphics").deps, (std::set<std::string>{"engine_core", "platform_d3d9"}));
  EXPECT_EQ(libraries.at("engine_core").folder, "engine/core");
}

// One file put into the clean tree and the single violation it must cause. The file may be new or
// may replace one the tree already has.
struct WrongInclude {
  const char* file;
  const char* text;
  const char* rule;
  // Counted from 1; 0 stands for a finding about a whole library, such as a cycle, which has no
  // include line.
  int line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, failures would show the parameter as raw bytes.
void PrintTo(const WrongInclude& c, std::ostream* os) { *os << c.rule << " in " << c.file; }

class LayerCheckWrong : public ::testing::TestWithParam<WrongInclude> {};

TEST_P(LayerCheckWrong, IsReportedWithFileLineAndRule) {
  const WrongInclude& c = GetParam();
  TempDir dir;
  writeCleanTree(dir);
  // Must follow writeCleanTree, or the library-cycle case would have its CMakeLists.txt
  // overwritten by the clean one.
  dir.write(c.file, c.text);
  const auto violations = layercheck::checkTree(dir.path());
  // Exactly one also proves that no second rule fires on the same include; the assertion guards
  // the indexing below.
  ASSERT_EQ(violations.size(), 1u) << describe(violations);
  EXPECT_EQ(violations[0].file, c.file);
  EXPECT_EQ(violations[0].line, c.line);
  EXPECT_EQ(violations[0].rule, c.rule);
  const std::string text = layercheck::format(violations[0]);
  // For the first case this looks for "engine/scene/Bad.cpp:2: [outside-header]". The explanation
  // after it is left open, so its wording may change without breaking these cases.
  EXPECT_NE(text.find(std::string(c.file) + ":" + std::to_string(c.line) + ": [" + c.rule + "]"), std::string::npos)
      << text;
}

// engine_scene reaches engine_core and platform_win32 but not platform_d3d9, hence the
// undeclared-dependency case. The cycle arises because engine_core gains engine_scene, which
// already depends on engine_core. The game and app files belong to no declared library, so
// outside-header must work without one.
INSTANTIATE_TEST_SUITE_P(
    Rules, LayerCheckWrong,
    ::testing::Values(
        WrongInclude{"engine/scene/Bad.cpp", "#include <vector>\n#include <SDL2/SDL.h>\n", "outside-header", 2},
        WrongInclude{"game/app/Bad.cpp", "#include <btBulletDynamicsCommon.h>\n", "outside-header", 1},
        WrongInclude{"app/main.cpp", "  #  include <unistd.h>\n", "outside-header", 1},
        WrongInclude{"engine/core/Bad.cpp", "#include \"platform/win32/windowinternal.h\"\n", "platform-internal", 1},
        WrongInclude{"engine/graphics/Bad.cpp", "#include \"platform/d3d9/gl/glcommon.h\"\n", "platform-internal", 1},
        WrongInclude{"engine/core/Bad2.cpp", "\n#include \"platform/win32/sdlglue.h\"\n", "platform-internal", 2},
        WrongInclude{"platform/win32/Bad.cpp", "#include \"engine/core/Log.h\"\n", "platform-upward", 1},
        WrongInclude{"engine/core/Bad.cpp", "#include \"engine/scene/S.h\"\n", "undeclared-dependency", 1},
        WrongInclude{"engine/scene/Bad.cpp", "#include \"platform/d3d9/d3d9.h\"\n", "undeclared-dependency", 1},
        WrongInclude{"engine/scene/Bad.cpp", "#include \"engine/trov/T.h\"\n", "undeclared-dependency", 1},
        WrongInclude{"engine/scene/Bad.cpp", "int x;\nvoid g() { Trov::TrovEngine::getExistingInstance(); }\n",
                     "engine-instance", 2},
        WrongInclude{"engine/core/CMakeLists.txt",
                     "tolvo_library(engine_core SOURCES L.cpp DEPS platform_win32 engine_scene)\n", "library-cycle",
                     0}));

// A library in a subfolder of another library's folder: its users must be
// the outer library, its folder's libraries or libraries above it.
struct NestedUse {
  const char* user;  // the CMakeLists.txt of a library that uses engine_curve
  const char* text;
  // False means the whole tree must stay free of violations, not merely of this rule.
  bool reported;
};

void PrintTo(const NestedUse& c, std::ostream* os) { *os << c.user; }

class LayerCheckNested : public ::testing::TestWithParam<NestedUse> {};

TEST_P(LayerCheckNested, UsersBelowTheOuterLibraryAreReported) {
  const NestedUse& c = GetParam();
  TempDir dir;
  writeCleanTree(dir);
  // By folder engine_curve is inside engine_scene, but by dependencies it sits beside it, needing
  // only engine_core.
  dir.write("engine/scene/curve/CMakeLists.txt", "tolvo_library(engine_curve SOURCES C.cpp DEPS engine_core)\n");
  dir.write(c.user, c.text);
  const auto violations = layercheck::checkTree(dir.path());
  if (!c.reported) {
    EXPECT_TRUE(violations.empty()) << describe(violations);
    return;
  }
  ASSERT_EQ(violations.size(), 1u) << describe(violations);
  // The full message is compared, so rewording it in the tool means changing this text too.
  EXPECT_EQ(layercheck::format(violations[0]),
            "engine/scene/curve/CMakeLists.txt:0: [nested-library] engine_curve sits in the folder of engine_scene "
            "but engine_graphics, not above engine_scene, uses it: give it a folder of its own at its layer");
}

// engine_trov passes because it depends on engine_scene, and engine_line because it lives under
// engine/scene. engine_graphics reaches only engine_core, engine_curve and the platform, so it is
// not above engine_scene. Its text keeps the platform_d3d9 link because G.cpp still includes
// d3d9.h, and dropping it would add a second violation.
INSTANTIATE_TEST_SUITE_P(
    Users, LayerCheckNested,
    ::testing::Values(NestedUse{"engine/scene/CMakeLists.txt",
                                "tolvo_library(engine_scene SOURCES S.cpp DEPS engine_core engine_curve)\n", false},
                      NestedUse{"engine/trov/CMakeLists.txt",
                                "tolvo_library(engine_trov SOURCES T.cpp DEPS engine_scene engine_curve)\n", false},
                      NestedUse{"engine/scene/line/CMakeLists.txt",
                                "tolvo_library(engine_line SOURCES L.cpp DEPS engine_curve)\n", false},
                      NestedUse{"engine/graphics/CMakeLists.txt",
                                "tolvo_library(engine_graphics SOURCES G.cpp DEPS engine_core engine_curve)\n"
                                "target_link_libraries(engine_graphics PUBLIC platform_d3d9)\n",
                                true}));

TEST(LayerCheck, CommentedIncludesAreIgnored) {
  TempDir dir;
  writeCleanTree(dir);
  // The include line carries no comment mark of its own, so the scanner must remember the open
  // block comment from the line before.
  dir.write("engine/scene/Doc.h", "/*\n#include <SDL2/SDL.h>\n*/\n#pragma once\n");
  EXPECT_TRUE(layercheck::checkTree(dir.path()).empty());
}

}  // namespace

// In game/, a piece that includes its owner's header, which includes the
// piece's own, runs back up; a piece that takes what it needs of its owner
// from a header of its own, and the owner's own file, do not.
TEST(LayerCheck, APieceIncludingItsOwnerIsReportedInTheGameOnly) {
  TempDir dir;
  writeCleanTree(dir);
  dir.write("game/app/CMakeLists.txt", "tolvo_library(game_app SOURCES Lobby.cpp Piece.cpp DEPS engine_core)\n");
  dir.write("game/app/Lobby.h", "#pragma once\n#include \"game/app/Piece.h\"\n#include \"game/app/Host.h\"\n");
  dir.write("game/app/Lobby.cpp", "#include \"game/app/Lobby.h\"\n#include \"game/app/Piece.h\"\n");
  dir.write("game/app/Host.h", "#pragma once\n");
  dir.write("game/app/Piece.h", "#pragma once\n#include \"game/app/Host.h\"\n");
  dir.write("game/app/Piece.cpp", "#include \"game/app/Piece.h\"\n\n#include \"game/app/Lobby.h\"\n");
  // The same shape in the engine is a manager's own business.
  dir.write("engine/scene/Manager.h", "#pragma once\n#include \"engine/scene/Part.h\"\n");
  dir.write("engine/scene/Part.h", "#pragma once\n");
  // Part.cpp includes Manager.h, which includes Part.h, just as Piece.cpp does with Lobby.h.
  dir.write("engine/scene/Part.cpp", "#include \"engine/scene/Part.h\"\n#include \"engine/scene/Manager.h\"\n");
  auto violations = layercheck::checkTree(dir.path());
  // A single violation shows that Lobby.cpp and the engine's Part.cpp both pass.
  ASSERT_EQ(violations.size(), 1u) << describe(violations);
  EXPECT_EQ(layercheck::format(violations[0]),
            "game/app/Piece.cpp:3: [include-back] \"game/app/Lobby.h\" includes \"game/app/Piece.h\" in turn: move "
            "what this file needs of it into a header of its own");

  // Lobby.h still includes Piece.h; only the way back is gone, and that is enough.
  dir.write("game/app/Piece.cpp", "#include \"game/app/Piece.h\"\n#include \"game/app/Host.h\"\n");
  violations = layercheck::checkTree(dir.path());
  EXPECT_TRUE(violations.empty()) << describe(violations);
}

// The folders of a library in game/ include each other one way: two folders
// that include each other are reported once, at the first include of the
// folder first by name, naming the include back; one way is fine.
TEST(LayerCheck, TwoFoldersOfTheGameIncludingEachOtherAreReported) {
  TempDir dir;
  writeCleanTree(dir);
  // Both folders belong to one library, so the rules on declared dependencies have nothing to say
  // about them.
  dir.write("game/app/CMakeLists.txt",
            "tolvo_library(game_app SOURCES menus/World.cpp race/Results.cpp DEPS engine_core)\n");
  dir.write("game/app/base/Ids.h", "#pragma once\n");
  dir.write("game/app/menus/Flow.h", "#pragma once\n#include \"game/app/base/Ids.h\"\n");
  dir.write("game/app/menus/World.cpp",
            "#include \"game/app/menus/Flow.h\"\n#include \"game/app/base/Ids.h\"\n#include \"game/app/race/Map.h\"\n");
  dir.write("game/app/race/Map.h", "#pragma once\n#include \"game/app/base/Ids.h\"\n");
  dir.write(
      "game/app/race/Results.cpp",
      "#include \"game/app/base/Ids.h\"\n\n#include \"game/app/menus/Flow.h\"\n#include \"game/app/race/Map.h\"\n");
  // This folder includes both others and neither includes it, so it adds no pair.
  dir.write("game/app/tolvo/Game.cpp", "#include \"game/app/menus/Flow.h\"\n#include \"game/app/race/Map.h\"\n");
  auto violations = layercheck::checkTree(dir.path());
  ASSERT_EQ(violations.size(), 1u) << describe(violations);
  EXPECT_EQ(layercheck::format(violations[0]),
            "game/app/menus/World.cpp:3: [folder-both-ways] \"game/app/race/Map.h\": game/app/menus includes "
            "game/app/race, and game/app/race includes game/app/menus (game/app/race/Results.cpp:3); the folders of a "
            "library include one way: move what both need into a folder below them, or the rule beside the part that "
            "uses it");

  // Without Flow.h only menus includes race; the include of Map.h stays within race's own folder.
  dir.write("game/app/race/Results.cpp", "#include \"game/app/base/Ids.h\"\n#include \"game/app/race/Map.h\"\n");
  violations = layercheck::checkTree(dir.path());
  EXPECT_TRUE(violations.empty()) << describe(violations);
}
