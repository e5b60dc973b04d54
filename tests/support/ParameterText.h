// Builds a terrain parameter from test text; a text that does not parse
// fails the test that asked for it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/XMLNode.h"
#include "engine/terrain/Parameter.h"

namespace testsupport {

inline std::unique_ptr<Trov::Parameter> parseParameter(const std::wstring& text) {
  Trov::XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text";
  return Trov::Parameter::createFromNode(node);
}

}  // namespace testsupport
