// The network packets of the engine: the base of every packet and the four
// engine classes. Every packet kind has one fixed wire size; the 24-byte
// header is a reserved word (written as zero, never read), the sender's
// GUID and the packet class.
//
// Wire layouts (little-endian, text fields in UTF-16 code units):
//   header                 0 reserved u32, 4 sender GUID, 20 class u32
//   ConnectionDatenPaket   24 type u32, 28 TCP port u16, 30 password 16
//                          units, 62 u16 zero                       (64)
//   SocketInfoDatenPaket   24 info kind u32, 28 host name 256 units,
//                          540 players i32, 544 limit i32, 548 locked u8,
//                          549 3 zero, 552 address record            (568)
//   MySyncDatenPaket       24 type u32, 28 value i32, 32 player ID u32,
//                          36 name 256 units, 548 address record,
//                          564 flag 1 u8, 565 flag 2 u8, 566 password
//                          16 units, 598 u16 zero                    (600)
//   UserDatenPaket         24 user type i32, then the game kind's fields
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/PaketWire.h"

namespace Trov {

class BaseDatenpaket {
 public:
  // Packet classes.
  static constexpr std::uint32_t CLASS_CONNECTION = 0;
  static constexpr std::uint32_t CLASS_SOCKET_INFO = 1;
  static constexpr std::uint32_t CLASS_SYNC = 2;
  static constexpr std::uint32_t CLASS_USER = 3;
  static constexpr std::size_t kHeaderSize = 24;

  virtual ~BaseDatenpaket() = default;
  // A new packet of the same kind with every field copied (caller owns it).
  virtual BaseDatenpaket* clone() const = 0;
  // The fixed wire size of the kind.
  virtual std::size_t getSize() const = 0;
  // A text for log lines.
  virtual std::wstring describe() const = 0;

  // The wire image: exactly getSize() bytes.
  std::vector<std::uint8_t> encode() const;
  // Reads a wire image of exactly getSize() bytes whose class is this
  // packet's; false (packet unchanged in its class) otherwise.
  bool decode(const std::uint8_t* data, std::size_t length);

  const PlayerGUID& getSenderGUID() const { return m_senderGUID; }
  void setSenderGUID(const PlayerGUID& guid) { m_senderGUID = guid; }
  std::uint32_t getPaketClass() const { return m_paketClass; }

 protected:
  explicit BaseDatenpaket(std::uint32_t paketClass) : m_paketClass(paketClass) {}
  BaseDatenpaket(const BaseDatenpaket&) = default;
  BaseDatenpaket& operator=(const BaseDatenpaket&) = default;

  // The fields after the header, in wire order.
  virtual void writeFields(PaketWriter& out) const = 0;
  virtual void readFields(PaketReader& in) = 0;

 private:
  PlayerGUID m_senderGUID{};
  std::uint32_t m_paketClass;
};

class ConnectionDatenPaket : public BaseDatenpaket {
 public:
  static constexpr std::uint32_t CTYP_SEARCH_SERVER = 0;
  static constexpr std::uint32_t CTYP_SERVER_FOUND = 1;
  static constexpr std::uint32_t CTYP_SOCKET_INFO_REQUEST = 2;
  static constexpr std::uint32_t CTYP_CONNECT_REQUEST = 3;
  static constexpr std::uint32_t CTYP_CONNECT_ACCEPT = 4;
  static constexpr std::uint32_t CTYP_CONNECT_DENIED = 5;
  static constexpr std::uint32_t CTYP_CONNECT_CANCEL = 6;
  static constexpr std::size_t kSize = 64;
  static constexpr std::size_t kPasswordLength = 16;

  explicit ConnectionDatenPaket(std::uint32_t connectionType = CTYP_SEARCH_SERVER, std::uint16_t tcpPort = 0,
                                const std::wstring& password = L"");
  ConnectionDatenPaket(const ConnectionDatenPaket&) = default;
  ConnectionDatenPaket& operator=(const ConnectionDatenPaket&) = default;

  BaseDatenpaket* clone() const override { return new ConnectionDatenPaket(*this); }
  std::size_t getSize() const override { return kSize; }
  std::wstring describe() const override;

  std::uint32_t getConnectionType() const { return m_connectionType; }
  void setConnectionType(std::uint32_t type) { m_connectionType = type; }
  std::uint16_t getTcpPort() const { return m_tcpPort; }
  void setTcpPort(std::uint16_t port) { m_tcpPort = port; }
  std::wstring getPassword() const { return m_password.get(); }
  void setPassword(const std::wstring& password) { m_password.set(password); }

 protected:
  void writeFields(PaketWriter& out) const override;
  void readFields(PaketReader& in) override;

 private:
  std::uint32_t m_connectionType;
  std::uint16_t m_tcpPort;
  WireText<kPasswordLength> m_password;
  std::uint16_t m_final = 0;
};

class SocketInfoDatenPaket : public BaseDatenpaket {
 public:
  static constexpr std::size_t kSize = 568;
  static constexpr std::size_t kNameLength = 256;

  explicit SocketInfoDatenPaket(std::uint32_t infoKind = 0);
  SocketInfoDatenPaket(const SocketInfoDatenPaket&) = default;
  SocketInfoDatenPaket& operator=(const SocketInfoDatenPaket&) = default;

  BaseDatenpaket* clone() const override { return new SocketInfoDatenPaket(*this); }
  std::size_t getSize() const override { return kSize; }
  std::wstring describe() const override { return L"SocketInfoDatenPaket"; }

