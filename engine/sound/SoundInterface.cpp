#include "engine/sound/SoundInterface.h"

#include "engine/core/MyLogger.h"

namespace Trov {

SoundInterface* SoundInterface::getInstance() {
  static SoundInterface instance;
  return &instance;
}

SoundInterface::SoundInterface() = default;

SoundInterface::~SoundInterface() = default;

bool SoundInterface::init(SoundInitParams* params) {
  if (!params) return false;
  m_initparams = params;
  moduleLog(LogModule::Sound)
      .write(50, LOG_TYPE_WARNING,
             L" Trov::SoundInterface::init: no audio engine available, the game runs without sound\n", true);
  return true;
}

void SoundInterface::update() {
  // Without an audio engine there is no bank to update and no engine work.
}

}  // namespace Trov
