// Turns test text into an XMLNode; a text that does not parse fails the
// test that asked for it (and gives an empty node).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// A file's bytes as wide text, a character a byte (the data files the tests
// parse are plain ASCII or Latin-1); empty when it cannot be read.
inline std::wstring readFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::wstring(bytes.begin(), bytes.end());
}

}  // namespace testsupport
