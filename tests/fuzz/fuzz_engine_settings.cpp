// Fuzz target of the engine settings in "config.cfg": any text is read as
// the settings file, and its "ENGINE_PARAMS" blocks (display, sound, input,
// physics) are loaded as the engine loads them. What the blocks then write
// must read back into fresh blocks that write the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/input/DInputInitParams.h"
#include "engine/physics/PhysXInitParams.h"
#include "engine/sound/SoundInitParams.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Blocks {
  Trov::D3DInitParams d3d;
  Trov::SoundInitParams sound;
  Trov::DInputInitParams input;
  Trov::PhysXInitParams physics;

  void load(Trov::XMLNode& engineParams) {
    if (Trov::XMLNode* child = engineParams.getChild(L"D3DINITPARAMS")) check(d3d.load(*child));
    if (Trov::XMLNode* child = engineParams.getChild(L"SOUNDINITPARAMS")) check(sound.load(*child));
    if (Trov::XMLNode* child = engineParams.getChild(L"DINPUTINITPARAMS")) check(input.load(*child));
    if (Trov::XMLNode* child = engineParams.getChild(L"PHYSXPARAMS")) check(physics.load(*child));
  }
  // The engine's "ENGINE_PARAMS" node as text.
  std::wstring save() {
    Trov::XMLNode node(L"ENGINE_PARAMS");
    auto add = [&](const wchar_t* name) {
      auto* child = new Trov::XMLNode(name);
      node.addChild(child);
      return child;
    };
    check(d3d.save(*add(L"D3DINITPARAMS")));
    check(sound.save(*add(L"SOUNDINITPARAMS")));
    check(input.save(*add(L"DINPUTINITPARAMS")));
    check(physics.save(*add(L"PHYSXPARAMS")));
    return node.toText();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::XMLNode* engineParams = root.getChild(L"ENGINE_PARAMS");
  if (engineParams == nullptr) return 0;
  Blocks first;
  first.load(*engineParams);
  const std::wstring written = first.save();

  Trov::XMLNode again;
  check(again.load(written, 1));
  Blocks second;
  second.load(again);
  check(second.save() == written);
  return 0;
}
