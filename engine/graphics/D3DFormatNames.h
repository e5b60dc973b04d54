// The names of Direct3D formats in configuration files.
//
// stringToD3DFormat reads a name ("D3DFMT_A8R8G8B8" or "A8R8G8B8", exact
// letter case) or, when no name matches, a decimal number read the way wide
// wcstol reads it (anything unreadable gives D3DFMT_UNKNOWN, 0).
// d3dFormatToString gives the name with its "D3DFMT_" prefix, and
// "D3DFMT_UNKNOWN" for every format the table does not name.
//
// The table names the texture, depth and index formats the data uses; the
// 16-bit and 10-bit display formats (A1R5G5B5, X1R5G5B5, A2R10G10B10) are not
// in it. Whatever is written to a file goes through d3dFormatToConfigString,
// which falls back to the decimal number, so every format reads back as
// itself.
#pragma once

#include <string>

#include "platform/d3d9/d3d9types.h"

namespace Trov {

D3DFORMAT stringToD3DFormat(const std::wstring& text);
std::wstring d3dFormatToString(D3DFORMAT format);

// The text a file stores for a format: its name when the table has one,
// else its decimal number ("35" for D3DFMT_A2R10G10B10).
std::wstring d3dFormatToConfigString(D3DFORMAT format);

// True when the table has a name for the format (d3dFormatToString then
// gives more than "D3DFMT_UNKNOWN" for it, or it is D3DFMT_UNKNOWN itself).
bool isNamedD3DFormat(D3DFORMAT format);

}  // namespace Trov
