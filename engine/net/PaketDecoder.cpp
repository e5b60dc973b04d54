/*
 * Cuts a received byte stream into packets and builds the matching objects. PaketStream::append
 * collects bytes; next asks paketSize for the length the header implies, waits until that many
 * bytes are there and hands them to decodePaket. User packets get their size and factory from
 * UserPaketRegistry, so a kind must be registered before its bytes are read. A stream that meets
 * an unreadable packet stays broken until clear.
 */
#include "engine/net/PaketDecoder.h"

namespace Trov {

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::map<std::int32_t, UserPaketRegistry::Entry>& UserPaketRegistry::table() {
  // Built on the first call, so kinds can be registered during static initialisation, whatever
  // order the source files run in.
  static std::map<std::int32_t, Entry> entries;
  return entries;
}

bool UserPaketRegistry::add(std::int32_t userType, std::size_t size, Factory factory) {
  if (!factory || size < UserDatenPaket::kHeaderSize || size > kMaxSize) return false;
  // A second add for the same type replaces the first.
  table()[userType] = Entry{size, factory};
  return true;
}

// The pointer stays good while other types come and go, since map entries do not move; removing
// this type ends it.
const UserPaketRegistry::Entry* UserPaketRegistry::find(std::int32_t userType) {
  auto& t = table();
  auto it = t.find(userType);
  return it == t.end() ? nullptr : &it->second;
}

void UserPaketRegistry::remove(std::int32_t userType) { table().erase(userType); }

PaketSizeResult paketSize(const std::uint8_t* data, std::size_t length, std::size_t& size) {
  if (!data || length < BaseDatenpaket::kHeaderSize) return PaketSizeResult::NeedMore;
  switch (readU32(data + 20)) {
    case BaseDatenpaket::CLASS_CONNECTION:
      size = ConnectionDatenPaket::kSize;
      return PaketSizeResult::Known;
    case BaseDatenpaket::CLASS_SOCKET_INFO:
      size = SocketInfoDatenPaket::kSize;
      return PaketSizeResult::Known;
    case BaseDatenpaket::CLASS_SYNC:
      size = MySyncDatenPaket::kSize;
      return PaketSizeResult::Known;
    case BaseDatenpaket::CLASS_USER: {
      if (length < UserDatenPaket::kHeaderSize) return PaketSizeResult::NeedMore;
      const UserPaketRegistry::Entry* entry = UserPaketRegistry::find(static_cast<std::int32_t>(readU32(data + 24)));
      if (!entry) return PaketSizeResult::Unknown;
      size = entry->size;
      return PaketSizeResult::Known;
    }
    default:
      return PaketSizeResult::Unknown;
  }
}

BaseDatenpaket* decodePaket(const std::uint8_t* data, std::size_t length) {
  std::size_t size = 0;
  // Also guards the default branch below: only a registered user type gets past it, so the entry
  // found there is not null.
  if (paketSize(data, length, size) != PaketSizeResult::Known || length != size) return nullptr;
  BaseDatenpaket* paket = nullptr;
  switch (readU32(data + 20)) {
    case BaseDatenpaket::CLASS_CONNECTION:
      paket = new ConnectionDatenPaket;
      break;
    case BaseDatenpaket::CLASS_SOCKET_INFO:
      paket = new SocketInfoDatenPaket;
      break;
    case BaseDatenpaket::CLASS_SYNC:
      paket = new MySyncDatenPaket;
      break;
    default: {
      const UserPaketRegistry::Entry* entry = UserPaketRegistry::find(static_cast<std::int32_t>(readU32(data + 24)));
      // The factory gets the raw bytes and does the decoding itself; decode is not called for user
      // packets here.
      UserDatenPaket* user = entry->factory(data, length);
      // A factory whose kind does not match its registration gives nothing.
      if (user && (user->getSize() != length || user->getUserType() != static_cast<std::int32_t>(readU32(data + 24)))) {
        delete user;
        user = nullptr;
      }
      return user;
    }
  }
  if (!paket->decode(data, length)) {
    delete paket;
    return nullptr;
  }
  return paket;
}

bool PaketStream::append(const std::uint8_t* data, std::size_t length) {
  // Compares with the room left instead of adding, so a huge length cannot wrap. A refused append
  // changes nothing.
  if (length > m_limit - buffered()) return false;
  // Drops read bytes only once they fill half the buffer: with 600 of 1000 read, 400 are moved;
  // with 400 read, nothing is.
  if (m_start > 0 && m_start >= m_bytes.size() / 2) {
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  m_bytes.insert(m_bytes.end(), data, data + length);
  return true;
}

PaketStream::Result PaketStream::next(BaseDatenpaket*& paket) {
  paket = nullptr;
  if (m_broken) return Result::Broken;
  const std::uint8_t* front = m_bytes.data() + m_start;
  std::size_t size = 0;
  switch (paketSize(front, buffered(), size)) {
    case PaketSizeResult::NeedMore:
      return Result::NeedMore;
    case PaketSizeResult::Unknown:
      // Without a size the start of the next packet cannot be found, so reading cannot resume.
      m_broken = true;
      return Result::Broken;
    case PaketSizeResult::Known:
      break;
  }
  // The header alone gives the size: a sync packet with 100 bytes here waits for the other 500.
  if (buffered() < size) return Result::NeedMore;
  paket = decodePaket(front, size);
  if (!paket) {
    m_broken = true;
    return Result::Broken;
  }
  m_start += size;
  if (m_start == m_bytes.size()) {
    m_bytes.clear();
    m_start = 0;
  }
  return Result::Paket;
}

void PaketStream::clear() {
  m_bytes.clear();
  m_start = 0;
  m_broken = false;
}

}  // namespace Trov
