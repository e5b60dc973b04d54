// Hands arbitrary bytes to every reader of the sound layer's files: sound
// banks, wave banks (with their Ogg Vorbis waves), global settings and WAV.
// Accepted sound banks have their curves evaluated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xact3/bankformat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  xact3bank::SoundBank sounds;
  if (xact3bank::readSoundBank(data, size, sounds, error)) {
    float sum = 0.0f;
    for (const auto& cue : sounds.cues)
      for (const auto& rpc : cue.rpcs) sum += rpc.evaluate(cue.volumeDb);
    (void)sum;
  }
  xact3bank::WaveBank waves;
  if (xact3bank::readWaveBank(data, size, waves, error)) {
    for (const auto& wave : waves.waves)
      if (wave.frames() == 0) __builtin_trap();
  }
  std::vector<xact3bank::Variable> globals;
  xact3bank::readGlobalSettings(data, size, globals, error);
  xact3bank::Wave wav;
  xact3bank::readWav(data, size, wav, error);
  return 0;
}
