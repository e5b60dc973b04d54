// The engine object joins the objects to its splines and its console: an
// arrangement places copies along a spline of the engine's spline manager,
// and the "OBJ_" and "SPL_" commands reach their modules through the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "engine/trov/TrovEngine.h"
#include "tests/support/ConsoleRun.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::BaseObjekt;
using Trov::TrovEngine;
using Trov::XMLNode;

class Post : public BaseObjekt {
 public:
  Post(const XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}
  Post(const Post& other) = default;
  BaseObjekt* clone() const override { return new Post(*this); }

 protected:
  // The box shrinks to a point, with both corners at the position.
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

BaseObjekt* makePost(const XMLNode& node, Trov::ObjektManager* manager) { return new Post(node, manager); }

using testsupport::parse;

using testsupport::run;

TEST(EngineObjects, ArrangementsFollowTheEnginesSplinesAndCommandsReachTheirModules) {
  TrovEngine& engine = TrovEngine::getInstance();
  Trov::ObjektManager* objects = engine.getObjektManager();
  Trov::SplineManager* splines = engine.getSplineManager();
  Trov::registerObjektKind(L"MESH", &makePost);
  // Loaded before the arrangement, which refers to the spline by its name. The points lie on the x
  // axis from 0 to 30, with the absent coordinates taken as 0.
  splines->load(
      parse(L"<S><SPLINE NAME=\"Zaun\"><CONTROLPOINT><POSITION X=\"0\"/></CONTROLPOINT>"
            L"<CONTROLPOINT><POSITION X=\"30\"/></CONTROLPOINT></SPLINE></S>"));
  // Six objects come back: the source at index 0, three copies along the spline as _INSTANZ_0 to
  // _2, and two from the outer PARAMETER element as _3 and _4.
  const std::vector<BaseObjekt*> loaded = objects->loadObjects(
      parse(L"<OBJEKTE><OBJEKT NAME=\"Pfosten\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"
            L"<OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"Pfosten\"/><SPLINE SPLINE_NAME=\"Zaun\" ANZAHL=\"3\" "
            L"USE_EXACT_DISTANCE=\"0\" HEIGHTMAP=\"Pfosten\"/><PARAMETER ANZAHL=\"2\">"
            L"<PARAMETER TYPE=\"STATIC\" VALUE=\"1\"/></PARAMETER></OBJEKT_ANORDNUNG></OBJEKTE>"));
  // The parameter map comes from the terrain's parameter trees: a constant
  // 1 allows every place.
  ASSERT_EQ(loaded.size(), 6u);
  EXPECT_EQ(loaded[3]->getName(), L"Pfosten_INSTANZ_2");
  // Three copies divide the length of 30 into steps of 10, starting at 0: the third stands at 2 *
  // 10 = 20, and none at the end point.
  EXPECT_EQ(loaded[3]->getPosition(), D3DXVECTOR3(20, 0, 0));  // "Pfosten" is no terrain

  EXPECT_EQ(run(L"OBJ_setPosition Pfosten_INSTANZ_1 5 6 7"), L"Objekt auf Position 5 6 7");
  // Reloading by name needs the spline still in the manager, so the clearing comes later.
  EXPECT_EQ(run(L"SPL_reload Zaun"), L"Spline reloaded!");
  EXPECT_EQ(run(L"OBJ_Remove Pfosten Pfosten_INSTANZ_0 Pfosten_INSTANZ_1 Pfosten_INSTANZ_2"),
            L"Pfosten Objekt entfernt!\nPfosten_INSTANZ_0 Objekt entfernt!\nPfosten_INSTANZ_1 Objekt entfernt!\n"
            L"Pfosten_INSTANZ_2 Objekt entfernt!");
  // Splines and object kinds would stay registered after the test, so both are taken back here.
  splines->clear();
  Trov::unregisterObjektKind(L"MESH");
  EXPECT_EQ(objects->find(L"Pfosten"), nullptr);
  // The two parameter copies are still in the manager; taking them out needs neither the source
  // object nor the registered kind, both gone by now.
  EXPECT_EQ(run(L"OBJ_Remove Pfosten_INSTANZ_3 Pfosten_INSTANZ_4"),
            L"Pfosten_INSTANZ_3 Objekt entfernt!\nPfosten_INSTANZ_4 Objekt entfernt!");
}

}  // namespace
