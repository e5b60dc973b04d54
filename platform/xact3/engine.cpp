// The audio engine: banks, cues and variables on FAudio source voices.
//
// Locks. m_state guards every piece of engine state (banks, cues, variables,
// the list of sounding cues, queued notifications). m_notify is held while
// the audio thread delivers notifications and while a cue or bank is
// destroyed, so a notification never names a cue that is already gone. The
// notification callback runs with m_notify held but m_state free: it may
// call into the engine, but not destroy cues or banks. Lock order: m_notify,
// then m_state, then FAudio's; SDL's output is opened and closed with none
// of the engine's locks held (SDL holds its own while the mix runs).
//
// The audio thread is FAudio's mixing thread: before every processing pass
// it runs audioPass, which advances fades, ends cues whose wave ran out and
// delivers the queued cue-stopped notifications.
#include <FAudio.h>
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/xact3/bankformat.h"
#include "platform/xact3/xact3.h"

namespace xact3 {
namespace {
// Null means no handler: lines then go to stderr. It is atomic because a handler may be set on one
// thread while another is logging.
std::atomic<LogHandler> g_logHandler{nullptr};
}

void setLogHandler(LogHandler handler) { g_logHandler.store(handler); }

namespace detail {
// The format attribute lets the compiler check the arguments against the format. It sits on a
// separate declaration because GCC does not take it on a definition.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
  // Longer lines are cut to 511 characters and a zero; vsnprintf never writes past the buffer.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The handler is loaded once into a local, so a change between the test and the call cannot turn
  // it into a null call.
  if (LogHandler handler = g_logHandler.load()) {
    handler(line);
  } else {
    std::fprintf(stderr, "xact3: %s\n", line);
  }
}
}  // namespace detail
}  // namespace xact3

namespace {

using xact3::detail::logLine;
using namespace xact3bank;

// Used twice, and both uses must agree: each source voice is created with this ceiling, and
// applyLocked clamps the ratio to it. A ratio of 8 is three octaves up.
constexpr float kMaxFrequencyRatio = 8.0f;
// Sizes every output matrix here at 8 * 8 = 64 levels. SetMatrixCoefficients and applyLocked keep
// source and destination counts within it.
constexpr UINT kMaxChannels = 8;
// These three indexes follow the order of kBuiltInCueVariables and of the starting values in
// CueImpl's constructor; change all of them together.
constexpr XACTVARIABLEINDEX kDistance = 0;
constexpr XACTVARIABLEINDEX kDopplerPitchScalar = 1;
constexpr XACTVARIABLEINDEX kOrientationAngle = 2;
// Variable i of a bank has the cue index 3 + i, so the bank's third variable (i = 2) is index 5.
constexpr XACTVARIABLEINDEX kFirstBankVariable = 3;

// Turns decibels into a linear factor: 0 dB gives 1, -20 dB gives 0.1. At -96 dB and below the
// result is exactly 0, so a curve can silence a cue completely.
float dbToGain(float db) { return db <= -96.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

class EngineImpl;
class SoundBankImpl;
class WaveBankImpl;
class CueImpl;

// Carries the way back from FAudio's C callback to the cue. onStreamEnd casts the base pointer to
// the whole struct, which works only while base stays the first member.
struct VoiceCallback {
  FAudioVoiceCallback base;  // first: FAudio hands back a pointer to it
  CueImpl* cue;
};

// The same arrangement for the engine's pass callback: base has to stay first for the cast in
// onPassStart.
struct EngineCallback {
  FAudioEngineCallback base;
  EngineImpl* engine;
};

// Where a curve's variable lives.
struct ResolvedRpc {
  bool global;
  // An index into the engine's m_globals when global is set, else into the cue's m_variables. An
  // index outside its table makes applyLocked evaluate the curve at 0.
  XACTVARIABLEINDEX index;
};

// A global variable at run time. Entries are added to m_globals but not taken out, so an index
// once handed out keeps its meaning after the bank that brought the variable is gone.
struct GlobalVariable {
  std::string name;
  float value;
  float minimum;
  float maximum;
};

// Owns the decoded waves of one bank. Cues hold raw pointers to elements of m_data.waves and
// voices read the samples in place, so m_data must not change after construction, and
// destroyWaveBank has to detach the cues before deleting it.
class WaveBankImpl final : public IXACT3WaveBank {
 public:
  WaveBankImpl(EngineImpl& engine, WaveBank&& data) : m_engine(engine), m_data(std::move(data)) {}
  ~WaveBankImpl() override = default;

  HRESULT Destroy() override;
  HRESULT GetNumWaves(XACTINDEX* pnNumWaves) override {
    if (!pnNumWaves) return E_POINTER;
    *pnNumWaves = static_cast<XACTINDEX>(m_data.waves.size());
    return S_OK;
  }
  // A linear search with an exact, case-sensitive comparison; with duplicate names the first wave
  // wins. It needs no lock because m_data stays as it was built.
  XACTINDEX GetWaveIndex(LPCSTR name) override {
    if (!name) return XACTINDEX_INVALID;
    for (std::size_t i = 0; i < m_data.waves.size(); ++i)
      if (m_data.waves[i].name == name) return static_cast<XACTINDEX>(i);
    return XACTINDEX_INVALID;
  }
  HRESULT GetState(DWORD* pdwState) override {
    if (!pdwState) return E_POINTER;
    *pdwState = 0x4;  // prepared: in-memory banks are ready at once
    return S_OK;
  }

  EngineImpl& m_engine;
  WaveBank m_data;
};

// One playable instance of a cue definition. Its state goes from prepared to playing, perhaps
// through stopping, to stopped, and play accepts only the prepared state, so an instance sounds
// once. The engine does the work under its m_state lock; the cue keeps the data for it. Only
// m_streamEnded is touched without that lock.
class CueImpl final : public IXACT3Cue {
 public:
  enum class Fade { None, In, Release };

  CueImpl(EngineImpl& engine, SoundBankImpl& bank, XACTINDEX index, WaveBankImpl* waveBank, const Wave* wave);
  ~CueImpl() override = default;

  HRESULT Play() override;
  HRESULT Stop(DWORD dwFlags) override;
  HRESULT GetState(DWORD* pdwState) override;
  HRESULT Destroy() override;
  HRESULT SetMatrixCoefficients(UINT src, UINT dst, const float* coefficients) override;
  XACTVARIABLEINDEX GetVariableIndex(LPCSTR name) override;
  HRESULT SetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value) override;
  HRESULT GetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value) override;
  HRESULT Pause(BOOL pause) override;

  EngineImpl& m_engine;
  SoundBankImpl& m_bank;
  // Selects both the definition in the bank's m_data.cues and the resolved curves in m_rpcs, which
  // run in parallel.
  XACTINDEX m_index;
  WaveBankImpl* m_waveBank;  // null once the wave bank is gone
  // Points into the wave bank's vector. destroyWaveBank clears it together with m_waveBank, and
  // play and applyLocked test it for null.
  const Wave* m_wave;
  // A set of bits: the paused bit is added to the playing or stopping state and removed again on
  // resume, so test for it with & and not with ==.
  DWORD m_state = XACT_CUESTATE_PREPARED;
  // When set, the next DoWork that finds the cue stopped or still prepared deletes it.
  bool m_autoDestroy = false;
  // The three built-in values, then one slot for each bank variable. Variables of global scope get
  // a slot too, which keeps the 3 + i arithmetic right; their live value is in the engine.
  std::vector<float> m_variables;
  // One row per output: the level from source s to output d is at d * m_matrixSrc + s.
  float m_matrix[kMaxChannels * kMaxChannels] = {};
  // Zero means that no matrix has been set and applyLocked uses its default placement.
  UINT m_matrixSrc = 0;
  UINT m_matrixDst = 0;
  // Whenever m_state is free, this is non-null exactly when the cue is in the engine's m_sounding
  // list. play and releaseVoiceLocked change the two together.
  FAudioSourceVoice* m_voice = nullptr;
  // What the voice was last given: a call that would give the same again is
  // left out (each takes the mixer's lock).
  struct Applied {
    // False for a new voice, which makes applyLocked send volume, pitch and matrix whatever the
    // remembered values are.
    bool valid = false;
    float gain = 0.0f;
    float ratio = 0.0f;
    UINT src = 0, dst = 0;
    float matrix[kMaxChannels * kMaxChannels] = {};
  } m_applied;
  VoiceCallback m_callback{};
  // Set by onStreamEnd without a lock and taken back by audioPass, hence atomic.
  std::atomic<bool> m_streamEnded{false};
  Fade m_fade = Fade::None;
  // A factor on top of the cue's volume, from 0 to 1. It also records where a fade stands, so a
  // release can begin from there.
  float m_fadeGain = 1.0f;
  float m_releaseFrom = 1.0f;
  // Fade times are milliseconds of the engine's m_mixTimeMs, not of a wall clock: a fade keeps
  // step with the sound that is mixed.
  double m_fadeStart = 0.0;
  double m_fadeLength = 0.0;
  double m_pausedAt = 0.0;
};

