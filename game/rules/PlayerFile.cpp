/*
 * Reads and writes configuration trees as files, and turns numbers into text and back for their
 * values. A read accepts a file only if it parses to its end under the expected root name. A file
 * that fails this is renamed, so a later save under the same name cannot destroy its contents. The
 * number readers return false and leave the caller's variable alone on bad text, so a default set
 * beforehand survives.
 */
#include "game/rules/PlayerFile.h"

#include <cmath>
#include <cstdio>
#include <cwctype>

#include "engine/core/File.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/RulesSupport.h"
#include "platform/win32/files.h"
#include "platform/win32/msvcnum.h"
#include "platform/win32/paths.h"

namespace {

using rules::logLine;

bool onlyBlanks(const std::wstring& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (!std::iswspace(text[i])) return false;
  return true;
}

// Parses the text into out; false when it is no whole configuration tree
// with that root.
bool parseWhole(const std::wstring& text, const std::wstring& rootName, Trov::XMLNode& out) {
  const Trov::XMLTokenList tokens = Trov::XMLNode::tokenize(Trov::XMLNode::removeComments(text));
  if (tokens.empty()) return false;
  const Trov::XMLToken& first = tokens.front();
  if (first.kind != Trov::XML_TOKEN_TAG && first.kind != Trov::XML_TOKEN_SELF_CLOSING) return false;
  std::size_t index = 0;
  if (!out.build(tokens, index)) return false;
  // A root that is not self-closing ends at its end tag; running out of
  // tokens means the file was cut off.
  if (first.kind == Trov::XML_TOKEN_TAG && index >= tokens.size()) return false;
  // The name is compared last, so out may already be filled when this returns false; read clears
  // it again.
  return out.getName() == rootName;
}

// Renames the file to the first free "<name>.broken[n]"; the new name, or
// empty when it could not be renamed.
std::wstring keepAside(const std::wstring& fileName) {
  // Tries "x.broken", then "x.broken1" up to "x.broken999". Names in use are skipped because a
  // rename can replace an existing file on some platforms. A failed rename ends the search at
  // once.
  for (int n = 0; n < 1000; ++n) {
    const std::wstring target = fileName + L".broken" + (n == 0 ? std::wstring() : std::to_wstring(n));
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    const std::string from = win32::toNativePath(fileName);
    const std::string to = win32::toNativePath(target);
    if (from.empty() || to.empty() || std::rename(from.c_str(), to.c_str()) != 0) return std::wstring();
    return target;
  }
  return std::wstring();
}

}  // namespace

PlayerFile::ReadResult PlayerFile::read(const std::wstring& fileName, const std::wstring& rootName,
                                        Trov::XMLNode& out) {
  out.clear();
  const DWORD attributes = GetFileAttributesW(fileName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReadResult::Missing;

  bool whole = false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // The working folder only: a disk-only search order.
    Trov::GOBOrder disk;
    Trov::File file(L"PlayerFile");
    if (file.loadFile(fileName, disk)) whole = parseWhole(file.getFILE_DATA(), rootName, out);
  }
  if (whole) return ReadResult::Loaded;
  // A failed parse can leave part of a tree behind; callers get an empty one instead.
  out.clear();

  // A folder of that name is never renamed; it ends as Unreadable.
  const std::wstring aside = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? keepAside(fileName) : std::wstring();
  if (aside.empty()) {
    logLine(100, Trov::LOG_TYPE_ERROR,
            L"PlayerFile::read " + fileName + L" cannot be read and cannot be moved aside; it is not written over");
    // The file is still in its place here, and write does not check for that, so the caller must
    // hold back its own save.
    return ReadResult::Unreadable;
  }
  logLine(100, Trov::LOG_TYPE_ERROR,
          L"PlayerFile::read " + fileName + L" cannot be read; kept aside as " + aside + L", starting empty");
  return ReadResult::KeptAside;
}

bool PlayerFile::write(const Trov::XMLNode& root, const std::wstring& fileName) {
  if (root.save(fileName, true)) return true;
  logLine(100, Trov::LOG_TYPE_ERROR, L"PlayerFile::write " + fileName + L" could not be written; the old file stays");
  return false;
}

// Takes the fewest significant digits, from 6 up, that read back as the same double: 1234567
// becomes 1.23457e+06 with 6 digits, which reads as 1234570, so 7 are used. 17 digits are enough
// for every finite double.
std::wstring PlayerFile::numberText(double value) {
  for (int precision = 6; precision < 17; ++precision) {
    std::wstring text = win32::formatDouble(value, L'g', precision);
    if (win32::wcstodC(text) == value) return text;
  }
  return win32::formatDouble(value, L'g', 17);
}

bool PlayerFile::readNumber(const Trov::XMLProperty* value, double& out) {
  if (value == nullptr) return false;
  const std::wstring& text = value->getValue();
  std::size_t end = 0;
  const double number = win32::wcstodC(text, &end);
  // Refuses text with no number at its start, anything but blanks after it ("12abc"), and
  // infinities or NaN.
  if (end == 0 || !onlyBlanks(text, end) || !std::isfinite(number)) return false;
  out = number;
  return true;
}

bool PlayerFile::readInteger(const Trov::XMLProperty* value, int& out) {
  if (value == nullptr) return false;
  const std::wstring& text = value->getValue();
  std::size_t end = 0;
  const std::int32_t number = win32::wcstol32(text, &end, 10);
  // Parsing "7.5" stops at the point, so the text is refused and not cut to 7.
  if (end == 0 || !onlyBlanks(text, end)) return false;
  out = number;
  return true;
}
