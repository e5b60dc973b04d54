// The render pass base, the forward renderer and the render manager on the
// null device: throttling, users, the drawing of a list, the pass lists, the
// frame, the configuration and the "RP_" commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureManager.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/render/RenderPassWater.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;
using rendertest::QuadObjekt;
using rendertest::TestDevice;

// The clock of the tests. RenderPass reads its time through fakeTicks, handed over as a plain
// function address, so the value has to live at file scope. Tests move it by adding milliseconds,
// which makes interval checks exact without any waiting.
DWORD g_now = 0;
DWORD fakeTicks() { return g_now; }

using testsupport::parse;

// A pass that records its activations and its renders.
class CountingPass : public RenderPass {
 public:
  using RenderPass::RenderPass;
  // Records the call without going on to the base class, so the vector holds exactly the sequence
  // of true and false that addRef and release report.
  void onActivate(const bool& active) override { activations.push_back(active); }
  // Counts before the base renders, so a call in which the base draws nothing still counts. A pass
  // without a draw list can therefore show how often a renderer called it.
  void render(Camera& camera) override {
    ++renders;
    RenderPass::render(camera);
  }
  std::vector<bool> activations;
  int renders = 0;
};

// Shared ground of the tests below that use a device. The device is declared before the camera, so
// it is destroyed after it. The tick source is static state of RenderPass and outlives a single
// test, which is why SetUp and TearDown come as a pair around it.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no test runs on a device
    // that did not start.
    ASSERT_TRUE(device.start(320, 240));
    RenderPass::setTickSource(&fakeTicks);
    // The clock is a global and keeps what the previous test left in it, so each test starts again
    // from the same value.
    g_now = 100000;
    camera = rendertest::makeCamera();
  }
  // Takes the fake clock out again, since the setting belongs to the class and would otherwise
  // stay in force after this test.
  void TearDown() override { RenderPass::setTickSource(nullptr); }
  IDirect3DDevice9* dev() { return device.getDevice(); }
  // Copies the null device's draw log before clearing it, so each draw is reported once. Calling
  // it and ignoring the result marks the start of a measurement: what earlier calls drew no longer
  // counts.
  std::vector<d3d9::DrawRecord> takeDraws() {
    std::vector<d3d9::DrawRecord> draws = *d3d9::nullDrawLog(dev());
    d3d9::clearNullDrawLog(dev());
    return draws;
  }

  TestDevice device{false};
  std::unique_ptr<LookAtCamera> camera;
};