// Holds the cue definitions, which stay fixed, and the list of living cue instances made from
// them, which m_state guards. The instances refer back to the bank, so they have to be destroyed
// before it.
class SoundBankImpl final : public IXACT3SoundBank {
 public:
  SoundBankImpl(EngineImpl& engine, SoundBank&& data, std::vector<std::vector<ResolvedRpc>>&& rpcs)
      : m_engine(engine), m_data(std::move(data)), m_rpcs(std::move(rpcs)) {}
  ~SoundBankImpl() override = default;

  XACTINDEX GetCueIndex(LPCSTR name) override {
    if (!name) return XACTINDEX_INVALID;
    for (std::size_t i = 0; i < m_data.cues.size(); ++i)
      if (m_data.cues[i].name == name) return static_cast<XACTINDEX>(i);
    return XACTINDEX_INVALID;
  }
  HRESULT GetNumCues(XACTINDEX* pnNumCues) override {
    if (!pnNumCues) return E_POINTER;
    *pnNumCues = static_cast<XACTINDEX>(m_data.cues.size());
    return S_OK;
  }
  HRESULT Prepare(XACTINDEX index, DWORD flags, XACTTIME offset, IXACT3Cue** ppCue) override;
  HRESULT Play(XACTINDEX index, DWORD flags, XACTTIME offset, IXACT3Cue** ppCue) override;
  HRESULT Stop(XACTINDEX index, DWORD flags) override;
  HRESULT Destroy() override;
  HRESULT GetState(DWORD* pdwState) override {
    if (!pdwState) return E_POINTER;
    *pdwState = 0x4;
    return S_OK;
  }

  EngineImpl& m_engine;
  SoundBank m_data;
  std::vector<std::vector<ResolvedRpc>> m_rpcs;  // per cue, per curve
  // Every instance not yet destroyed, whether prepared, sounding or stopped. prepare adds to it
  // and destroyCueLocked removes.
  std::vector<CueImpl*> m_cues;
};

// Owns the FAudio output and every bank and cue. Application threads change state through the
// methods here, the audio thread through audioPass. Methods ending in Locked expect the caller to
// hold m_state, which is not recursive, so they must not call the ones that lock for themselves.
class EngineImpl final : public IXACT3Engine {
 public:
  explicit EngineImpl(DWORD flags) : m_flags(flags) {
    // Index 0 exists before any file is read. addGlobalLocked passes over names it already has, so
    // a settings file or bank that defines SpeedOfSound leaves this entry and its 343.5 alone.
    m_globals.push_back({"SpeedOfSound", 343.5f, 0.0f, 1000000.0f});
    m_engineCallback.base.OnProcessingPassStart = &EngineImpl::onPassStart;
    m_engineCallback.engine = this;
  }
  ~EngineImpl() override { ShutDown(); }

  // IUnknown
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The atomic decrement gives each caller its own result, so just one of them sees 0 and deletes
  // the engine. The local copy is returned because the members are gone by then.
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetFinalMixFormat(WAVEFORMATEXTENSIBLE* format) override {
    if (!format) return E_POINTER;
    std::lock_guard lock(m_state);
    if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
    *format = m_mixFormat;
    return S_OK;
  }

  HRESULT Initialize(const XACT_RUNTIME_PARAMETERS* params) override;
  HRESULT ShutDown() override;
  HRESULT DoWork() override;
  HRESULT CreateSoundBank(const void* buffer, DWORD size, DWORD flags, DWORD alloc, IXACT3SoundBank** pp) override;
  HRESULT CreateInMemoryWaveBank(const void* buffer, DWORD size, DWORD flags, DWORD alloc,
                                 IXACT3WaveBank** pp) override;
  HRESULT RegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* desc) override;
  HRESULT UnRegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* desc) override;

  XACTVARIABLEINDEX GetGlobalVariableIndex(LPCSTR name) override {
    if (!name) return XACTVARIABLEINDEX_INVALID;
    std::lock_guard lock(m_state);
    return findGlobalLocked(name);
  }
  HRESULT SetGlobalVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value) override {
    std::lock_guard lock(m_state);
    if (index >= m_globals.size()) return XACTENGINE_E_INVALIDVARIABLEINDEX;
    // Infinity and NaN are refused before the clamp, because NaN would pass through std::clamp
    // unchanged and reach the volume.
    if (!std::isfinite(value)) return E_INVALIDARG;
    GlobalVariable& g = m_globals[index];
    g.value = std::clamp(value, g.minimum, g.maximum);
    // Any sounding cue may have a curve on this variable, so all are worked out again. Cues whose
    // result stays the same cost no mixer call, as applyLocked compares first.
    for (CueImpl* cue : m_sounding) applyLocked(*cue);
    return S_OK;
  }
  HRESULT GetGlobalVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value) override {
    if (!value) return E_POINTER;
    std::lock_guard lock(m_state);
    if (index >= m_globals.size()) return XACTENGINE_E_INVALIDVARIABLEINDEX;
    *value = m_globals[index].value;
    return S_OK;
  }

  // The pointer belongs to m_driver: it holds until Initialize assigns the name or the engine is
  // deleted.
  const char* driverName() const { return m_driver.c_str(); }

  // --- called by banks and cues (take the locks themselves) ---
  HRESULT prepare(SoundBankImpl& bank, XACTINDEX index, IXACT3Cue** ppCue, bool autoDestroy);
  HRESULT play(CueImpl& cue);
  HRESULT stop(CueImpl& cue, DWORD flags);
  HRESULT stopLocked(CueImpl& cue, DWORD flags);
  HRESULT pause(CueImpl& cue, bool pause);
  HRESULT destroyCue(CueImpl& cue);
  HRESULT destroySoundBank(SoundBankImpl& bank);
  HRESULT destroyWaveBank(WaveBankImpl& bank);

  // Public because banks and cues lock it themselves for their short reads and writes.
  std::mutex m_state;

  void applyLocked(CueImpl& cue);

 private:
  static void FAUDIOCALL onPassStart(FAudioEngineCallback* callback) {
    reinterpret_cast<EngineCallback*>(callback)->engine->audioPass();
  }
  // Runs inside the mix, so it takes no lock and only leaves a mark. The next audioPass sees the
  // mark and ends the cue.
  static void FAUDIOCALL onStreamEnd(FAudioVoiceCallback* callback) {
    reinterpret_cast<VoiceCallback*>(callback)->cue->m_streamEnded.store(true);
  }

  void audioPass();
  XACTVARIABLEINDEX findGlobalLocked(const std::string& name) const {
    for (std::size_t i = 0; i < m_globals.size(); ++i)
      if (m_globals[i].name == name) return static_cast<XACTVARIABLEINDEX>(i);
    return XACTVARIABLEINDEX_INVALID;
  }
  // The first definition of a name wins and keeps its value and range. The size limit keeps every
  // index below XACTVARIABLEINDEX_INVALID; once it is reached, further variables are dropped
  // silently.
  void addGlobalLocked(const Variable& v) {
    if (findGlobalLocked(v.name) == XACTVARIABLEINDEX_INVALID && m_globals.size() < XACTVARIABLEINDEX_INVALID)
      m_globals.push_back({v.name, v.initial, v.minimum, v.maximum});
  }
  static bool openOutput(FAudio*& audio, FAudioMasteringVoice*& master);
  // Ends a sounding cue: its voice stops and waits for DoWork, the cue is
  // stopped and its notification queued.
  void finishLocked(CueImpl& cue);
  void releaseVoiceLocked(CueImpl& cue);
  void queueStopLocked(CueImpl& cue);
  void destroyDeadVoicesLocked();
  void destroyCueLocked(CueImpl& cue);
  void forgetCueLocked(CueImpl& cue);

  // Starts at 1, the reference that XACT3CreateEngine hands to its caller.
  std::atomic<ULONG> m_refs{1};
  DWORD m_flags;
  std::mutex m_notify;
  FAudio* m_audio = nullptr;
  FAudioMasteringVoice* m_master = nullptr;
  EngineCallback m_engineCallback{};
  bool m_callbacksRegistered = false;
  // Reserves the engine while Initialize works with m_state released, so a second Initialize in
  // that time is refused.
  bool m_opening = false;
  XACT_NOTIFICATION_CALLBACK m_callback = nullptr;
  WAVEFORMATEXTENSIBLE m_mixFormat{};
  std::string m_driver;
  DWORD m_lookAheadTime = XACT_ENGINE_LOOKAHEAD_DEFAULT;
  std::vector<GlobalVariable> m_globals;
  std::vector<SoundBankImpl*> m_soundBanks;
  std::vector<WaveBankImpl*> m_waveBanks;
  std::vector<CueImpl*> m_sounding;  // cues with a voice
  // Voices already stopped but not yet destroyed. A cue may end on the audio thread, so
  // destruction is left to DoWork or to the destruction of a cue, a wave bank or the engine.
  std::vector<FAudioSourceVoice*> m_deadVoices;
  // Order matters: a stopping cue goes to the first registration that matches it.
  std::vector<XACT_NOTIFICATION_DESCRIPTION> m_registrations;
  std::vector<XACT_NOTIFICATION> m_pending;
  // Sound time in milliseconds, advanced by m_passMs at the start of each pass. It stands still
  // when the mixer does.
  double m_mixTimeMs = 0.0;
  // The length of one processing pass. Initialize replaces this with the real quantum when FAudio
  // reports one.
  double m_passMs = 10.0;
};

