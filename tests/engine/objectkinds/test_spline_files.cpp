// Spline files: control point nodes, defaults and groups, averaged splines,
// points imported from a scene export, the manager and its reload command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/spline/Spline.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// Builds a control point that holds a POSITION and nothing more, so flags, user data and
// interpolation come from the defaults. std::to_wstring writes a float with six decimals: 10
// becomes "10.000000".
std::wstring point(float x, float y, float z) {
  return L"<CONTROLPOINT><POSITION X=\"" + std::to_wstring(x) + L"\" Y=\"" + std::to_wstring(y) + L"\" Z=\"" +
         std::to_wstring(z) + L"\"/></CONTROLPOINT>";
}

// A straight row of count points along x at height z.
std::wstring row(const wchar_t* tag, int count, float z) {
  // The tag names both ends of the element, so one helper can make either source of an average.
  // row(L"SPLINE1", 4, 0) gives four points at x = 0, 10, 20 and 30.
  std::wstring text = std::wstring(L"<") + tag + L">";
  for (int i = 0; i < count; ++i) text += point(static_cast<float>(i) * 10.0f, 0.0f, z);
  return text + L"</" + tag + L">";
}

// One node covers the order in which values apply: built-in values first, then those of DEFAULT,
// then those of the point itself. The first point overrides part of the default, the second takes
// it whole, the third replaces the interpolation.
TEST(SplineNode, ReadsPointsDefaultsFlagsAndChannels) {
  const Spline s(
      parse(L"<SPLINE NAME=\"Strecke\" LOOP=\"1\">"
            L"<DEFAULT><USERDATA X=\"4\"/><FLAG><SET>\"|1|\" \"|3|\"</SET></FLAG></DEFAULT>"
            L"<CONTROLPOINT><POSITION X=\"1\" Z=\"2\"/><USERDATA Y=\"2\"/><FLAG><UNSET>\"|3|\"</UNSET></FLAG>"
            L"<INTERPOL_TYPE TYPE=\"CATMULL\" PARAM=\"0.25\">\"|POS|\" \"|DIR|\" \"|BOGUS|\"</INTERPOL_TYPE>"
            L"<INTERPOL_TYPE TYPE=\"linear\">\"|USERDATA_Y|\"</INTERPOL_TYPE></CONTROLPOINT>"
            L"<CONTROLPOINT><POSITION X=\"10\"/></CONTROLPOINT>"
            L"<CONTROLPOINT><POSITION X=\"10\" Z=\"10\"/>"
            L"<INTERPOL_TYPE TYPE=\"CATMULL+\">\"|POS_X|\"</INTERPOL_TYPE>"
            L"<INTERPOL_TYPE TYPE=\"NONE\"/><INTERPOL_TYPE TYPE=\"LINEAR+\"/><INTERPOL_TYPE/></CONTROLPOINT>"
            L"</SPLINE>"));
  EXPECT_EQ(s.getName(), L"Strecke");
  EXPECT_TRUE(s.isLoop());
  // No AVERAGE attribute is given here, so this is the initial setting; AVERAGE="0" turns it off
  // in the next test.
  EXPECT_TRUE(s.isAverage());
  EXPECT_TRUE(s.isBuiltFromNode());
  ASSERT_EQ(s.getControlPoints().size(), 3u);
  EXPECT_EQ(s.getPhantomsBefore().size(), 3u);
  EXPECT_EQ(s.getPhantomsAfter().size(), 3u);

  const SplinePoint& p0 = s.getControlPoints()[0];
  // The node leaves out Y, which then reads as 0.
  EXPECT_EQ(p0.position, D3DXVECTOR3(1, 0, 2));
  // One component from each layer: x = 4 from DEFAULT, y = 2 from the point, z = 1 because neither
  // of them sets it.
  EXPECT_EQ(p0.userData, D3DXVECTOR3(4, 2, 1));
  // The default sets bits 1 and 3 (0x2 + 0x8 = 0xA); the point's UNSET takes bit 3 away again and
  // leaves 0x2.
  EXPECT_EQ(p0.flag.getValue(), 0x2u);
  EXPECT_EQ(p0.functions[0], &Spline::interpolateCatmullRom);
  EXPECT_EQ(p0.kinds[0], SPLINE_INTERPOL_CATMULL);
  // |POS| and |DIR| together fill the six low bits; the unknown word |BOGUS| adds no bit and does
  // not spoil the others.
  EXPECT_EQ(p0.masks[0], 0x3Fu);
  EXPECT_FLOAT_EQ(p0.params[0], 0.25f);
  // An unknown word keeps the linear function and the old code.
  EXPECT_EQ(p0.functions[1], &Spline::interpolateLinear);
  // Type names are matched by case: "linear" in small letters counts as unknown.
  EXPECT_EQ(p0.kinds[1], 0);
  EXPECT_EQ(p0.masks[1], 0x2000u);
  // Two INTERPOL_TYPE nodes fill entries 0 and 1, and the null function marks the first free entry
  // after them.
  EXPECT_EQ(p0.functions[2], nullptr);

  const SplinePoint& p1 = s.getControlPoints()[1];
  EXPECT_EQ(p1.flag.getValue(), 0xAu);  // the default's flags
  EXPECT_EQ(p1.functions[0], &Spline::interpolateLinear);
  EXPECT_EQ(p1.kinds[0], 0);  // the default point's code
  // Fifteen bits: without an INTERPOL_TYPE node, one linear entry covers the three components of
  // five vectors.
  EXPECT_EQ(p1.masks[0], 0x7FFFu);

  const SplinePoint& p2 = s.getControlPoints()[2];
  // The plus sign is part of the type name and picks the Frame variant of the function, here for
  // CATMULL+ and below for LINEAR+.
  EXPECT_EQ(p2.functions[0], &Spline::interpolateCatmullRomFrame);
  EXPECT_EQ(p2.kinds[0], SPLINE_INTERPOL_CATMULL_FRAME);
  EXPECT_EQ(p2.masks[0], 0x1u);
  EXPECT_EQ(p2.functions[1], &Spline::interpolateNone);
  EXPECT_EQ(p2.functions[2], &Spline::interpolateLinearFrame);
  EXPECT_EQ(p2.kinds[2], SPLINE_INTERPOL_LINEAR_FRAME);
  EXPECT_EQ(p2.functions[3], &Spline::interpolateLinear);  // no TYPE: linear
  EXPECT_EQ(p2.kinds[3], SPLINE_INTERPOL_LINEAR);
  // A node without channel words still takes an entry, but its mask selects no channel.
  EXPECT_EQ(p2.masks[3], 0u);
}

