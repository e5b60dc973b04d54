// GUILabel: the widget that draws a text into its rectangle (GUI file TYPE
// "LABEL"), and the text part of every composite widget.
//
// The text is either literal (TEXT) or a text-table key (TEXT_ID) looked up
// in the current language at every draw, so a change of language shows at
// once. It is drawn in a named font with one of three named font styles
// chosen by the window's state (normal, marked, disabled), faded between
// normal and marked by the mark value (the parent's, since a label hands
// marking and activation to its parent: ACTIVATE_PARENT is on for every new
// label). Keys of the child LABEL_PARAMS of the label's WINDOW node:
//   <LABEL_PARAMS FONT_NAME="Standard" FONT_STYLENAME="Normal" FONT_STYLENAME_MARK="Hell"
//                 FONT_STYLENAME_DISABLED="Grau" TEXT="Start" TEXT_ID="MENU_START"
//                 FLAGS="CENTER VCENTER WORDBREAK" ACTIVATE_PARENT="1"/>
// FLAGS words: LEFT, TOP (0), CENTER, RIGHT, VCENTER, BOTTOM, WORDBREAK,
// NOCLIP (DrawText bits); a child FLAGS node with the words as unnamed values
// wins over the attribute. Defaults: font and styles "default", flags
// CENTER VCENTER WORDBREAK.
//
// Ownership: the label holds one reference on its font (shared by copies)
// and owns copies of its three styles. Bad input: a font or style that is
// not found (reported at load; the lookup is tried again at each draw until
// it succeeds), a text id the current language lacks (reported at load;
// draws the empty text). Without a font the label draws no text (its textures still draw)
// and calcTextRect gives the window's rectangle. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graphics/FontStyle.h"
#include "engine/gui/GUIWindow.h"
#include "platform/win32/win32.h"

namespace Trov {

class Font;

class GUILabel : public GUIWindow {
 public:
  // The default flags: DT_CENTER | DT_VCENTER | DT_WORDBREAK.
  static constexpr std::uint32_t kDefaultFlags = 0x15;

  // From a WINDOW node: the base window, the defaults, VORLAGE_PRE applied
  // again through the label's own applyTemplate, then LABEL_PARAMS.
  explicit GUILabel(const XMLNode& node);
  // A label of that name with the defaults (composite widgets' parts).
  explicit GUILabel(const std::wstring& name);
  GUILabel(const GUILabel& other);
  // Releases the font.
  ~GUILabel() override;

  GUIWindow* clone() const override;
  void drawSelf() override;
  // The base parts, then for a label template: TEXTIDS (text, key and
  // which of them is drawn), FONTSTYLES (font and style names, resolved
  // anew), OPTIONS (the format flags).
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;

  // Reads the keys of a LABEL_PARAMS node, then resolves the three styles
  // and the font.
  void loadLabelParams(const XMLNode& node);

  // The literal text is drawn from now on.
  void setText(const std::wstring& text);
  // The language text of the key is drawn from now on.
  void setTextId(const std::wstring& key);
  // The text as drawn: the language text of the key, or the literal text.
  std::wstring getText() const;
  // Whether the label shows exactly this text (set by setText, not by a key).
  bool showsText(const std::wstring& text) const { return !m_textIsKey && m_text == text; }
  // Changes whenever the label is given a text or a key (unique among all
  // labels): a caller that set a text knows by it that the label still
  // shows it.
  std::uint64_t getTextStamp() const { return m_textStamp; }
  std::wstring getTextId() const { return m_textKey; }
  bool isTextKey() const { return m_textIsKey; }

  // Releases the current font, stores the name and retains the font found
  // under it (none when not found).
  void setFont(const std::wstring& name);
  // state 0 normal, 1 marked, 2 disabled; other states are ignored. A style
  // that is found is copied into the state's slot.
  void setFontStyle(const std::wstring& name, int state);
  void setFlags(std::uint32_t flags) { m_flags = flags; }
  std::uint32_t getFlags() const { return m_flags; }
  const std::wstring& getFontName() const { return m_fontName; }
  const std::wstring& getFontStyleName(int state) const { return m_styleNames[state < 0 || state > 2 ? 0 : state]; }
  Font* getFont() const { return m_font; }
  bool isStyleResolved(int state) const { return state >= 0 && state <= 2 && m_styleResolved[state]; }

  // The rectangle (left, top, right, bottom) the current text needs: with
  // WORDBREAK wrapped to the label's width, at its left and top. Without a
  // font the label's rectangle.
  RECT calcTextRect();

 private:
  void resolveStyles();
  // The style of the label's state (steps of the draw), with DRAW_HG as is.
  const FontStyle& currentStyle();

  std::wstring m_fontName = L"default";
  std::wstring m_styleNames[3] = {L"default", L"default", L"default"};
  std::uint32_t m_flags = kDefaultFlags;
  Font* m_font = nullptr;  // one reference
  FontStyle m_styles[3];
  bool m_styleResolved[3] = {false, false, false};
  bool m_textIsKey = false;
  std::wstring m_text;
  std::wstring m_textKey;
  std::uint64_t m_textStamp = nextTextStamp();
  static std::uint64_t nextTextStamp();
  FontStyle m_drawStyle;  // scratch of each draw
};

}  // namespace Trov
