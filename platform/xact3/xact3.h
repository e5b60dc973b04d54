// The cross-platform audio engine of the system: an engine with global
// variables, sound banks and in-memory wave banks in our own formats
// (docs/soundbanks.md), cues with variables, and notifications that arrive on
// the audio thread. Mixing runs through FAudio source voices on SDL's audio
// output.
//
// Threads. The engine calls its notification callback on the audio thread
// (the thread that mixes), never while it holds its state lock, so a
// callback may call back into the engine, except to destroy a cue or a bank.
// Every other call may come from any thread; the engine serialises them with
// its lock.
//
// Lifetime. Cues belong to their sound bank and live until Destroy is called
// on them (or xact3::destroyCueWhenStopped hands them back and they end),
// their bank is destroyed or the engine shuts down. A stopped cue
// keeps no mixing resources (its voice is freed by DoWork), so cues that are
// never destroyed cost only their small state.
#pragma once

#include <cstdint>

#include "platform/win32/com.h"
#include "platform/win32/win32.h"

using XACTINDEX = std::uint16_t;
using XACTVARIABLEINDEX = std::uint16_t;
using XACTVARIABLEVALUE = float;
using XACTNOTIFICATIONTYPE = std::uint8_t;
using XACTTIME = std::int32_t;  // ms

constexpr XACTINDEX XACTINDEX_INVALID = 0xFFFF;
constexpr XACTVARIABLEINDEX XACTVARIABLEINDEX_INVALID = 0xFFFF;

// Engine creation flags.
constexpr DWORD XACT_FLAG_API_AUDITION_MODE = 0x00000001;
constexpr DWORD XACT_FLAG_API_DEBUG_MODE = 0x00000002;

// Cue stop flags: without XACT_FLAG_STOP_IMMEDIATE a cue ends through its
// authored release.
constexpr DWORD XACT_FLAG_STOP_RELEASE = 0x00000000;
constexpr DWORD XACT_FLAG_STOP_IMMEDIATE = 0x00000001;

// The global settings buffer is handed over: the engine frees it (free()).
constexpr DWORD XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA = 0x00000001;

// Cue states (GetState).
constexpr DWORD XACT_CUESTATE_CREATED = 0x00000001;
constexpr DWORD XACT_CUESTATE_PREPARING = 0x00000002;
constexpr DWORD XACT_CUESTATE_PREPARED = 0x00000004;
constexpr DWORD XACT_CUESTATE_PLAYING = 0x00000008;
constexpr DWORD XACT_CUESTATE_STOPPING = 0x00000010;
constexpr DWORD XACT_CUESTATE_STOPPED = 0x00000020;
constexpr DWORD XACT_CUESTATE_PAUSED = 0x00000040;

// Notification types (only the cue-stopped kind is delivered).
constexpr XACTNOTIFICATIONTYPE XACTNOTIFICATIONTYPE_CUEPREPARED = 1;
constexpr XACTNOTIFICATIONTYPE XACTNOTIFICATIONTYPE_CUEPLAY = 2;
constexpr XACTNOTIFICATIONTYPE XACTNOTIFICATIONTYPE_CUESTOP = 3;
constexpr XACTNOTIFICATIONTYPE XACTNOTIFICATIONTYPE_CUEDESTROYED = 4;
// Keep the registration after the first notification.
constexpr std::uint8_t XACT_FLAG_NOTIFICATION_PERSIST = 0x01;

