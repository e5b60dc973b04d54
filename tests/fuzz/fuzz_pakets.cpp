// Feeds arbitrary bytes to the packet readers: once as one datagram and once
// as a TCP stream cut into reads of varying length, with the game's kinds
// registered. Every packet that comes out must write back to its own size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketDecoder.h"
#include "game/net/GamePakets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = registerGamePakets();
  (void)registered;
  if (std::unique_ptr<Trov::BaseDatenpaket> p{Trov::decodePaket(data, size)}) {
    if (p->encode().size() != p->getSize()) __builtin_trap();
    (void)p->describe();
  }
  Trov::PaketStream stream(4096);
  std::size_t offset = 0;
  std::size_t chunk = size > 0 ? (data[0] % 97) + 1 : 1;
  while (offset < size) {
    const std::size_t n = chunk < size - offset ? chunk : size - offset;
    if (!stream.append(data + offset, n)) break;
    offset += n;
    for (;;) {
      Trov::BaseDatenpaket* raw = nullptr;
      const auto r = stream.next(raw);
      std::unique_ptr<Trov::BaseDatenpaket> p(raw);
      if (r != Trov::PaketStream::Result::Paket) break;
      if (p->encode().size() != p->getSize()) __builtin_trap();
    }
    chunk = (chunk * 7) % 613 + 1;
  }
  return 0;
}