  std::uint32_t getInfoKind() const { return m_infoKind; }
  std::wstring getName() const { return m_name.get(); }
  void setName(const std::wstring& name) { m_name.set(name); }
  std::int32_t getPlayerCount() const { return m_playerCount; }
  void setPlayerCount(std::int32_t count) { m_playerCount = count; }
  std::int32_t getPlayerLimit() const { return m_playerLimit; }
  void setPlayerLimit(std::int32_t limit) { m_playerLimit = limit; }
  bool isLocked() const { return m_locked != 0; }
  void setLocked(bool locked) { m_locked = locked ? 1 : 0; }
  const SOCKADDR_IN& getAddress() const { return m_address; }
  void setAddress(const SOCKADDR_IN& address) { m_address = address; }

 protected:
  void writeFields(PaketWriter& out) const override;
  void readFields(PaketReader& in) override;

 private:
  std::uint32_t m_infoKind;
  WireText<kNameLength> m_name;
  std::int32_t m_playerCount = 0;
  std::int32_t m_playerLimit = -1;
  std::uint8_t m_locked = 0;
  SOCKADDR_IN m_address{};
};

class MySyncDatenPaket : public BaseDatenpaket {
 public:
  static constexpr std::uint32_t STYP_PLAYER_ID = 0;
  static constexpr std::uint32_t STYP_PLAYER_INFO_NEW_CLIENT = 1;
  static constexpr std::uint32_t STYP_PLAYER_INFO_SERVER = 2;
  static constexpr std::uint32_t STYP_PLAYER_INFO = 3;
  static constexpr std::uint32_t STYP_ALL_PLAYER_INFOS = 4;
  static constexpr std::uint32_t STYP_REQUEST_ALL_PLAYER_INFOS = 5;
  static constexpr std::uint32_t STYP_REQUEST_PLAYER_INFO = 6;
  static constexpr std::uint32_t STYP_SOCKET_DISCONNECT = 7;
  static constexpr std::uint32_t STYP_DISCONNECT_MAKE_TO_NEW_SERVER = 8;
  static constexpr std::uint32_t STYP_KICK = 9;
  static constexpr std::size_t kSize = 600;
  static constexpr std::size_t kNameLength = 256;
  static constexpr std::size_t kPasswordLength = 16;

  // Name and address are optional (absent: zero).
  explicit MySyncDatenPaket(std::uint32_t syncType = STYP_PLAYER_ID, const std::wstring* name = nullptr,
                            const SOCKADDR_IN* address = nullptr, std::int32_t value = 0, std::uint32_t playerID = 0);
  MySyncDatenPaket(const MySyncDatenPaket&) = default;
  MySyncDatenPaket& operator=(const MySyncDatenPaket&) = default;

  BaseDatenpaket* clone() const override { return new MySyncDatenPaket(*this); }
  std::size_t getSize() const override { return kSize; }
  std::wstring describe() const override;

  std::uint32_t getSyncType() const { return m_syncType; }
  std::int32_t getValue() const { return m_value; }
  void setValue(std::int32_t value) { m_value = value; }
  std::uint32_t getPlayerID() const { return m_playerID; }
  void setPlayerID(std::uint32_t id) { m_playerID = id; }
  std::wstring getName() const { return m_name.get(); }
  void setName(const std::wstring& name) { m_name.set(name); }
  const SOCKADDR_IN& getAddress() const { return m_address; }
  void setAddress(const SOCKADDR_IN& address) { m_address = address; }
  std::uint8_t getFlag1() const { return m_flag1; }
  void setFlag1(std::uint8_t flag) { m_flag1 = flag; }
  std::uint8_t getFlag2() const { return m_flag2; }
  void setFlag2(std::uint8_t flag) { m_flag2 = flag; }
  std::wstring getPassword() const { return m_password.get(); }
  void setPassword(const std::wstring& password) { m_password.set(password); }

 protected:
  void writeFields(PaketWriter& out) const override;
  void readFields(PaketReader& in) override;

 private:
  std::uint32_t m_syncType;
  std::int32_t m_value;
  std::uint32_t m_playerID;
  WireText<kNameLength> m_name;
  SOCKADDR_IN m_address{};
  std::uint8_t m_flag1 = 0;
  std::uint8_t m_flag2 = 0;
  WireText<kPasswordLength> m_password;
};

// The base of the game's packets: class 3 and a user type. Each game kind
// supplies clone and getSize and its fields after the 28-byte header.
class UserDatenPaket : public BaseDatenpaket {
 public:
  static constexpr std::size_t kHeaderSize = 28;

  explicit UserDatenPaket(std::int32_t userType) : BaseDatenpaket(CLASS_USER), m_userType(userType) {}
  std::wstring describe() const override { return L"UserDatenPaket"; }
  std::int32_t getUserType() const { return m_userType; }

 protected:
  UserDatenPaket(const UserDatenPaket&) = default;
  UserDatenPaket& operator=(const UserDatenPaket&) = default;

  // The game kind's fields after the user type.
  virtual void writeUserFields(PaketWriter& out) const { (void)out; }
  virtual void readUserFields(PaketReader& in) { (void)in; }

 private:
  void writeFields(PaketWriter& out) const final;
  void readFields(PaketReader& in) final;

  std::int32_t m_userType;
};

}  // namespace Trov