// The last three rows show that a technique text must match exactly. Lower case, an empty text and
// a trailing blank give 0, which is also the value of T_DIFFUSE, so a caller cannot tell a
// misspelt technique from the diffuse one.
TEST(RenderPassBase, TechniqueTextsAndQualityValues) {
  const struct {
    const wchar_t* text;
    int value;
  } cases[] = {{L"T_DIFFUSE", 0}, {L"T_DEPTH", 1}, {L"T_DEPTH_LINEAR", 2}, {L"T_SHADOW", 4}, {L"T_DISTANCE", 11},
               {L"t_depth", 0},   {L"", 0},        {L"T_DEPTH ", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(parseRenderTechnique(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));
  // The value 4 is kept as the unset marker, while numbers outside the range on either side, such
  // as 7 and -1, become HIGH instead of being refused.
  EXPECT_EQ(toMyQuality(0), NONE);
  EXPECT_EQ(toMyQuality(2), MEDIUM);
  EXPECT_EQ(toMyQuality(4), QUALITY_UNSET);
  EXPECT_EQ(toMyQuality(7), HIGH);
  EXPECT_EQ(toMyQuality(-1), HIGH);
  // The name joins technique and quality. Technique 4 at quality 2 gives a shadow name with a
  // suffix, the same technique at quality 0 falls back to the plain \"Render\", and technique 12
  // gives an empty name.
  EXPECT_EQ(BaseObjekt::techniquePermutationName(4, 2), L"RenderShadowMED");
  EXPECT_EQ(BaseObjekt::techniquePermutationName(4, 0), L"Render");
  EXPECT_EQ(BaseObjekt::techniquePermutationName(12, 0), L"");
}

TEST_F(RenderTest, ThrottlingByFramesAndTicks) {
  // One pair of intervals with the calls made under it. A call is a frame number together with the
  // milliseconds that pass before it, and expected holds one answer for each call.
  struct Case {
    unsigned frames, ticks;
    std::vector<std::pair<unsigned, DWORD>> calls;  // frame number, time step before it
    std::vector<bool> expected;
  };
  // An interval of 0 in either place switches throttling off, as the first two rows show. In the
  // third row frame 3 renders at 50020 by its number. Frame 5 comes at 51029, 1009 ms later, and
  // renders by time. Frame 6 renders by number at 51039, and frame 7 at 52039 is exactly 1000 ms
  // later, which is enough.
  const Case cases[] = {
      {0, 1000, {{1, 0}, {2, 1}, {3, 1}}, {true, true, true}},
      {5, 0, {{1, 0}, {2, 1}, {3, 1}}, {true, true, true}},
      // Every third frame, or 1000 ms after the last render (which restarts the interval).
      {3,
       1000,
       {{1, 0}, {2, 10}, {3, 10}, {4, 10}, {5, 999}, {6, 10}, {7, 1000}, {8, 10}},
       {false, false, true, false, true, true, true, false}},
  };
  for (const Case& c : cases) {
    RenderPass pass(L"P", 0, 0, nullptr, &device);
    pass.setIntervals(c.frames, c.ticks);
    // A new pass and the same start time for each row, so the times of one row do not carry over
    // into the next.
    g_now = 50000;
    ASSERT_TRUE(pass.shouldRender(0));  // the first render sets the clock
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      // The clock moves before the question is asked, so the time step is the gap in front of the
      // call and not the one after it.
      g_now += c.calls[i].second;
      EXPECT_EQ(pass.shouldRender(c.calls[i].first), c.expected[i]) << "frames " << c.frames << " call " << i;
    }
  }
}

TEST_F(RenderTest, UsersActivateOnceAndReleaseBelowZeroStaysAtZero) {
  CountingPass pass(L"P", 0, 0, nullptr, &device);
  pass.addRef();
  pass.addRef();
  pass.release();
  EXPECT_EQ(pass.getRefCount(), 1);
  // Two users but a single activation: onActivate(true) comes with the step from 0 to 1, not with
  // the second user.
  EXPECT_EQ(pass.activations, std::vector<bool>({true}));
  pass.release();
  pass.release();
  EXPECT_EQ(pass.getRefCount(), 0);
  // The third release finds the count at 0 and leaves it there, yet onActivate(false) is called
  // again. An override must therefore bear being deactivated twice in a row.
  EXPECT_EQ(pass.activations, std::vector<bool>({true, false, false}));
  EXPECT_EQ(pass.getObjectRefCount(), 1);  // the object count is another one
}

// Four objects cover the cases of one list: two in a row with the same effect, the second of them
// transparent, one without an effect, and one with a different effect.
TEST_F(RenderTest, DrawingSwitchesEffectsOncePerRunAndBlendsByTransparency) {
  SceneGraph graph;
  Effect e1(false), e2(false);
  QuadObjekt a(L"A", D3DXVECTOR3(0, 0, 0), &device), b(L"B", D3DXVECTOR3(0, 0, 0), &device),
      c(L"C", D3DXVECTOR3(0, 0, 0), &device), none(L"N", D3DXVECTOR3(0, 0, 0), &device);
  a.setEffect(&e1);
  b.setEffect(&e1);
  c.setEffect(&e2);
  b.setTransparent(true);
  // The object without an effect sits between the last user of e1 and the user of e2, so an extra
  // switch caused by it would show up in the recorded changes.
  std::vector<BaseObjekt*> objects{&a, &b, &none, &c};

  RenderPass pass(L"P", T_DIFFUSE, 0, nullptr, &device);
  std::vector<std::pair<Effect*, Effect*>> changes;
  // Writes down what the pass signals while it draws. Each pair holds the new effect first and the
  // old one second, in the order of the signal's arguments.
  struct Listener : sigslot::has_slots<> {
    std::vector<std::pair<Effect*, Effect*>>* out;
    int lists = 0;
    void onEffect(RenderPass&, Effect* n, Effect* o) { out->push_back({n, o}); }
    void onList(RenderPass&, std::vector<BaseObjekt*>&) { ++lists; }
  } listener;
  listener.out = &changes;
  pass.effectChangedSignal.connect(&listener, &Listener::onEffect);
  pass.renderListSignal.connect(&listener, &Listener::onList);
  pass.setRenderParams(RenderParams(&objects, nullptr, false, false, true));

  // Without users or without a graph nothing happens.
  pass.render(*camera);
  pass.setScenegraph(&graph);
  // The first call lacked both graph and user, this one lacks only the user: a graph alone is not
  // enough to make the pass draw or even send its list signal.
  pass.render(*camera);
  EXPECT_EQ(listener.lists, 0);
  pass.addRef();
  takeDraws();
  pass.render(*camera);
  EXPECT_EQ(listener.lists, 1);
  // Three changes for three drawn objects: e1 is set for a and kept for b, e2 follows for c, and a
  // closing change to null reports that the run of the last effect has ended.
  const std::vector<std::pair<Effect*, Effect*>> expected{{&e1, nullptr}, {&e2, &e1}, {nullptr, &e2}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(a.draws + b.draws + c.draws, 3);
  EXPECT_EQ(none.draws, 0);  // no effect: not drawn
  EXPECT_EQ(a.techniques, std::vector<int>({T_DIFFUSE}));
  std::vector<d3d9::DrawRecord> draws = takeDraws();
  // The records follow the list with the skipped object left out, so 0 is a, 1 is b and 2 is c.
  // The check is fatal because the lines below index into the vector.
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
  EXPECT_EQ(draws[1].renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(TRUE));
  EXPECT_EQ(draws[1].renderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
  // The opaque object after the transparent one must have blending off again, so the pass sets the
  // state per object and does not let b's setting run on.
  EXPECT_EQ(draws[2].renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
  // The pass restores the device's states afterwards.
  DWORD blend = 7;
  // The variable starts at 7, which is neither TRUE nor FALSE, so a query that wrote nothing could
  // not pass as the expected FALSE.
  dev()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(blend, static_cast<DWORD>(FALSE));

  // Under the depth technique a transparent object keeps the pass's blending (off).
  pass.setTechnique(T_DEPTH);
  pass.render(*camera);
  draws = takeDraws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[1].renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
  EXPECT_EQ(b.techniques.back(), T_DEPTH);

  // An empty list: the list signal, no effect signal.
  changes.clear();
  std::vector<BaseObjekt*> empty;
  pass.setRenderParams(RenderParams(&empty, nullptr, false, false, true));
  pass.render(*camera);
  // Three signals in all: the diffuse render, the depth render and this one with the empty list.
  // The two earlier calls without a user added none.
  EXPECT_EQ(listener.lists, 3);
  EXPECT_TRUE(changes.empty());
  pass.release();
}

// Users follow the list in use. Being in the other list gives a pass no user, and switching lists
// moves the users over.
TEST_F(RenderTest, ForwardListsActivateThePassesInUse) {
  ForwardRenderer forward(nullptr, &device);
  CountingPass p1(L"P1", 0, 0, nullptr, &device), p2(L"P2", 0, 0, nullptr, &device);
  forward.addRenderPass(&p1, -1);
  forward.addRenderPass(&p1, 0);  // already there
  EXPECT_EQ(p1.getRefCount(), 1);
  forward.addRenderPass(&p2, 1);  // the deferred list is not in use
  EXPECT_EQ(p2.getRefCount(), 0);
  forward.addRenderPass(&p1, 1);
  // p1 is in both lists and p2 only in list 1. The switch gives p2 its first user, while p1 must
  // not drop to 0 in between: a release before the new addRef would leave a false and a second
  // true in its activations.
  forward.useDeferredPassList(true);
  EXPECT_EQ(p1.getRefCount(), 1);  // in both lists: active throughout
  EXPECT_EQ(p1.activations, std::vector<bool>({true}));
  EXPECT_EQ(p2.getRefCount(), 1);
  forward.useDeferredPassList(false);
  EXPECT_EQ(p2.getRefCount(), 0);
  forward.removeRenderPass(&p2, 0);  // not held: nothing
  EXPECT_EQ(p2.getRefCount(), 0);
  // Emptying list 0 takes the user away from p1 and leaves list 1 with its two entries, since the
  // lists are kept apart.
  forward.clearRenderPasses(0);
  EXPECT_EQ(p1.getRefCount(), 0);
  EXPECT_TRUE(forward.getList(0).empty());
  EXPECT_EQ(forward.getList(1).size(), 2u);
}

TEST_F(RenderTest, ForwardTargetFollowsHDRAndTheDeviceCycle) {
  ForwardRenderer forward(nullptr, &device);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  ASSERT_TRUE(forward.getResult(texture, surface));
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, device.getScreenWidth());
  forward.setHDRMode(ForwardRenderer::HDR_FORWARD);
  // The result is fetched anew after the change of mode, because the format belongs to the target:
  // 8 bits per channel without HDR and 16-bit float with it. Pointers taken before the change must
  // not be used further.
  ASSERT_TRUE(forward.getResult(texture, surface));
  surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);
  device.emitDeviceLost();
  // Between loss and reset there is no target to hand out, and getResult says so by returning
  // false. Callers have to check it before they touch the surface.
  EXPECT_FALSE(forward.getResult(texture, surface));
  device.emitDeviceLost();  // a second loss in a row is calm
  device.emitDeviceReset();
  EXPECT_TRUE(forward.getResult(texture, surface));
}

TEST_F(RenderTest, ForwardRenderDrawsIntoItsTargetAndRestartsCountsWithANewGraph) {
  SceneGraph graph;
  Effect effect(false);
  QuadObjekt quad(L"Q", D3DXVECTOR3(0, 0, 0), &device);
  quad.setEffect(&effect);
  std::vector<BaseObjekt*> objects{&quad};
  ForwardRenderer forward(nullptr, &device);
  CountingPass every(L"Every", 0, 0, nullptr, &device), third(L"Third", 0, 0, nullptr, &device);
  // The clock stands still in this test, so the tick interval never comes due and the frame number
  // alone decides.
  third.setIntervals(3, 100000);
  every.setRenderParams(RenderParams(&objects, nullptr, false, false, true));
  every.setScenegraph(&graph);
  forward.addRenderPass(&every, -1);
  forward.addRenderPass(&third, -1);
  forward.setScenegraph(&graph);
  // Uses up the first render, which a new pass is granted whatever its interval, so that the
  // frames below show the interval alone.
  third.shouldRender(0);
  takeDraws();
  for (int i = 0; i < 7; ++i) forward.render(*camera);
  EXPECT_EQ(every.renders, 7);
  EXPECT_EQ(third.renders, 2);  // frames 3 and 6
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  ASSERT_TRUE(forward.getResult(texture, surface));
  const std::vector<d3d9::DrawRecord> draws = takeDraws();
  // Seven draws come from seven frames of the first pass with one quad each. The other pass was
  // called twice as well but was given no list, so it adds none.
  ASSERT_EQ(draws.size(), 7u);
  EXPECT_EQ(draws[0].renderTargets[0], surface);
  forward.setScenegraph(&graph);
  // Handing in a graph sets the frame count from 7 back to 0, even when it is the same graph as
  // before.
  EXPECT_EQ(forward.getFrameCount(), 0u);
  // The passes are declared after the renderer and so are destroyed before it. Emptying the list
  // here keeps the renderer from holding pointers to passes that are gone.
  forward.clearRenderPasses(0);
}

// The configuration three of the tests load. It has a pass name that is not defined, a quality
// word in lower case, a texture size that is no power of two and an entry for the forward list
// alone, so that one load covers those cases.
const wchar_t* kConfig =
    L"<CONFIG WATER_QUALITY=\"MEDIUM\" SHADOW_QUALITY=\"low\" SKIP_POSTEFFECTS=\"2\">"
    L"<RENDERPASS NAME=\"Main\" TECHNIQUE=\"T_DIFFUSE\"/>"
    L"<RENDERPASS NAME=\"Depth\" TYPE=\"DEPTH_LINEAR\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>"
    L"<RENDERPASS NAME=\"Map\" TYPE=\"TO_TEXTURE\" SIZE_TEXTURE=\"300 200\"/>"
    L"<RENDERPASS NAME=\"Hud\"/>"
    L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Depth|\" \"|Nowhere|\"</ACTIVE_RENDERPASSES>"
    L"<ACTIVE_RENDERPASSES_FORWARD>\"|Map|\"</ACTIVE_RENDERPASSES_FORWARD>"
    L"<ACTIVE_OVERLAYPASSES>\"|Hud|\"</ACTIVE_OVERLAYPASSES>"
    L"</CONFIG>";

TEST_F(RenderTest, ConfigurationBuildsPassesListsAndQualities) {
  RenderManager manager(&device);
  std::vector<int> waterSignals, shadowSignals;
  // Collects the qualities as plain numbers in the order they are signalled, so that a missing or
  // doubled signal shows in the comparison.
  struct Listener : sigslot::has_slots<> {
    std::vector<int>* water;
    std::vector<int>* shadow;
    void onWater(const MyQuality& q) { water->push_back(q); }
    void onShadow(const MyQuality& q) { shadow->push_back(q); }
  } listener;
  listener.water = &waterSignals;
  listener.shadow = &shadowSignals;
  manager.waterQualityChangedSignal.connect(&listener, &Listener::onWater);
  manager.shadowQualityChangedSignal.connect(&listener, &Listener::onShadow);
  EXPECT_EQ(manager.getShadowQuality(), HIGH);
  manager.load(parse(kConfig));
  ASSERT_EQ(manager.getRenderPasses().size(), 4u);
  EXPECT_NE(dynamic_cast<RenderPassDepthLinear*>(manager.getRenderPass(L"Depth")), nullptr);
  // Names are compared with their case, so \"depth\" does not find \"Depth\" and the answer is
  // null.
  EXPECT_EQ(manager.getRenderPass(L"depth"), nullptr);
  // Main stands in both pass lists and still has one user, as only the list in use counts.
  EXPECT_EQ(manager.getRenderPass(L"Main")->getRefCount(), 1);
  EXPECT_EQ(manager.getRenderPass(L"Hud")->getRefCount(), 1);
  // Main, Depth and Map. The undefined name is dropped without harm to the rest, and list 1 lacks
  // Map because the forward entry fills list 0 alone.
  EXPECT_EQ(manager.getForwardRenderer()->getList(0).size(), 3u);
  EXPECT_EQ(manager.getForwardRenderer()->getList(1).size(), 2u);
  EXPECT_EQ(manager.getWaterQuality(), MEDIUM);
  EXPECT_EQ(manager.getShadowQuality(), LOW);  // "low" is not "LOW", and any other word is LOW
  EXPECT_EQ(manager.getSkipPostEffects(), 2u);
  EXPECT_EQ(waterSignals, std::vector<int>({MEDIUM}));
  manager.setShadowQuality(LOW);  // unchanged: no signal
  EXPECT_EQ(shadowSignals, std::vector<int>({LOW}));

  auto* map = dynamic_cast<RenderPassToTexture*>(manager.getRenderPass(L"Map"));
  ASSERT_NE(map, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_NE(map->getTexture(), nullptr);
  map->getTexture()->GetLevelDesc(0, &desc);
  // The texture is rounded up to powers of two, 300 to 512 and 200 to 256, while the viewport
  // keeps the size asked for. The picture thus fills only part of the texture.
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_EQ(map->getViewport().Width, 300u);
  EXPECT_EQ(map->getViewport().Height, 200u);

  // A second file with a pass of the same name replaces it everywhere.
  RenderPass* oldMain = manager.getRenderPass(L"Main");
  manager.load(parse(L"<C><RENDERPASS NAME=\"Main\" TECHNIQUE=\"T_DEPTH\"/></C>"));
  RenderPass* newMain = manager.getRenderPass(L"Main");
  ASSERT_NE(newMain, nullptr);
  EXPECT_NE(newMain, oldMain);
  EXPECT_EQ(newMain->getTechnique(), T_DEPTH);
  // The second file has no active list, so the old pass leaves the list and its successor is not
  // put in its place. A pass that is redefined has to be activated again.
  for (RenderPass* p : manager.getForwardRenderer()->getList(0)) EXPECT_NE(p->getName(), L"Main");
  EXPECT_EQ(manager.getRenderPasses().size(), 4u);

  // Unloading empties the passes, the overlays and the renderer's list, but does not touch
  // settings such as the water quality from the file.
  manager.unload();
  EXPECT_TRUE(manager.getRenderPasses().empty());
  EXPECT_TRUE(manager.getOverlayPasses().empty());
  EXPECT_TRUE(manager.getForwardRenderer()->getList(0).empty());
  EXPECT_EQ(manager.getWaterQuality(), MEDIUM);  // qualities stay
}

// The commands go through the global hub and still reach this manager. The rows run in order on
// the same manager, so the state checked after the loop is the sum of them.
TEST_F(RenderTest, ConsoleCommandsSetQualitiesAndListUsers) {
  RenderManager manager(&device);
  manager.load(parse(kConfig));
  struct Case {
    const wchar_t* line;
    const wchar_t* reply;
  } cases[] = {
      {L"rp_setshadowquality HIGH", L"gesetzt"},
      {L"RP_setWaterQuality sehrgut", L"gesetzt"},
      {L"RP_skipPosteffects 12", L"gesetzt"},
      {L"RP_printActiveRefCnts", L"Main 1\nDepth 1\nMap 1\nHud 1\n"},
      {L"RP_POST_setParamVector Blur 1 2 3",
       L"RP_POST_setParamVector Name Wert; setzt einen Posteffect Parameter Vector"},
      {L"RP_POST_getParamFloat Blur", L"Param wurde nicht gefunden"},
      {L"RP_HDR 3", L"gesetzt"},
      {L"RP_DEF 0", L"gesetzt"},
  };
  // The first row is written in lower case and is still found, so command names ignore case.
  // Replies are compared as whole texts, including the usage line that answers a vector command
  // with too few values.
  for (const Case& c : cases) {
    TypedConsoleCommand typed(c.line);
    ConsoleCommandHub::getInstance().execute(typed);
    EXPECT_EQ(typed.getReply(), c.reply) << std::wstring(c.line).size();
  }
  EXPECT_EQ(manager.getShadowQuality(), HIGH);
  // The unknown word \"sehrgut\" gives NONE on the console, whereas an unknown word in the
  // configuration file gives LOW.
  EXPECT_EQ(manager.getWaterQuality(), NONE);
  EXPECT_EQ(manager.getSkipPostEffects(), 12u);
  EXPECT_EQ(g_hdrMode, 3u);
  // The HDR mode is a global that outlives the manager. Left at 3 it would change how the frames
  // of later tests are drawn.
  g_hdrMode = 0;
  std::vector<std::wstring> suggestions;
  manager.suggestArguments(TypedConsoleCommand(L"RP_setWaterQuality H"), suggestions);
  // The capital H finds \"high\": the typed beginning is matched without regard to case, and the
  // suggestion comes in lower case.
  EXPECT_EQ(suggestions, std::vector<std::wstring>({L"high"}));
  EXPECT_EQ(manager.getCommandCount(), 27u);
}

// Without deferred lighting, HDR or a post effect that draws, nothing reads
// the forward stage's picture: it draws straight into the back buffer (a
// full-screen copy less), and the overlays draw on top.
TEST_F(RenderTest, FrameDrawsTheForwardStageIntoTheBackBufferWhenNothingReadsItAndOverlaysOnTop) {
  SceneGraph graph;
  Effect effect(false);
  QuadObjekt sceneQuad(L"S", D3DXVECTOR3(0, 0, 0), &device), hudQuad(L"H", D3DXVECTOR3(0, 0, 0), &device);
  sceneQuad.setEffect(&effect);
  hudQuad.setEffect(&effect);
  // The Depth pass and the Hud pass are both given the list with hudQuad, so one frame draws it
  // twice. Its recorded techniques then tell which pass came first.
  std::vector<BaseObjekt*> sceneList{&sceneQuad}, hudList{&hudQuad};
  RenderManager manager(&device);
  manager.load(parse(kConfig));
  manager.setScenegraph(&graph);
  manager.getRenderPass(L"Main")->setRenderParams(RenderParams(&sceneList, nullptr, false, false, true));
  manager.getRenderPass(L"Depth")->setRenderParams(RenderParams(&hudList, nullptr, false, false, true));
  // Map renders into its own texture. An empty list keeps it out of the draw log, which leaves
  // three draws to account for.
  std::vector<BaseObjekt*> none;
  manager.getRenderPass(L"Map")->setRenderParams(RenderParams(&none, nullptr, false, false, true));
  manager.getRenderPass(L"Hud")->setRenderParams(RenderParams(&hudList, nullptr, false, false, true));
  takeDraws();
  manager.render(*camera);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* forwardSurface = nullptr;
  EXPECT_FALSE(manager.getForwardRenderer()->getResult(texture, forwardSurface))
      << "the forward stage has no picture of its own this frame";
  IDirect3DSurface9* back = nullptr;
  // GetBackBuffer adds a reference to the surface, which the Release at the end of the test gives
  // back.
  ASSERT_EQ(dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::vector<d3d9::DrawRecord> draws = takeDraws();
  ASSERT_EQ(draws.size(), 3u);  // Main, Depth (forward), Hud (overlay)
  EXPECT_EQ(draws[0].renderTargets[0], back);
  EXPECT_EQ(draws[1].renderTargets[0], back);
  EXPECT_EQ(draws[2].renderTargets[0], back);
  // The linear depth draw comes first and the diffuse one second, which proves that the overlay
  // pass runs after the forward stage.
  EXPECT_EQ(hudQuad.techniques, std::vector<int>({T_DEPTH_LINEAR, T_DIFFUSE}));

  // With HDR the chain reads the forward picture: the stage draws into its
  // own target again.
  manager.setHDRMode(1);
  takeDraws();
  manager.render(*camera);
  ASSERT_TRUE(manager.getForwardRenderer()->getResult(texture, forwardSurface));
  draws = takeDraws();
  // A lower bound, because the chain may add draws of its own under HDR. What matters here is the
  // target of the first draw.
  ASSERT_GE(draws.size(), 2u);
  EXPECT_EQ(draws[0].renderTargets[0], forwardSurface);
  EXPECT_NE(forwardSurface, back);
  manager.setHDRMode(0);

  // Another global switch, put back right after the frame so that it does not reach other tests.
  // Without the overlay, the draws of Main and Depth remain.
  g_renderOverlayPasses = false;
  manager.render(*camera);
  g_renderOverlayPasses = true;
  EXPECT_EQ(takeDraws().size(), 2u);
  back->Release();
}

TEST_F(RenderTest, ZBufferRendersWhenTheCameraMovesOrTheIntervalPassesAndReadsWorldPoints) {
  SceneGraph graph;
  RenderManager manager(&device);
  manager.setScenegraph(&graph);
  RenderPassZBuffer* z = manager.getZBufferPass();
  // The pass is made once and handed out again on later calls, so the pointer stays good for the
  // rest of the test.
  ASSERT_EQ(z, manager.getZBufferPass());
  ASSERT_TRUE(z->targetsCreated());
  D3DSURFACE_DESC desc{};
  z->getDepthRenderTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_L16);
  // The edge follows the larger side of the screen, rounded up: 320 by 240 gives 512.
  EXPECT_EQ(desc.Width, nextPowerOfTwo(std::max(device.getScreenWidth(), device.getScreenHeight())));

  int reads = 0;
  struct Listener : sigslot::has_slots<> {
    int* count;
    void onRead(Texture2D&) { ++*count; }
  } listener;
  listener.count = &reads;
  z->depthReadSignal.connect(&listener, &Listener::onRead);

  // Cleared to the far plane: the centre lies at far distance along the view.
  D3DXVECTOR3 world(0, 0, 0);
  ASSERT_TRUE(z->readDepthAt(world, *camera, D3DXVECTOR2(0.5f, 0.5f), 0));
  EXPECT_NEAR(world.x, 0.0f, 1e-3);
  EXPECT_NEAR(world.y, 0.0f, 1e-3);
  // The eye stands at z = -10 and the far plane lies 101 in front of it, so the centre of a
  // cleared buffer is at z = 91.
  EXPECT_NEAR(world.z, -10.0f + 101.0f, 1e-2);
  EXPECT_EQ(reads, 1);
  // Same camera 100 ms later: no new render, no new copy.
  g_now += 100;
  ASSERT_TRUE(z->readDepthAt(world, *camera, D3DXVECTOR2(0.5f, 0.5f), 0));
  EXPECT_EQ(reads, 1);
  // Mode 1 renders at once.
  ASSERT_TRUE(z->readDepthAt(world, *camera, D3DXVECTOR2(0.5f, 0.5f), 1));
  EXPECT_EQ(reads, 2);
  // The interval counts from the forced render just before. A gap of 100 ms was too short for a
  // new render and 300 ms is enough, so the counter moves on by one.
  g_now += 300;
  ASSERT_TRUE(z->readDepthAt(world, *camera, D3DXVECTOR2(0.5f, 0.5f), 0));
  EXPECT_EQ(reads, 3);
  D3DXVECTOR3 untouched(7, 7, 7);
  // A failed read returns false and leaves the output point as it was, so a caller may keep its
  // last good value in it.
  EXPECT_FALSE(z->readDepthAt(untouched, *camera, D3DXVECTOR2(1.0f, 0.5f), -1));
  EXPECT_EQ(untouched, D3DXVECTOR3(7, 7, 7));

  // The device cycle rebuilds the targets.
  device.emitDeviceLost();
  EXPECT_FALSE(z->targetsCreated());
  device.emitDeviceReset();
  EXPECT_TRUE(z->targetsCreated());
}

// The cube pass names a pass defined after it, itself and one that does not exist, so its
// sub-passes cannot be settled while its own node is being read.
TEST_F(RenderTest, CubeMapNodeKeysAndSubPasses) {
  RenderManager manager(&device);
  manager.load(
      parse(L"<C><RENDERPASS NAME=\"Cube\" TYPE=\"CUBE_MAP\" OBJEKT=\"Car\" USE_POSITION=\"CAMERA\" Z_MIN=\"0.5\" "
            L"Z_MAX=\"80\">"
            L"<RENDERPASSES>\"|Main|\" \"|Cube|\" \"|Missing|\"</RENDERPASSES><CLEAR_PARAMS CLEAR=\"COLOR STENCIL\" "
            L"CLEAR_COLOR=\"ff102030\"/>"
            L"</RENDERPASS><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Cube|\"</ACTIVE_RENDERPASSES></C>"));
  auto* cube = dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"Cube"));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->getPositionMode(), RenderPassCubeMap::FROM_CAMERA);
  // The flags are exactly those named in the node. Depth is not among the words and so is not
  // cleared, and the colour text is read as hexadecimal with alpha first.
  EXPECT_EQ(cube->getClearFlags(), static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_STENCIL));
  EXPECT_EQ(cube->getClearColor(), 0xff102030u);
  double n = 0, f = 0;
  cube->getFaceCamera(3)->getNearFar(n, f);
  EXPECT_DOUBLE_EQ(f, 80.0);
  SceneGraph graph;
  manager.setScenegraph(&graph);  // sub-passes resolve now: later passes are found, itself and unknown names not
  ASSERT_EQ(cube->getSubPasses().size(), 1u);
  EXPECT_EQ(cube->getSubPasses()[0]->getName(), L"Main");
  EXPECT_EQ(cube->getSubPasses()[0]->getRefCount(), 1);  // a user from the active cube pass
  cube->setPosition(D3DXVECTOR3(1, 2, 3), true);
  // Giving a position overrides the mode from the file, so the pass no longer follows the camera.
  EXPECT_EQ(cube->getPositionMode(), RenderPassCubeMap::FROM_POSITION);
}

