// The player's bindings file ("input.put"): written by the game whole, only
// when it differs from what the file holds, and never over a damaged file
// that could not be kept aside.
//
// The file is read and written in the working folder only (PlayerFile): a
// file that exists but is no whole "INPUTS" tree is renamed aside
// ("input.put.broken") before the bindings are written. Main thread only.
#pragma once

#include <string>

namespace Trov {
class Inputmanager;
}

namespace bindingsfile {

enum class SaveResult {
  Written,     // the file holds the bindings now
  Unchanged,   // the file held them already: not written
  NotWritten,  // the write failed, or the file is damaged and stays (logged)
};

SaveResult save(Trov::Inputmanager& inputs, const std::wstring& fileName);

}  // namespace bindingsfile