// The group lists indices 0, 2, 7 and -1 for a spline of three points. The two outside the range
// are passed over without stopping the rest, and point 1 keeps its z of 1.
TEST(SplineNode, ParamGroupsChangeListedPointsOnly) {
  const Spline s(parse(L"<SPLINE AVERAGE=\"0\">" + point(0, 0, 0) + point(10, 0, 0) + point(20, 0, 0) +
                       L"<PARAM_GROUP CONTROL_POINTS=\"0 2 7 -1\"><USERDATA Z=\"9\"/></PARAM_GROUP></SPLINE>"));
  EXPECT_FALSE(s.isAverage());
  ASSERT_EQ(s.getControlPoints().size(), 3u);
  EXPECT_EQ(s.getControlPoints()[0].userData.z, 9.0f);
  EXPECT_EQ(s.getControlPoints()[1].userData.z, 1.0f);
  EXPECT_EQ(s.getControlPoints()[2].userData.z, 9.0f);
}

// The sources have 10 and 12 points. NUMPTS "1" gives 12 and "-1" gives 10, while a leading 0
// takes the count from the second number: "0 25" gives 25. A negative count, an unknown mode and
// an empty text leave the spline without points.
TEST(SplineNode, AverageChoosesThePointCount) {
  struct Case {
    const wchar_t* numpts;
    std::size_t count;
  };
  const Case cases[] = {{L"1", 12}, {L"-1", 10}, {L"0 25", 25}, {L"25", 0}, {L"", 0}, {L"0 -4", 0}};
  for (const Case& c : cases) {
    const Spline s(parse(std::wstring(L"<SPLINE><AVERAGE NUMPTS=\"") + c.numpts + L"\">" + row(L"SPLINE1", 10, 0) +
                         row(L"SPLINE2", 12, 8) + L"</AVERAGE></SPLINE>"));
    // The streamed text names the table row, since one assertion serves the whole table.
    EXPECT_EQ(s.getControlPoints().size(), c.count) << c.numpts;
  }
}