TEST_F(RenderTest, TheCamerasZBufferFocusReadsThroughTheRenderManager) {
  SceneGraph graph;
  // The camera belongs to the fixture and outlives the manager of the inner block, which is what
  // makes the last part of the test possible.
  camera->setFocalParams(ZBUFFER, true, false);
  {
    RenderManager manager(&device);
    manager.setScenegraph(&graph);
    camera->calcFocalDistance();
    EXPECT_GT(camera->getFocalHits(), 0u);
    EXPECT_NEAR(camera->getFocalTarget(), 101.0f, 0.5f);  // nothing drawn: the far plane
    // No list names the z-buffer pass, yet it has a user after the focus was read through it.
    EXPECT_NE(manager.getZBufferPass()->getRefCount(), 0);
  }
  camera->calcFocalDistance();  // the manager is gone and so is its reader
  EXPECT_EQ(camera->getFocalHits(), 0u);
}

// The demo scene's render configuration builds every pass it names and puts
// them to use in its order.
TEST_F(RenderTest, DemoRenderConfiguration) {
  std::ifstream in(std::string(TOLVO_SOURCE_DIR) + "/data/data/scene/demo_render.cfg", std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2u);
  std::wstring text;
  // The file is UTF-16 with the low byte first. Starting at 2 skips the byte order mark, and the
  // condition on i + 1 drops an odd last byte. The bytes 3C 00 become 0x003C, the character <.
  // They are widened as unsigned, since a negative char would spoil the upper half.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text +=
        static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  RenderManager manager(&device);
  manager.load(parse(text));
  SceneGraph graph;
  manager.setScenegraph(&graph);
  const std::vector<RenderPass*>& active = manager.getForwardRenderer()->getList(-1);
  std::vector<std::wstring> names;
  for (RenderPass* p : active) names.push_back(p->getName());
  EXPECT_EQ(names, std::vector<std::wstring>({L"EnvCube", L"Main", L"SunShadow", L"Lake", L"Mirror"}));
  EXPECT_NE(dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"EnvCube")), nullptr);
  auto* shadow = dynamic_cast<RenderPassShadow*>(manager.getRenderPass(L"SunShadow"));
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->getSplitCount(), 3);
  EXPECT_TRUE(shadow->targetsCreated());
  auto* lake = dynamic_cast<RenderPassWater*>(manager.getRenderPass(L"Lake"));
  ASSERT_NE(lake, nullptr);
  EXPECT_EQ(lake->getQualityLevel(), MEDIUM);
  EXPECT_NE(lake->getDepthTexture(), nullptr);
  auto* mirror = dynamic_cast<RenderPassReflection*>(manager.getRenderPass(L"Mirror"));
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->getQualityLevel(), MEDIUM);  // the file's water quality reaches mirrors too
  // Nothing is checked afterwards: the point is that a whole frame runs through the configured
  // passes.
  manager.render(*camera);
}

