// Fuzz target of the sound configuration: the sound description of a scene
// ("SOUND_CONFIG": wave and sound banks, global and cue variables, the
// default bank) and the collision sound matrices ("SOUND_KOLL").
//
// The input is the configuration text, then optionally a zero byte and the
// bytes of a bank file that the configuration may name as "bank.bin". The
// sound engine runs on the dummy audio device; it reads the description,
// sets every global variable, runs an update and looks a cue up in every
// bank. The matrices are read, resolved against a made-up physics scene and
// asked for every pair of its groups, and let go again.
//
// Stopping the engine waits for the audio thread (tens of milliseconds), so
// the engine keeps what inputs loaded and is stopped only after every 32nd
// input; so that inputs do not meet, each input's names (of banks and
// variables, and the default bank) get a prefix of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/SoundVariable.h"
#include "engine/sound/Soundbank.h"
#include "platform/win32/textcodec.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

// Groups "DEFAULT" (0), "AUTOS_AG" (1) and "BEGRENZUNG_AG" (2).
class Groups : public Trov::ActorGroupLookup {
 public:
  std::uint16_t findGroupNumber(const std::wstring& name) const override {
    if (name == L"AUTOS_AG") return 1;
    if (name == L"BEGRENZUNG_AG") return 2;
    return 0;
  }
};

const std::wstring* nameOf(const Trov::XMLNode& node) {
  const Trov::XMLAttribute* a = node.getAttribute(L"NAME");
  return a ? &a->getValue() : nullptr;
}

void prefixNames(Trov::XMLNode& root, const std::wstring& prefix) {
  if (Trov::XMLAttribute* a = root.getAttribute(L"DEFAULT_SOUNDBANK")) a->setValue(prefix + a->getValue());
  for (Trov::XMLNode* child : root.getChildren()) {
    const std::wstring& kind = child->getName();
    if (kind != L"WAVE_BANK" && kind != L"SOUND_BANK" && kind != L"GLOBAL_VARIABLE" && kind != L"CUE_VARIABLE")
      continue;
    if (Trov::XMLAttribute* a = child->getAttribute(L"NAME")) a->setValue(prefix + a->getValue());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = (setenv("SDL_AUDIODRIVER", "dummy", 0), true);
  (void)prepared;
  Trov::LogSilence quiet;
  const fuzzsupport::TextAndBytes parts = fuzzsupport::splitAtZero(data, size);
  fuzzsupport::writeScratchFile("bank.bin", parts.bytes, parts.byteCount);
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, parts.textSize), 1)) return 0;
  fuzzsupport::pointToScratch(root, "bank.bin");

  static unsigned inputs = 0;
  ++inputs;
  Trov::SoundInterface* sound = Trov::SoundInterface::getInstance();
  static Trov::SoundInitParams params;
  if (sound->init(params)) {
    prefixNames(root, std::to_wstring(inputs) + L":");
    sound->loadSoundConfig(root);
    for (const Trov::XMLNode* child : root.getChildren()) {
      const std::wstring* name = nameOf(*child);
      if (name == nullptr) continue;
      if (Trov::Soundbank* bank = sound->findSoundbank(*name)) {
        (void)bank->getCueIndex(L"Car_Hit");
        bank->update();
      }
      if (Trov::GlobalSoundVariable* variable = sound->findGlobalVariable(*name)) variable->setValue(0.5f);
      (void)sound->findWavebank(*name);
      (void)sound->findCueVariable(*name);
    }
    sound->update();
    if (inputs % 32 == 0) sound->shutdown();
  }

  Trov::KollisionsSoundMatrixManager* matrices = Trov::KollisionsSoundMatrixManager::getInstance();
  matrices->loadMatrices(root);
  if (Trov::KollisionsSoundMatrix* active = matrices->getActiveMatrix()) {
    const Groups groups;
    active->initEntries(&groups);
    for (std::uint16_t a = 0; a < 3; ++a) {
      for (std::uint16_t b = 0; b < 3; ++b) {
        std::wstring soundA, soundB;
        (void)matrices->findSounds(a, soundA, a == 0, b, soundB, b != 0);
      }
    }
  }
  matrices->releaseAll();
  return 0;
}