// ---------------------------------------------------------------------------

CueImpl::CueImpl(EngineImpl& engine, SoundBankImpl& bank, XACTINDEX index, WaveBankImpl* waveBank, const Wave* wave)
    : m_engine(engine), m_bank(bank), m_index(index), m_waveBank(waveBank), m_wave(wave) {
  // Distance, Doppler scale and orientation, in index order. The Doppler scale must start at 1
  // because applyLocked multiplies the pitch ratio by it.
  m_variables = {0.0f, 1.0f, 0.0f};
  for (const Variable& v : bank.m_data.variables) m_variables.push_back(v.initial);
  // FAudio keeps the address of m_callback while the voice lives, so the cue must stay where it is
  // and outlive its voice.
  m_callback.cue = this;
}

HRESULT CueImpl::Play() { return m_engine.play(*this); }
HRESULT CueImpl::Stop(DWORD flags) { return m_engine.stop(*this, flags); }
HRESULT CueImpl::Pause(BOOL pause) { return m_engine.pause(*this, pause != 0); }
// The cue is deleted inside this call; nothing may use it afterwards.
HRESULT CueImpl::Destroy() { return m_engine.destroyCue(*this); }

HRESULT CueImpl::GetState(DWORD* pdwState) {
  if (!pdwState) return E_POINTER;
  std::lock_guard lock(m_engine.m_state);
  *pdwState = m_state;
  return S_OK;
}

HRESULT CueImpl::SetMatrixCoefficients(UINT src, UINT dst, const float* coefficients) {
  // The limits keep src * dst within the 64 levels of m_matrix. Everything is checked before the
  // copy, so a refused call leaves the earlier matrix in force.
  if (!coefficients || src < 1 || src > kMaxChannels || dst < 1 || dst > kMaxChannels) return E_INVALIDARG;
  for (UINT i = 0; i < src * dst; ++i)
    if (!std::isfinite(coefficients[i])) return E_INVALIDARG;
  std::lock_guard lock(m_engine.m_state);
  std::copy(coefficients, coefficients + src * dst, m_matrix);
  m_matrixSrc = src;
  m_matrixDst = dst;
  // Heard at once on a sounding cue. Without a voice applyLocked returns early, and play applies
  // the stored matrix later.
  m_engine.applyLocked(*this);
  return S_OK;
}

XACTVARIABLEINDEX CueImpl::GetVariableIndex(LPCSTR name) {
  if (!name) return XACTVARIABLEINDEX_INVALID;
  for (XACTVARIABLEINDEX i = 0; i < kFirstBankVariable; ++i)
    if (std::strcmp(kBuiltInCueVariables[i], name) == 0) return i;
  // Variables of global scope are skipped, since they are set through the engine, but they still
  // count in i. With a global at 0 and a cue variable at 1, the latter has index 4.
  const auto& vars = m_bank.m_data.variables;
  for (std::size_t i = 0; i < vars.size(); ++i)
    if (vars[i].scope == VariableScope::Cue && vars[i].name == name)
      return static_cast<XACTVARIABLEINDEX>(kFirstBankVariable + i);
  return XACTVARIABLEINDEX_INVALID;
}

HRESULT CueImpl::SetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value) {
  if (!std::isfinite(value)) return E_INVALIDARG;
  std::lock_guard lock(m_engine.m_state);
  if (index >= m_variables.size()) return XACTENGINE_E_INVALIDVARIABLEINDEX;
  // A value out of range is brought to the nearest limit and accepted: bank variables use their
  // own range, the Doppler scale 0.25 to 4, and distance is only kept from going negative. The
  // orientation angle is stored as given.
  if (index >= kFirstBankVariable) {
    const Variable& v = m_bank.m_data.variables[index - kFirstBankVariable];
    if (v.scope != VariableScope::Cue) return XACTENGINE_E_INVALIDVARIABLEINDEX;
    value = std::clamp(value, v.minimum, v.maximum);
  } else if (index == kDopplerPitchScalar) {
    value = std::clamp(value, 0.25f, 4.0f);
  } else if (index == kDistance) {
    value = std::max(value, 0.0f);
  }
  // The sound follows from the variables alone: the same value again changes nothing.
  if (m_variables[index] == value) return S_OK;
  m_variables[index] = value;
  m_engine.applyLocked(*this);
  return S_OK;
}

HRESULT CueImpl::GetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(m_engine.m_state);
  if (index >= m_variables.size()) return XACTENGINE_E_INVALIDVARIABLEINDEX;
  // The cue's slot for a global variable holds just the initial value, so reading it is refused
  // instead of returning a stale number.
  if (index >= kFirstBankVariable && m_bank.m_data.variables[index - kFirstBankVariable].scope != VariableScope::Cue)
    return XACTENGINE_E_INVALIDVARIABLEINDEX;
  *value = m_variables[index];
  return S_OK;
}

// The flags and the time offset are ignored. The caller gets the cue and has to destroy it.
HRESULT SoundBankImpl::Prepare(XACTINDEX index, DWORD, XACTTIME, IXACT3Cue** ppCue) {
  if (!ppCue) return E_POINTER;
  return m_engine.prepare(*this, index, ppCue, false);
}