TEST_F(RenderTest, ToTextureRendersItsCountAndWithItsOwnCamera) {
  SceneGraph graph;
  Effect effect(false);
  QuadObjekt quad(L"Q", D3DXVECTOR3(0, 0, 0), &device);
  quad.setEffect(&effect);
  std::vector<BaseObjekt*> list{&quad};
  // Built straight from its node without a manager, so the test itself has to supply the user and
  // the graph. A single number in the size stands for both sides.
  RenderPassToTexture pass(parse(L"<RENDERPASS NAME=\"Map\" SIZE_TEXTURE=\"256\"/>"), nullptr, &device);
  EXPECT_EQ(pass.getTexture(), nullptr);  // no targets without users
  pass.addRef();
  pass.setScenegraph(&graph);
  ASSERT_NE(pass.getTexture(), nullptr);
  D3DSURFACE_DESC desc{};
  pass.getTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Height, 256u);
  pass.setRenderParams(RenderParams(&list, nullptr, false, false, true));

  // A positive count is used up by rendering: the first call draws and brings it to 0, the second
  // draws nothing. With -1 there is no limit, so two more calls bring the total from 1 to 3.
  pass.setRenderCount(1);
  pass.render(*camera);
  pass.render(*camera);
  EXPECT_EQ(quad.draws, 1);
  EXPECT_EQ(pass.getRenderCount(), 0);
  pass.setRenderCount(-1);
  pass.render(*camera);
  pass.render(*camera);
  EXPECT_EQ(quad.draws, 3);

  // Its own camera is a copy: later changes to the given one do not reach it.
  auto other = rendertest::makeCamera();
  other->setEyePosition(D3DXVECTOR3(0, 50, -10));
  other->updateMatrices();
  pass.setCamera(other.get(), true);
  other->setEyePosition(D3DXVECTOR3(0, -50, -10));
  d3d9::clearNullDrawLog(dev());
  pass.render(*camera);
  EXPECT_EQ(quad.draws, 4);
  pass.setCamera(nullptr, true);  // no camera: the caller's
  pass.render(*camera);
  EXPECT_EQ(quad.draws, 5);
  const std::vector<d3d9::DrawRecord> draws = takeDraws();
  // The log was cleared before the last two renders, one with the pass's own camera and one with
  // the caller's.
  ASSERT_EQ(draws.size(), 2u);
  IDirect3DSurface9* target = nullptr;
  pass.getTexture()->GetSurfaceLevel(0, &target);
  EXPECT_EQ(draws[0].renderTargets[0], target);
  EXPECT_EQ(draws[0].viewport.Width, 256u);
  // GetSurfaceLevel added a reference. It is given back before the last user leaves, because a
  // surface still held would keep the texture alive.
  target->Release();
  pass.release();
  EXPECT_EQ(pass.getTexture(), nullptr);  // the last user gives the targets back
}

