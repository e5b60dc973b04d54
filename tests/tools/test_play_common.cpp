// The player scripts' finder of the main menu's panel (tools/play_common.sh,
// menu_top, which the walks' await_menu uses) on the menu world at several
// hours of its day: the panel's top row is found wherever the sky above it
// is blue or red. The screens are the panel's part of real screenshots
// (x 130 .. 270, y 0 .. 299 of the game at 1024 x 768; the morning one at the
// hour a walk meets the main menu), each shown on an X server of the test's
// own, where the finder looks for it as the walks do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

bool toolThere(const char* name) {
  std::string where;
  return testsupport::runShell(std::string("command -v ") + name, where) == 0;
}

TEST(PlayScripts, TheMainMenusPanelIsFoundAtEveryHourOfTheMenuWorld) {
  for (const char* tool : {"convert", "import", "display"})
    if (!toolThere(tool)) GTEST_SKIP() << tool << " (ImageMagick) is missing";
  if (!testsupport::XServer::available()) GTEST_SKIP() << "no Xvfb here";
  testsupport::XServer server("1024x768x24");
  ASSERT_TRUE(server.running()) << "Xvfb does not start";
  const std::string source = TOLVO_SOURCE_DIR;
  for (const char* hour : {"morning", "noon", "afternoon", "evening", "night"}) {
    SCOPED_TRACE(hour);
    testsupport::TempDir dir;
    // The screen: black around the panel's part, shown in a window at the
    // top left corner until the finder has looked.
    dir.write("look.sh", "cd '" + dir.root() +
                             "'\n"
                             "convert -size 1024x768 xc:black '" +
                             source + "/tests/tools/menu_panel/" + hour +
                             ".png' -geometry +130+0 -composite screen.png || exit 1\n"
                             "PLAY_OWN_SCREENS=1\n"
                             "source '" +
                             source +
                             "/tools/play_common.sh'\n"
                             "display -geometry +0+0 -borderwidth 0 screen.png &\n"
                             "shown=$!\n"
                             // The window may show a while after it maps (a
                             // busy machine): the finder looks again until it
                             // finds a panel, for 20 seconds at most.
                             "deadline=$((SECONDS + 20))\n"
                             "while top=$(menu_top); [ \"$top\" = 163 ] && [ $SECONDS -lt $deadline ]; do\n"
                             "  sleep 0.1\n"
                             "done\n"
                             "echo \"$top\"\n"
                             "kill $shown\n");
    std::string output;
    const int status = testsupport::runShell("DISPLAY=" + server.display() + " bash " + dir.path("look.sh"), output);
    ASSERT_EQ(status, 0) << output;
    const int top = std::atoi(output.c_str());
    EXPECT_GE(top, 89) << output;
    EXPECT_LE(top, 91) << output;
  }
}

}  // namespace