// Two parallel rows at z = 0 and z = 8 make the result easy to work out: the mean line lies at z =
// 4, and half the distance of 8 is stored as 4 in userData.x.
TEST(SplineNode, AverageStoresTheHalfDistance) {
  const Spline s(parse(L"<SPLINE><AVERAGE NUMPTS=\"1\" SAVE_DIST=\"1\">" + row(L"SPLINE1", 4, 0) +
                       L"<SPLINE2 LOOP=\"1\">" + point(0, 0, 8) + point(10, 0, 8) + point(20, 0, 8) + point(30, 0, 8) +
                       L"</SPLINE2></AVERAGE><CONTROLPOINT/></SPLINE>"));
  // Four and not five: once the average succeeds, the CONTROLPOINT that follows it in the node is
  // not added.
  ASSERT_EQ(s.getControlPoints().size(), 4u);
  for (const SplinePoint& p : s.getControlPoints()) {
    EXPECT_FLOAT_EQ(p.userData.x, 4.0f);
    EXPECT_FLOAT_EQ(p.position.z, 4.0f);
  }
  // The last averaged point lies at the far end of the rows, so the average spans their full
  // length.
  EXPECT_FLOAT_EQ(s.getControlPoints()[3].position.x, 30.0f);
  EXPECT_FALSE(s.isLoop());  // the first source's setting

  // DIST_SCALE multiplies the stored half distance: 4 * 0.5 = 2. With TAKE_FIRST_AS_DEFAULT="0"
  // the loop setting of the second source wins, so the result is closed this time.
  const Spline scaled(
      parse(L"<SPLINE><AVERAGE NUMPTS=\"1\" SAVE_DIST=\"1\" DIST_SCALE=\"0.5\" "
            L"TAKE_FIRST_AS_DEFAULT=\"0\">" +
            row(L"SPLINE1", 4, 0) + L"<SPLINE2 LOOP=\"1\">" + point(0, 0, 8) + point(10, 0, 8) + point(20, 0, 8) +
            point(30, 0, 8) + L"</SPLINE2></AVERAGE></SPLINE>"));
  EXPECT_FLOAT_EQ(scaled.getControlPoints()[0].userData.x, 2.0f);
  EXPECT_TRUE(scaled.isLoop());
}

// SPLINE2 is absent, so there is nothing to average with. The two points of the node itself are
// read, not the three of SPLINE1.
TEST(SplineNode, IncompleteAverageReadsTheNodeAsUsual) {
  const Spline s(parse(L"<SPLINE><AVERAGE NUMPTS=\"1\"><SPLINE1 LOOP=\"1\">" + point(0, 0, 0) + point(5, 0, 0) +
                       point(5, 0, 5) + L"</SPLINE1></AVERAGE>" + point(1, 0, 0) + point(2, 0, 0) + L"</SPLINE>"));
  ASSERT_EQ(s.getControlPoints().size(), 2u);
  EXPECT_EQ(s.getControlPoints()[1].position, D3DXVECTOR3(2, 0, 0));
  EXPECT_TRUE(s.isLoop());  // kept from the source the averaging took it from

  // Deeply nested averages stop at a bound instead of exhausting the stack.
  std::wstring text = L"<SPLINE>";
  // Opens and closes 200 levels so that the text stays well formed. No level holds a point, so the
  // result is empty whatever the bound is; the test is that the constructor returns.
  for (int i = 0; i < 200; ++i) text += L"<AVERAGE NUMPTS=\"1\"><SPLINE1>";
  for (int i = 0; i < 200; ++i) text += L"</SPLINE1></AVERAGE>";
  text += L"</SPLINE>";
  const Spline deep(parse(text));
  EXPECT_TRUE(deep.getControlPoints().empty());
}

