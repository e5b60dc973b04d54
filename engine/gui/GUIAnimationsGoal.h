// Animation goals and template references of GUI windows.
//
// GUIAnimationsGoal is a named complete state of a window (placement,
// switches, draw options) with switches that say which parts it carries; a
// window moves between its goals at once or over time, blending each part
// that both ends carry (interpolate). Goals come from WINDOW_PARAMS and
// ANIMATION_GOAL nodes:
//   <ANIMATION_GOAL NAME="AUS" INTERPOLATE_GUIRECTS="1" INTERPOLATE_DRAWOPTIONS="1"
//                   INTERPOLATE_OPTIONS="1" INTERPOLATE_TEXTURES="START_GOAL STATIC">
//     <GUIRECT> ... </GUIRECT> <OPTIONS VISIBLE="0"/> <DRAWOPTIONS ALPHA="0"/>
//   </ANIMATION_GOAL>
//
// GUITemplateParts is the set of parts a template window gives to another
// window (IS_VORLAGE_FOR on the template, VORLAGE_PRE / VORLAGE_POST on the
// window that uses it); GUITemplateRef is such a use: a template name and a
// part mask.
//
// Copies of goals are deep (their draw options retain their textures).
// Unknown words are ignored. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/GUIDrawOptions.h"
#include "engine/gui/GUIPositionParams.h"
#include "engine/gui/GUIWindowOptions.h"

namespace Trov {

class XMLAttribute;
class XMLNode;

// The parts a template gives.
using GUITemplateParts = std::uint32_t;
constexpr GUITemplateParts GUI_TEMPLATE_POSITION = 1;
constexpr GUITemplateParts GUI_TEMPLATE_SIZE = 2;
constexpr GUITemplateParts GUI_TEMPLATE_TEXTURES = 4;
constexpr GUITemplateParts GUI_TEMPLATE_TIMES = 8;
constexpr GUITemplateParts GUI_TEMPLATE_COLORS = 16;
constexpr GUITemplateParts GUI_TEMPLATE_TEXTIDS = 32;
constexpr GUITemplateParts GUI_TEMPLATE_OPTIONS = 64;
constexpr GUITemplateParts GUI_TEMPLATE_ANIMATION_GOALS = 128;
constexpr GUITemplateParts GUI_TEMPLATE_FONTSTYLES = 256;
constexpr GUITemplateParts GUI_TEMPLATE_DRAWTYPES = 512;
constexpr GUITemplateParts GUI_TEMPLATE_ALL = 0xFFFFFFFFu;

// The mask of words[first] .. words[end - 1], in order: "ALL" sets every
// bit, "POSITION" ... "DRAWTYPES" set theirs, "!POSITION" ... clear theirs,
// other words do nothing. An empty range gives 0.
GUITemplateParts parseTemplateMask(const std::vector<std::wstring>& words, std::size_t first, std::size_t end);

struct GUITemplateRef {
  std::wstring name;
  GUITemplateParts mask = 0;

  // The value split at blanks: the first word is the name, the others the
  // mask.
  static GUITemplateRef fromAttribute(const XMLAttribute& attribute);
};

// How a transition treats the textures (and their draw types).
enum class TextureMode : std::int32_t {
  STATIC = 0,        // the present textures stay
  START_GOAL = 1,    // the start's until the midpoint, then the goal's
  STATIC_GOAL = 2,   // the present ones until the midpoint, then the goal's
  START_STATIC = 3,  // the start's until the midpoint, then the present ones
};

class GUIAnimationsGoal {
 public:
  GUIPositionParams placement;
  GUIDrawOptions drawOptions;
  GUIWindowOptions options;
  bool interpolateRects = true;                             // INTERPOLATE_GUIRECTS
  bool interpolateDrawOptions = true;                       // INTERPOLATE_DRAWOPTIONS
  bool interpolateOptions = true;                           // INTERPOLATE_OPTIONS
  TextureMode textureMode = TextureMode::STATIC;            // first word of INTERPOLATE_TEXTURES
  TextureMode backgroundTextureMode = TextureMode::STATIC;  // second word
  std::wstring name;                                        // NAME

  // Reads a goal node over the current values (start from a default goal
  // for a goal without a source state): NAME, the four INTERPOLATE_ keys,
  // GUIRECT, OPTIONS, DRAWOPTIONS.
  void load(const XMLNode& node);

  // The state between start s and goal g at fraction t, with the present
  // state c and the window's live state l (see GUIAnimationsGoal.cpp). The
  // result has an empty name.
  static GUIAnimationsGoal interpolate(const GUIAnimationsGoal& s, const GUIAnimationsGoal& g, double t,
                                       const GUIAnimationsGoal& c, const GUIAnimationsGoal& l);
};

}  // namespace Trov