// Prepares a cue and starts it at once. m_state is taken anew by each step and not held across
// them.
HRESULT SoundBankImpl::Play(XACTINDEX index, DWORD, XACTTIME, IXACT3Cue** ppCue) {
  IXACT3Cue* cue = nullptr;
  HRESULT hr = m_engine.prepare(*this, index, &cue, false);
  if (FAILED(hr)) return hr;
  hr = cue->Play();
  if (FAILED(hr)) {
    // Without this the cue that failed to start would stay in m_cues until the bank is destroyed,
    // with no one holding a pointer to it.
    cue->Destroy();
    return hr;
  }
  if (ppCue) {
    *ppCue = cue;
  } else {
    // Marked after Play and not in prepare: DoWork also collects marked cues that are still
    // prepared, and could otherwise free this one before it starts.
    xact3::destroyCueWhenStopped(cue);  // nobody holds it: the engine frees it when it ends
  }
  return S_OK;
}

HRESULT SoundBankImpl::Stop(XACTINDEX index, DWORD flags) {
  std::lock_guard lock(m_engine.m_state);
  if (index >= m_data.cues.size()) return XACTENGINE_E_INVALIDCUEINDEX;
  // stopLocked is used because m_state is already held. It does not change m_cues, so the loop
  // stays valid. Every instance of the cue stops, not just the latest.
  for (CueImpl* cue : m_cues)
    if (cue->m_index == index) m_engine.stopLocked(*cue, flags);
  return S_OK;
}

// As with a cue, the engine deletes the object during the call. The bank's remaining cues go with
// it.
HRESULT SoundBankImpl::Destroy() { return m_engine.destroySoundBank(*this); }
HRESULT WaveBankImpl::Destroy() { return m_engine.destroyWaveBank(*this); }

// ---------------------------------------------------------------------------

// What the sound libraries under FAudio print while an output opens (ALSA's
// complaints about a missing card, SDL's log lines) goes into the layer's
// log instead of onto stderr. ALSA's handler is process-wide and replaces
// ALSA's own quieting of expected failures, so it is installed only for the
// time of the opening, and what it gathers becomes one line.
struct AlsaMessages {
  std::mutex mutex;
  int count = 0;
  std::string last;  // the one that ends a failure, usually
};

// Built on first use, which the language makes safe across threads.
AlsaMessages& alsaMessages() {
  static AlsaMessages messages;
  return messages;
}

// Stands in for ALSA's error printer. It keeps a count and the last text, cut to 399 characters,
// and prints nothing itself; SoundLibrariesToLayer's destructor writes the one summary line.
void alsaLine(const char*, int, const char*, int, const char* format, ...) {
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  AlsaMessages& messages = alsaMessages();
  std::lock_guard lock(messages.mutex);
  ++messages.count;
  messages.last = text;
}

void sdlLine(void*, int, SDL_LogPriority, const char* message) { logLine("SDL: %s", message); }

// ALSA comes in through SDL, when at all: its handler is set by name.
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaHandler = int (*)(AlsaHandler);

// Null when no loaded library exports the function; callers then leave ALSA alone. The lookup by
// name avoids linking against ALSA.
SetAlsaHandler alsaHandlerSetter() {
  static const auto setter = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"));
  return setter;
}

// For its lifetime: SDL's log lines and ALSA's messages go to the layer's
// log; afterwards both get their own output back.
class SoundLibrariesToLayer {
 public:
  SoundLibrariesToLayer() : m_alsa(alsaHandlerSetter()) {
    // SDL's present function and its data are saved before they are replaced, since the destructor
    // needs both to put them back.
    SDL_LogGetOutputFunction(&m_function, &m_data);
    SDL_LogSetOutputFunction(&sdlLine, nullptr);
    if (m_alsa != nullptr) {
      {
        // The inner block ends the lock before alsaLine is installed, because alsaLine takes the
        // same mutex.
        std::lock_guard lock(alsaMessages().mutex);
        alsaMessages().count = 0;
      }
      m_alsa(&alsaLine);
    }
  }
  ~SoundLibrariesToLayer() {
    SDL_LogSetOutputFunction(m_function, m_data);
    if (m_alsa == nullptr) return;
    // Null gives ALSA its default handler again. This comes before the report, so the count no
    // longer grows while it is read.
    m_alsa(nullptr);
    AlsaMessages& messages = alsaMessages();
    std::lock_guard lock(messages.mutex);
    if (messages.count > 0)
      logLine("ALSA, while the output opened: %s (%d message%s)", messages.last.c_str(), messages.count,
              messages.count == 1 ? "" : "s");
  }
  // A copy would restore the handlers a second time, and too early.
  SoundLibrariesToLayer(const SoundLibrariesToLayer&) = delete;
  SoundLibrariesToLayer& operator=(const SoundLibrariesToLayer&) = delete;

 private:
  SetAlsaHandler m_alsa;
  SDL_LogOutputFunction m_function = nullptr;
  void* m_data = nullptr;
};

// Opens FAudio with a stereo master voice at 48000 Hz. On true the caller owns both objects; on
// false both pointers are null and nothing is left open.
bool EngineImpl::openOutput(FAudio*& audio, FAudioMasteringVoice*& master) {
  audio = nullptr;
  master = nullptr;
  // Lives until the function returns, so it covers both calls below and the clean-up after a
  // failure.
  SoundLibrariesToLayer quiet;
  if (FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR) != 0) {
    audio = nullptr;
    return false;
  }
  if (FAudio_CreateMasteringVoice(audio, &master, 2, 48000, 0, 0, nullptr) == 0) return true;
  master = nullptr;
  // The engine object exists even though its master voice failed, and has to be given back here.
  FAudio_Release(audio);
  audio = nullptr;
  return false;
}

