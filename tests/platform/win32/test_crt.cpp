/*
 * Pins the exact numbers win32::rand yields for given seeds, and for no seed at all. The generator
 * keeps its state between calls, so each sequence is drawn right after its own srand.
 */
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/crt.h"

namespace {

std::vector<int> draw(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(win32::rand());
  return out;
}

TEST(Rand, SequencesOfTheOriginalRunTime) {
  win32::srand(1);
  EXPECT_EQ(draw(10), (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}));
  win32::srand(0);
  EXPECT_EQ(draw(10), (std::vector<int>{38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}));
  win32::srand(0xFFFFFFFFu);
  EXPECT_EQ(draw(5), (std::vector<int>{35, 29739, 3374, 11141, 31308}));
  EXPECT_EQ(win32::kRandMax, 32767);
}

TEST(Rand, StartsAsIfSeededWithOne) {
  // A fresh process, so no earlier draw has moved the generator.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // && draws left to right, so the child exits with 0 only for 41 followed by 18467.
  EXPECT_EXIT(std::exit(win32::rand() == 41 && win32::rand() == 18467 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
