// TextureLoadOptions: the size limits of one texture load.
//
// Every 2D texture load combines these options with the process-wide
// texture-quality limits (TextureLimits::global). Ordinary textures pass
// (0, 4294967295, true, true) and are left to the quality setting; data
// textures that must keep their full size pass (0, 4294967295, false,
// false). A texture entry may carry its own options in a "QUALTIY" child:
//
//   <QUALTIY MIN_SIZE="256" MAX_SIZE="1024 0"/>
//
// Each key holds a size and optionally a flag (an integer, not 0 is on); a
// key with a size alone switches its limit on. Plain data; main thread.
#pragma once

#include "platform/win32/win32.h"

namespace Trov {

class XMLNode;
struct TextureLimits;

struct TextureLoadOptions {
  // The name of the node a texture entry keeps its options in.
  static constexpr const wchar_t* kNodeName = L"QUALTIY";

  // The scale factors limitSize applied, per axis (new size / file size).
  struct Factors {
    float x;
    float y;
  };

  TextureLoadOptions(const UINT& minimumSize = 0, const UINT& maximumSize = 4294967295u, const bool& minimumOn = true,
                     const bool& maximumOn = true);

  // Options from a "QUALTIY" node: starts from (0, 4294967295, true, true)
  // and reads "MIN_SIZE" and "MAX_SIZE", each split at blanks: the first
  // value is the size (and switches the limit on), a second value the flag.
  static TextureLoadOptions load(const XMLNode& node);
  // Writes "MIN_SIZE" and "MAX_SIZE" as "size flag", which load reads back.
  void save(XMLNode& node) const;

  // Limits an image size of width x height texels (the size in the file)
  // and returns the factors new size / file size. Per axis, with n the file
  // size: the size scaled by the global scale (when on) is kept between a
  // floor and a ceiling: the floor is n when the options' minimum is off,
  // else the smaller of n and the larger of the global minimum (when on) and
  // the options' minimum; the ceiling is n when the options' maximum is off,
  // else the smaller of n and of the global maximum (when on) and the
  // options' maximum. A texture is never enlarged. A size of 0 stays 0 with
  // the factor 1.
  Factors limitSize(UINT& width, UINT& height) const;
  Factors limitSize(UINT& width, UINT& height, const TextureLimits& limits) const;

  UINT minimumSize;  // smallest size a reduction may reach
  UINT maximumSize;  // largest size a texture may keep
  bool minimumOn;    // false: never reduced
  bool maximumOn;    // false: no maximum applies, not even the global one
};

}  // namespace Trov
