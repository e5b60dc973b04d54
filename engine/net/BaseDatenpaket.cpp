/*
 * Turns packets into their fixed-size byte images and back. encode and decode handle the header
 * that every kind shares, then leave the rest to the kind's writeFields and readFields, which must
 * go through the same fields in the same order and widths. UserDatenPaket puts its user type first
 * and passes on to a second pair of hooks for the game's kinds.
 */
#include "engine/net/BaseDatenpaket.h"

namespace Trov {

std::vector<std::uint8_t> BaseDatenpaket::encode() const {
  std::vector<std::uint8_t> out;
  out.reserve(getSize());
  PaketWriter w(out);
  w.u32(0);
  w.guid(m_senderGUID);
  w.u32(m_paketClass);
  writeFields(w);
  // Every kind writes exactly its size; a mismatch is a bug in the kind.
  out.resize(getSize(), 0);
  return out;
}

bool BaseDatenpaket::decode(const std::uint8_t* data, std::size_t length) {
  if (!data || length != getSize()) return false;
  PaketReader r(data, length);
  r.skip(4);
  // Held in a local until the class matches, so a packet of another class leaves this one
  // untouched.
  const PlayerGUID guid = r.guid();
  if (r.u32() != m_paketClass) return false;
  m_senderGUID = guid;
  // A failure from here on returns false with the sender and perhaps some fields already
  // overwritten; decodePaket deletes such a packet.
  readFields(r);
  return !r.failed();
}

// ---- ConnectionDatenPaket ---------------------------------------------------

ConnectionDatenPaket::ConnectionDatenPaket(std::uint32_t connectionType, std::uint16_t tcpPort,
                                           const std::wstring& password)
    : BaseDatenpaket(CLASS_CONNECTION), m_connectionType(connectionType), m_tcpPort(tcpPort), m_password(password) {}

std::wstring ConnectionDatenPaket::describe() const {
  std::wstring text = L"ConnectionDatenPaket: ";
  switch (m_connectionType) {
    case CTYP_SEARCH_SERVER:
      return text + L"CTYP_SEARCH_SERVER";
    case CTYP_SERVER_FOUND:
      return text + L"CTYP_SERVER_FOUND";
    case CTYP_SOCKET_INFO_REQUEST:
      return text + L"CTYP_SOCKET_INFO_REQUEST";
    case CTYP_CONNECT_REQUEST:
      return text + L"CTYP_CONNECT_REQUEST";
    case CTYP_CONNECT_ACCEPT:
      return text + L"CTYP_CONNECT_ACCEPT Port: " + std::to_wstring(m_tcpPort);
    case CTYP_CONNECT_DENIED:
      return text + L"CTYP_CONNECT_DENIED";
    // The wire can bring any type number, since readFields takes it unchecked; one without a case
    // gives the prefix alone.
    default:
      return text;
  }
}

void ConnectionDatenPaket::writeFields(PaketWriter& out) const {
  out.u32(m_connectionType);
  out.u16(m_tcpPort);
  // Sixteen units take 32 bytes, so the whole comes to 24 + 4 + 2 + 32 + 2 = 64, which is kSize.
  out.text(m_password);
  out.u16(m_final);
}

void ConnectionDatenPaket::readFields(PaketReader& in) {
  m_connectionType = in.u32();
  m_tcpPort = in.u16();
  in.text(m_password);
  // Read and dropped: the reader moves past the last field, and the packet carries zero there if
  // it is encoded again.
  in.u16();
  m_final = 0;
}

// ---- SocketInfoDatenPaket ---------------------------------------------------

SocketInfoDatenPaket::SocketInfoDatenPaket(std::uint32_t infoKind)
    : BaseDatenpaket(CLASS_SOCKET_INFO), m_infoKind(infoKind) {}

void SocketInfoDatenPaket::writeFields(PaketWriter& out) const {
  out.u32(m_infoKind);
  out.text(m_name);
  out.i32(m_playerCount);
  out.i32(m_playerLimit);
  out.u8(m_locked);
  // Fills the lock byte up to four, so the address starts at 552 and its 16 bytes end at 568.
  out.zeros(3);
  out.address(m_address);
}

void SocketInfoDatenPaket::readFields(PaketReader& in) {
  m_infoKind = in.u32();
  in.text(m_name);
  m_playerCount = in.i32();
  m_playerLimit = in.i32();
  // Reduces any nonzero byte to 1, so a received 255 is written as 1 when encoded again.
  m_locked = in.u8() != 0 ? 1 : 0;
  in.skip(3);
  m_address = in.address();
}

// ---- MySyncDatenPaket -------------------------------------------------------

MySyncDatenPaket::MySyncDatenPaket(std::uint32_t syncType, const std::wstring* name, const SOCKADDR_IN* address,
                                   std::int32_t value, std::uint32_t playerID)
    : BaseDatenpaket(CLASS_SYNC), m_syncType(syncType), m_value(value), m_playerID(playerID) {
  if (name) m_name.set(*name);
  if (address) m_address = *address;
}

std::wstring MySyncDatenPaket::describe() const {
  std::wstring text = L"MySyncDatenPaket: ";
  switch (m_syncType) {
    case STYP_PLAYER_ID:
      // This type carries its ID in m_value; m_playerID is not shown.
      return text + L"STYP_PLAYER_ID: " + std::to_wstring(m_value);
    case STYP_PLAYER_INFO_NEW_CLIENT:
      return text + L"STYP_PLAYER_INFO_NEW_CLIENT";
    case STYP_PLAYER_INFO_SERVER:
      return text + L"STYP_PLAYER_INFO_SERVER";
    case STYP_PLAYER_INFO:
      return text + L"STYP_PLAYER_INFO";
    case STYP_ALL_PLAYER_INFOS:
      return text + L"STYP_ALL_PLAYER_INFOS";
    case STYP_REQUEST_ALL_PLAYER_INFOS:
      return text + L"STYP_REQUEST_ALL_PLAYER_INFOS";
    case STYP_REQUEST_PLAYER_INFO:
      return text + L"STYP_REQUEST_PLAYER_INFO";
    case STYP_SOCKET_DISCONNECT:
      return text + L"STYP_SOCKET_DISCONNECT";
    case STYP_DISCONNECT_MAKE_TO_NEW_SERVER:
      return text + L"STYP_DISCONNECT_MAKE_TO_NEW_SERVER";
    default:
      return text;
  }
}

void MySyncDatenPaket::writeFields(PaketWriter& out) const {
  out.u32(m_syncType);
  out.i32(m_value);
  out.u32(m_playerID);
  out.text(m_name);
  out.address(m_address);
  out.u8(m_flag1);
  out.u8(m_flag2);
  // Here 566 bytes are written; 32 for the password and the 2 zero bytes make 600.
  out.text(m_password);
  out.u16(0);
}

void MySyncDatenPaket::readFields(PaketReader& in) {
  m_syncType = in.u32();
  m_value = in.i32();
  m_playerID = in.u32();
  in.text(m_name);
  m_address = in.address();
  m_flag1 = in.u8();
  m_flag2 = in.u8();
  in.text(m_password);
  in.u16();
}

// ---- UserDatenPaket ---------------------------------------------------------

void UserDatenPaket::writeFields(PaketWriter& out) const {
  // Must stay first: paketSize and decodePaket read the user type at offset 24 to find the
  // registration before any object exists.
  out.i32(m_userType);
  writeUserFields(out);
}

void UserDatenPaket::readFields(PaketReader& in) {
  m_userType = in.i32();
  readUserFields(in);
}

}  // namespace Trov