TEST_F(RenderTest, TheDeviceCycleRebuildsTheTargetsOfEveryActivePass) {
  // Made before the manager, so it hears of the device events ahead of the cube pass. The next
  // test has the opposite order.
  auto* cubeTexture = new TextureCube();
  ASSERT_TRUE(cubeTexture->create(64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT));
  RenderManager manager(&device);
  manager.load(
      parse(L"<C WATER_QUALITY=\"LOW\" SHADOW_QUALITY=\"LOW\"><RENDERPASS NAME=\"Map\" TYPE=\"TO_TEXTURE\"/>"
            L"<RENDERPASS NAME=\"Cube\" TYPE=\"CUBE_MAP\"/><RENDERPASS NAME=\"Sun\" TYPE=\"SHADOW\"/>"
            L"<RENDERPASS NAME=\"Lake\" TYPE=\"WATER\"/><RENDERPASS NAME=\"Glass\" TYPE=\"REFLECTION\"/>"
            L"<ACTIVE_RENDERPASSES>\"|Map|\" \"|Cube|\" \"|Sun|\" \"|Lake|\" \"|Glass|\"</ACTIVE_RENDERPASSES></C>"));
  SceneGraph graph;
  manager.setScenegraph(&graph);
  auto* cube = dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"Cube"));
  cube->setCubeMap(cubeTexture);
  // Asks for the z-buffer pass before the loss, so that it already has targets that can be lost.
  manager.getZBufferPass();
  auto* map = dynamic_cast<RenderPassToTexture*>(manager.getRenderPass(L"Map"));
  auto* sun = dynamic_cast<RenderPassShadow*>(manager.getRenderPass(L"Sun"));
  auto* lake = dynamic_cast<RenderPassWater*>(manager.getRenderPass(L"Lake"));
  auto* glass = dynamic_cast<RenderPassReflection*>(manager.getRenderPass(L"Glass"));
  // Takes a snapshot of seven targets in a fixed order: texture pass, cube, shadow, water, mirror,
  // z-buffer and forward renderer. The indices used after the loss follow this order.
  auto all = [&] {
    IDirect3DTexture9* t = nullptr;
    IDirect3DSurface9* s = nullptr;
    return std::vector<bool>{map->getTexture() != nullptr,
                             cube->targetsCreated(),
                             sun->getShadowTexture() != nullptr,
                             lake->getReflectionTexture() != nullptr,
                             glass->getReflectionTexture() != nullptr,
                             manager.getZBufferPass()->targetsCreated(),
                             manager.getForwardRenderer()->getResult(t, s)};
  };
  EXPECT_EQ(all(), std::vector<bool>(7, true));
  // Direct3D 9 refuses a reset while default pool resources exist, so these are the ones the
  // passes must let go on a loss. The check makes sure there are some to begin with.
  EXPECT_EQ(d3d9::liveDefaultPoolResources(dev()) > 0, true);
  device.emitDeviceLost();
  const std::vector<bool> lost = all();
  EXPECT_FALSE(lost[0]);
  EXPECT_FALSE(lost[1]);
  EXPECT_FALSE(lost[2]);
  EXPECT_FALSE(lost[3]);
  EXPECT_FALSE(lost[4]);
  EXPECT_FALSE(lost[5]);
  EXPECT_FALSE(lost[6]);
  device.emitDeviceReset();
  EXPECT_EQ(all(), std::vector<bool>(7, true));
  // The passes go first, and then the test gives back the reference it got from new.
  manager.unload();
  cubeTexture->dropReference();
}

