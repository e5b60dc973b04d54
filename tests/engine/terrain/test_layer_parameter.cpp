// Per-layer sets of parameter trees read from configuration nodes.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/terrain/LayerParameter.h"

namespace {

using Trov::LayerParameter;

// The node lives only inside this function, so the returned set must have taken its name and trees
// out of it before the return.
std::unique_ptr<LayerParameter> read(const std::wstring& text) {
  Trov::XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text";
  return std::make_unique<LayerParameter>(node);
}

// Samples a layer's tree in the middle of the uv square. -1 stands for a layer without a tree, a
// value no tree kept by these tests returns.
float valueOf(const LayerParameter& set, unsigned layer) {
  const float uv[2] = {0.5f, 0.5f};
  const Trov::Parameter* tree = set.getLayerParameter(layer);
  return tree ? tree->value(uv) : -1.0f;
}

TEST(LayerParameterTest, TreesAreStoredAtTheirLayers) {
  Trov::LogSilence quiet;
  auto set = read(
      L"<LAYERS NAME=\"Ground\"><PARAMETER LAYER_ID=\"2\" VALUE=\"0.2\"/><IGNORED LAYER_ID=\"3\"/>"
      L"<PARAMETER LAYER_ID=\"5\" VALUE=\"0.5\"/></LAYERS>");
  EXPECT_EQ(set->getName(), L"Ground");
  // The highest LAYER_ID decides the count: 5 gives slots 0 to 5. The gaps stay null, and so does
  // 3, since only PARAMETER children are read.
  EXPECT_EQ(set->getLayerCount(), 6u);
  for (unsigned empty : {0u, 1u, 3u, 4u}) EXPECT_EQ(set->getLayerParameter(empty), nullptr) << empty;
  EXPECT_FLOAT_EQ(valueOf(*set, 2), 0.2f);
  EXPECT_FLOAT_EQ(valueOf(*set, 5), 0.5f);
  // Index 6 equals the count, so it is the first one past the end; asking there gives null.
  EXPECT_EQ(set->getLayerParameter(6), nullptr);
  EXPECT_EQ(set->getLayerParameter(7), nullptr);
}

TEST(LayerParameterTest, LaterChildrenReplaceAndBadLayersAreLeftOut) {
  Trov::LogSilence quiet;
  auto set = read(
      L"<LAYERS><PARAMETER VALUE=\"0.1\"/><PARAMETER LAYER_ID=\"1\" VALUE=\"0.3\"/>"
      L"<PARAMETER LAYER_ID=\"1\" VALUE=\"0.4\"/><PARAMETER LAYER_ID=\"-1\" VALUE=\"0.9\"/>"
      L"<PARAMETER LAYER_ID=\"2000000000\" VALUE=\"0.9\"/></LAYERS>");
  // Neither -1 nor 2000000000 may add a slot, so layer 1 stays the highest and the count is 2.
  EXPECT_EQ(set->getLayerCount(), 2u);
  EXPECT_FLOAT_EQ(valueOf(*set, 0), 0.1f);  // no "LAYER_ID": layer 0
  EXPECT_FLOAT_EQ(valueOf(*set, 1), 0.4f);
}

TEST(LayerParameterTest, SettingByHandReplacesGrowsAndEmpties) {
  Trov::LogSilence quiet;
  LayerParameter set;
  // Without a NAME the set is called by its id, written as decimal text.
  EXPECT_EQ(set.getName(), std::to_wstring(set.getId()));
  EXPECT_EQ(set.getLayerCount(), 0u);
  EXPECT_EQ(set.getLayerParameter(0), nullptr);
  set.setLayerParameter(std::make_unique<Trov::ParameterStatic>(0.7f, D3DXVECTOR4(0, 0, 0, 0)), 3);
  EXPECT_EQ(set.getLayerCount(), 4u);
  EXPECT_FLOAT_EQ(valueOf(set, 3), 0.7f);
  set.setLayerParameter(std::make_unique<Trov::ParameterStatic>(0.6f, D3DXVECTOR4(0, 0, 0, 0)), 3);
  EXPECT_FLOAT_EQ(valueOf(set, 3), 0.6f);
  // Null empties the slot without shrinking the set: the count is still 4 at the end.
  set.setLayerParameter(nullptr, 3);
  EXPECT_EQ(set.getLayerParameter(3), nullptr);
  // kMaxLayers itself is already out of range; if it were accepted, the count would grow to
  // kMaxLayers + 1.
  set.setLayerParameter(std::make_unique<Trov::ParameterStatic>(), LayerParameter::kMaxLayers);
  EXPECT_EQ(set.getLayerCount(), 4u);
}

TEST(LayerParameterTest, SavingWritesOnlyTheName) {
  Trov::LogSilence quiet;
  auto set = read(L"<LAYERS NAME=\"Ground\"><PARAMETER LAYER_ID=\"1\" VALUE=\"0.3\"/></LAYERS>");
  Trov::XMLNode saved(L"LAYERS");
  set->save(saved);
  // The tree on layer 1 leaves no trace in the saved node, so a set read back from it has its name
  // but no layers.
  ASSERT_EQ(saved.getAttributes().size(), 1u);
  EXPECT_EQ(saved.getAttribute(L"NAME")->getValue(), L"Ground");
  EXPECT_EQ(saved.getChildCount(), 0);
}

}  // namespace
