/*
 * Reads, copies and releases the draw settings of a window, and converts colours between packed
 * ARGB and four floats. Loading overwrites only what the node names, so settings can be layered
 * over earlier ones. Copying, loading and releasing walk the seven texture pointers by index
 * through textureSlot and change them through setTexture, which keeps the reference counts
 * balanced. A texture configuration inside the node is handed to the texture manager before the
 * names are looked up, so the names can refer to textures it brings in.
 */
#include "engine/gui/GUIDrawOptions.h"

#include <cmath>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseSprite.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWords.h"

namespace Trov {

namespace {

// A time or alpha from the file; a value that is not finite keeps the old
// one (reported).
void readDouble(const XMLNode& node, const wchar_t* key, double& value) {
  const XMLAttribute* a = node.getAttribute(key);
  if (!a) return;
  const double v = a->getDouble();
  if (std::isfinite(v)) {
    value = v;
  } else {
    guiReportProblem(key, L"\"" + a->getValue() + L"\" is not a finite number; the value stays");
  }
}

// A child with X and Y lists of draw-mode words.
void readDrawTypes(const XMLNode& node, const wchar_t* child, std::int32_t& x, std::int32_t& y) {
  const XMLNode* n = node.getChild(child);
  if (!n) return;
  // The words are OR-ed into one mask, so "STRETCH ALIGN_FRONT" sets the bits of both. An
  // attribute that yields no words sets the mode to 0; only an absent attribute keeps the old
  // mode.
  auto modes = [](const XMLAttribute& a) {
    SpriteDrawMode m = 0;
    for (const std::wstring& word : splitGUIWords(a.getValue())) m |= parseSpriteDrawMode(word);
    return static_cast<std::int32_t>(m);
  };
  if (const XMLAttribute* a = n->getAttribute(L"X")) x = modes(*a);
  if (const XMLAttribute* a = n->getAttribute(L"Y")) y = modes(*a);
}

}  // namespace

// Alpha is the top byte of the input but the last element of the output: 0x80FF0000 gives r 1, g
// 0, b 0 and a 128/255, about 0.502.
void guiColourFromHex(std::uint32_t argb, float rgba[4]) {
  rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  rgba[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

std::uint32_t guiColourToARGB(const float rgba[4]) {
  // Clamping comes first so that the cast stays within 0 .. 255. The negated test also catches
  // NaN, for which every comparison is false. Adding 0.5 rounds to the nearest step: 0.5 gives
  // 127.5 + 0.5 = 128. A byte from guiColourFromHex therefore comes back unchanged.
  auto byte = [](float c) -> std::uint32_t {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;
    return static_cast<std::uint32_t>(std::floor(c * 255.0f + 0.5f));  // the integer part, c > 0
  };
  return (byte(rgba[3]) << 24) | (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
}

// The member initialisers have already set the slots to null, so the assignment finds nothing to
// release and only adds references.
GUIDrawOptions::GUIDrawOptions(const GUIDrawOptions& other) { *this = other; }

GUIDrawOptions& GUIDrawOptions::operator=(const GUIDrawOptions& other) {
  if (this == &other) return *this;
  alpha = other.alpha;
  for (int i = 0; i < 4; ++i) modulate[i] = other.modulate[i];
  markFadeIn = other.markFadeIn;
  markFadeOut = other.markFadeOut;
  drawTypeX = other.drawTypeX;
  drawTypeY = other.drawTypeY;
  shapeDrawTypeX = other.shapeDrawTypeX;
  shapeDrawTypeY = other.shapeDrawTypeY;
  backgroundSourceRect = other.backgroundSourceRect;
  useBackgroundSourceRect = other.useBackgroundSourceRect;
  backDrawTypeX = other.backDrawTypeX;
  backDrawTypeY = other.backDrawTypeY;
  // Plain pointer copies would leave two records sharing one reference, and the second destructor
  // would drop one it never took.
  for (int i = 0; i < kTextureCount; ++i) setTexture(*textureSlot(i), *other.textureSlot(i));
  return *this;
}

GUIDrawOptions::~GUIDrawOptions() { releaseTextures(); }

// The new texture is retained before the old one is dropped. When both are the same object with a
// count of 1, the count goes 1, 2, 1 and never touches 0.
void GUIDrawOptions::setTexture(Texture2D*& slot, Texture2D* texture) {
  if (texture) texture->addRef();
  Texture2D* old = slot;
  slot = texture;
  if (old) old->dropReference();
}

void GUIDrawOptions::releaseTextures() {
  for (int i = 0; i < kTextureCount; ++i) setTexture(*textureSlot(i), nullptr);
}

// Reuses the switch of the other overload; the returned type still keeps callers from changing the
// slot of a const record.
Texture2D* const* GUIDrawOptions::textureSlot(int index) const {
  return const_cast<GUIDrawOptions*>(this)->textureSlot(index);
}

// Index 6 and any index outside the range give the background slot, so the result is never null.
Texture2D** GUIDrawOptions::textureSlot(int index) {
  switch (index) {
    case 0:
      return &texNormal;
    case 1:
      return &texPress;
    case 2:
      return &texMark;
    case 3:
      return &texPressMark;
    case 4:
      return &texDisable;
    case 5:
      return &texShape;
    default:
      return &texBackground;
  }
}

void GUIDrawOptions::load(const XMLNode& node) {
  readDouble(node, L"ALPHA", alpha);
  readDouble(node, L"ACTIVE_BLEND", markFadeIn);
  readDouble(node, L"INACTIVE_BLEND", markFadeOut);
  if (const XMLAttribute* a = node.getAttribute(L"MODULATE_COLOR")) guiColourFromHex(a->getHex(), modulate);
  readDrawTypes(node, L"DRAW_TYPE", drawTypeX, drawTypeY);
  readDrawTypes(node, L"SHAPE_DRAW_TYPE", shapeDrawTypeX, shapeDrawTypeY);
  readDrawTypes(node, L"BACK_DRAW_TYPE", backDrawTypeX, backDrawTypeY);
  loadTextures(node);
}

void GUIDrawOptions::loadTextures(const XMLNode& node) {
  GUISystem& gui = *GUISystem::getInstance();
  TextureManager* textures = gui.getTextureManager();
  if (XMLNode* config = node.getChild(L"TEXTURE_2D_NODE")) {
    if (textures) {
      TextureLoadOptions options(0, 4294967295u, true, true);
      textures->load(*config, options);
    }
  }
  // Indexed like textureSlot, so a change to the switch there must be matched here.
  static const wchar_t* const kKeys[kTextureCount] = {L"TEX_NORMAL",  L"TEX_PRESS", L"TEX_MARK",      L"TEX_PRESS_MARK",
                                                      L"TEX_DISABLE", L"TEX_SHAPE", L"TEX_BACKGROUND"};
  // The file's order of the keys: normal, mark, press, press mark, disable,
  // shape, background (the slots are independent, so only reports follow it).
  static const int kOrder[kTextureCount] = {0, 2, 1, 3, 4, 5, 6};
  for (int i : kOrder) {
    const XMLAttribute* a = node.getAttribute(kKeys[i]);
    if (!a) continue;
    // Without a texture manager each named texture counts as not found: it is reported and its
    // slot is emptied.
    Texture2D* texture = textures ? findNamedObject(textures->textures2D(), a->getValue()) : nullptr;
    if (!texture) guiReportProblem(kKeys[i], L"texture \"" + a->getValue() + L"\" not found");
    setTexture(*textureSlot(i), texture);
  }
}

}  // namespace Trov
