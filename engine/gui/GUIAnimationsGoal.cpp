/*
 * Turns template words into part masks, reads goals from XML and computes the state of a window
 * between two goals. A transition treats placement, draw options and window options separately. A
 * part that both ends carry is blended, a part that one end carries is taken whole from that end
 * at any t, and a part that neither carries comes from the live state l. The present state c fills
 * in what a blend does not compute.
 */
#include "engine/gui/GUIAnimationsGoal.h"

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIWords.h"

namespace Trov {

namespace {

struct MaskWord {
  const wchar_t* word;
  GUITemplateParts bit;
};

// Words must match exactly, including case. ALL is missing here because parseTemplateMask handles
// it before it searches this table.
const MaskWord kMaskWords[] = {
    {L"POSITION", GUI_TEMPLATE_POSITION},
    {L"SIZE", GUI_TEMPLATE_SIZE},
    {L"TEXTURES", GUI_TEMPLATE_TEXTURES},
    {L"TIMES", GUI_TEMPLATE_TIMES},
    {L"COLORS", GUI_TEMPLATE_COLORS},
    {L"DRAWTYPES", GUI_TEMPLATE_DRAWTYPES},
    {L"TEXTIDS", GUI_TEMPLATE_TEXTIDS},
    {L"OPTIONS", GUI_TEMPLATE_OPTIONS},
    {L"ANIMATION_GOALS", GUI_TEMPLATE_ANIMATION_GOALS},
    {L"FONTSTYLES", GUI_TEMPLATE_FONTSTYLES},
};

// An unknown word leaves mode untouched, so a caller that ignores the result keeps its earlier
// value.
bool readTextureMode(const std::wstring& word, TextureMode& mode) {
  if (word == L"STATIC") {
    mode = TextureMode::STATIC;
  } else if (word == L"START_GOAL") {
    mode = TextureMode::START_GOAL;
  } else if (word == L"STATIC_GOAL") {
    mode = TextureMode::STATIC_GOAL;
  } else if (word == L"START_STATIC") {
    mode = TextureMode::START_STATIC;
  } else {
    return false;
  }
  return true;
}

// Nothing limits t here: a value outside 0 to 1 runs past the ends. For example a = 10, b = 20, t
// = 0.25 gives 12.5.
float mix(float a, float b, double t) { return static_cast<float>(a + (b - a) * t); }
double mix(double a, double b, double t) { return a + (b - a) * t; }

// Which of start, goal and present gives the textures at fraction t.
const GUIDrawOptions& textureSource(TextureMode mode, double t, const GUIDrawOptions& s, const GUIDrawOptions& g,
                                    const GUIDrawOptions& c) {
  // The midpoint itself still counts as the first half, so at t = 0.5 START_GOAL returns the
  // start.
  const bool firstHalf = t <= 0.5;
  switch (mode) {
    case TextureMode::START_GOAL:
      return firstHalf ? s : g;
    case TextureMode::STATIC_GOAL:
      return firstHalf ? c : g;
    case TextureMode::START_STATIC:
      return firstHalf ? s : c;
    case TextureMode::STATIC:
      break;
  }
  return c;
}

}  // namespace

// Order matters because each word changes the mask built so far: "ALL !SIZE" gives 0xFFFFFFFD,
// while "!SIZE ALL" ends with every bit set. "POSITION SIZE" gives 1 | 2 = 3.
GUITemplateParts parseTemplateMask(const std::vector<std::wstring>& words, std::size_t first, std::size_t end) {
  GUITemplateParts mask = 0;
  // The second test lets end lie beyond the list without reading past it.
  for (std::size_t i = first; i < end && i < words.size(); ++i) {
    const std::wstring& w = words[i];
    if (w == L"ALL") {
      mask = GUI_TEMPLATE_ALL;
      continue;
    }
    // A lone "!" leaves an empty word that matches no entry. "!ALL" has no effect either, since
    // its bare form is not in the table.
    const bool clear = !w.empty() && w[0] == L'!';
    const std::wstring bare = clear ? w.substr(1) : w;
    for (const MaskWord& m : kMaskWords) {
      if (bare != m.word) continue;
      if (clear) {
        mask &= ~m.bit;
      } else {
        mask |= m.bit;
      }
      break;
    }
  }
  return mask;
}

GUITemplateRef GUITemplateRef::fromAttribute(const XMLAttribute& attribute) {
  GUITemplateRef ref;
  const std::vector<std::wstring> words = splitGUIWords(attribute.getValue());
  if (words.empty()) return ref;
  ref.name = words[0];
  // A value with just a name gives mask 0, so the reference asks for no parts.
  ref.mask = parseTemplateMask(words, 1, words.size());
  return ref;
}

void GUIAnimationsGoal::load(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"NAME")) name = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"INTERPOLATE_DRAWOPTIONS")) interpolateDrawOptions = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"INTERPOLATE_GUIRECTS")) interpolateRects = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"INTERPOLATE_OPTIONS")) interpolateOptions = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"INTERPOLATE_TEXTURES")) {
    const std::vector<std::wstring> words = splitGUIWords(a->getValue());
    // The words count by position: a single word sets the mode of the ordinary textures and leaves
    // the background mode as it was.
    if (words.size() > 0) readTextureMode(words[0], textureMode);
    if (words.size() > 1) readTextureMode(words[1], backgroundTextureMode);
  }
  if (const XMLNode* rect = node.getChild(L"GUIRECT")) placement.loadGUIRect(*rect);
  if (const XMLNode* options_ = node.getChild(L"OPTIONS")) options.load(*options_);
  if (const XMLNode* draw = node.getChild(L"DRAWOPTIONS")) drawOptions.load(*draw);
}

