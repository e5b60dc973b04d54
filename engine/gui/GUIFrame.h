// GUIFrame: a window drawn as a nine-part border (GUI file TYPE "FRAME").
//
// Four edges, four corners and a fill are plain sub-windows that the frame
// makes, owns and keeps at the front of its child list; they are placed from
// one border thickness (a fraction of the frame's width or height plus
// pixels) and textured from nine texture nodes. The frame draws itself by
// drawing its parts (its own textures are not drawn); the children of its
// node draw over them. Marking, activation and drags on a part go to the
// frame.
//   <WINDOW NAME="Rahmen" TYPE="FRAME">
//     <FRAME_PARAMS>
//       <RAND_SIZE REL="0" OFF="20"/>
//       <TEXTURES_2D_TOP TEX_NORMAL="RahmenOben"/> ... <TEXTURES_2D_FILL TEX_NORMAL="RahmenMitte"/>
//     </FRAME_PARAMS>
//   </WINDOW>
// Texture nodes: TEXTURES_2D_TOP, _BOTTOM, _RIGHT, _LEFT, _TOP_LEFT,
// _TOP_RIGHT, _BOTTOM_RIGHT, _BOTTOM_LEFT, _FILL. Parts are named after the
// frame: "_TOP", "_BOTTOM", "_RIGHT", "_LEFT", "_FILL"; a corner takes the
// suffix of its side ("_LEFT" or "_RIGHT"). Without FRAME_PARAMS the parts
// have no size and no textures.
//
// Ownership: the nine parts are children (one reference each) from
// construction to destruction; removeAllChildren keeps them. Bad input:
// missing nodes keep the defaults (border 0 of the size plus 20 pixels); a
// number that is not finite or a texture that is not found is reported.
// Main thread only.
#pragma once

#include "engine/gui/GUIWindow.h"

namespace Trov {

class GUIFrame : public GUIWindow {
 public:
  // The parts in storage (and drawing) order.
  enum Part { TOP, BOTTOM, RIGHT, LEFT, TOP_LEFT, TOP_RIGHT, BOTTOM_RIGHT, BOTTOM_LEFT, FILL, PART_COUNT };

  explicit GUIFrame(const XMLNode& node);
  // The base copy with clones of the nine parts.
  GUIFrame(const GUIFrame& other);

  GUIWindow* clone() const override;
  // Its own id, then every part's.
  void setUserId(const std::wstring& id) override;
  void drawShape() override;
  void drawSelf() override;
  void removeAllChildren() override;
  // The base parts, then for a frame template each part applies the
  // template's part (POSITION and SIZE added).
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;
  // False for the parts: the frame draws them itself.
  bool isClientChild(int index, GUIWindow* child) override;

  GUIWindow* getPart(int part) const { return part >= 0 && part < PART_COUNT ? m_parts[part] : nullptr; }
  float getBorderFraction() const { return m_borderFraction; }
  float getBorderOffset() const { return m_borderOffset; }

 private:
  bool isPart(const GUIWindow* window) const;
  // The placement of every part from the border.
  void placeParts();
  // Sets the part switches, captures the state and puts the parts at the
  // front of the child list; passes the USER_ID on.
  void attachParts();

  GUIWindow* m_parts[PART_COUNT] = {};  // children
  float m_borderFraction = 0.0f;        // REL of RAND_SIZE
  float m_borderOffset = 20.0f;         // OFF of RAND_SIZE
};

}  // namespace Trov
