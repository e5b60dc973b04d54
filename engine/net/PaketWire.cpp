#include "engine/net/PaketWire.h"

#include <bit>
#include <cstring>

#include "platform/win32/com.h"
#include "platform/win32/textcodec.h"

namespace Trov {

PlayerGUID newPlayerGUID() {
  GUID g{};
  CoCreateGuid(&g);
  PlayerGUID out{};
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(g.Data1 >> (8 * i));
  out[4] = static_cast<std::uint8_t>(g.Data2);
  out[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
  out[6] = static_cast<std::uint8_t>(g.Data3);
  out[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
  return out;
}

SOCKADDR_IN makeAddress(std::uint32_t hostOrderAddress, std::uint16_t hostOrderPort) {
  SOCKADDR_IN a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(hostOrderPort);
  a.sin_addr.S_un.S_addr = htonl(hostOrderAddress);
  return a;
}

bool sameAddress(const SOCKADDR_IN& a, const SOCKADDR_IN& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.S_un.S_addr == b.sin_addr.S_un.S_addr;
}

std::wstring addressToString(const SOCKADDR_IN& address) {
  const std::uint32_t a = ntohl(address.sin_addr.S_un.S_addr);
  return std::to_wstring(a >> 24) + L"." + std::to_wstring((a >> 16) & 0xFF) + L"." + std::to_wstring((a >> 8) & 0xFF) +
         L"." + std::to_wstring(a & 0xFF) + L" Port: " + std::to_wstring(ntohs(address.sin_port));
}

std::u16string toWireUnits(const std::wstring& text) { return win32::wideToUtf16(text); }

std::wstring fromWireUnits(const char16_t* units, std::size_t count) {
  return win32::utf16ToWide(std::u16string_view(units, count));
}

void PaketWriter::u16(std::uint16_t v) {
  m_out.push_back(static_cast<std::uint8_t>(v));
  m_out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PaketWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PaketWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void PaketWriter::f64(double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void PaketWriter::address(const SOCKADDR_IN& a) {
  u16(static_cast<std::uint16_t>(a.sin_family));
  // Port and address stay in network order: their bytes as they are held.
  const std::uint16_t port = ntohs(a.sin_port);
  u8(static_cast<std::uint8_t>(port >> 8));
  u8(static_cast<std::uint8_t>(port));
  const std::uint32_t ip = ntohl(a.sin_addr.S_un.S_addr);
  for (int i = 3; i >= 0; --i) u8(static_cast<std::uint8_t>(ip >> (8 * i)));
  zeros(8);
}

bool PaketReader::take(std::size_t count) {
  if (m_failed || count > m_length - m_position) {
    m_failed = true;
    m_position = m_length;
    return false;
  }
  return true;
}

std::uint8_t PaketReader::u8() {
  if (!take(1)) return 0;
  return m_data[m_position++];
}

std::uint16_t PaketReader::u16() {
  if (!take(2)) return 0;
  const std::uint16_t v = static_cast<std::uint16_t>(m_data[m_position] | (m_data[m_position + 1] << 8));
  m_position += 2;
  return v;
}

std::uint32_t PaketReader::u32() {
  if (!take(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(m_data[m_position + i]) << (8 * i);
  m_position += 4;
  return v;
}

float PaketReader::f32() { return std::bit_cast<float>(u32()); }

double PaketReader::f64() {
  if (!take(8)) return 0.0;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(m_data[m_position + i]) << (8 * i);
  m_position += 8;
  return std::bit_cast<double>(v);
}

void PaketReader::skip(std::size_t count) {
  if (take(count)) m_position += count;
}

PlayerGUID PaketReader::guid() {
  PlayerGUID g{};
  if (!take(g.size())) return g;
  std::memcpy(g.data(), m_data + m_position, g.size());
  m_position += g.size();
  return g;
}

SOCKADDR_IN PaketReader::address() {
  SOCKADDR_IN a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = static_cast<std::int16_t>(u16());
  const std::uint16_t portHigh = u8();
  const std::uint16_t port = static_cast<std::uint16_t>((portHigh << 8) | u8());
  std::uint32_t ip = 0;
  for (int i = 0; i < 4; ++i) ip = (ip << 8) | u8();
  skip(8);
  a.sin_port = htons(port);
  a.sin_addr.S_un.S_addr = htonl(ip);
  return a;
}

}  // namespace Trov
