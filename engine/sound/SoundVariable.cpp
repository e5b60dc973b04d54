/*
 * Sets sound engine variables by name, either engine-wide or on a single cue. A global variable
 * looks its index up once, in its constructor, while a cue variable gets it from the attached cue
 * or from the caller. For cues the order is attachCue, setValue, detachCue: the lock is held
 * throughout, and m_holder names the thread that holds it, so that setValue and detachCue turn
 * other threads away.
 */
#include "engine/sound/SoundVariable.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/sound/SoundCheck.h"
#include "engine/sound/SoundInterface.h"
#include "platform/win32/textcodec.h"

namespace Trov {

std::string toSoundEngineName(const std::wstring& name) {
  char buffer[1024];
  // One byte stays free for the terminator. If the converted text still does not fit, the call
  // returns 0 and the name comes out empty.
  const std::wstring cut = name.substr(0, sizeof buffer - 1);
  const int written = WideCharToMultiByte(CP_ACP, 0, cut.c_str(), -1, buffer, sizeof buffer, " ", nullptr);
  return written > 0 ? std::string(buffer) : std::string();
}

namespace {
std::string variableName(const XMLNode& node) {
  const XMLAttribute* a = node.getAttribute(L"VAR_NAME");
  return a ? toSoundEngineName(a->getValue()) : std::string();
}
}  // namespace

GlobalSoundVariable::GlobalSoundVariable(const XMLNode& node, SoundInterface& soundInterface)
    : NamedObject(node), m_soundinterface(soundInterface) {
  if (IXACT3Engine* engine = m_soundinterface.getXACT3Engine()) {
    m_variableIndex = engine->GetGlobalVariableIndex(variableName(node).c_str());
    float value = 0.0f;
    // The value stays 0 when the engine cannot supply one. "VAR_VALUE" is applied afterwards and
    // so replaces what was read here.
    if (SUCCEEDED(engine->GetGlobalVariable(m_variableIndex, &value))) m_value = value;
  }
  if (const XMLAttribute* value = node.getAttribute(L"VAR_VALUE")) setValue(value->getFloat());
}

HRESULT GlobalSoundVariable::setValue(float value) {
  IXACT3Engine* m_soundengine = m_soundinterface.getXACT3Engine();
  if (!m_soundengine) return XACTENGINE_E_NOTINITIALIZED;
  // Stored before the engine answers, so getValue returns the requested value even after a
  // refusal.
  m_value = value;
  const HRESULT hr = m_soundengine->SetGlobalVariable(m_variableIndex, m_value);
  TROV_SOUND_CHECK(MyLogger::getInstance(), L"Trov::GlobalSoundVariable::setValue", hr,
                   L"m_soundengine->SetGlobalVariable(m_variableIndex,m_value)");
  return hr;
}

CueSoundVariable::CueSoundVariable(const XMLNode& node, SoundInterface& soundInterface)
    : NamedObject(node), m_soundinterface(soundInterface), m_variableName(variableName(node)) {}

CueSoundVariable::~CueSoundVariable() {
  // Destroying a locked mutex is undefined, so a thread that is still attached unlocks it here.
  if (m_holder.load() == std::this_thread::get_id()) m_lock.unlock();
}

void CueSoundVariable::attachCue(IXACT3Cue* cue) {
  // The holder attaching again (without a detach) moves on to the new cue:
  // waiting for its own lock would never end.
  if (m_holder.load() != std::this_thread::get_id()) {
    // Lock first, then the id: m_holder may only name the thread that owns m_lock. Testing it
    // unlocked works because only the thread itself ever stores its own id.
    m_lock.lock();
    m_holder.store(std::this_thread::get_id());
  }
  m_actualCue = cue;
  // A null cue still leaves the lock held until detachCue, and setValue fails meanwhile.
  if (!cue) return;
  m_variableIndex = cue->GetVariableIndex(m_variableName.c_str());
  float value = 0.0f;
  if (SUCCEEDED(cue->GetVariable(m_variableIndex, &value))) m_value = value;
}

HRESULT CueSoundVariable::setValue(float value) {
  if (!m_actualCue || m_holder.load() != std::this_thread::get_id()) return E_FAIL;
  m_value = value;
  const HRESULT hr = m_actualCue->SetVariable(m_variableIndex, m_value);
  TROV_SOUND_CHECK(MyLogger::getInstance(), L"Trov::CueSoundVariable::setValue", hr,
                   L"m_actualCue->SetVariable(m_variableIndex,m_value)");
  return hr;
}

XACTVARIABLEINDEX CueSoundVariable::indexIn(IXACT3Cue* cue) const {
  return cue ? cue->GetVariableIndex(m_variableName.c_str()) : XACTVARIABLEINDEX_INVALID;
}

HRESULT CueSoundVariable::setValueOn(IXACT3Cue* cue, XACTVARIABLEINDEX index, float value) {
  if (!cue) return E_FAIL;
  if (m_holder.load() != std::this_thread::get_id()) {
    m_lock.lock();
    m_holder.store(std::this_thread::get_id());
  }
  m_actualCue = cue;
  m_variableIndex = index;
  const HRESULT hr = setValue(value);
  // This also ends an attachment the thread made earlier, so the lock is free afterwards in either
  // case.
  detachCue();
  return hr;
}

void CueSoundVariable::detachCue() {
  if (m_holder.load() != std::this_thread::get_id()) return;
  m_actualCue = nullptr;
  // Cleared while still locked; after the unlock it could wipe the id of the next holder.
  m_holder.store(std::thread::id());
  m_lock.unlock();
}

}  // namespace Trov