// Reads the settings, opens the output, then publishes everything under m_state and registers for
// passes last. If no device opens, it falls back to SDL's silent driver, so cues still advance and
// end.
HRESULT EngineImpl::Initialize(const XACT_RUNTIME_PARAMETERS* params) {
  if (!params) return E_POINTER;
  {
    std::lock_guard lock(m_state);
    // Two conditions are needed: m_audio is set only at the end, and m_opening covers the time
    // until then.
    if (m_audio || m_opening) return XACTENGINE_E_ALREADYINITIALIZED;
    m_opening = true;
  }
  // Clears m_opening on every way out, including the early returns. Its destructor locks m_state,
  // so no return below may hold that lock.
  struct OpeningDone {
    EngineImpl& engine;
    ~OpeningDone() {
      std::lock_guard lock(engine.m_state);
      engine.m_opening = false;
    }
  } openingDone{*this};

  std::vector<Variable> globals;
  if (params->pGlobalSettingsBuffer) {
    std::string error;
    const bool ok = readGlobalSettings(params->pGlobalSettingsBuffer, params->globalSettingsBufferSize, globals, error);
    // With this flag the engine takes over the buffer, which must come from malloc. It is freed
    // before the result is checked, so refused settings do not leak it.
    if (params->globalSettingsFlags & XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA) std::free(params->pGlobalSettingsBuffer);
    if (!ok) {
      logLine("global settings refused: %s", error.c_str());
      return XACTENGINE_E_INVALIDDATA;
    }
  }
  if (m_flags & (XACT_FLAG_API_AUDITION_MODE | XACT_FLAG_API_DEBUG_MODE))
    logLine("audition and debug modes are accepted and have no effect here");

  // The output opens without the engine's locks: SDL holds its device lock
  // while the audio thread mixes, and the mix comes into the engine.
  FAudio* audio = nullptr;
  FAudioMasteringVoice* master = nullptr;
  if (!openOutput(audio, master)) {
    // Asked before the audio subsystem is shut down below, so the message can still name the
    // driver that failed.
    const char* driver = SDL_GetCurrentAudioDriver();
    logLine("no audio device on driver \"%s\" (%s); sound is mixed into SDL's silent \"dummy\" output",
            driver ? driver : "none", SDL_GetError());
    while (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL picks its driver when the audio subsystem starts, which is why the subsystem was shut
    // down fully first. Override priority makes the hint win over an SDL_AUDIODRIVER environment
    // variable.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool opened = openOutput(audio, master);
    // Only this output runs silent: later engines ask for a device again.
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!opened) {
      logLine("the silent output cannot be opened either (%s)", SDL_GetError());
      return XACTENGINE_E_NOAUDIODEVICE;
    }
  }
  // Read after the opening, so it names the silent driver when the fallback was taken.
  const char* driver = SDL_GetCurrentAudioDriver();

  FAudioVoiceDetails details{};
  // The mix format is built from what the master voice reports instead of from the values asked
  // for.
  FAudioVoice_GetVoiceDetails(reinterpret_cast<FAudioVoice*>(master), &details);
  uint32_t mask = 0;
  FAudioMasteringVoice_GetChannelMask(master, &mask);
  std::uint32_t quantumNum = 0, quantumDen = 0;
  FAudio_GetProcessingQuantum(audio, &quantumNum, &quantumDen);
  {
    std::lock_guard lock(m_state);
    // Once m_audio is set and the lock released, the methods that returned
    // XACTENGINE_E_NOTINITIALIZED start to work.
    m_audio = audio;
    m_master = master;
    m_driver = driver ? driver : "";
    m_mixFormat = WAVEFORMATEXTENSIBLE{};
    m_mixFormat.Format.wFormatTag = 3;  // float
    m_mixFormat.Format.nChannels = static_cast<WORD>(details.InputChannels);
    m_mixFormat.Format.nSamplesPerSec = details.InputSampleRate;
    m_mixFormat.Format.wBitsPerSample = 32;
    // Four bytes for each float sample: two channels at 48000 Hz give a block of 8 bytes and
    // 384000 bytes per second.
    m_mixFormat.Format.nBlockAlign = static_cast<WORD>(4 * details.InputChannels);
    m_mixFormat.Format.nAvgBytesPerSec = details.InputSampleRate * 4 * details.InputChannels;
    m_mixFormat.wValidBitsPerSample = 32;
    m_mixFormat.dwChannelMask = mask ? mask : (details.InputChannels == 1 ? SPEAKER_MONO : SPEAKER_STEREO);
    // The quantum is a fraction of a second: 480/48000 gives 1000 * 480 / 48000 = 10 ms. Zero
    // parts leave the default and avoid a division by zero.
    if (quantumNum > 0 && quantumDen > 0) m_passMs = 1000.0 * quantumNum / quantumDen;
    for (const Variable& v : globals) addGlobalLocked(v);
    m_callback = params->fnNotificationCallback;
    m_lookAheadTime = params->lookAheadTime ? params->lookAheadTime : XACT_ENGINE_LOOKAHEAD_DEFAULT;
  }
  // Comes after the block above, so the first audioPass already finds the pass length and the
  // callback, and is made without m_state held.
  FAudio_RegisterForCallbacks(audio, &m_engineCallback.base);
  m_callbacksRegistered = true;
  return S_OK;
}

// Takes the engine down in dependency order: callbacks, mixing, cues and their voices, wave banks,
// master voice, FAudio. A call without an open output does nothing, so the destructor can call it
// again.
HRESULT EngineImpl::ShutDown() {
  FAudio* audio = nullptr;
  {
    std::lock_guard lock(m_state);
    audio = m_audio;
  }
  if (!audio) return S_OK;
  // Outside the engine's locks: FAudio waits here for a running pass, which
  // may be waiting for them.
  if (m_callbacksRegistered) FAudio_UnregisterForCallbacks(audio, &m_engineCallback.base);
  m_callbacksRegistered = false;
  // Mixing stops before the voices and samples go.
  FAudio_StopEngine(audio);

  FAudioMasteringVoice* master = nullptr;
  {
    // m_notify before m_state, as everywhere, since audioPass takes them in that order.
    std::lock_guard notify(m_notify);
    std::lock_guard lock(m_state);
    while (!m_soundBanks.empty()) {
      SoundBankImpl* bank = m_soundBanks.back();
      while (!bank->m_cues.empty()) destroyCueLocked(*bank->m_cues.back());
      // destroyCueLocked has emptied the bank's list by now, so no cue is left with a reference to
      // it.
      m_soundBanks.pop_back();
      delete bank;
    }
    destroyDeadVoicesLocked();
    // Wave banks go after every voice, including those waiting in m_deadVoices, because voices
    // read the samples in place.
    for (WaveBankImpl* bank : m_waveBanks) delete bank;
    m_waveBanks.clear();
    m_pending.clear();
    m_registrations.clear();
    // Only moved out here; the voice is destroyed after both locks are released.
    master = m_master;
    m_master = nullptr;
    m_audio = nullptr;
    m_callback = nullptr;
  }
  // Closing the output joins SDL's audio thread: no engine lock is held.
  FAudioVoice_DestroyVoice(reinterpret_cast<FAudioVoice*>(master));
  FAudio_Release(audio);
  return S_OK;
}

// Housekeeping that the application has to call regularly: it destroys the voices of ended cues
// and frees the cues marked for automatic destruction. Without it, ended voices pile up until
// something else destroys them.
HRESULT EngineImpl::DoWork() {
  std::lock_guard notify(m_notify);
  std::lock_guard lock(m_state);
  if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
  destroyDeadVoicesLocked();
  for (SoundBankImpl* bank : m_soundBanks) {
    // Collected first and destroyed afterwards, because destroyCueLocked erases from the list that
    // is being walked.
    std::vector<CueImpl*> done;
    for (CueImpl* cue : bank->m_cues)
      if (cue->m_autoDestroy && (cue->m_state == XACT_CUESTATE_STOPPED || cue->m_state == XACT_CUESTATE_PREPARED))
        done.push_back(cue);
    for (CueImpl* cue : done) destroyCueLocked(*cue);
  }
  return S_OK;
}

HRESULT EngineImpl::CreateSoundBank(const void* buffer, DWORD size, DWORD, DWORD, IXACT3SoundBank** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  if (!buffer || size == 0) return E_INVALIDARG;
  SoundBank data;
  std::string error;
  // Parsed before m_state is taken: audioPass needs that lock, and a long parse under it would
  // hold up the mix.
  if (!readSoundBank(buffer, size, data, error)) {
    logLine("sound bank refused: %s", error.c_str());
    return XACTENGINE_E_INVALIDDATA;
  }
  std::lock_guard lock(m_state);
  if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
  // Must come before the curves are resolved, since findGlobalLocked below looks for these names.
  // A global that already exists keeps its current value.
  for (const Variable& v : data.variables)
    if (v.scope == VariableScope::Global) addGlobalLocked(v);
  std::vector<std::vector<ResolvedRpc>> rpcs(data.cues.size());
  for (std::size_t c = 0; c < data.cues.size(); ++c) {
    // Turns each curve's variable name into a table and an index once, so applyLocked need not
    // compare strings. A cue-scope variable at position 2 becomes index 5 of the cue's own values;
    // a global becomes its position in m_globals.
    for (const Rpc& rpc : data.cues[c].rpcs) {
      ResolvedRpc resolved{false, XACTVARIABLEINDEX_INVALID};
      for (XACTVARIABLEINDEX i = 0; i < kFirstBankVariable; ++i)
        if (rpc.variable == kBuiltInCueVariables[i]) resolved.index = i;
      for (std::size_t i = 0; i < data.variables.size(); ++i) {
        if (data.variables[i].name != rpc.variable) continue;
        if (data.variables[i].scope == VariableScope::Global) {
          resolved = {true, findGlobalLocked(rpc.variable)};
        } else {
          resolved = {false, static_cast<XACTVARIABLEINDEX>(kFirstBankVariable + i)};
        }
      }
      // One entry per curve, in order, even when the name was not found: applyLocked pairs entry i
      // with curve i.
      rpcs[c].push_back(resolved);
    }
  }
  auto* bank = new SoundBankImpl(*this, std::move(data), std::move(rpcs));
  // The engine owns the bank from here; the caller's pointer holds until Destroy or ShutDown.
  m_soundBanks.push_back(bank);
  *pp = bank;
  return S_OK;
}