// Result codes of the engine.
constexpr HRESULT XACTENGINE_E_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT XACTENGINE_E_INVALIDARG = E_INVALIDARG;
constexpr HRESULT XACTENGINE_E_NOTIMPL = E_NOTIMPL;
constexpr HRESULT XACTENGINE_E_FAIL = E_FAIL;
constexpr HRESULT XACTENGINE_E_ALREADYINITIALIZED = static_cast<HRESULT>(0x8AC70001u);
constexpr HRESULT XACTENGINE_E_NOTINITIALIZED = static_cast<HRESULT>(0x8AC70002u);
constexpr HRESULT XACTENGINE_E_EXPIRED = static_cast<HRESULT>(0x8AC70003u);
constexpr HRESULT XACTENGINE_E_NONOTIFICATIONCALLBACK = static_cast<HRESULT>(0x8AC70004u);
constexpr HRESULT XACTENGINE_E_NOTIFICATIONREGISTERED = static_cast<HRESULT>(0x8AC70005u);
constexpr HRESULT XACTENGINE_E_INVALIDUSAGE = static_cast<HRESULT>(0x8AC70006u);
constexpr HRESULT XACTENGINE_E_INVALIDDATA = static_cast<HRESULT>(0x8AC70007u);
constexpr HRESULT XACTENGINE_E_INSTANCELIMITFAILTOPLAY = static_cast<HRESULT>(0x8AC70008u);
constexpr HRESULT XACTENGINE_E_NOGLOBALSETTINGS = static_cast<HRESULT>(0x8AC70009u);
constexpr HRESULT XACTENGINE_E_INVALIDVARIABLEINDEX = static_cast<HRESULT>(0x8AC7000Au);
constexpr HRESULT XACTENGINE_E_INVALIDCATEGORY = static_cast<HRESULT>(0x8AC7000Bu);
constexpr HRESULT XACTENGINE_E_INVALIDCUEINDEX = static_cast<HRESULT>(0x8AC7000Cu);
constexpr HRESULT XACTENGINE_E_INVALIDWAVEINDEX = static_cast<HRESULT>(0x8AC7000Du);
constexpr HRESULT XACTENGINE_E_NOWAVEBANK = static_cast<HRESULT>(0x8AC70010u);
constexpr HRESULT XACTENGINE_E_AUDITION_WRITEFILE = static_cast<HRESULT>(0x8AC70101u);
constexpr HRESULT XACTENGINE_E_NOAUDIODEVICE = static_cast<HRESULT>(0x8AC70120u);

class IXACT3SoundBank;
class IXACT3WaveBank;
class IXACT3Cue;

// The output format of the final mix.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD wValidBitsPerSample;
  DWORD dwChannelMask;
  GUID SubFormat;
};

// Speaker positions of a channel mask (the values every audio layer of the
// platform uses, so they may already be defined).
#ifndef SPEAKER_FRONT_LEFT
#define SPEAKER_FRONT_LEFT 0x00000001
#define SPEAKER_FRONT_RIGHT 0x00000002
#define SPEAKER_FRONT_CENTER 0x00000004
#define SPEAKER_LOW_FREQUENCY 0x00000008
#define SPEAKER_BACK_LEFT 0x00000010
#define SPEAKER_BACK_RIGHT 0x00000020
#define SPEAKER_MONO SPEAKER_FRONT_CENTER
#define SPEAKER_STEREO (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)
#endif

// What a notification registration asks for. Only XACTNOTIFICATIONTYPE_CUESTOP
// can be registered; cueIndex XACTINDEX_INVALID with a null pSoundBank means
// every cue of every bank.
struct XACT_NOTIFICATION_DESCRIPTION {
  XACTNOTIFICATIONTYPE type;
  std::uint8_t flags;
  IXACT3SoundBank* pSoundBank;
  IXACT3WaveBank* pWaveBank;
  XACTINDEX cueIndex;
  XACTINDEX waveIndex;
  IXACT3Cue* pCue;
  void* pvContext;
};

struct XACT_NOTIFICATION_CUE {
  XACTINDEX cueIndex;
  IXACT3SoundBank* pSoundBank;
  IXACT3Cue* pCue;
};

struct XACT_NOTIFICATION {
  XACTNOTIFICATIONTYPE type;
  std::int32_t timeStamp;  // ms of the engine's clock
  void* pvContext;         // the registration's context
  XACT_NOTIFICATION_CUE cue;
};

using XACT_NOTIFICATION_CALLBACK = void (*)(const XACT_NOTIFICATION* pNotification);

// Initialisation parameters. A look-ahead time of 0 means the default
// (250 ms); it is how far ahead the engine decodes and is kept for the
// record. pGlobalSettingsBuffer holds global variable declarations in our
// global settings format (docs/soundbanks.md) or is null.
struct XACT_RUNTIME_PARAMETERS {
  DWORD lookAheadTime;
  void* pGlobalSettingsBuffer;
  DWORD globalSettingsBufferSize;
  DWORD globalSettingsFlags;
  DWORD globalSettingsAllocAttributes;
  XACT_NOTIFICATION_CALLBACK fnNotificationCallback;
  const wchar_t* pRendererID;  // unused: the output is SDL's default device
  void* pXAudio2;              // unused
  void* pMasteringVoice;       // unused
};

constexpr DWORD XACT_ENGINE_LOOKAHEAD_DEFAULT = 250;

