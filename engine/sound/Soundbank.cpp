/*
 * Loads sound and wave banks from files, starts cues and keeps the playing 3D cues in step with
 * the listener. When the engine reports a stop on the audio thread, the cue moves from
 * m_playing3DCues to m_stoppedCues; deliverStoppedCues later emits its signal and drops the list's
 * reference on the window thread. m_lock guards both lists. The file data stays allocated until
 * the bank's destructor, because the engine works on that memory.
 */
#include "engine/sound/Soundbank.h"

#include <algorithm>

#include "engine/core/File.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundCheck.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/SoundVariable.h"
#include "platform/xact3/xact3d3.h"

namespace Trov {

// On true the caller owns the data and frees it with delete[], as both bank destructors do. On
// false the outputs are null and 0, which delete[] accepts.
bool readSoundFile(const XMLNode& node, BYTE*& data, UINT& size) {
  data = nullptr;
  size = 0;
  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) return false;
  File file(*fileNode);
  if (!file.isOpen()) return false;
  if (!file.getFILE_DATA(data, size)) {
    data = nullptr;
    size = 0;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

Soundbank::Soundbank(const XMLNode& node, SoundInterface& soundInterface)
    : NamedObject(node), m_soundinterface(soundInterface) {
  if (const XMLAttribute* ticks = node.getAttribute(L"UPDATE_TICKS")) {
    const int value = ticks->getInt();
    // Casting -1 directly would give an interval of 4294967295 ms. With 0, update runs on every
    // call, since no elapsed time is below 0.
    m_updateInterval = value > 0 ? static_cast<std::uint32_t>(value) : 0;
  }
  // Counting starts at construction, so the first 3D update comes one full interval later.
  m_lastUpdate = SoundInterface::ticks();
  IXACT3Engine* engine = m_soundinterface.getXACT3Engine();
  if (!engine) return;
  if (!readSoundFile(node, m_soundbankfile_data, m_soundbankfile_size)) {
    TROV_LOG(MyLogger::getInstance(), 75, LOG_TYPE_WARNING,
             L" Trov::Soundbank::Soundbank " << getName() << L" File not loaded" << std::endl);
    // The bank stays usable as an object without a sound: with m_soundbank null, getCueIndex
    // returns XACTINDEX_INVALID and the play methods return null.
    return;
  }
  if (!TROV_SOUND_CHECK(MyLogger::getInstance(), L"Trov::Soundbank::Soundbank",
                        engine->CreateSoundBank(m_soundbankfile_data, m_soundbankfile_size, 0, 0, &m_soundbank),
                        L"SoundInterface::getInstance().getXACT3Engine()->CreateSoundBank(m_soundbankfile_data,"
                        L"m_soundbankfile_size,0,0,&m_soundbank)"))
    m_soundbank = nullptr;
}

Soundbank::~Soundbank() {
  std::vector<Playing3DSoundCue*> cues;
  std::vector<std::pair<Playing3DSoundCue*, bool>> stopped;
  {
    // Both lists are emptied under the lock and released outside it. Cues still waiting in
    // m_stoppedCues are dropped without their signal.
    std::lock_guard lock(m_lock);
    cues.swap(m_playing3DCues);
    stopped.swap(m_stoppedCues);
  }
  for (Playing3DSoundCue* cue : cues) cue->release();
  for (auto& entry : stopped) entry.first->release();
  // After the engine's ShutDown the sound bank no longer exists, so Destroy is called only while
  // one runs. The file data goes last, as the engine may read it until then.
  if (m_soundbank && SoundInterface::engineRunning()) m_soundbank->Destroy();
  delete[] m_soundbankfile_data;
}

XACTINDEX Soundbank::getCueIndex(const std::wstring& name) const {
  if (!m_soundbank) return XACTINDEX_INVALID;
  return m_soundbank->GetCueIndex(toSoundEngineName(name).c_str());
}

// Takes over the caller's reference to a given cue: it comes back as the result on success and is
// released on each path that returns null, so the caller must not release it again.
PlayingSoundCue* Soundbank::play2D(XACTINDEX p_index, PlayingSoundCue* given) {
  if (!m_soundbank) {
    if (given) given->release();
    return nullptr;
  }
  PlayingSoundCue* cue = given ? given : new PlayingSoundCue(this);
  MyLogger& log = MyLogger::getInstance();
  if (!TROV_SOUND_CHECK(log, L"Trov::Soundbank::play2D", m_soundbank->Prepare(p_index, 0, 0, &cue->m_cue),
                        L"m_soundbank->Prepare(p_index,0,0,&cue->m_cue)")) {
    cue->release();
    return nullptr;
  }
  const bool start = cue->start();
  if (!start) {
    TROV_LOG(log, 100, LOG_TYPE_ERROR,
             L" Trov::Soundbank::play2D Line: " << __LINE__ << L" start = cue->start() returned false!" << std::endl);
    cue->release();
    return nullptr;
  }
  return cue;
}

PlayingSoundCue* Soundbank::play2DByName(const std::wstring& name) {
  const XACTINDEX index = getCueIndex(name);
  if (index == XACTINDEX_INVALID) return nullptr;
  return play2D(index);
}

Playing3DSoundCue* Soundbank::play3D(XACTINDEX p_index, const D3DXVECTOR3& position) {
  if (!m_soundbank) return nullptr;
  auto* cue = new Playing3DSoundCue(this, m_soundinterface.getEmitterTemplate(), position);
  cue->m_dsp_settings = m_soundinterface.getDSPSettingsTemplate();
  // play2D returns the very cue it was given, or null, so the cast holds. Such a cue is not listed
  // and gets neither 3D updates nor a hand-over through m_stoppedCues.
  if (!m_soundinterface.is3DReady()) return static_cast<Playing3DSoundCue*>(play2D(p_index, cue));

  MyLogger& log = MyLogger::getInstance();
  const wchar_t* const function = L"Trov::Soundbank::play3D";
  if (!TROV_SOUND_CHECK(log, function, m_soundbank->Prepare(p_index, 0, 0, &cue->m_cue),
                        L"m_soundbank->Prepare(p_index,0,0,&cue->m_cue)")) {
    cue->release();
    return nullptr;
  }
  // Calculated and applied before the start, so the cue is heard from its position right away and
  // not only after the next update.
  TROV_SOUND_CHECK(log, function,
                   XACT3DCalculate(m_soundinterface.getXACT3DHandle(), &m_soundinterface.getListener(), &cue->m_emitter,
                                   &cue->m_dsp_settings),
                   L"XACT3DCalculate( m_soundinterface.getXACT3DHandle(), &m_soundinterface.getListener(), "
                   L"&cue->m_emitter,&cue->m_dsp_settings )");
  TROV_SOUND_CHECK(log, function, XACT3DApply(&cue->m_dsp_settings, cue->m_cue),
                   L"XACT3DApply( &cue->m_dsp_settings, cue->m_cue )");
  // Listed before it starts, so a stop the engine reports at once finds it.
  cue->addRef();
  {
    // The reference just added belongs to the list; the one from construction goes to the caller.
    std::lock_guard lock(m_lock);
    m_playing3DCues.push_back(cue);
  }
  // m_lock is free again here, because a stop reported during the start makes onCueNotification
  // take it.
  const bool start = cue->start();
  if (!start) {
    TROV_LOG(log, 100, LOG_TYPE_ERROR,
             L" Trov::Soundbank::play3D Line: " << __LINE__ << L" start = cue->start() returned false!" << std::endl);
    bool listed = false;
    {
      std::lock_guard lock(m_lock);
      // The audio thread may have moved the cue to m_stoppedCues by now. The list's reference went
      // along and deliverStoppedCues drops it, so releasing it here as well would count down once
      // too often.
      const auto it = std::find(m_playing3DCues.begin(), m_playing3DCues.end(), cue);
      listed = it != m_playing3DCues.end();
      if (listed) m_playing3DCues.erase(it);
    }
    if (listed) cue->release();  // else the hand-over list drops it
    cue->release();
    return nullptr;
  }
  return cue;
}

Playing3DSoundCue* Soundbank::play3DByName(const std::wstring& name, const D3DXVECTOR3& position) {
  const XACTINDEX index = getCueIndex(name);
  if (index == XACTINDEX_INVALID) return nullptr;
  return play3D(index, position);
}

void Soundbank::update() {
  const DWORD now = SoundInterface::ticks();
  // Unsigned subtraction survives the wrap of the 32-bit tick count: from 0xFFFFFFF0 to 0x54 gives
  // 16 + 84 = 100, so an interval of 100 is due.
  if (static_cast<DWORD>(now - m_lastUpdate) < m_updateInterval) return;
  // Set to now and not moved on by the interval, so late calls are not made up: with 100 ms, a run
  // at 130 makes the next one due at 230, not 200.
  m_lastUpdate = now;
  ++m_updateRuns;
  MyLogger& log = MyLogger::getInstance();
  const wchar_t* const function = L"Trov::Soundbank::update";
  // Held over the whole walk, because onCueNotification erases from this list on the audio thread.
  std::lock_guard lock(m_lock);
  for (Playing3DSoundCue* cue : m_playing3DCues) {
    if (cue->isStopped()) continue;
    TROV_SOUND_CHECK(log, function,
                     XACT3DCalculate(m_soundinterface.getXACT3DHandle(), &m_soundinterface.getListener(),
                                     &cue->m_emitter, &cue->m_dsp_settings),
                     L"XACT3DCalculate( m_soundinterface.getXACT3DHandle(), &m_soundinterface.getListener(), "
                     L"&cue->m_emitter,&cue->m_dsp_settings)");
    TROV_SOUND_CHECK(log, function, XACT3DApply(&cue->m_dsp_settings, cue->m_cue),
                     L"XACT3DApply( &cue->m_dsp_settings, cue->m_cue )");
  }
}

void Soundbank::onCueNotification(const XACT_NOTIFICATION* notification) {
  if (!notification || notification->type != XACTNOTIFICATIONTYPE_CUESTOP) return;
  std::lock_guard lock(m_lock);
  for (auto it = m_playing3DCues.rbegin(); it != m_playing3DCues.rend(); ++it) {
    Playing3DSoundCue* cue = *it;
    if (cue->m_cue != notification->cue.pCue) continue;
    // Marked here; the signal and the release follow on the window thread.
    const bool signalDue = cue->m_cue != nullptr && cue->markStoppedByEngine();
    // The list's reference moves along with the cue, so nothing is added or released here.
    // signalDue keeps the result of the marking for deliverStoppedCues.
    m_stoppedCues.emplace_back(cue, signalDue);
    // The base of a reverse iterator lies one past its element, so next(it).base() is the element
    // itself: for the last of three cues, it.base() is position 3 and this gives 2. Erasing
    // invalidates the iterator, hence the return.
    m_playing3DCues.erase(std::next(it).base());
    return;
  }
}

void Soundbank::deliverStoppedCues() {
  std::vector<std::pair<Playing3DSoundCue*, bool>> stopped;
  {
    std::lock_guard lock(m_lock);
    if (m_stoppedCues.empty()) return;
    // Handlers run without m_lock, so they may start another 3D cue on this bank, which takes the
    // same lock. Stops reported meanwhile wait for the next call.
    stopped.swap(m_stoppedCues);
  }
  for (auto& [cue, signalDue] : stopped) {
    if (signalDue) cue->stoppedSignal.emit(*cue);
    // Released only after the signal, so the cue stays alive while its handlers use it.
    cue->release();
  }
}

std::size_t Soundbank::getPlaying3DCueCount() const {
  std::lock_guard lock(m_lock);
  return m_playing3DCues.size();
}

// ---------------------------------------------------------------------------

Wavebank::Wavebank(const XMLNode& node, SoundInterface& soundInterface) : NamedObject(node) {
  IXACT3Engine* engine = soundInterface.getXACT3Engine();
  if (!engine) return;
  if (!readSoundFile(node, m_wavebankfile_data, m_wavebankfile_size)) {
    TROV_LOG(MyLogger::getInstance(), 75, LOG_TYPE_WARNING,
             L" Trov::Wavebank::Wavebank " << getName() << L" File not loaded" << std::endl);
    return;
  }
  // The wave bank is created in place on the loaded block, which must therefore outlive it.
  if (!TROV_SOUND_CHECK(MyLogger::getInstance(), L"Trov::Wavebank::Wavebank",
                        engine->CreateInMemoryWaveBank(m_wavebankfile_data, m_wavebankfile_size, 0, 0, &m_wavebank),
                        L"SoundInterface::getInstance().getXACT3Engine()->CreateInMemoryWaveBank(m_wavebankfile_data,"
                        L"m_wavebankfile_size,0,0,&m_wavebank)"))
    m_wavebank = nullptr;
}

Wavebank::~Wavebank() {
  // Same order as for the sound bank: Destroy first, and only while an engine runs, then the
  // memory it was built on.
  if (m_wavebank && SoundInterface::engineRunning()) m_wavebank->Destroy();
  delete[] m_wavebankfile_data;
}

}  // namespace Trov