GUIAnimationsGoal GUIAnimationsGoal::interpolate(const GUIAnimationsGoal& s, const GUIAnimationsGoal& g, double t,
                                                 const GUIAnimationsGoal& c, const GUIAnimationsGoal& l) {
  GUIAnimationsGoal r;

  // Placement.
  if (s.interpolateRects && g.interpolateRects) {
    const GUIPositionParams& a = s.placement;
    const GUIPositionParams& b = g.placement;
    GUIPositionParams& p = r.placement;
    p.posRelX = mix(a.posRelX, b.posRelX, t);
    p.posRelY = mix(a.posRelY, b.posRelY, t);
    p.posOffX = mix(a.posOffX, b.posOffX, t);
    p.posOffY = mix(a.posOffY, b.posOffY, t);
    p.sizeRelX = mix(a.sizeRelX, b.sizeRelX, t);
    p.sizeRelY = mix(a.sizeRelY, b.sizeRelY, t);
    p.sizeOffX = mix(a.sizeOffX, b.sizeOffX, t);
    p.sizeOffY = mix(a.sizeOffY, b.sizeOffY, t);
    p.aspectRelX = mix(a.aspectRelX, b.aspectRelX, t);
    p.aspectRelY = mix(a.aspectRelY, b.aspectRelY, t);
    p.aspectOffX = mix(a.aspectOffX, b.aspectOffX, t);
    p.aspectOffY = mix(a.aspectOffY, b.aspectOffY, t);
    // Switches and anchor cannot be blended, so they change at the midpoint. At exactly t = 0.5
    // they are already the goal's, whereas the textures are still those of the first half.
    const GUIPositionParams& flags = t < 0.5 ? a : b;
    p.keepAspectX = flags.keepAspectX;
    p.keepAspectY = flags.keepAspectY;
    p.anchor = flags.anchor;
  } else if (s.interpolateRects) {
    r.placement = s.placement;
  } else if (g.interpolateRects) {
    r.placement = g.placement;
  } else {
    r.placement = l.placement;
  }

  // Draw options.
  if (s.interpolateDrawOptions && g.interpolateDrawOptions) {
    const GUIDrawOptions& a = s.drawOptions;
    const GUIDrawOptions& b = g.drawOptions;
    GUIDrawOptions& d = r.drawOptions;
    // The copy comes first so that fields not set below keep their present values; made later it
    // would undo the blend.
    d = c.drawOptions;
    d.alpha = mix(a.alpha, b.alpha, t);
    for (int i = 0; i < 4; ++i) d.modulate[i] = mix(a.modulate[i], b.modulate[i], t);
    d.markFadeIn = mix(a.markFadeIn, b.markFadeIn, t);
    d.markFadeOut = mix(a.markFadeOut, b.markFadeOut, t);
    // The start's mode alone steers the whole transition; the goal's mode matters only for the
    // modes stored in the result. Draw types come from the same source as the textures, so the two
    // stay matched.
    const GUIDrawOptions& states = textureSource(s.textureMode, t, a, b, c.drawOptions);
    // Draw options retain their textures, so the slots are changed through setTexture and not by
    // assigning the pointers.
    for (int i = 0; i < 6; ++i) GUIDrawOptions::setTexture(*d.textureSlot(i), *states.textureSlot(i));
    d.drawTypeX = states.drawTypeX;
    d.drawTypeY = states.drawTypeY;
    d.shapeDrawTypeX = states.shapeDrawTypeX;
    d.shapeDrawTypeY = states.shapeDrawTypeY;
    // The background has a mode of its own and can therefore switch while the other textures stay,
    // or the reverse.
    const GUIDrawOptions& back = textureSource(s.backgroundTextureMode, t, a, b, c.drawOptions);
    GUIDrawOptions::setTexture(d.texBackground, back.texBackground);
    d.backDrawTypeX = back.backDrawTypeX;
    d.backDrawTypeY = back.backDrawTypeY;
  } else if (s.interpolateDrawOptions) {
    r.drawOptions = s.drawOptions;
  } else if (g.interpolateDrawOptions) {
    r.drawOptions = g.drawOptions;
  } else {
    r.drawOptions = l.drawOptions;
  }

  // The result's switches and texture modes.
  auto carried = [t](bool a, bool b) { return (1.0 - t) * (a ? 1.0 : 0.0) + t * (b ? 1.0 : 0.0) > 0.5; };
  // A switch set at both ends stays set throughout. One set only at the start holds while t < 0.5,
  // one set only at the goal from t > 0.5: at t = 0.25 the start's weight is 0.75, at t = 0.5
  // either weight is 0.5 and the result is false.
  r.interpolateRects = carried(s.interpolateRects, g.interpolateRects);
  r.interpolateDrawOptions = carried(s.interpolateDrawOptions, g.interpolateDrawOptions);
  r.interpolateOptions = carried(s.interpolateOptions, g.interpolateOptions);
  r.textureMode = t <= 0.5 ? s.textureMode : g.textureMode;
  r.backgroundTextureMode = t <= 0.5 ? s.backgroundTextureMode : g.backgroundTextureMode;

  // Options.
  if (s.interpolateOptions && g.interpolateOptions) {
    const GUIWindowOptions& a = s.options;
    const GUIWindowOptions& b = g.options;
    GUIWindowOptions& o = r.options;
    // Options not listed below, such as inputIgnore and inputToParent, keep the values of the
    // present state.
    o = c.options;
    const bool during = t > 0.0 && t < 1.0;
    const GUIWindowOptions& end = t <= 0.0 ? a : b;
    auto both = [&](bool GUIWindowOptions::*field) { o.*field = during ? (a.*field && b.*field) : end.*field; };
    // Visibility needs only one end during the transition, unlike the options below, which need
    // both. A window going from visible to hidden is thus still visible at t = 0.9 and hidden at t
    // = 1, which leaves time for a fade to be seen.
    o.visible = during ? (a.visible || b.visible) : end.visible;
    both(&GUIWindowOptions::enabled);
    both(&GUIWindowOptions::drawSubwindows);
    both(&GUIWindowOptions::activateParent);
    both(&GUIWindowOptions::bringParentToFront);
    both(&GUIWindowOptions::canBringToFront);
    both(&GUIWindowOptions::mouseMove);
    both(&GUIWindowOptions::moveParent);
    both(&GUIWindowOptions::drawInClientOnly);
    both(&GUIWindowOptions::usableForLayoutManager);
  } else if (s.interpolateOptions) {
    r.options = s.options;
  } else if (g.interpolateOptions) {
    r.options = g.options;
  } else {
    r.options = l.options;
  }
  return r;
}

}  // namespace Trov