// A cube texture made after its cube-map pass comes back from a device reset
// after the pass's own reset handler ran: the pass makes its targets at its
// next render instead of staying without them.
TEST_F(RenderTest, ACubeMapPassGetsItsTargetsBackWhenItsCubeReturnsLate) {
  RenderManager manager(&device);
  manager.load(
      parse(L"<C><RENDERPASS NAME=\"Cube\" TYPE=\"CUBE_MAP\"/>"
            L"<ACTIVE_RENDERPASSES>\"|Cube|\"</ACTIVE_RENDERPASSES></C>"));
  SceneGraph graph;
  manager.setScenegraph(&graph);
  auto* cubeTexture = new TextureCube();  // listens to the device after the pass
  ASSERT_TRUE(cubeTexture->create(64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT));
  auto* cube = dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"Cube"));
  ASSERT_NE(cube, nullptr);
  cube->setCubeMap(cubeTexture);
  // The cube exists at this moment, so the pass can make its targets at once. The loss below is
  // what takes them away.
  ASSERT_TRUE(cube->targetsCreated());
  device.emitDeviceLost();
  device.emitDeviceReset();
  // The cube itself is back before the frame is drawn, so the render that follows finds what the
  // pass needs.
  ASSERT_NE(cubeTexture->getCubeTexture(), nullptr);
  manager.render(*camera);
  EXPECT_TRUE(cube->targetsCreated());
  manager.unload();
  cubeTexture->dropReference();
}

