// Helpers of the game-rules tests: configuration text, files in a test's
// folder, and the rules' shared managers put back to empty between tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "game/rules/NamenManager.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/StatistikManager.h"
#include "platform/win32/textcodec.h"
#include "tests/support/TempDir.h"

namespace rulestest {

inline Trov::XMLNode parse(const std::wstring& text) {
  Trov::XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text";
  return node;
}

// Writes the text as UTF-16LE with its mark; returns the file's name in the
// system's form.
inline std::wstring writeText(const testsupport::TempDir& dir, const std::string& name, const std::wstring& text) {
  dir.write(name, std::string("\xFF\xFE", 2) + win32::wideToUtf16le(text));
  return dir.winPath() + std::wstring(name.begin(), name.end());
}

inline std::string narrow(const std::wstring& text) { return win32::wideToUtf8(text); }

// Every shared manager of the rules empty; the profiles without a file.
inline void resetRules() {
  RennmodusManager::getInstance()->releaseAll();
  ScenePartManager::getInstance()->releaseAll();
  StatistikManager::getInstance()->releaseAll();
  ProfilManager::getInstance()->load(L"");
  NamenManager::getInstance()->clear();
  SceneManager::getInstance()->releaseAll();
}

// Writes one file per part text and loads them as the selectable parts.
inline void loadParts(const testsupport::TempDir& dir, const std::vector<std::wstring>& parts) {
  std::wstring list = L"<GAMEOBJEKTE>";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::wstring file = writeText(dir, "part" + std::to_string(i) + ".itm", parts[i]);
    list += L"<ITEM NAME=\"" + std::to_wstring(i) + L"\" FILENAME=\"" + file + L"\"/>";
  }
  list += L"</GAMEOBJEKTE>";
  ScenePartManager::getInstance()->load(parse(list));
}

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetRules(); }
  void TearDown() override { resetRules(); }
};

}  // namespace rulestest