HRESULT EngineImpl::CreateInMemoryWaveBank(const void* buffer, DWORD size, DWORD, DWORD, IXACT3WaveBank** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  if (!buffer || size == 0) return E_INVALIDARG;
  WaveBank data;
  std::string error;
  // Decoding can take long, so it too runs before the lock. The samples land in vectors of their
  // own, so the bank does not depend on the caller's buffer afterwards.
  if (!readWaveBank(buffer, size, data, error)) {
    logLine("wave bank refused: %s", error.c_str());
    return XACTENGINE_E_INVALIDDATA;
  }
  std::lock_guard lock(m_state);
  if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
  auto* bank = new WaveBankImpl(*this, std::move(data));
  m_waveBanks.push_back(bank);
  *pp = bank;
  return S_OK;
}

HRESULT EngineImpl::RegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* desc) {
  if (!desc) return E_POINTER;
  std::lock_guard lock(m_state);
  if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
  if (!m_callback) return XACTENGINE_E_NONOTIFICATIONCALLBACK;
  // Cue-stop is the one notification that the engine produces.
  if (desc->type != XACTNOTIFICATIONTYPE_CUESTOP) return XACTENGINE_E_NOTIMPL;
  // Duplicates are accepted. Each stop uses up at most one entry, so two equal one-shot
  // registrations serve two stops.
  m_registrations.push_back(*desc);
  return S_OK;
}

// Removes every registration with the same type, bank, cue index and cue; flags and context are
// not compared. A notification already taken for delivery by audioPass can still arrive
// afterwards.
HRESULT EngineImpl::UnRegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* desc) {
  if (!desc) return E_POINTER;
  std::lock_guard lock(m_state);
  auto same = [desc](const XACT_NOTIFICATION_DESCRIPTION& r) {
    return r.type == desc->type && r.pSoundBank == desc->pSoundBank && r.cueIndex == desc->cueIndex &&
           r.pCue == desc->pCue;
  };
  const auto it = std::remove_if(m_registrations.begin(), m_registrations.end(), same);
  if (it == m_registrations.end()) return E_INVALIDARG;
  m_registrations.erase(it, m_registrations.end());
  return S_OK;
}

// Makes an instance of a cue and ties it to its wave. The wave bank is looked up by name at this
// moment, so it may be created after the sound bank but must exist before the cue is prepared.
HRESULT EngineImpl::prepare(SoundBankImpl& bank, XACTINDEX index, IXACT3Cue** ppCue, bool autoDestroy) {
  *ppCue = nullptr;
  std::lock_guard lock(m_state);
  if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
  if (index >= bank.m_data.cues.size()) return XACTENGINE_E_INVALIDCUEINDEX;
  const Cue& def = bank.m_data.cues[index];
  // No range test here: def.waveBank must already be valid for the bank's own list. The wave index
  // is tested below, because it refers to another file.
  const std::string& waveBankName = bank.m_data.waveBanks[def.waveBank];
  WaveBankImpl* waveBank = nullptr;
  for (WaveBankImpl* wb : m_waveBanks)
    if (wb->m_data.name == waveBankName) {
      waveBank = wb;
      break;
    }
  if (!waveBank) return XACTENGINE_E_NOWAVEBANK;
  if (def.wave >= waveBank->m_data.waves.size()) return XACTENGINE_E_INVALIDWAVEINDEX;
  auto* cue = new CueImpl(*this, bank, index, waveBank, &waveBank->m_data.waves[def.wave]);
  cue->m_autoDestroy = autoDestroy;
  bank.m_cues.push_back(cue);
  *ppCue = cue;
  return S_OK;
}

// Creates the voice, hands it the whole wave as one buffer, applies volume, pitch and placement,
// and starts it. On failure the cue stays prepared with no voice.
HRESULT EngineImpl::play(CueImpl& cue) {
  std::lock_guard lock(m_state);
  if (!m_audio) return XACTENGINE_E_NOTINITIALIZED;
  if (cue.m_state != XACT_CUESTATE_PREPARED) return XACTENGINE_E_INVALIDUSAGE;
  // The wave bank may have been destroyed since the cue was prepared.
  if (!cue.m_wave) return XACTENGINE_E_NOWAVEBANK;
  const Wave& wave = *cue.m_wave;
  const Cue& def = cue.m_bank.m_data.cues[cue.m_index];

  FAudioWaveFormatEx format{};
  format.wFormatTag = 1;
  format.nChannels = wave.channels;
  format.nSamplesPerSec = wave.sampleRate;
  format.wBitsPerSample = 16;
  // Always 16-bit samples: stereo at 44100 Hz has 4-byte blocks and 176400 bytes per second.
  format.nBlockAlign = static_cast<uint16_t>(2 * wave.channels);
  format.nAvgBytesPerSec = format.nBlockAlign * wave.sampleRate;
  cue.m_callback.base = FAudioVoiceCallback{};
  cue.m_callback.base.OnStreamEnd = &EngineImpl::onStreamEnd;
  // Cleared before the voice exists, so a mark found later can only come from this voice.
  cue.m_streamEnded.store(false);
  FAudioSourceVoice* voice = nullptr;
  if (FAudio_CreateSourceVoice(m_audio, &voice, &format, 0, kMaxFrequencyRatio, &cue.m_callback.base, nullptr,
                               nullptr) != 0) {
    logLine("no voice for cue \"%s\"", def.name.c_str());
    return E_FAIL;
  }
  FAudioBuffer buffer{};
  // Marks the buffer as the last one, which is what makes FAudio call onStreamEnd when it runs
  // out.
  buffer.Flags = FAUDIO_END_OF_STREAM;
  buffer.AudioBytes = static_cast<uint32_t>(wave.samples.size() * sizeof(std::int16_t));
  // FAudio plays from this memory without copying it, so the wave has to outlive the voice.
  buffer.pAudioData = reinterpret_cast<const uint8_t*>(wave.samples.data());
  // loopCount counts extra passes: 2 plays the loop region three times in all, and 255 repeats
  // until the cue is stopped.
  if (def.loopCount > 0) {
    buffer.LoopBegin = wave.loopStart;
    buffer.LoopLength = wave.loopLength;
    buffer.LoopCount = def.loopCount == 255 ? FAUDIO_LOOP_INFINITE : std::min<uint32_t>(def.loopCount, 254);
  }
  if (FAudioSourceVoice_SubmitSourceBuffer(voice, &buffer, nullptr) != 0) {
    FAudioVoice_DestroyVoice(reinterpret_cast<FAudioVoice*>(voice));
    return E_FAIL;
  }
  // Set before applyLocked, which does nothing for a cue without a voice. The remembered settings
  // are reset because they described no voice yet.
  cue.m_voice = voice;
  cue.m_applied = CueImpl::Applied();
  if (def.fadeInMs > 0.0f) {
    cue.m_fade = CueImpl::Fade::In;
    // Zero before the first applyLocked, so the voice starts silent. With a 500 ms fade and 10 ms
    // passes, each pass then adds 0.02.
    cue.m_fadeGain = 0.0f;
    cue.m_fadeStart = m_mixTimeMs;
    cue.m_fadeLength = def.fadeInMs;
  }
  // Before the start, so nothing is mixed at the voice's default volume, pitch or placement.
  applyLocked(cue);
  if (FAudioSourceVoice_Start(voice, 0, FAUDIO_COMMIT_NOW) != 0) {
    cue.m_voice = nullptr;
    FAudioVoice_DestroyVoice(reinterpret_cast<FAudioVoice*>(voice));
    return E_FAIL;
  }
  cue.m_state = XACT_CUESTATE_PLAYING;
  m_sounding.push_back(&cue);
  return S_OK;
}

HRESULT EngineImpl::stop(CueImpl& cue, DWORD flags) {
  std::lock_guard lock(m_state);
  return stopLocked(cue, flags);
}