// A cube-map pass of the frame's lists renders its faces only while something
// may read its cube: an object of the scene with it as a cube of its own, the
// class-wide sky, background or environment cube, a post effect of the chain
// (a group's member too) binding it. The first frame with a reader after
// frames without renders at once, whatever the pass's interval.
TEST_F(RenderTest, ACubeMapPassRendersOnlyWhileSomethingReadsItsCube) {
  auto* cubeTexture = new TextureCube();
  ASSERT_TRUE(cubeTexture->create(64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT));
  // The name is how the post effect member in the configuration below finds this texture through
  // the texture manager.
  cubeTexture->setName(L"Env");
  device.getTextureManager()->add(cubeTexture, false);
  cubeTexture->dropReference();  // the manager's reference stays
  RenderManager manager(&device);
  // The interval: every 1000th frame or 500 ms.
  manager.load(
      parse(L"<C><RENDERPASS NAME=\"Cube\" TYPE=\"CUBE_MAP\" EVERY_FRAME=\"1000\" EVERY_TICK=\"500\"/>"
            L"<POSTEFFECT NAME=\"Group\" TYPE=\"COMBINATION\"><POSTEFFECT NAME=\"Member\" EFFECT=\"None\">"
            L"<STATIC_TEXTURE NAME=\"Sky\" TEXTURE_NAME=\"Env\"/></POSTEFFECT></POSTEFFECT>"
            L"<ACTIVE_RENDERPASSES>\"|Cube|\"</ACTIVE_RENDERPASSES></C>"));
  SceneGraph graph;
  Effect effect(false);
  QuadObjekt quad(L"Quad", D3DXVECTOR3(0, 0, 0), &device);
  quad.setEffect(&effect);
  // The quad must be in the graph, since a cube set on an object counts as read when that object
  // belongs to the scene.
  graph.addObject(&quad, true);
  manager.setScenegraph(&graph);
  auto* cube = dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"Cube"));
  ASSERT_NE(cube, nullptr);
  cube->setCubeMap(cubeTexture);
  std::vector<BaseObjekt*> list{&quad};
  cube->setRenderParams(RenderParams(&list, nullptr, false, false, true));

  // How a reader comes and goes; the class-wide cubes are handed out anew
  // in every frame (the scene's day cycle has none), so they are set before
  // each frame.
  const struct {
    const char* reader;
    std::function<void(bool)> read;
  } readers[] = {
      {"an object's own cube", [&](bool on) { quad.readCube = on ? cubeTexture : nullptr; }},
      {"the sky", [&](bool on) { BaseObjekt::setSkyTexture(on ? cubeTexture : nullptr); }},
      {"the background", [&](bool on) { BaseObjekt::setBackgroundTexture(on ? cubeTexture : nullptr); }},
      {"the environment", [&](bool on) { BaseObjekt::setStandardEnvCubeMap(on ? cubeTexture : nullptr); }},
      {"a post effect's member",
       [&](bool on) {
         // The reader is switched on again before each frame, three times in a row. Looking at the
         // active list first keeps the group from being added more than once.
         const bool active = !manager.getActivePostEffects().empty();
         if (on && !active) manager.addActivePostEffect(manager.getPostEffect(L"Group"));
         if (!on && active) manager.removeActivePostEffect(L"Group");
       }},
  };
  for (const auto& c : readers) {
    SCOPED_TRACE(c.reader);
    // The faces drawn in a frame ms after the last one.
    auto faces = [&](DWORD ms, bool reading) {
      g_now += ms;
      c.read(reading);
      quad.draws = 0;
      manager.render(*camera);
      return quad.draws;
    };
    // 600 ms is more than the interval of 500 ms, so the interval would allow a render here. The
    // missing reader alone holds it back.
    EXPECT_EQ(faces(600, false), 0) << "nothing reads the cube";
    EXPECT_EQ(faces(1, true), 6) << "drawn at once for a new reader";
    // One millisecond later neither 500 ms nor 1000 frames have passed, so the reader has to make
    // do with the faces already drawn.
    EXPECT_EQ(faces(1, true), 0) << "then by its interval";
    EXPECT_EQ(faces(600, true), 6);
    c.read(false);
  }
  manager.unload();
  // The three cubes are static members of BaseObjekt and outlive the test. They are cleared before
  // the texture manager gives up its reference to the texture.
  BaseObjekt::setSkyTexture(nullptr);
  BaseObjekt::setBackgroundTexture(nullptr);
  BaseObjekt::setStandardEnvCubeMap(nullptr);
  graph.removeObject(&quad, true);
  device.getTextureManager()->releaseAll();
}