class AseImport : public ::testing::Test {
 protected:
  // Writes the text and returns the path for a CREATE_FROM_ASE attribute. winPath() has to end in
  // a separator, as the name is appended directly. Widening the name char by char holds for ASCII
  // names. Using a name again replaces the content, which the reload test relies on.
  std::wstring file(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return dir.winPath() + std::wstring(name.begin(), name.end());
  }
  testsupport::TempDir dir;
};

// The file gives x, z and height in that order, and factor and displacement follow the same order.
// Knot 0: x = 1.5 * 2 = 3, z = 2 * 2 + 1 = 5, y = 3.25 * 2 = 6.5. The displacement is added after
// the scaling.
TEST_F(AseImport, KnotLinesBecomePoints) {
  // With the empty ending both knots stand on one line, the second keyword right behind "3.25", so
  // the reader cannot depend on line breaks. Tabs and blanks both separate values.
  for (const char* ending : {"\n", "\r\n", ""}) {
    const std::wstring path = file("track.ase", std::string("*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT\t0\t1.5\t2.0\t3.25") +
                                                    ending + "*SHAPE_VERTEX_KNOT 1 4 5" + ending);
    const Spline s(parse(L"<SPLINE CREATE_FROM_ASE=\"" + path +
                         L"\" ASE_FAKTOR=\"2 2 2\" ASE_DISPLACE=\"0 1 0\"><DEFAULT><USERDATA X=\"7\"/></DEFAULT>"
                         L"</SPLINE>"));
    ASSERT_EQ(s.getControlPoints().size(), 2u);
    EXPECT_EQ(s.getControlPoints()[0].position, D3DXVECTOR3(3, 6.5f, 5));
    // The node has no points of its own, so the import creates them, and they start from the
    // node's DEFAULT.
    EXPECT_EQ(s.getControlPoints()[0].userData.x, 7.0f);
    EXPECT_EQ(s.getControlPoints()[1].position, D3DXVECTOR3(8, 0, 11));  // missing height stays
  }
}

// When the node brings its own points, the import only moves them. Index 9 has no point to move,
// and the last keyword has no numbers; neither adds a point.
TEST_F(AseImport, MovesOnlyIndexedPointsOfTheNode) {
  const std::wstring path =
      file("move.ase", "*SHAPE_VERTEX_KNOT 1 4 5 6\n*SHAPE_VERTEX_KNOT 9 1 1 1\n*SHAPE_VERTEX_KNOT");
  const Spline s(parse(L"<SPLINE CREATE_FROM_ASE=\"" + path + L"\">" + point(0, 0, 0) + point(1, 1, 1) + L"</SPLINE>"));
  ASSERT_EQ(s.getControlPoints().size(), 2u);
  EXPECT_EQ(s.getControlPoints()[0].position, D3DXVECTOR3(0, 0, 0));
  // File values 4 5 6 become x = 4, z = 5, y = 6; without ASE_FAKTOR the scale is 1.
  EXPECT_EQ(s.getControlPoints()[1].position, D3DXVECTOR3(4, 6, 5));
  // A file that cannot be opened imports nothing.
  const Spline missing(parse(L"<SPLINE CREATE_FROM_ASE=\"" + dir.winPath() + L"nope.ase\">" + point(0, 0, 0) +
                             point(1, 0, 0) + L"</SPLINE>"));
  EXPECT_EQ(missing.getControlPoints().size(), 2u);
}

