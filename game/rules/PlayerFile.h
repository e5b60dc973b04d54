// PlayerFile: the files the game writes for its player (profiles, track
// statistics), read and written in the working folder only.
//
// Reading never looks into the archives, so a copy packed with the game can
// never shadow what the player saved. A file that exists but is not a whole
// configuration tree with the expected root (it does not parse, its root is
// not closed, or the root has another name) is kept aside under
// "<name>.broken" (or "<name>.broken<n>" when that is taken) with a log
// line, so the next save cannot overwrite what might still be rescued.
// Writing replaces the file as a whole or not at all (a temporary file beside
// it, renamed over it); a failed write is logged and reported.
//
// The number helpers write doubles so that they read back to the same value
// and read numbers strictly: a value that is not a number in full is refused.
//
// Main thread only.
#pragma once

#include <string>

namespace Trov {
class XMLNode;
class XMLProperty;
}  // namespace Trov

class PlayerFile {
 public:
  enum class ReadResult {
    Missing,     // no file of that name: start empty
    Loaded,      // out holds the file's tree
    KeptAside,   // the file was damaged and has been renamed aside
    Unreadable,  // the file is damaged and could not be renamed: do not write over it
  };

  // Reads the file from the working folder into out (cleared first). The
  // root must be named rootName.
  static ReadResult read(const std::wstring& fileName, const std::wstring& rootName, Trov::XMLNode& out);
  // Writes the tree to the file in the working folder (UTF-16LE with the
  // byte-order mark), whole or not at all. False, logged, when it fails.
  static bool write(const Trov::XMLNode& root, const std::wstring& fileName);

  // The shortest decimal text that reads back as exactly this value.
  static std::wstring numberText(double value);
  // True, with the value, when the whole text (blanks around it allowed) is
  // one finite decimal number.
  static bool readNumber(const Trov::XMLProperty* value, double& out);
  // The same for a decimal integer in the 32-bit range.
  static bool readInteger(const Trov::XMLProperty* value, int& out);
};