class IXACT3Engine : public IUnknown {
 public:
  virtual HRESULT GetFinalMixFormat(WAVEFORMATEXTENSIBLE* pFinalMixFormat) = 0;
  // Opens the audio output. Without a usable audio device the engine logs a
  // warning and mixes into SDL's "dummy" output instead of failing.
  virtual HRESULT Initialize(const XACT_RUNTIME_PARAMETERS* pParams) = 0;
  // Stops every cue, destroys every bank, closes the output.
  virtual HRESULT ShutDown() = 0;
  // Per-frame work: frees the voices of stopped cues.
  virtual HRESULT DoWork() = 0;
  // The bank reads its data from the buffer and keeps no pointer into it.
  virtual HRESULT CreateSoundBank(const void* pvBuffer, DWORD dwSize, DWORD dwFlags, DWORD dwAllocAttributes,
                                  IXACT3SoundBank** ppSoundBank) = 0;
  virtual HRESULT CreateInMemoryWaveBank(const void* pvBuffer, DWORD dwSize, DWORD dwFlags, DWORD dwAllocAttributes,
                                         IXACT3WaveBank** ppWaveBank) = 0;
  virtual HRESULT RegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* pNotificationDesc) = 0;
  virtual HRESULT UnRegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* pNotificationDesc) = 0;
  virtual XACTVARIABLEINDEX GetGlobalVariableIndex(LPCSTR szFriendlyName) = 0;
  virtual HRESULT SetGlobalVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE nValue) = 0;
  virtual HRESULT GetGlobalVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE* nValue) = 0;
};

class IXACT3SoundBank {
 public:
  virtual XACTINDEX GetCueIndex(LPCSTR szFriendlyName) = 0;
  virtual HRESULT GetNumCues(XACTINDEX* pnNumCues) = 0;
  virtual HRESULT Prepare(XACTINDEX nCueIndex, DWORD dwFlags, XACTTIME timeOffset, IXACT3Cue** ppCue) = 0;
  virtual HRESULT Play(XACTINDEX nCueIndex, DWORD dwFlags, XACTTIME timeOffset, IXACT3Cue** ppCue) = 0;
  // Stops every instance of the cue.
  virtual HRESULT Stop(XACTINDEX nCueIndex, DWORD dwFlags) = 0;
  // Stops and destroys the bank's cues, then the bank.
  virtual HRESULT Destroy() = 0;
  virtual HRESULT GetState(DWORD* pdwState) = 0;

 protected:
  virtual ~IXACT3SoundBank() = default;
};

class IXACT3WaveBank {
 public:
  // Stops every cue that plays from this bank, then destroys the bank.
  virtual HRESULT Destroy() = 0;
  virtual HRESULT GetNumWaves(XACTINDEX* pnNumWaves) = 0;
  virtual XACTINDEX GetWaveIndex(LPCSTR szFriendlyName) = 0;
  virtual HRESULT GetState(DWORD* pdwState) = 0;

 protected:
  virtual ~IXACT3WaveBank() = default;
};

class IXACT3Cue {
 public:
  virtual HRESULT Play() = 0;
  virtual HRESULT Stop(DWORD dwFlags) = 0;
  virtual HRESULT GetState(DWORD* pdwState) = 0;
  virtual HRESULT Destroy() = 0;
  // The level of every source channel in every output channel, laid out as
  // [output * source count + source]; replaces the cue's default placement.
  virtual HRESULT SetMatrixCoefficients(UINT uSrcChannelCount, UINT uDstChannelCount,
                                        const float* pMatrixCoefficients) = 0;
  virtual XACTVARIABLEINDEX GetVariableIndex(LPCSTR szFriendlyName) = 0;
  virtual HRESULT SetVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE nValue) = 0;
  virtual HRESULT GetVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE* nValue) = 0;
  virtual HRESULT Pause(BOOL fPause) = 0;

 protected:
  virtual ~IXACT3Cue() = default;
};

// Creates an engine (not yet initialised). The audition and debug flags are
// accepted and logged; the engine behaves the same with them.
HRESULT XACT3CreateEngine(DWORD dwCreationFlags, IXACT3Engine** ppEngine);

namespace xact3 {

// Messages of the layer (refused banks, the fallback to the silent output,
// failed calls, and what ALSA and SDL print while an output opens, ALSA's
// as one line) go to stderr with the prefix "xact3: "; a handler takes them
// instead (null restores stderr). Messages come only from the calls of the
// application's own threads, never from the audio thread.
using LogHandler = void (*)(const char* line);
void setLogHandler(LogHandler handler);

// Hands a cue back to its engine: DoWork destroys it once it has stopped (or
// at once when it never played); its sound plays to its end first. The
// caller must not use the cue afterwards.
HRESULT destroyCueWhenStopped(IXACT3Cue* cue);

// The name of SDL's audio driver the engine's output runs on ("dummy" after
// the fallback), or an empty text before Initialize.
const char* getOutputDriverName(IXACT3Engine* engine);

}  // namespace xact3
