// Soundbank and Wavebank: the banks a sound description loads.
//
// A Soundbank plays its cues by index or by name, as 2D cues (the caller
// holds the only reference) or as 3D cues placed in the world (the bank
// keeps a second reference while the cue plays, recomputes its placement
// against the listener every "UPDATE_TICKS" ms and forgets it when the
// engine reports that it stopped).
//
// Threads. onCueNotification runs on the audio thread and only moves a
// stopped cue from the playing list to a hand-over list, both under the
// bank's lock; deliverStoppedCues (window thread, every update) emits the
// cues' stopped signals and drops the bank's references, so the
// single-threaded signals and reference counts stay on the window thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/xact3/xact3.h"

namespace Trov {

class XMLNode;
class SoundInterface;
class PlayingSoundCue;
class Playing3DSoundCue;

class Soundbank : public NamedObject {
 public:
  // Name from "NAME", update interval from "UPDATE_TICKS" (default 100 ms),
  // and, when the "FILE" child's file reads whole and an engine runs, the
  // engine's sound bank made from its bytes.
  Soundbank(const XMLNode& node, SoundInterface& soundInterface);
  ~Soundbank() override;
  Soundbank(const Soundbank&) = delete;
  Soundbank& operator=(const Soundbank&) = delete;

  // A started 2D cue (the caller owns its one reference), or null. With a
  // cue object given (play3D without 3D sound), that object is prepared and
  // started, and released on failure.
  PlayingSoundCue* play2D(XACTINDEX index, PlayingSoundCue* cue = nullptr);
  PlayingSoundCue* play2DByName(const std::wstring& name);
  // A started 3D cue at the position, or null; the bank keeps a reference
  // while it plays.
  Playing3DSoundCue* play3D(XACTINDEX index, const D3DXVECTOR3& position);
  Playing3DSoundCue* play3DByName(const std::wstring& name, const D3DXVECTOR3& position);

  // The cue's index by name; 0xFFFF without a bank or for an unknown name.
  XACTINDEX getCueIndex(const std::wstring& name) const;

  // The 3D update: at most once per update interval, every playing 3D cue
  // that is not stopped gets its placement recomputed and applied.
  void update();
  // Window thread: stopped signals and released references of the cues the
  // audio thread reported since the last call.
  void deliverStoppedCues();
  // Audio thread: a cue-stopped notification.
  void onCueNotification(const XACT_NOTIFICATION* notification);

  IXACT3SoundBank* getXACTSoundBank() const { return m_soundbank; }
  std::uint32_t getUpdateInterval() const { return m_updateInterval; }
  std::size_t getPlaying3DCueCount() const;
  // How many times the 3D update recomputed its cues (for tests).
  std::uint32_t getUpdateRuns() const { return m_updateRuns; }

 private:
  BYTE* m_soundbankfile_data = nullptr;
  UINT m_soundbankfile_size = 0;
  IXACT3SoundBank* m_soundbank = nullptr;
  std::vector<Playing3DSoundCue*> m_playing3DCues;  // guarded by m_lock
  SoundInterface& m_soundinterface;
  mutable std::mutex m_lock;
  // Stopped cues waiting for the window thread, with whether their stopped
  // signal is still due; guarded by m_lock.
  std::vector<std::pair<Playing3DSoundCue*, bool>> m_stoppedCues;
  DWORD m_lastUpdate = 0;
  std::uint32_t m_updateInterval = 100;
  std::uint32_t m_updateRuns = 0;
};

class Wavebank : public NamedObject {
 public:
  // Name from "NAME" and, when the "FILE" child's file reads whole and an
  // engine runs, the engine's in-memory wave bank made from its bytes.
  Wavebank(const XMLNode& node, SoundInterface& soundInterface);
  ~Wavebank() override;
  Wavebank(const Wavebank&) = delete;
  Wavebank& operator=(const Wavebank&) = delete;

  IXACT3WaveBank* getXACTWaveBank() const { return m_wavebank; }

 private:
  BYTE* m_wavebankfile_data = nullptr;
  UINT m_wavebankfile_size = 0;
  IXACT3WaveBank* m_wavebank = nullptr;
};

// Reads the whole file a "FILE" child names; false (data null) when there is
// no such child or the file does not read whole. The caller frees with
// delete[].
bool readSoundFile(const XMLNode& node, BYTE*& data, UINT& size);

}  // namespace Trov
