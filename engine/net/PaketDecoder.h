// Deciding the kind of a received packet image and cutting whole packets
// out of a TCP stream: the table of the game's packet kinds, decodePaket and
// the per-player receive stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/net/BaseDatenpaket.h"

namespace Trov {

// The process-wide table from a game packet's user type to its wire size and
// the function that builds it from a wire image. The game fills it before the
// first socket opens; the engine never names a game kind.
class UserPaketRegistry {
 public:
  // Builds a packet from a wire image of the registered size; null when the
  // image does not decode. The caller owns the result.
  using Factory = UserDatenPaket* (*)(const std::uint8_t* image, std::size_t length);
  struct Entry {
    std::size_t size;
    Factory factory;
  };
  // The largest wire size a kind may have.
  static constexpr std::size_t kMaxSize = 16384;

  // False (nothing stored) for a size below 28 or above kMaxSize or a null
  // factory. A second entry of a user type replaces the first.
  static bool add(std::int32_t userType, std::size_t size, Factory factory);
  // Null when the user type is not registered.
  static const Entry* find(std::int32_t userType);
  static void remove(std::int32_t userType);

 private:
  static std::map<std::int32_t, Entry>& table();
};

// Builds a game packet of kind T from an image (for UserPaketRegistry::add).
template <class T>
UserDatenPaket* makeUserPaket(const std::uint8_t* image, std::size_t length) {
  T* paket = new T;
  if (!paket->decode(image, length)) {
    delete paket;
    return nullptr;
  }
  return paket;
}

// What the start of an image says about its size.
enum class PaketSizeResult { NeedMore, Known, Unknown };
// Reads the class at offset 20 (and the user type at 24 for class 3) and
// looks the kind's size up. NeedMore while fewer than 24 (28) bytes are
// there; Unknown for a class outside 0 to 3 or an unregistered user type.
PaketSizeResult paketSize(const std::uint8_t* data, std::size_t length, std::size_t& size);

// A new packet from one wire image: the kind by the class field (and the user
// type through the registry for class 3). Null when the class lies outside 0
// to 3, the user type is not registered, or the length is not the kind's
// size. The caller owns the result.
BaseDatenpaket* decodePaket(const std::uint8_t* data, std::size_t length);

// The bytes read from one player's TCP connection that do not yet make a
// whole packet. Bounded: it never holds more than its limit.
class PaketStream {
 public:
  enum class Result { Paket, NeedMore, Broken };
  static constexpr std::size_t kDefaultLimit = 2 * 65536;

  explicit PaketStream(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

  // False (nothing appended) when the bytes would take the stream past its
  // limit.
  bool append(const std::uint8_t* data, std::size_t length);
  // Cuts the next whole packet off the front: Paket with paket set (the
  // caller owns it), NeedMore when the packet is not complete yet, Broken
  // when the stream cannot be cut (unknown kind, or an image of a known size
  // that does not decode); a broken stream stays broken.
  Result next(BaseDatenpaket*& paket);
  std::size_t buffered() const { return m_bytes.size() - m_start; }
  void clear();

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_start = 0;
  std::size_t m_limit;
  bool m_broken = false;
};

}  // namespace Trov
