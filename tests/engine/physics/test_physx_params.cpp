// The "PHYSXPARAMS" block: what is read and that only "INIT_PHYSX" is
// written back.
#include <gtest/gtest.h>

#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXInitParams.h"

namespace {

using Trov::PhysXInitParams;
using Trov::XMLNode;

// gtest's ASSERT macros need a function that returns void, hence EXPECT here: a text that fails to
// load marks the test as failed but still returns a node.
XMLNode parse(const wchar_t* text) {
  XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text";
  return node;
}

TEST(PhysXInitParamsTest, LoadReadsPresentKeysAndKeepsTheOthers) {
  PhysXInitParams params;
  EXPECT_FALSE(params.m_initPhysX);
  EXPECT_FALSE(params.m_visualDebugger);

  params.load(parse(L"<PHYSXPARAMS INIT_PHYSX=\"1\" VISUAL_DEBUGGER=\"7\"/>"));
  EXPECT_TRUE(params.m_initPhysX);
  EXPECT_TRUE(params.m_visualDebugger) << "any value other than 0 is on";

  // The same object is loaded again; a fresh one would start as false and could not show a kept
  // value.
  params.load(parse(L"<PHYSXPARAMS VISUAL_DEBUGGER=\"0\"/>"));
  EXPECT_TRUE(params.m_initPhysX) << "an absent key keeps its value";
  EXPECT_FALSE(params.m_visualDebugger);

  // m_initPhysX is still true here, so false shows that the unreadable text was taken as 0 and not
  // skipped like an absent key.
  params.load(parse(L"<PHYSXPARAMS INIT_PHYSX=\"abc\"/>"));
  EXPECT_FALSE(params.m_initPhysX) << "text that is no number reads as 0";
}

TEST(PhysXInitParamsTest, SaveWritesOnlyInitPhysX) {
  for (bool init : {false, true}) {
    PhysXInitParams params;
    params.m_initPhysX = init;
    // Set to the opposite of its default, so the false found after rereading shows that it was not
    // saved.
    params.m_visualDebugger = true;
    XMLNode node(L"PHYSXPARAMS");
    EXPECT_TRUE(params.save(node));
    ASSERT_EQ(node.getAttributes().size(), 1u);
    EXPECT_EQ(node.getAttributes()[0]->getName(), L"INIT_PHYSX");
    EXPECT_EQ(node.getAttributes()[0]->getValue(), init ? L"1" : L"0");
    EXPECT_TRUE(node.getChildren().empty());

    PhysXInitParams reread;
    reread.load(node);
    EXPECT_EQ(reread.m_initPhysX, init);
    EXPECT_FALSE(reread.m_visualDebugger);
  }
}

TEST(PhysXEngineTest, InitWithPhysicsOffCreatesNothing) {
  PhysXInitParams params;
  Trov::PhysXEngine* engine = Trov::PhysXEngine::getInstance();
  // True means no error, not that an SDK exists; isInitialised() answers that.
  EXPECT_TRUE(engine->init(params));
  EXPECT_FALSE(engine->isInitialised());
  EXPECT_EQ(engine->getActiveScene(), nullptr);
  EXPECT_EQ(engine->findScene(L"DEFAULT"), nullptr);
}

}  // namespace