HRESULT EngineImpl::stopLocked(CueImpl& cue, DWORD flags) {
  // Stopping twice is harmless and queues no second notification.
  if (cue.m_state & XACT_CUESTATE_STOPPED) return S_OK;
  if (!cue.m_voice) {  // prepared, never played
    cue.m_state = XACT_CUESTATE_STOPPED;
    queueStopLocked(cue);
    return S_OK;
  }
  const float release = cue.m_bank.m_data.cues[cue.m_index].releaseMs;
  const bool paused = (cue.m_state & XACT_CUESTATE_PAUSED) != 0;
  // A paused cue ends at once because audioPass skips paused cues and its release would not
  // advance. The immediate flag is tested before the check below, so it also cuts short a release
  // already running.
  if ((flags & XACT_FLAG_STOP_IMMEDIATE) || release <= 0.0f || paused) {
    finishLocked(cue);
    return S_OK;
  }
  if (cue.m_fade == CueImpl::Fade::Release) return S_OK;  // already on its way out
  cue.m_state = XACT_CUESTATE_STOPPING;
  cue.m_fade = CueImpl::Fade::Release;
  // The release begins at the present gain: a cue stopped halfway through its fade-in falls from
  // 0.5 and does not jump to 1 first.
  cue.m_releaseFrom = cue.m_fadeGain;
  cue.m_fadeStart = m_mixTimeMs;
  cue.m_fadeLength = release;
  return S_OK;
}

HRESULT EngineImpl::pause(CueImpl& cue, bool pause) {
  std::lock_guard lock(m_state);
  // A cue that has not been played or has ended has nothing to pause; the call succeeds without
  // effect.
  if (!cue.m_voice) return S_OK;
  const bool paused = (cue.m_state & XACT_CUESTATE_PAUSED) != 0;
  if (paused == pause) return S_OK;
  if (pause) {
    // Stopping an FAudio source voice keeps its buffer and position, so Start continues where it
    // left off.
    FAudioSourceVoice_Stop(cue.m_voice, 0, FAUDIO_COMMIT_NOW);
    cue.m_state |= XACT_CUESTATE_PAUSED;
    cue.m_pausedAt = m_mixTimeMs;
  } else {
    FAudioSourceVoice_Start(cue.m_voice, 0, FAUDIO_COMMIT_NOW);
    cue.m_state &= ~XACT_CUESTATE_PAUSED;
    // Moves the fade's start by the length of the pause. A fade begun at 900, paused at 1000 and
    // resumed at 1500 now starts at 1400, so 100 ms of it have still passed.
    cue.m_fadeStart += m_mixTimeMs - cue.m_pausedAt;
  }
  return S_OK;
}

HRESULT EngineImpl::destroyCue(CueImpl& cue) {
  std::lock_guard notify(m_notify);
  std::lock_guard lock(m_state);
  destroyCueLocked(cue);
  return S_OK;
}

HRESULT EngineImpl::destroySoundBank(SoundBankImpl& bank) {
  std::lock_guard notify(m_notify);
  std::lock_guard lock(m_state);
  while (!bank.m_cues.empty()) destroyCueLocked(*bank.m_cues.back());
  // Registrations limited to this bank go with it; a later bank could get the same address and
  // match them by accident.
  m_registrations.erase(
      std::remove_if(m_registrations.begin(), m_registrations.end(),
                     [&bank](const XACT_NOTIFICATION_DESCRIPTION& r) { return r.pSoundBank == &bank; }),
      m_registrations.end());
  m_soundBanks.erase(std::remove(m_soundBanks.begin(), m_soundBanks.end(), &bank), m_soundBanks.end());
  delete &bank;
  return S_OK;
}

HRESULT EngineImpl::destroyWaveBank(WaveBankImpl& bank) {
  std::lock_guard notify(m_notify);
  std::lock_guard lock(m_state);
  // Cues that play from the bank end now: their voices read its samples.
  for (SoundBankImpl* soundBank : m_soundBanks) {
    for (CueImpl* cue : soundBank->m_cues) {
      if (cue->m_waveBank != &bank) continue;
      // finishLocked queues the cue-stopped notification as for any other end. It does not alter
      // m_cues, so the loop stays valid.
      if (cue->m_voice) finishLocked(*cue);
      // The cue itself stays alive for its holder to destroy; playing it now returns
      // XACTENGINE_E_NOWAVEBANK.
      cue->m_waveBank = nullptr;
      cue->m_wave = nullptr;
    }
  }
  // Must come before the delete: the voices just stopped still point at this bank's samples.
  destroyDeadVoicesLocked();
  m_waveBanks.erase(std::remove(m_waveBanks.begin(), m_waveBanks.end(), &bank), m_waveBanks.end());
  delete &bank;
  return S_OK;
}

// Works out volume, pitch and output levels from the definition, the curves, the variables and the
// fade, and sends the voice only what changed. Whatever changes one of these inputs on a sounding
// cue has to call it.
void EngineImpl::applyLocked(CueImpl& cue) {
  if (!cue.m_voice || !cue.m_wave) return;
  const Cue& def = cue.m_bank.m_data.cues[cue.m_index];
  const std::vector<ResolvedRpc>& resolved = cue.m_bank.m_rpcs[cue.m_index];
  float db = def.volumeDb;
  float semitones = def.pitchSemitones;
  for (std::size_t i = 0; i < def.rpcs.size(); ++i) {
    const ResolvedRpc& r = resolved[i];
    float value = 0.0f;
    if (r.global) {
      if (r.index < m_globals.size()) value = m_globals[r.index].value;
    } else if (r.index < cue.m_variables.size()) {
      value = cue.m_variables[r.index];
    }
    const float y = def.rpcs[i].evaluate(value);
    if (def.rpcs[i].parameter == RpcParameter::VolumeDb) {
      // Curves add up in decibels or semitones before the conversion: a cue at -6 dB with a curve
      // giving +3 plays at -3 dB, a gain of about 0.71.
      db += y;
    } else {
      semitones += y;
    }
  }
  // The sum is capped at 24 dB, a gain of about 15.8. The fade multiplies the linear gain, so the
  // fade itself is linear and not in decibels.
  const float gain = dbToGain(std::min(db, 24.0f)) * cue.m_fadeGain;
  // Twelve semitones double the rate: +12 with a Doppler scale of 1.5 gives 2 * 1.5 = 3. The limit
  // of 120 either way keeps the power finite before the ratio is clamped to what the voice
  // accepts.
  float ratio = std::pow(2.0f, std::clamp(semitones, -120.0f, 120.0f) / 12.0f) * cue.m_variables[kDopplerPitchScalar];
  ratio = std::clamp(ratio, FAUDIO_MIN_FREQ_RATIO, kMaxFrequencyRatio);
  CueImpl::Applied& applied = cue.m_applied;
  if (!applied.valid || gain != applied.gain)
    FAudioVoice_SetVolume(reinterpret_cast<FAudioVoice*>(cue.m_voice), gain, FAUDIO_COMMIT_NOW);
  if (!applied.valid || ratio != applied.ratio)
    FAudioSourceVoice_SetFrequencyRatio(cue.m_voice, ratio, FAUDIO_COMMIT_NOW);
  applied.gain = gain;
  applied.ratio = ratio;

  // Output placement: the 3D matrix when one was set, else full level of a
  // mono wave on every output and a stereo wave left to left, right to right.
  const UINT src = cue.m_wave->channels;
  const UINT dst = std::min<UINT>(m_mixFormat.Format.nChannels, kMaxChannels);
  float matrix[kMaxChannels * kMaxChannels] = {};
  for (UINT d = 0; d < dst; ++d) {
    for (UINT s = 0; s < src; ++s) {
      float level;
      if (cue.m_matrixSrc > 0) {
        // A matrix with fewer sources than the wave has channels reuses its last column, so a
        // matrix made for mono steers both channels of a stereo wave alike.
        const UINT ms = std::min(s, cue.m_matrixSrc - 1);
        // Outputs beyond the given matrix stay silent.
        level = d < cue.m_matrixDst ? cue.m_matrix[d * cue.m_matrixSrc + ms] : 0.0f;
      } else if (src == 1) {
        // A mono wave goes at full level to the first two outputs; further ones get nothing.
        level = d < 2 ? 1.0f : 0.0f;
      } else {
        // With one output both stereo channels go in at half level, so their sum stays within the
        // range of one.
        level = dst == 1 ? 0.5f : (d == s ? 1.0f : 0.0f);
      }
      matrix[d * src + s] = level;
    }
  }
  const std::size_t levels = std::size_t(src) * dst;
  // Only the levels in use are compared. The counts are checked too, because the same numbers mean
  // another placement in another shape.
  if (!applied.valid || src != applied.src || dst != applied.dst ||
      std::memcmp(matrix, applied.matrix, levels * sizeof(float)) != 0) {
    FAudioVoice_SetOutputMatrix(reinterpret_cast<FAudioVoice*>(cue.m_voice), nullptr, src, dst, matrix,
                                FAUDIO_COMMIT_NOW);
    applied.src = src;
    applied.dst = dst;
    std::memcpy(applied.matrix, matrix, levels * sizeof(float));
  }
  applied.valid = true;
}

