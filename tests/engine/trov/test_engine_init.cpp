// Engine init: the four platform layers and the settings hooks.
//
// The failing case must run before the succeeding one when both run in one
// process (an initialised engine stays initialised).
#include <gtest/gtest.h>

#include "engine/core/UserGlobals.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/trov/TrovEngine.h"
#include "platform/win32/window.h"
#include "tests/engine/trov/EngineTestSupport.h"

namespace {

using Trov::TrovEngine;

class Hooks : public Trov::UserGlobals {
 public:
  Hooks(bool preResult, int* pre, int* post) : m_preResult(preResult), m_pre(pre), m_post(post) {}
  bool preInit(Trov::D3DInitParams&) override {
    ++*m_pre;
    return m_preResult;
  }
  bool postInit(Trov::D3DInitParams&) override {
    ++*m_post;
    return true;
  }

 private:
  bool m_preResult;
  int* m_pre;
  int* m_post;
};

// A refusing hook fails init after every layer was started; run gives -1
// without entering the loop or emitting the exit signal.
TEST(EngineInit, RefusedPreInitFailsAfterAllLayersRan) {
  TrovEngine& engine = TrovEngine::getInstance();
  ASSERT_FALSE(engine.isInitialized());
  int pre = 0;
  int post = 0;
  engine.setUserGlobals(new Hooks(false, &pre, &post));
  enginetest::Recorder recorder(engine);

  EXPECT_FALSE(engine.init());
  EXPECT_EQ(engine.run(), -1);
  EXPECT_EQ(pre, 2);  // init, then run's own attempt
  EXPECT_EQ(post, 0);
  EXPECT_FALSE(engine.isInitialized());
  EXPECT_FALSE(engine.isRunning());
  EXPECT_TRUE(recorder.exitCodes.empty());
  EXPECT_TRUE(Trov::D3DInterface::getInstance()->isInitialized());  // the device set-up ran all the same
  EXPECT_NE(engine.getWindow().getHWND(), nullptr);
  EXPECT_TRUE(engine.parseCommandLine("-SHOW_VIDEO 0"));  // not initialised: still accepted
  engine.setUserGlobals(nullptr);
}

TEST(EngineInit, SucceedsOnceThenReturnsAtOnce) {
  TrovEngine& engine = TrovEngine::getInstance();
  int pre = 0;
  int post = 0;
  engine.setUserGlobals(new Hooks(true, &pre, &post));
  engine.getWindow().setTitle(L"Tolvo", true);

  ASSERT_TRUE(engine.init());
  EXPECT_TRUE(engine.isInitialized());
  EXPECT_EQ(pre, 1);
  EXPECT_EQ(post, 1);
  const HWND hwnd = engine.getWindow().getHWND();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(hwnd));

  EXPECT_TRUE(engine.init());
  EXPECT_EQ(pre, 1);
  EXPECT_EQ(post, 1);
  EXPECT_FALSE(engine.parseCommandLine("-DEBUG 1"));  // too late once initialised
  EXPECT_FALSE(engine.isDebug());
  engine.setUserGlobals(nullptr);
}

}  // namespace
