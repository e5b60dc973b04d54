/*
 * Feeds literal paths to the path helpers and compares each result with a literal. A table row
 * carries its own call, so helpers with different argument lists share one test body, and the
 * row's text serves both as the test's name and as the failure label. Adding a case means adding a
 * row; nothing else has to change.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/FilePath.h"

namespace {

using namespace Trov;

struct PathCase {
  const char* what;
  // Kept as a callable so that the helper runs inside the test body and not while the table is
  // being built. A failure then belongs to its own case.
  std::function<std::wstring()> call;
  std::wstring expected;
};

// GoogleTest finds this through the namespace of PathCase, so it must stay beside the type.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class PathHelpers : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathHelpers, GiveTheExpectedPath) { EXPECT_EQ(GetParam().call(), GetParam().expected) << GetParam().what; }

// The combinePath rows show one rule: a relative path that begins with a dot and has a backslash
// loses its first component, and the base loses its last. So `a\b` with `.cfg\c` becomes `a` plus
// `\c`, and `..` alone is simply appended.
const std::vector<PathCase> kCases = {
    {"three backslashes collapse", [] { return cleanPath(L"a\\\\\\b\\c"); }, L"a\\b\\c"},
    {"leading run collapses too", [] { return cleanPath(L"\\\\x"); }, L"\\x"},
    {"forward slashes are ordinary", [] { return cleanPath(L"a//b\\\\c"); }, L"a//b\\c"},

    {"dot-dot costs the base one component", [] { return combinePath(L"a\\b\\c", L"..\\d"); }, L"a\\b\\d"},
    {"plain join", [] { return combinePath(L"a", L"x\\y"); }, L"a\\x\\y"},
    {"empty base keeps the leading backslash", [] { return combinePath(L"", L"..\\d"); }, L"\\d"},
    {"base without backslash becomes empty", [] { return combinePath(L"a", L"..\\d"); }, L"\\d"},
    {"a single dot also costs a component", [] { return combinePath(L"a\\b", L".\\c"); }, L"a\\c"},
    {"any name beginning with a dot", [] { return combinePath(L"a\\b", L".cfg\\c"); }, L"a\\c"},
    {"only the first dot-dot is resolved", [] { return combinePath(L"a\\b\\c", L"..\\..\\d"); }, L"a\\b\\..\\d"},
    {"dot-dot without backslash stays", [] { return combinePath(L"a\\b", L".."); }, L"a\\b\\.."},
    {"trailing backslash of the base", [] { return combinePath(L"a\\b\\", L"x"); }, L"a\\b\\x"},
    {"empty relative path", [] { return combinePath(L"a", L""); }, L"a\\"},

    {"directory of a file path", [] { return getFilePath(L"data\\gui\\menu.xml"); }, L"data\\gui"},
    {"no backslash: whole text", [] { return getFilePath(L"menu.xml"); }, L"menu.xml"},
    {"no dot: whole text", [] { return getFilePath(L"data\\gui"); }, L"data\\gui"},

    {"no dot: empty", [] { return getFileName(L"readme"); }, L""},
    {"no dot with folder: empty", [] { return getFileName(L"data\\readme", true); }, L""},
    {"no backslash: whole text even when cutting", [] { return getFileName(L"a.txt", true); }, L"a.txt"},
    {"name after the last backslash", [] { return getFileName(L"data\\gui\\x.txt"); }, L"x.txt"},
    {"cut at the last dot", [] { return getFileName(L"data\\a.b.c", true); }, L"a.b"},
    {"dot only in a folder name, cut", [] { return getFileName(L"v1.2\\readme", true); }, L"readme"},

    {"replace the extension", [] { return replaceExtension(L"car\\car_bump.tga", L"dds"); }, L"car\\car_bump.dds"},
    {"append when there is none", [] { return replaceExtension(L"car", L"dds"); }, L"car.dds"},
    {"only the last dot", [] { return replaceExtension(L"a.b.c", L"x"); }, L"a.b.x"},
    {"a dotted folder is no extension", [] { return replaceExtension(L"d\\v1.2\\car", L"dds"); }, L"d\\v1.2\\car.dds"},

    {"insert before the extension", [] { return insertBeforeExtension(L"m\\car.tga", L"_diffuse"); },
     L"m\\car_diffuse.tga"},
    {"append when there is none", [] { return insertBeforeExtension(L"car", L"_bump"); }, L"car_bump"},
    {"a dotted folder is no extension", [] { return insertBeforeExtension(L"d\\v1.2\\car", L"_bump"); },
     L"d\\v1.2\\car_bump"},
};

// GoogleTest wants unique names made of letters, digits and underscores. The index makes them
// unique, since some texts occur twice in the table; row 0 becomes `0_three_backslashes_collapse`.
std::string caseName(const ::testing::TestParamInfo<PathCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  // The cast matters because isalnum is undefined for negative char values.
  for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, PathHelpers, ::testing::ValuesIn(kCases), caseName);

}  // namespace
