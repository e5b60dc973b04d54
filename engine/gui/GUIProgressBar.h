// GUIProgressBar: a value between 0 and a maximum shown as a progress part
// that grows over the bar in one of four directions, with a text label on
// top (GUI file TYPE "PROGRESSBAR").
//
// The progress part (named after the bar with "_PROGRESS") either scales its
// textures into its rectangle, or with CUT_TEXTURE shows only the matching
// slice of its TEX_NORMAL. The label ("_LABEL") shows "TEST" until the game
// writes into it. Every set of the value emits valueChanged with the
// fraction (value / maximum, rounded to GRANULARITAET when that is above 0,
// not limited), and filled while the value is at or above the maximum; the
// value itself is then held between 0 and the maximum. A maximum of 0 gives
// the fraction 0: an empty bar.
//   <WINDOW NAME="LS_LoadProgress" TYPE="PROGRESSBAR">
//     <PROGRESSBAR_PARAMS MAX_WERT="10" AKT_WERT="0" CUT_TEXTURE="1" GRANULARITAET="0.1"
//                         TYP="LEFT_RIGHT" DRAW_IN_CLIENT_ONLY="1">
//       <TEXTURES_2D_PROGRESS TEX_NORMAL="Balken"/> <LABEL_PARAMS .../>
//     </PROGRESSBAR_PARAMS>
//   </WINDOW>
// TYP: LEFT_RIGHT, RIGHT_LEFT, TOP_BOTTOM, BOTTOM_TOP (another word keeps
// the direction).
//
// Ownership: the bar holds the progress part and the label as children from
// construction to destruction; addChild and removeChild refuse,
// removeAllChildren keeps them. Copies have fresh signals. Bad input: a
// number that is not finite is reported and left out; a value that is not a
// number counts as 0. Main thread only.
#pragma once

#include <string>

#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIWindow.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class GUIProgressBar : public GUIWindow {
 public:
  enum Direction { LEFT_RIGHT = 0, RIGHT_LEFT = 1, TOP_BOTTOM = 2, BOTTOM_TOP = 3 };

  explicit GUIProgressBar(const XMLNode& node);
  GUIProgressBar(const GUIProgressBar& other);

  sigslot::signal2<GUIProgressBar&, const float&> valueChanged;  // the fraction
  sigslot::signal1<GUIProgressBar&> filled;

  GUIWindow* clone() const override;
  // Its own id, then the progress part's and the label's.
  void setUserId(const std::wstring& id) override;
  // The bar's own drawing only.
  void drawShape() override;
  // The bar's textures, then the progress part and the label.
  void drawSelf() override;
  bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true) override;
  bool removeChild(GUIWindow* child) override;
  void removeAllChildren() override;
  // The base parts, then for a bar template: OPTIONS the values and the
  // direction, and the part and label apply the template's.
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;
  bool isClientChild(int index, GUIWindow* child) override;

  void setValue(float value);
  // The value becomes maximum x fraction.
  void setValueRelative(float fraction);
  // Places the progress part again; no signal, the value is not limited.
  void setMaxValue(float maximum);
  float getValue() const { return m_value; }
  float getMaxValue() const { return m_maximum; }
  float getFraction() const;
  int getDirection() const { return m_direction; }
  bool isCutTexture() const { return m_cutTexture; }

  GUILabel* getLabel() const { return m_label; }
  GUIWindow* getProgressPart() const { return m_progress; }

 private:
  void afterSet();
  void updateProgressPart();
  void drawCut();

  float m_maximum = 1.0f;     // MAX_WERT
  float m_value = 0.0f;       // AKT_WERT
  bool m_cutTexture = false;  // CUT_TEXTURE
  int m_direction = LEFT_RIGHT;
  GUIWindow* m_progress = nullptr;  // a child
  GUILabel* m_label = nullptr;      // a child
  float m_granularity = 0.0f;       // GRANULARITAET
  bool m_drawingShape = false;
};

}  // namespace Trov
