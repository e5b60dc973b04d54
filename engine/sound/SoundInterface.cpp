/*
 * Owns the process's one sound engine and the lists of banks and variables loaded for it. init has
 * to succeed first, since loadSoundConfig and update return at once while m_soundengine is null.
 * After that, update hands over stopped cues, runs the banks' 3D update and lets the engine work,
 * while notifications enter through a static callback and reach the banks under m_soundbanksLock.
 * shutdown ends the engine before it releases the loaded objects, and the atomics at file level
 * tell other objects about the engine's state without touching the instance.
 */
#include "engine/sound/SoundInterface.h"

#include <algorithm>
#include <atomic>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/sound/SoundCheck.h"
#include "engine/sound/SoundVariable.h"
#include "engine/sound/Soundbank.h"
#include "platform/win32/clock.h"
#include "platform/xact3/xact3d3.h"

namespace Trov {

namespace {

// These live outside the instance so that the static queries work on any thread without
// constructing the singleton; a bank's destructor asks engineRunning, for example.
std::atomic<bool> g_engineRunning{false};
std::atomic<unsigned> g_engineGeneration{0};
std::atomic<SoundInterface::TickSource> g_tickSource{nullptr};

// Lines of the audio layer (the fallback to the silent output, refused
// banks) go to the sound module log.
void layerLog(const char* line) {
  std::wstring text;
  // The step through unsigned char keeps bytes above 127 positive where char is signed: 0xE4
  // becomes 228, not a negative value widened into some other character.
  for (const char* p = line; *p; ++p) text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  TROV_LOG(moduleLog(LogModule::Sound), 50, LOG_TYPE_WARNING, L" Trov::SoundInterface: " << text << std::endl);
}

template <class T>
T* findByName(const std::vector<T*>& list, const std::wstring& name) {
  for (T* entry : list)
    if (entry->getName() == name) return entry;
  return nullptr;
}

// Null for a node without "NAME"; loadSoundConfig then has nothing to compare and creates the
// object without a duplicate check.
const std::wstring* nameOf(const XMLNode& node) {
  const XMLAttribute* a = node.getAttribute(L"NAME");
  return a ? &a->getValue() : nullptr;
}

}  // namespace

SoundInterface* SoundInterface::getInstance() {
  static SoundInterface instance;
  return &instance;
}

SoundInterface::SoundInterface() = default;

SoundInterface::~SoundInterface() { shutdown(); }

bool SoundInterface::engineRunning() { return g_engineRunning.load(); }

unsigned SoundInterface::engineGeneration() { return g_engineGeneration.load(); }

void SoundInterface::setTickSource(TickSource source) { g_tickSource.store(source); }

DWORD SoundInterface::ticks() {
  const TickSource source = g_tickSource.load();
  // The source was loaded once into a local, so a setTickSource(nullptr) on another thread cannot
  // make it null between the test and the call.
  return source ? source() : GetTickCount();
}

void SoundInterface::notificationCallback(const XACT_NOTIFICATION* notification) {
  getInstance()->onCueNotification(notification);
}

bool SoundInterface::init(SoundInitParams* params) {
  // A repeated init keeps the running engine and ignores the new parameters.
  if (m_soundengine) return true;
  if (!params) return false;
  // Only the pointer is kept, and init also writes into the block, so the caller must keep it
  // alive for as long as getInitParams may be used.
  m_initparams = params;
  MyLogFile& log = moduleLog(LogModule::Sound);
  const wchar_t* const function = L"Trov::SoundInterface::init";
  xact3::setLogHandler(&layerLog);

  if (!TROV_SOUND_CHECK(log, function, XACT3CreateEngine(m_initparams->m_CreationFlags, &m_soundengine),
                        L"XACT3CreateEngine( m_initparams->m_CreationFlags, &m_soundengine )")) {
    m_soundengine = nullptr;
    return false;
  }
  SoundInitParams::RuntimeParams& runtime = m_initparams->m_runtime_params;
  runtime.fnNotificationCallback = &SoundInterface::notificationCallback;
  // Both facts are noted before Initialize, because the code below clears the pointer and the flag
  // but still has to know what was handed over.
  const bool handsOverSettings = (runtime.globalSettingsFlags & XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA) != 0;
  const bool withSettings = runtime.pGlobalSettingsBuffer != nullptr;
  const HRESULT result = m_soundengine->Initialize(&runtime);
  bool initialised =
      TROV_SOUND_CHECK(log, function, result, L"m_soundengine->Initialize(&m_initparams->m_runtime_params)");
  // This runs after success and failure alike, so a later init with the same parameters does not
  // pass on a buffer that is already gone.
  if (handsOverSettings) {
    // The engine owns (and has freed) the buffer now: no pointer stays behind.
    runtime.pGlobalSettingsBuffer = nullptr;
    runtime.globalSettingsBufferSize = 0;
    runtime.globalSettingsFlags &= ~XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA;
  }
  if (!initialised && withSettings && result == XACTENGINE_E_INVALIDDATA) {
    // Broken global settings cost the sound its settings, not the sound.
    TROV_LOG(
        log, 100, LOG_TYPE_WARNING,
        L" Trov::SoundInterface::init: the global settings were refused; the sound starts without them" << std::endl);
    // The retry works on a copy: the look-ahead time and the callback carry over, and a buffer
    // that the caller still owns stays entered in m_runtime_params.
    XACT_RUNTIME_PARAMETERS plain = runtime;
    plain.pGlobalSettingsBuffer = nullptr;
    plain.globalSettingsBufferSize = 0;
    plain.globalSettingsFlags &= ~XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA;
    initialised = TROV_SOUND_CHECK(log, function, m_soundengine->Initialize(&plain),
                                   L"m_soundengine->Initialize(without global settings)");
  }
  if (!initialised) {
    // This engine was created but never initialised, so it is released without ShutDown. The null
    // pointer lets a later init try again instead of returning true at its first line.
    m_soundengine->Release();
    m_soundengine = nullptr;
    return false;
  }
  g_engineRunning.store(true);
  // The first start takes the count from 0 to 1, shutdown to 2 and the next start to 3, so a
  // number noted during one run does not match the next run.
  ++g_engineGeneration;
  if (const char* driver = xact3::getOutputDriverName(m_soundengine)) {
    std::wstring name(driver, driver + std::char_traits<char>::length(driver));
    TROV_LOG(log, 10, LOG_TYPE_INFO, L" Trov::SoundInterface::init: output \"" << name << L"\"" << std::endl);
  }
  // Without 3D no cue-stop notification is registered and m_3dReady stays false, which makes
  // Soundbank::play3D fall back to play2D.
  if (!m_initparams->m_init3D) return true;

  if (!TROV_SOUND_CHECK(log, function, XACT3DInitialize(m_soundengine, m_3daudiohandle),
                        L"XACT3DInitialize( m_soundengine, m_3daudiohandle )")) {
    m_soundengine->ShutDown();
    m_soundengine->Release();
    m_soundengine = nullptr;
    g_engineRunning.store(false);
    return false;
  }
  XACT_NOTIFICATION_DESCRIPTION desc{};
  desc.type = XACTNOTIFICATIONTYPE_CUESTOP;
  // With PERSIST the registration outlives the first notification; without it only one cue stop
  // would be reported. XACTINDEX_INVALID below leaves the cue open instead of naming one.
  desc.flags = XACT_FLAG_NOTIFICATION_PERSIST;
  desc.cueIndex = XACTINDEX_INVALID;
  TROV_SOUND_CHECK(log, function, m_soundengine->RegisterNotification(&desc),
                   L"m_soundengine->RegisterNotification( &desc )");

  m_listener = X3DAUDIO_LISTENER{};
  // X3DAudio needs front and top as unit vectors at right angles, which a zeroed structure does
  // not give.
  m_listener.OrientFront = {0.0f, 0.0f, 1.0f};
  m_listener.OrientTop = {0.0f, 1.0f, 0.0f};

  m_emitterTemplate = X3DAUDIO_EMITTER{};
  m_emitterTemplate.OrientFront = {0.0f, 0.0f, 1.0f};
  m_emitterTemplate.OrientTop = {0.0f, 1.0f, 0.0f};
  // This has to equal SrcChannelCount in the DSP template below, as X3DAudio expects the same
  // source channels in both.
  m_emitterTemplate.ChannelCount = 2;
  m_emitterTemplate.ChannelRadius = 1.0f;
  m_emitterTemplate.CurveDistanceScaler = 1.0f;
  m_emitterTemplate.DopplerScaler = 1.0f;
  std::fill(std::begin(m_matrixCoefficients), std::end(m_matrixCoefficients), 0.0f);
  m_3dReady = true;

  WAVEFORMATEXTENSIBLE format{};
  if (FAILED(m_soundengine->GetFinalMixFormat(&format))) return true;
  m_dspTemplate = X3DAUDIO_DSP_SETTINGS{};
  // Each 3D cue copies this template and with it the pointers, so all cues share these two arrays.
  // A result must therefore be applied to its cue before the next cue is calculated, as
  // Soundbank::play3D and update do.
  m_dspTemplate.pMatrixCoefficients = m_matrixCoefficients;
  m_dspTemplate.pDelayTimes = m_delayTimes;
  // A mix of 6 channels uses 2 x 6 = 12 of the 16 coefficients; one of 10 channels is held to 8,
  // which fills all 16.
  m_dspTemplate.SrcChannelCount = 2;
  // The coefficients hold two source channels for at most eight outputs.
  m_dspTemplate.DstChannelCount = std::min<UINT>(format.Format.nChannels, 8);
  return true;
}

std::vector<Soundbank*> SoundInterface::soundbanks() const {
  // The copy lets update call the banks without this lock. Stopped-cue handlers run in there, and
  // one that calls findSoundbank would otherwise wait for a lock its own thread holds.
  std::lock_guard lock(m_soundbanksLock);
  return m_soundbanks;
}

void SoundInterface::update() {
  if (!m_soundengine) return;
  // Banks are only removed by shutdown on this thread: the copy stays valid.
  const std::vector<Soundbank*> banks = soundbanks();
  // Handlers run before the 3D pass, so a 3D cue that a handler starts is already listed when its
  // bank updates.
  for (Soundbank* bank : banks) bank->deliverStoppedCues();
  for (auto it = banks.rbegin(); it != banks.rend(); ++it) (*it)->update();
  m_soundengine->DoWork();
}

void SoundInterface::loadSoundConfig(const XMLNode& node) {
  if (!m_soundengine) return;
  MyLogger& log = MyLogger::getInstance();
  // Wave banks load before the sound banks whose cues draw on them. Entries add up over several
  // calls, and a name already present keeps its first object.
  for (int i = 0; const XMLNode* child = node.getChild(L"WAVE_BANK", i); ++i) {
    if (const std::wstring* name = nameOf(*child); name && findWavebank(*name)) {
      TROV_LOG(log, 75, LOG_TYPE_WARNING, L"WAVEBANK " << *name << L" already exists! SKIP loading" << std::endl);
      continue;
    }
    m_wavebanks.push_back(new Wavebank(*child, *this));
  }
  for (int i = 0; const XMLNode* child = node.getChild(L"SOUND_BANK", i); ++i) {
    if (const std::wstring* name = nameOf(*child); name && findSoundbank(*name)) {
      TROV_LOG(log, 75, LOG_TYPE_WARNING, L"SOUNDBANK " << *name << L" already exists! SKIP loading" << std::endl);
      continue;
    }
    auto* bank = new Soundbank(*child, *this);
    // The bank is built, file reading included, before the lock is taken, so the audio thread
    // waits only for the push_back.
    std::lock_guard lock(m_soundbanksLock);
    m_soundbanks.push_back(bank);
  }
  for (int i = 0; const XMLNode* child = node.getChild(L"GLOBAL_VARIABLE", i); ++i) {
    if (const std::wstring* name = nameOf(*child); name && findGlobalVariable(*name)) {
      TROV_LOG(log, 75, LOG_TYPE_WARNING,
               L"GLOBAL_VARIABLE " << *name << L" already exists! SKIP loading" << std::endl);
      continue;
    }
    m_globalVariables.push_back(new GlobalSoundVariable(*child, *this));
  }
  for (int i = 0; const XMLNode* child = node.getChild(L"CUE_VARIABLE", i); ++i) {
    if (const std::wstring* name = nameOf(*child); name && findCueVariable(*name)) {
      TROV_LOG(log, 75, LOG_TYPE_WARNING, L"CUE_VARIABLE " << *name << L" already exists! SKIP loading" << std::endl);
      continue;
    }
    m_cueVariables.push_back(new CueSoundVariable(*child, *this));
  }
  // Without the attribute the earlier default bank stays; a name that no loaded bank has sets it
  // to null.
  if (const XMLAttribute* def = node.getAttribute(L"DEFAULT_SOUNDBANK"))
    m_defaultSoundbank = findSoundbank(def->getValue());
}

Soundbank* SoundInterface::findSoundbank(const std::wstring& name) const {
  std::lock_guard lock(m_soundbanksLock);
  return findByName(m_soundbanks, name);
}
Wavebank* SoundInterface::findWavebank(const std::wstring& name) const { return findByName(m_wavebanks, name); }
GlobalSoundVariable* SoundInterface::findGlobalVariable(const std::wstring& name) const {
  return findByName(m_globalVariables, name);
}
CueSoundVariable* SoundInterface::findCueVariable(const std::wstring& name) const {
  return findByName(m_cueVariables, name);
}

void SoundInterface::onCueNotification(const XACT_NOTIFICATION* notification) {
  // The list's lock is taken first and each bank's own lock inside it. Code that holds a bank's
  // lock must not ask for this one, or the two threads could wait for each other.
  std::lock_guard lock(m_soundbanksLock);
  for (auto it = m_soundbanks.rbegin(); it != m_soundbanks.rend(); ++it) (*it)->onCueNotification(notification);
}

void SoundInterface::shutdown() {
  // The engine first: after ShutDown no notification arrives any more.
  if (m_soundengine) {
    m_soundengine->ShutDown();
    m_soundengine->Release();
    m_soundengine = nullptr;
  }
  // Cleared before the banks are released, because their destructors call Destroy only while an
  // engine runs, and ShutDown has already ended those engine objects.
  g_engineRunning.store(false);
  ++g_engineGeneration;
  std::vector<Soundbank*> banks;
  {
    std::lock_guard lock(m_soundbanksLock);
    // Swapping empties the list under the lock, and the releases follow outside it, so no bank's
    // destructor runs while the list is locked.
    banks.swap(m_soundbanks);
  }
  for (Soundbank* bank : banks) bank->release();
  for (Wavebank* bank : m_wavebanks) bank->release();
  m_wavebanks.clear();
  for (GlobalSoundVariable* variable : m_globalVariables) variable->release();
  m_globalVariables.clear();
  for (CueSoundVariable* variable : m_cueVariables) variable->release();
  m_cueVariables.clear();
  // It points at one of the banks just released, so it must not survive them.
  m_defaultSoundbank = nullptr;
  m_3dReady = false;
  m_dspTemplate = X3DAUDIO_DSP_SETTINGS{};
  xact3::setLogHandler(nullptr);
}

}  // namespace Trov
