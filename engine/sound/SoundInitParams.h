// SoundInitParams: the creation and runtime parameters of the sound engine,
// kept in the "SOUNDINITPARAMS" node of "config.cfg":
//
//   <SOUNDINITPARAMS INIT_3D="1">
//     <CREATION_FLAGS AUDITION_MODE="1" DEBUG_MODE="1"/>
//     <RUNTIME_PARAMS LOOK_AHEAD_TIME="100"/>
//   </SOUNDINITPARAMS>
//
// Creation flags: 1 = audition mode, 2 = debug mode. The look-ahead time is
// in milliseconds and is always written, 250 (the sound engine's default)
// included; an empty "RUNTIME_PARAMS" child, as earlier versions wrote for
// 250, reads back as 250. After construction everything is zero and 3D sound
// is on.
#pragma once

#include <cstdint>

#include "platform/xact3/xact3.h"

namespace Trov {

class XMLNode;

class SoundInitParams {
 public:
  // The runtime parameters handed to the sound engine: the look-ahead time
  // (ms), the global settings buffer, and the notification callback that
  // SoundInterface::init sets. Everything starts zero.
  using RuntimeParams = XACT_RUNTIME_PARAMETERS;

  // Creation flags := 0, then the flags that "CREATION_FLAGS" sets; the
  // look-ahead time and "INIT_3D" when present (else they keep their values,
  // except that a "RUNTIME_PARAMS" child without the time means 250; a
  // negative look-ahead time is refused and logged). Always true.
  bool load(const XMLNode& node);
  // Adds "CREATION_FLAGS" (with a key for each flag that is set, also when
  // empty), "RUNTIME_PARAMS" with the look-ahead time, and the attribute
  // "INIT_3D" as 0 or 1. Always true.
  bool save(XMLNode& node) const;

  static constexpr std::uint32_t kAuditionMode = 1;
  static constexpr std::uint32_t kDebugMode = 2;
  static constexpr std::uint32_t kDefaultLookAheadTime = 250;

  std::uint32_t m_CreationFlags = 0;
  RuntimeParams m_runtime_params{};
  bool m_init3D = true;
};

}  // namespace Trov