// Follows one spline from loading through a console reload, with the export rewritten in between,
// then checks name completion and a spline that has no node.
TEST_F(AseImport, ReloadRepeatsTheFirstBuild) {
  const std::wstring path = file("re.ase", "*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 10 0 0\n");
  SplineManager manager;
  manager.load(parse(L"<SPLINES><SPLINE NAME=\"Strecke\" CREATE_FROM_ASE=\"" + path +
                     L"\"/><SPLINE NAME=\"Strecke\"/><SPLINE NAME=\"Stein\"/><OTHER/></SPLINES>"));
  // Both splines named Strecke are kept and the OTHER element is skipped.
  ASSERT_EQ(manager.getSplines().size(), 3u);
  Spline* spline = manager.getSpline(L"Strecke");
  ASSERT_EQ(spline, manager.getSplines()[0]);  // the first of a name
  // Names are compared by case, unlike the command word further down.
  EXPECT_EQ(manager.getSpline(L"strecke"), nullptr);
  EXPECT_FLOAT_EQ(spline->getLength(), 10.0f);

  int changes = 0;
  struct Listener : sigslot::has_slots<sigslot::single_threaded> {
    int* count;
    void onChanged(Spline&) { ++*count; }
  } listener;
  listener.count = &changes;
  // Connected after the load, so the first build is not counted and the reload alone brings the
  // count to 1.
  spline->changed.connect(&listener, &Listener::onChanged);

  // Same path, new content: the second knot moves from x = 10 to 30, which the length shows after
  // the reload.
  file("re.ase", "*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 30 0 0\n");
  TypedConsoleCommand typed(L"spl_reload Strecke");
  // The command reaches the manager through the hub although the test registers nothing itself.
  ConsoleCommandHub::getInstance().execute(typed);
  EXPECT_EQ(typed.getReply(), L"Spline reloaded!");
  // The pointer taken before the reload is used again here: the spline is rebuilt in place, which
  // keeps pointers and connections working.
  EXPECT_FLOAT_EQ(spline->getLength(), 30.0f);
  EXPECT_EQ(spline->getName(), L"Strecke");
  EXPECT_EQ(changes, 1);

  TypedConsoleCommand unknown(L"SPL_reload Keine");
  ConsoleCommandHub::getInstance().execute(unknown);
  // An unknown spline name gives no reply at all, not an error text.
  EXPECT_EQ(unknown.getReply(), L"");

  std::vector<std::wstring> names;
  manager.suggestArguments(TypedConsoleCommand(L"SPL_reload St"), names);
  // Suggestions come in load order, duplicates included, and the prefix is matched by case.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Strecke", L"Strecke", L"Stein"}));
  // The vector is used twice; left full, it would hide whether the second call suggests nothing.
  names.clear();
  manager.suggestArguments(TypedConsoleCommand(L"SPL_reload st"), names);
  EXPECT_TRUE(names.empty());

  // A spline made in code has no node to reload from.
  Spline plain;
  plain.getControlPoints().resize(2);
  plain.getControlPoints()[1].position = D3DXVECTOR3(3, 0, 4);
  // Points edited by hand take effect with rebuild(). The reload that follows must leave them
  // alone: the length stays sqrt(3 * 3 + 4 * 4) = 5.
  plain.rebuild();
  plain.reload();
  EXPECT_FLOAT_EQ(plain.getLength(), 5.0f);

  manager.clear();
  EXPECT_TRUE(manager.getSplines().empty());
  EXPECT_EQ(manager.getSpline(L"Stein"), nullptr);
}

}  // namespace

namespace {

// The demo track's spline file loads as the game reads it (from the data
// folder, with the scene export beside it).
TEST(SplineDemoData, TrackFileLoads) {
  testsupport::CwdGuard cwd;
  // The current directory belongs to the whole process, so the guard is taken before it changes.
  // The relative names below need it.
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Trov::XMLNode root;
  ASSERT_TRUE(root.load(L"data\\scene\\demo_splines.cfg"));
  Trov::SplineManager manager;
  manager.load(root);
  ASSERT_EQ(manager.getSplines().size(), 5u);

  const Trov::Spline* track = manager.getSpline(L"Strecke");
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(track->isLoop());
  ASSERT_EQ(track->getControlPoints().size(), 32u);
  EXPECT_GT(track->getLength(), 600.0f);
  EXPECT_LT(track->getLength(), 800.0f);
  for (const Trov::SplinePoint& p : track->getControlPoints()) {
    EXPECT_GT(p.userData.x, 4.0f);  // half the road's width
    EXPECT_LT(p.userData.x, 8.0f);
  }
  // The centre line lies between the edges everywhere along the track.
  const Trov::Spline* outer = manager.getSpline(L"Strecke_Aussen");
  ASSERT_NE(outer, nullptr);
  // Samples by distance, not by parameter, so that unevenly spaced control points do not leave
  // long stretches unchecked.
  for (float d = 0.0f; d < track->getLength(); d += 25.0f) {
    const Trov::SplinePoint p = track->getPointAtParam(track->getParamAtDistance(d));
    float along = 0, from = 0;
    ASSERT_TRUE(outer->getNearestDistance(p.position, along, from, 2.0f));
    EXPECT_GT(from, 2.0f) << d;
    EXPECT_LT(from, 9.0f) << d;
  }

  const Trov::Spline* trees = manager.getSpline(L"Baumreihe");
  ASSERT_NE(trees, nullptr);
  ASSERT_EQ(trees->getControlPoints().size(), 6u);
  EXPECT_EQ(trees->getControlPoints()[5].position, D3DXVECTOR3(-124, 1, 60));
  const Trov::Spline* stand = manager.getSpline(L"Tribuene");
  ASSERT_NE(stand, nullptr);
  EXPECT_EQ(stand->getControlPoints()[1].userData.x, 3.0f);
  EXPECT_TRUE(stand->getControlPoints()[1].flag.test(0));
}

}  // namespace

