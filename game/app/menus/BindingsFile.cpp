/*
 * Builds the bindings' XML tree in memory, reads the tree on disk and compares the two as text, so
 * that an unchanged file is not written again.
 */
#include "game/app/menus/BindingsFile.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/Inputmanager.h"
#include "game/app/base/GameIds.h"
#include "game/rules/GameLog.h"
#include "game/rules/PlayerFile.h"

namespace bindingsfile {

SaveResult save(Trov::Inputmanager& inputs, const std::wstring& fileName) {
  Trov::XMLNode bindings(GameIds::kInputsRoot);
  inputs.save(bindings);
  Trov::XMLNode onDisk;
  // The read has to come before the write, since its result decides whether the file may be
  // replaced at all.
  switch (PlayerFile::read(fileName, GameIds::kInputsRoot, onDisk)) {
    case PlayerFile::ReadResult::Unreadable:
      TROV_LOG(gameLog(), 100, Trov::LOG_TYPE_ERROR,
               L"BindingsFile: " << fileName
                                 << L" is damaged and could not be moved aside; the bindings are not written over it"
                                 << std::endl);
      return SaveResult::NotWritten;
    case PlayerFile::ReadResult::Loaded:
      if (onDisk.toText() == bindings.toText()) return SaveResult::Unchanged;
      break;
    case PlayerFile::ReadResult::Missing:
    // In both cases there is no earlier tree to compare with, so the bindings are written straight
    // away.
    case PlayerFile::ReadResult::KeptAside:
      break;
  }
  return PlayerFile::write(bindings, fileName) ? SaveResult::Written : SaveResult::NotWritten;
}

}  // namespace bindingsfile
