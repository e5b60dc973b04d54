// Turns test text into an XMLNode; a text that does not parse fails the
// test that asked for it (and gives an empty node).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/XMLNode.h"

namespace testsupport {

inline Trov::XMLNode parse(const std::wstring& text) {
  Trov::XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text: " << std::string(text.begin(), text.end());
  return node;
}

// The same on the heap, for code that keeps or hands over the node.
inline std::unique_ptr<Trov::XMLNode> parseOwned(const std::wstring& text) {
  auto node = std::make_unique<Trov::XMLNode>();
  EXPECT_TRUE(node->load(text, 1)) << "bad test text: " << std::string(text.begin(), text.end());
  return node;
}

}  // namespace testsupport