// A device that refuses the texture size of a pass's quality: the pass
// steps down one quality at a time until its targets can be made, down to
// NONE (no targets; the pass draws without its stages). Water, mirrors and
// the z-buffer (which starts at HIGH) size their targets by the display
// (HIGH: the larger side as a power of two, MEDIUM half, LOW a quarter);
// shadows ask 4096, 2048 and 1024.
TEST_F(RenderTest, ARefusedTargetSizeLowersThePassQualityStepByStep) {
  const UINT high = qualityTextureSize(&device, HIGH);
  ASSERT_EQ(qualityTextureSize(&device, LOW), high / 4);
  // For a 320 by 240 screen the sizes are 512, 256 and 128. A limit of high / 2 lets water drop
  // from 512 to 256 and stop at MEDIUM. With high / 8, which is 64, even LOW does not fit and the
  // pass ends at NONE. Shadows limited to 512 fail at 4096, 2048 and 1024 in the same way.
  const struct {
    const wchar_t* pass;
    UINT largest;
    int quality;
    UINT edge;  // of the pass's first target, 0 for none
  } cases[] = {
      {L"<RENDERPASS NAME=\"P\" TYPE=\"WATER\" QUALITY=\"HIGH\"/>", high / 2, MEDIUM, high / 2},
      {L"<RENDERPASS NAME=\"P\" TYPE=\"WATER\" QUALITY=\"HIGH\"/>", high / 8, NONE, 0},
      {L"<RENDERPASS NAME=\"P\" TYPE=\"REFLECTION\" QUALITY=\"MEDIUM\"/>", high / 4, LOW, high / 4},
      {L"<RENDERPASS NAME=\"P\" TYPE=\"SHADOW\" SHADOW_QUALITY=\"HIGH\"/>", 2048, MEDIUM, 2048},
      {L"<RENDERPASS NAME=\"P\" TYPE=\"SHADOW\" SHADOW_QUALITY=\"HIGH\"/>", 512, NONE, 0},
      {nullptr, high / 2, MEDIUM, high / 2},  // the render manager's z-buffer
  };
  SceneGraph graph;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pass != nullptr ? c.pass : L"z-buffer") << " at most " << c.largest);
    // The limit has to be in place before the manager is made, because the passes choose their
    // size when they create their targets.
    ASSERT_EQ(d3d9::setMaxTextureSize(dev(), c.largest), D3D_OK);
    // Taken before the manager exists. The inner block destroys the manager, so the count after it
    // must be back at this value.
    const UINT live = d3d9::liveDefaultPoolResources(dev());
    {
      RenderManager manager(&device);
      manager.load(parse(std::wstring(L"<C>") + (c.pass != nullptr ? c.pass : L"") +
                         L"<ACTIVE_RENDERPASSES>\"|P|\"</ACTIVE_RENDERPASSES></C>"));
      manager.setScenegraph(&graph);
      // The z-buffer pass is not named in a file but belongs to the manager, so its row has no
      // node and the active name \"P\" finds nothing.
      RenderPass* pass = c.pass != nullptr ? manager.getRenderPass(L"P") : manager.getZBufferPass();
      ASSERT_NE(pass, nullptr);
      EXPECT_EQ(pass->getQualityLevel(), c.quality);
      IDirect3DTexture9* target = nullptr;
      bool created = false;
      // The first target has a different getter in each class, so the pass is asked for its type
      // in turn to get the target and its state.
      if (auto* water = dynamic_cast<RenderPassWater*>(pass)) {
        target = water->getReflectionTexture(), created = water->targetsCreated();
      } else if (auto* mirror = dynamic_cast<RenderPassReflection*>(pass)) {
        target = mirror->getReflectionTexture(), created = mirror->targetsCreated();
      } else if (auto* shadow = dynamic_cast<RenderPassShadow*>(pass)) {
        target = shadow->getShadowTexture(), created = shadow->targetsCreated();
      } else if (auto* z = dynamic_cast<RenderPassZBuffer*>(pass)) {
        target = z->getDepthRenderTexture(), created = z->targetsCreated();
      }
      // This holds for NONE too: targetsCreated reports that the set-up is finished, not that a
      // texture exists. At NONE the target is null and the description stays zeroed, which gives
      // the expected edge of 0.
      EXPECT_TRUE(created);
      D3DSURFACE_DESC desc{};
      if (target != nullptr) target->GetLevelDesc(0, &desc);
      EXPECT_EQ(desc.Width, c.edge);
      manager.unload();
    }
    // Nothing made on the way down outlives the manager (the stages that
    // failed on the small device included).
    EXPECT_EQ(d3d9::liveDefaultPoolResources(dev()), live);
    // Lifts the limit above the largest size asked for, 4096, so that the next row starts without
    // the restriction of this one.
    ASSERT_EQ(d3d9::setMaxTextureSize(dev(), 8192), D3D_OK);
  }
}

}  // namespace
