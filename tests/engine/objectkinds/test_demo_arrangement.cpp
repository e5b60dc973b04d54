// The demo track's arrangement file: trees along the tree row and inside the
// track, pylons at the start and along the stand, placed on the demo
// splines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "platform/win32/crt.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

class DemoProp : public BaseObjekt {
 public:
  DemoProp(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  DemoProp(const DemoProp& other) = default;
  BaseObjekt* clone() const override { return new DemoProp(*this); }

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

BaseObjekt* makeProp(const XMLNode& n, ObjektManager* m) { return new DemoProp(n, m); }

TEST(DemoArrangement, PlacesTreesAndPylonsOnTheTrack) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  SplineManager splines;
  XMLNode splineFile;
  ASSERT_TRUE(splineFile.load(L"data\\scene\\demo_splines.cfg"));
  splines.load(splineFile);

  ObjektManager manager;
  registerObjektKind(L"MESH", &makeProp);  // after the manager, which registers its own kinds
  manager.setSplineSource([&splines](const std::wstring& name) -> const Spline* { return splines.getSpline(name); });
  XMLNode file;
  ASSERT_TRUE(file.load(L"data\\scene\\demo_anordnung.cfg"));
  win32::srand(1);
  // The file holds its sources; the rest of what it loads are their copies.
  std::vector<BaseObjekt*> copies = manager.loadObjects(file);
  unregisterObjektKind(L"MESH");
  for (const wchar_t* source : {L"Baum_Kiefer", L"Baum_Birke", L"Pylone"}) {
    const auto at = std::find_if(copies.begin(), copies.end(), [&](BaseObjekt* o) { return o->getName() == source; });
    ASSERT_NE(at, copies.end()) << "no source object " << source;
    copies.erase(at);
  }

  const Spline* row = splines.getSpline(L"Baumreihe");
  ASSERT_NE(row, nullptr);
  int alongRow = 0, inside = 0, pylons = 0;
  for (BaseObjekt* copy : copies) {
    const std::wstring& name = copy->getName();
    const D3DXVECTOR3 p = copy->getPosition();
    if (name.rfind(L"Pylone_INSTANZ_", 0) == 0) {
      ++pylons;
      continue;
    }
    ASSERT_EQ(name.rfind(L"Baum_", 0), 0u);
    float along = 0, from = 0;
    ASSERT_TRUE(row->getNearestDistance(p, along, from, 1.0f));
    if (from <= 3.5f) {  // 2 to the side and 2.5 up along the normal at most
      ++alongRow;
    } else {
      ++inside;
      EXPECT_GE(p.x, 20.0f);
      EXPECT_LE(p.x, 60.0f);
      EXPECT_LE(std::abs(p.z), 25.0f);
    }
    EXPECT_GE(copy->getScale().x, 0.7f);
    EXPECT_LE(copy->getScale().x, 1.3f);
  }
  EXPECT_GE(alongRow, 10);
  EXPECT_LE(alongRow, 12);
  EXPECT_EQ(inside, 20);
  EXPECT_EQ(pylons, 3 + 5);  // the start line and five along the stand
}

}  // namespace
