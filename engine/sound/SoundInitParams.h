// SoundInitParams: the creation and runtime parameters of the sound engine,
// kept in the "SOUNDINITPARAMS" node of "config.cfg":
//
//   <SOUNDINITPARAMS INIT_3D="1">
//     <CREATION_FLAGS AUDITION_MODE="1" DEBUG_MODE="1"/>
//     <RUNTIME_PARAMS LOOK_AHEAD_TIME="100"/>
//   </SOUNDINITPARAMS>
//
// Creation flags: 1 = audition mode, 2 = debug mode. The look-ahead time is
// in milliseconds; 250 is the sound engine's own default and is not written.
// After construction everything is zero and 3D sound is on.
#pragma once

#include <cstdint>

namespace Trov {

class XMLNode;

class SoundInitParams {
 public:
  // The runtime parameters handed to the sound engine.
  struct RuntimeParams {
    std::uint32_t lookAheadTime = 0;  // ms
  };

  // Creation flags := 0, then the flags that "CREATION_FLAGS" sets; the
  // look-ahead time and "INIT_3D" when present (else they keep their values;
  // a negative look-ahead time is refused and logged). Always true.
  bool load(const XMLNode& node);
  // Adds "CREATION_FLAGS" (with a key for each flag that is set) and
  // "RUNTIME_PARAMS" (with the look-ahead time unless it is 250), both also
  // when empty, and the attribute "INIT_3D" as 0 or 1. Always true.
  bool save(XMLNode& node) const;

  static constexpr std::uint32_t kAuditionMode = 1;
  static constexpr std::uint32_t kDebugMode = 2;
  static constexpr std::uint32_t kDefaultLookAheadTime = 250;

  std::uint32_t m_CreationFlags = 0;
  RuntimeParams m_runtime_params;
  bool m_init3D = true;
};

}  // namespace Trov