// Detaches the voice from its cue and silences it, but leaves destruction to
// destroyDeadVoicesLocked, since this also runs on the audio thread inside a pass. A second call
// does nothing.
void EngineImpl::releaseVoiceLocked(CueImpl& cue) {
  if (!cue.m_voice) return;
  FAudioSourceVoice_Stop(cue.m_voice, 0, FAUDIO_COMMIT_NOW);
  m_deadVoices.push_back(cue.m_voice);
  cue.m_voice = nullptr;
  m_sounding.erase(std::remove(m_sounding.begin(), m_sounding.end(), &cue), m_sounding.end());
}

// The common end for a wave that ran out, a finished release, an immediate stop and the loss of
// the wave bank.
void EngineImpl::finishLocked(CueImpl& cue) {
  releaseVoiceLocked(cue);
  cue.m_state = XACT_CUESTATE_STOPPED;
  cue.m_fade = CueImpl::Fade::None;
  queueStopLocked(cue);
}

void EngineImpl::queueStopLocked(CueImpl& cue) {
  for (std::size_t i = 0; i < m_registrations.size();) {
    const XACT_NOTIFICATION_DESCRIPTION& r = m_registrations[i];
    // A null bank, an invalid cue index or a null cue in a registration matches anything; fields
    // that are filled in must all agree.
    const bool matches = r.type == XACTNOTIFICATIONTYPE_CUESTOP && (!r.pSoundBank || r.pSoundBank == &cue.m_bank) &&
                         (r.cueIndex == XACTINDEX_INVALID || r.cueIndex == cue.m_index) && (!r.pCue || r.pCue == &cue);
    if (!matches) {
      ++i;
      continue;
    }
    XACT_NOTIFICATION n{};
    n.type = XACTNOTIFICATIONTYPE_CUESTOP;
    n.timeStamp = static_cast<std::int32_t>(m_mixTimeMs);
    n.pvContext = r.pvContext;
    n.cue = {cue.m_index, &cue.m_bank, &cue};
    // Only queued: the caller holds m_state, and the callback must run without it. audioPass
    // delivers at the next pass.
    m_pending.push_back(n);
    if (r.flags & XACT_FLAG_NOTIFICATION_PERSIST) {
      ++i;
    } else {
      // A registration without the persist flag serves one stop. r refers to the erased element,
      // so it must not be used after this.
      m_registrations.erase(m_registrations.begin() + static_cast<std::ptrdiff_t>(i));
    }
    break;  // one notification per stop
  }
}

void EngineImpl::destroyDeadVoicesLocked() {
  for (FAudioSourceVoice* voice : m_deadVoices) FAudioVoice_DestroyVoice(reinterpret_cast<FAudioVoice*>(voice));
  m_deadVoices.clear();
}

// Expects both m_notify and m_state to be held. It does not go through finishLocked, so destroying
// a sounding cue sends no cue-stopped notification.
void EngineImpl::destroyCueLocked(CueImpl& cue) {
  releaseVoiceLocked(cue);
  destroyDeadVoicesLocked();  // no callback of a stopped voice may reach the freed cue
  // Queued notifications and registrations hold raw pointers to the cue and must be gone before it
  // is freed.
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                 [&cue](const XACT_NOTIFICATION& n) { return n.cue.pCue == &cue; }),
                  m_pending.end());
  m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                       [&cue](const XACT_NOTIFICATION_DESCRIPTION& r) { return r.pCue == &cue; }),
                        m_registrations.end());
  auto& cues = cue.m_bank.m_cues;
  cues.erase(std::remove(cues.begin(), cues.end(), &cue), cues.end());
  delete &cue;
}

void EngineImpl::audioPass() {
  std::lock_guard notify(m_notify);
  std::vector<XACT_NOTIFICATION> deliver;
  XACT_NOTIFICATION_CALLBACK callback = nullptr;
  {
    std::lock_guard lock(m_state);
    m_mixTimeMs += m_passMs;
    // A copy, because finishLocked erases from m_sounding during the loop.
    const std::vector<CueImpl*> sounding = m_sounding;
    for (CueImpl* cue : sounding) {
      // Reads and clears the mark in one step. It comes before the paused test, so a wave that ran
      // out just as it was paused still ends.
      if (cue->m_streamEnded.exchange(false)) {
        finishLocked(*cue);
        continue;
      }
      if (cue->m_state & XACT_CUESTATE_PAUSED) continue;
      if (cue->m_fade == CueImpl::Fade::None) continue;
      // The part of the fade that has passed. Begun at 1000 with a length of 200, at time 1050 it
      // is 0.25: a fade-in then has gain 0.25, and a release from 0.8 has 0.8 * 0.75 = 0.6.
      const double t = cue->m_fadeLength > 0.0 ? (m_mixTimeMs - cue->m_fadeStart) / cue->m_fadeLength : 1.0;
      if (cue->m_fade == CueImpl::Fade::In) {
        if (t >= 1.0) {
          cue->m_fadeGain = 1.0f;
          cue->m_fade = CueImpl::Fade::None;
        } else {
          cue->m_fadeGain = static_cast<float>(std::max(t, 0.0));
        }
        applyLocked(*cue);
      } else if (t >= 1.0) {
        finishLocked(*cue);
      } else {
        cue->m_fadeGain = cue->m_releaseFrom * static_cast<float>(1.0 - std::max(t, 0.0));
        applyLocked(*cue);
      }
    }
    // Also takes notifications queued by other threads since the last pass, such as those from an
    // immediate stop.
    deliver.swap(m_pending);
    callback = m_callback;
  }
  // m_state is free here, so the callback may call the engine, while m_notify still keeps the cues
  // in the list alive. Without a callback the notifications are dropped.
  if (callback)
    for (const XACT_NOTIFICATION& n : deliver) callback(&n);
}

}  // namespace

// The caller gets the one reference and gives it back with Release. No output is opened until
// Initialize.
HRESULT XACT3CreateEngine(DWORD dwCreationFlags, IXACT3Engine** ppEngine) {
  if (!ppEngine) return E_POINTER;
  *ppEngine = new EngineImpl(dwCreationFlags);
  return S_OK;
}

namespace xact3 {
HRESULT destroyCueWhenStopped(IXACT3Cue* cue) {
  // The cast gives null for a null pointer and for a cue of another implementation; both are
  // refused.
  auto* impl = dynamic_cast<CueImpl*>(cue);
  if (!impl) return E_POINTER;
  std::lock_guard lock(impl->m_engine.m_state);
  // Only marks the cue; DoWork frees it. A cue not yet played counts as ready, so mark it after
  // Play if it is meant to sound.
  impl->m_autoDestroy = true;
  return S_OK;
}

const char* getOutputDriverName(IXACT3Engine* engine) {
  auto* impl = dynamic_cast<EngineImpl*>(engine);
  // An engine that has not been initialized also gives an empty name.
  return impl ? impl->driverName() : "";
}
}  // namespace xact3
