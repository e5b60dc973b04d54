// Sound variables of the sound banks, found by name through SoundInterface.
//
// GlobalSoundVariable sets one engine-wide variable (the game's
// "MusicVolume" and "SoundVolume"). CueSoundVariable sets a variable of one
// playing cue at a time: a user attaches a cue, sets the value and detaches
// in one go; the variable's lock is held from attach to detach, so two users
// never interleave on one variable.
//
//   <GLOBAL_VARIABLE NAME="MusicVolume" VAR_NAME="MusicVolume" VAR_VALUE="75"/>
//   <CUE_VARIABLE NAME="CarRPM" VAR_NAME="RPM"/>
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/NamedObject.h"
#include "platform/xact3/xact3.h"

namespace Trov {

class XMLNode;
class SoundInterface;

// A wide name as the engine's narrow text: the system's ANSI code page, a
// character it cannot hold becoming a blank, at most 1023 bytes.
std::string toSoundEngineName(const std::wstring& name);

class GlobalSoundVariable : public NamedObject {
 public:
  // Name from "NAME"; with an engine, the index of the global variable
  // "VAR_NAME" and its current value; then "VAR_VALUE", when present, is set.
  GlobalSoundVariable(const XMLNode& node, SoundInterface& soundInterface);

  // Stores the value and sets the engine's variable. A failure code without
  // an engine (nothing set) or when the engine refuses (logged).
  HRESULT setValue(float value);
  float getValue() const { return m_value; }
  XACTVARIABLEINDEX getVariableIndex() const { return m_variableIndex; }

 private:
  XACTVARIABLEINDEX m_variableIndex = 0;
  float m_value = 0.0f;
  SoundInterface& m_soundinterface;
};

class CueSoundVariable : public NamedObject {
 public:
  // Name from "NAME", the cue variable's name from "VAR_NAME"; index 0,
  // value 0, no cue.
  CueSoundVariable(const XMLNode& node, SoundInterface& soundInterface);
  ~CueSoundVariable() override;

  // Takes the variable's lock (waiting for another user), stores the cue
  // and, for a cue, looks up the variable's index in it and reads its value.
  // The thread that holds the lock may attach again without detaching: the
  // new cue replaces the old one, and one detach releases the lock.
  void attachCue(IXACT3Cue* cue);
  // Stores the value and sets it on the attached cue; a failure code without
  // one (nothing set) or when the cue refuses (logged).
  HRESULT setValue(float value);
  // Forgets the cue and releases the lock. Only the thread that attached
  // detaches; any other call does nothing.
  void detachCue();
  // The variable's index in a cue (XACTVARIABLEINDEX_INVALID for a null
  // cue or one without the variable): what attachCue looks up by name.
  XACTVARIABLEINDEX indexIn(IXACT3Cue* cue) const;
  // Attach, setValue and detach in one go, with the variable's index in
  // that cue as indexIn gave it (a caller that sets the same cue often
  // looks the index up once). A failure code for a null cue (nothing set)
  // or when the cue refuses (logged).
  HRESULT setValueOn(IXACT3Cue* cue, XACTVARIABLEINDEX index, float value);

  float getValue() const { return m_value; }
  XACTVARIABLEINDEX getVariableIndex() const { return m_variableIndex; }
  const std::string& getVariableName() const { return m_variableName; }

 private:
  XACTVARIABLEINDEX m_variableIndex = 0;
  float m_value = 0.0f;
  // The sound system the variable belongs to: each cue gives the index, so no
  // call needs it yet.
  [[maybe_unused]] SoundInterface& m_soundinterface;
  std::string m_variableName;
  IXACT3Cue* m_actualCue = nullptr;
  std::mutex m_lock;
  std::atomic<std::thread::id> m_holder{};  // the attached thread while the lock is held
};

}  // namespace Trov
