/*
 * Builds a bordered window from nine child windows and keeps them in step with the frame. The node
 * constructor makes the parts, gives them the frame's draw settings, places and textures them, and
 * only then captures their state and attaches them; the copy constructor attaches clones instead.
 * Drawing, id changes and templates are passed on by walking the same array. Since the parts are
 * also ordinary children, isPart tells them from the client's own children.
 */
#include "engine/gui/GUIFrame.h"

#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseSprite.h"
#include "engine/gui/GUIWidgetSupport.h"

namespace Trov {

namespace {

// Indexed by Part. Three parts end in "_LEFT" and three in "_RIGHT", so a part is identified by
// its index, not by its name.
const wchar_t* const kSuffixes[GUIFrame::PART_COUNT] = {L"_TOP",   L"_BOTTOM", L"_RIGHT", L"_LEFT", L"_LEFT",
                                                        L"_RIGHT", L"_RIGHT",  L"_LEFT",  L"_FILL"};
const wchar_t* const kTextureNodes[GUIFrame::PART_COUNT] = {
    L"TEXTURES_2D_TOP",          L"TEXTURES_2D_BOTTOM",      L"TEXTURES_2D_RIGHT",
    L"TEXTURES_2D_LEFT",         L"TEXTURES_2D_TOP_LEFT",    L"TEXTURES_2D_TOP_RIGHT",
    L"TEXTURES_2D_BOTTOM_RIGHT", L"TEXTURES_2D_BOTTOM_LEFT", L"TEXTURES_2D_FILL"};

constexpr std::int32_t kScale = static_cast<std::int32_t>(SDP_SCALE);
constexpr std::int32_t kRepeat = static_cast<std::int32_t>(SDP_REPEAT);

// Sets the main, shape and background modes together, so that every texture kind of a part is
// stretched or tiled alike.
void setDrawTypes(GUIWindow& part, std::int32_t x, std::int32_t y) {
  GUIDrawOptions& d = part.getDrawOptions();
  d.drawTypeX = d.shapeDrawTypeX = d.backDrawTypeX = x;
  d.drawTypeY = d.shapeDrawTypeY = d.backDrawTypeY = y;
}

}  // namespace

GUIFrame::GUIFrame(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  for (int i = 0; i < PART_COUNT; ++i) m_parts[i] = new GUIWindow(getName() + kSuffixes[i]);
  // A virtual call made in the base constructor cannot reach GUIFrame::applyTemplate, and that
  // method passes a template on only to parts that exist, so this step waits until the parts are
  // made.
  guiApplyPreTemplateAgain(*this);
  for (GUIWindow* part : m_parts) {
    GUIDrawOptions& d = part->getDrawOptions();
    // The copy brings alpha, colour and fade times, but also a reference on each of the frame's
    // textures. These are released again below, so that a part shows only textures of its own.
    d = getDrawOptions();
    setDrawTypes(*part, kScale, kScale);
    d.releaseTextures();
    part->getOptions().usableForLayoutManager = false;
  }
  const GUIDrawOptions& own = getDrawOptions();
  // Repeating applies only along an edge: with REPEAT in X and SCALE in Y, the top, bottom and
  // fill tile across the width, while the left and right edges scale. The corners keep SCALE on
  // both axes.
  if (own.drawTypeX == kRepeat || own.drawTypeY == kRepeat) {
    setDrawTypes(*m_parts[TOP], own.drawTypeX, kScale);
    setDrawTypes(*m_parts[BOTTOM], own.drawTypeX, kScale);
    setDrawTypes(*m_parts[RIGHT], kScale, own.drawTypeY);
    setDrawTypes(*m_parts[LEFT], kScale, own.drawTypeY);
    setDrawTypes(*m_parts[FILL], own.drawTypeX, own.drawTypeY);
  }
  if (const XMLNode* params = node.getChild(L"FRAME_PARAMS")) {
    if (const XMLNode* rand = params->getChild(L"RAND_SIZE")) {
      guiReadFloat(*rand, L"REL", m_borderFraction);
      guiReadFloat(*rand, L"OFF", m_borderOffset);
    }
    // Runs even without RAND_SIZE, so the default border of 20 pixels then applies.
    placeParts();
    for (int i = 0; i < PART_COUNT; ++i)
      if (const XMLNode* textures = params->getChild(kTextureNodes[i]))
        m_parts[i]->getDrawOptions().loadTextures(*textures);
  }
  for (GUIWindow* part : m_parts) {
    GUIWindowOptions& o = part->getOptions();
    o.activateParent = true;
    o.inputIgnore = true;
    o.moveParent = true;
    // Comes after placement, textures and switches so that all of them belong to the captured
    // state.
    part->captureDefaultState();
  }
  attachParts();
}

GUIFrame::GUIFrame(const GUIFrame& other)
    : GUIWindow(other), m_borderFraction(other.m_borderFraction), m_borderOffset(other.m_borderOffset) {
  // Sharing the pointers would put one window under two frames, so each part is cloned.
  for (int i = 0; i < PART_COUNT; ++i) m_parts[i] = other.m_parts[i]->clone();
  attachParts();
}

void GUIFrame::attachParts() {
  for (GUIWindow* part : m_parts) GUIWindow::addChild(part, true, false);
  // An id set during base construction could not reach the parts, because GUIFrame::setUserId is
  // not called virtually at that stage.
  for (GUIWindow* part : m_parts) part->setUserId(getUserId());
}

// Each call gives the position as fractions and pixels, then the size likewise. With r = 0 and o =
// 20 in a 200 x 100 frame, TOP lies at (20, 0) with size 160 x 20, and FILL at (20, 20) with size
// 160 x 60. Neighbouring parts meet without overlap because each edge and the fill give up the
// border twice.
void GUIFrame::placeParts() {
  const float r = m_borderFraction;
  const float o = m_borderOffset;
  guiPlace(*m_parts[TOP], r, 0, o, 0, 1 - 2 * r, r, -2 * o, o);
  guiPlace(*m_parts[BOTTOM], r, 1 - r, o, -o, 1 - 2 * r, r, -2 * o, o);
  guiPlace(*m_parts[RIGHT], 1 - r, r, -o, o, r, 1 - 2 * r, o, -2 * o);
  guiPlace(*m_parts[LEFT], 0, r, 0, o, r, 1 - 2 * r, o, -2 * o);
  guiPlace(*m_parts[TOP_LEFT], 0, 0, 0, 0, r, r, o, o);
  guiPlace(*m_parts[TOP_RIGHT], 1 - r, 0, -o, 0, r, r, o, o);
  guiPlace(*m_parts[BOTTOM_RIGHT], 1 - r, 1 - r, -o, -o, r, r, o, o);
  guiPlace(*m_parts[BOTTOM_LEFT], 0, 1 - r, 0, -o, r, r, o, o);
  guiPlace(*m_parts[FILL], r, r, o, o, 1 - 2 * r, 1 - 2 * r, -2 * o, -2 * o);
}

GUIWindow* GUIFrame::clone() const { return new GUIFrame(*this); }

void GUIFrame::setUserId(const std::wstring& id) {
  GUIWindow::setUserId(id);
  for (GUIWindow* part : m_parts)
    if (part) part->setUserId(id);
}

void GUIFrame::drawShape() {
  for (GUIWindow* part : m_parts)
    if (part) part->drawShape();
}

// Parts are drawn in array order, so the fill comes after the edges and corners.
void GUIFrame::drawSelf() {
  for (GUIWindow* part : m_parts)
    if (part) part->drawSelf();
}

bool GUIFrame::isPart(const GUIWindow* window) const {
  for (const GUIWindow* part : m_parts)
    if (part == window) return true;
  return false;
}

// The list is written out by hand and must grow with PART_COUNT, or a new part would be removed
// along with the client's children.
void GUIFrame::removeAllChildren() {
  removeChildrenExcept(
      {m_parts[0], m_parts[1], m_parts[2], m_parts[3], m_parts[4], m_parts[5], m_parts[6], m_parts[7], m_parts[8]});
}

void GUIFrame::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUIFrame*>(templateWindow);
  if (!t || t == this) return;
  // A group must be allowed by both the template and the caller. Position and size are added
  // regardless, because the border thickness shows only in the placement of the parts.
  const GUITemplateParts parts = (t->getTemplateMask() & mask) | GUI_TEMPLATE_POSITION | GUI_TEMPLATE_SIZE;
  for (int i = 0; i < PART_COUNT; ++i)
    if (m_parts[i] && t->m_parts[i]) m_parts[i]->applyTemplate(t->m_parts[i], parts);
}

bool GUIFrame::isClientChild(int, GUIWindow* child) { return !isPart(child); }

}  // namespace Trov
