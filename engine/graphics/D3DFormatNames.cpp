/*
 * Converts between Direct3D formats and their text through one constant table, scanned from the
 * top in both directions. Reading takes a table name or falls back to a decimal number; writing
 * for a file first asks whether the table has the format and otherwise writes its number, so
 * reading and writing must keep using the same table.
 */
#include "engine/graphics/D3DFormatNames.h"

#include <cstddef>

#include "platform/win32/msvcnum.h"

namespace Trov {

namespace {

struct FormatName {
  const wchar_t* name;
  D3DFORMAT format;
};

// In the order of comparison.
constexpr FormatName kFormatNames[] = {
    {L"UNKNOWN", D3DFMT_UNKNOWN},
    {L"R5G6B5", D3DFMT_R5G6B5},
    {L"A4R4G4B4", D3DFMT_A4R4G4B4},
    {L"A8R8G8B8", D3DFMT_A8R8G8B8},
    {L"X8R8G8B8", D3DFMT_X8R8G8B8},
    {L"A8", D3DFMT_A8},
    {L"L8", D3DFMT_L8},
    {L"A16B16G16R16", D3DFMT_A16B16G16R16},
    {L"A8L8", D3DFMT_A8L8},
    {L"DXT1", D3DFMT_DXT1},
    {L"DXT2", D3DFMT_DXT2},
    {L"DXT3", D3DFMT_DXT3},
    {L"DXT4", D3DFMT_DXT4},
    {L"DXT5", D3DFMT_DXT5},
    {L"D16_LOCKABLE", D3DFMT_D16_LOCKABLE},
    {L"D32", D3DFMT_D32},
    {L"D24S8", D3DFMT_D24S8},
    {L"D24X8", D3DFMT_D24X8},
    {L"D16", D3DFMT_D16},
    {L"D32F_LOCKABLE", D3DFMT_D32F_LOCKABLE},
    {L"L16", D3DFMT_L16},
    {L"R16F", D3DFMT_R16F},
    {L"A16B16G16R16F", D3DFMT_A16B16G16R16F},
    {L"R32F", D3DFMT_R32F},
    {L"A32B32G32R32F", D3DFMT_A32B32G32R32F},
    {L"INDEX16", D3DFMT_INDEX16},
    {L"INDEX32", D3DFMT_INDEX32},
};

constexpr const wchar_t* kFormatPrefix = L"D3DFMT_";

}  // namespace

D3DFORMAT stringToD3DFormat(const std::wstring& text) {
  for (const FormatName& entry : kFormatNames) {
    // Whole strings are compared, so "A8" never matches "A8R8G8B8", and the order of the table
    // does not affect the result.
    if (text == std::wstring(kFormatPrefix) + entry.name || text == entry.name) return entry.format;
  }
  return static_cast<D3DFORMAT>(win32::wcstol32(text, nullptr, 10));
}

std::wstring d3dFormatToString(D3DFORMAT format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return std::wstring(kFormatPrefix) + entry.name;
  }
  return std::wstring(kFormatPrefix) + L"UNKNOWN";
}

std::wstring d3dFormatToConfigString(D3DFORMAT format) {
  // The test has to come first: d3dFormatToString would turn an unlisted format such as
  // D3DFMT_D15S1 into "D3DFMT_UNKNOWN" and lose it, while the number "73" reads back.
  if (isNamedD3DFormat(format)) return d3dFormatToString(format);
  return std::to_wstring(static_cast<int>(format));
}

bool isNamedD3DFormat(D3DFORMAT format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return true;
  }
  return false;
}

}  // namespace Trov
