// The fuzz seeds are valid files: they load, with the parts they exercise.
#include <gtest/gtest.h>

#include "meshtest.h"

#ifndef TOLVO_SOURCE_DIR
#define TOLVO_SOURCE_DIR "."
#endif

namespace {

class XFileSeeds : public ::testing::TestWithParam<const char*> {};

TEST_P(XFileSeeds, SkinnedSeedAnimatesItsBones) {
  std::vector<char> data;
  if (!meshtest::readFile(std::string(TOLVO_SOURCE_DIR) + "/tests/fuzz/seeds/fuzz_xfile/" + GetParam(), data))
    GTEST_SKIP() << "seed not found";
  IDirect3DDevice9* device = meshtest::createNullDevice();
  meshtest::Allocator alloc;
  LPD3DXFRAME root = nullptr;
  LPD3DXANIMATIONCONTROLLER ctl = nullptr;
  ASSERT_EQ(D3DXLoadMeshHierarchyFromXInMemory(data.data(), static_cast<DWORD>(data.size()), 0, device, &alloc, nullptr,
                                               &root, &ctl),
            D3D_OK);
  ASSERT_NE(ctl, nullptr);
  std::vector<meshtest::Container*> cs;
  meshtest::collectContainers(root, cs);
  ASSERT_EQ(cs.size(), 1u);
  ASSERT_NE(cs[0]->pSkinInfo, nullptr);
  EXPECT_STREQ(cs[0]->pSkinInfo->GetBoneName(1), "Bone");
  EXPECT_FLOAT_EQ(cs[0]->pSkinInfo->GetBoneOffsetMatrix(1)->_42, -1.0f);
  LPD3DXFRAME bone = D3DXFrameFind(root, "Bone");
  ASSERT_NE(bone, nullptr);
  // Half way the bone has turned 45 degrees about x and kept its own
  // translation, which the file does not key.
  ctl->AdvanceTime(0.5, nullptr);
  EXPECT_NEAR(bone->TransformationMatrix._42, 1.0f, 1e-5);
  EXPECT_NEAR(bone->TransformationMatrix._22, std::cos(D3DX_PI / 4), 1e-3);
  ctl->Release();
  D3DXFrameDestroy(root, &alloc);
  device->Release();
}

INSTANTIATE_TEST_SUITE_P(Seeds, XFileSeeds, ::testing::Values("skinned.x", "skinned_bin.x", "skinned_bzip.x"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