namespace {

// The position-only query gives exactly the position of the whole point, for
// every demo spline (Catmull-Rom, averaged, from a scene export, open and
// looped) and for a point whose position comes from mixed channels.
TEST(SplinePositions, ThePositionQueryAgreesWithTheWholePoint) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Trov::LogSilence quiet;
  Trov::SplineManager manager;
  // Both files go into one manager: load() adds to what is there. The count of at least 7 below
  // depends on that.
  for (const wchar_t* file : {L"data\\scene\\demo_splines.cfg", L"data\\scene\\teststrecke_splines.cfg"}) {
    Trov::XMLNode root;
    ASSERT_TRUE(root.load(file));
    manager.load(root);
  }
  Trov::XMLNode mixed;
  // Each position component can take a different way here: Y by Catmull-Rom, X by the linear frame
  // function, and Z of the second point by NONE. A query that treated the position as one block
  // would differ.
  ASSERT_TRUE(mixed.load(
      L"<S><SPLINE NAME=\"Gemischt\"><DEFAULT><INTERPOL_TYPE TYPE=\"CATMULL\">\"|POS_Y|\"</INTERPOL_TYPE>"
      L"<INTERPOL_TYPE TYPE=\"LINEAR+\" PARAM=\"0.2\">\"|POS_X|\" \"|DIR|\"</INTERPOL_TYPE></DEFAULT>"
      L"<CONTROLPOINT><POSITION X=\"0\" Y=\"1\" Z=\"0\"/></CONTROLPOINT>"
      L"<CONTROLPOINT><POSITION X=\"10\" Y=\"4\" Z=\"3\"/><INTERPOL_TYPE TYPE=\"NONE\">\"|POS_Z|\"</INTERPOL_TYPE>"
      L"</CONTROLPOINT><CONTROLPOINT><POSITION X=\"15\" Y=\"-2\" Z=\"9\"/></CONTROLPOINT>"
      L"<CONTROLPOINT><POSITION X=\"30\" Y=\"0\" Z=\"12\"/></CONTROLPOINT></SPLINE></S>",
      1));
  manager.load(mixed);
  ASSERT_GE(manager.getSplines().size(), 7u);
  for (const Trov::Spline* spline : manager.getSplines()) {
    const float n = static_cast<float>(spline->getControlPoints().size());
    // Runs 1.5 beyond both ends to cover parameters outside the spline. The odd step gives
    // changing fractions: 32 points make about 946 samples.
    for (float t = -1.5f; t <= n + 1.5f; t += 0.037f) {
      const D3DXVECTOR3 fast = spline->getPositionAtParam(t);
      const D3DXVECTOR3 whole = spline->getPointAtParam(t).position;
      // Compared with == and not with a tolerance, because both queries have to do the same
      // arithmetic. The first difference ends the test.
      ASSERT_TRUE(fast.x == whole.x && fast.y == whole.y && fast.z == whole.z)
          << spline->getName() << " at " << t << ": " << fast.x << " " << fast.y << " " << fast.z << " / " << whole.x
          << " " << whole.y << " " << whole.z;
    }
  }
}

}  // namespace
