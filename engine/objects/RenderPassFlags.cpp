/*
 * Decides whether a render pass, given as a path of nested names, is enabled. Two lists of pass
 * trees feed the answer: the configured ones read from XML and the overrides made by setEnabled. A
 * query asks the overrides first, each list from its last entry back, and falls back to the
 * default when nothing matches.
 */
#include "engine/objects/RenderPassFlags.h"

#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

// Configuration files nest passes a few levels deep; a hostile file that
// nests deeper is cut here instead of exhausting the stack.
constexpr int kMaxDepth = 64;

RenderPassNode readNode(const XMLNode& node, int depth) {
  RenderPassNode out;
  out.pass = node.getName();
  if (const XMLAttribute* a = node.getAttribute(L"PASS")) out.pass = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"ENABLED")) out.enabled = a->getBool();
  // At the depth limit the node itself is kept and only its children are dropped.
  if (depth < kMaxDepth) {
    for (const XMLNode* child : node.getChildren()) out.children.push_back(readNode(*child, depth + 1));
  }
  return out;
}

void writeNode(const RenderPassNode& node, XMLNode& parent) {
  auto* child = new XMLNode(node.pass);
  parent.addChild(child);
  child->addAttribute(new XMLAttribute(L"ENABLED", node.enabled));
  for (const RenderPassNode& c : node.children) writeNode(c, *child);
}

// Every node from path[from] to the end gets the same flag; from must be a valid index.
RenderPassNode chain(const std::vector<std::wstring>& path, std::size_t from, bool enabled) {
  RenderPassNode head;
  head.enabled = enabled;
  head.pass = path[from];
  if (from + 1 < path.size()) head.children.push_back(chain(path, from + 1, enabled));
  return head;
}

// Returns false only when this node's own name differs. Once it matches, the missing rest of the
// path is added below it, so the call succeeds.
bool take(RenderPassNode& node, const std::vector<std::wstring>& path, std::size_t depth, bool enabled) {
  if (node.pass != path[depth]) return false;
  if (depth + 1 == path.size()) {
    node.enabled = enabled;
    return true;
  }
  for (RenderPassNode& child : node.children) {
    if (take(child, path, depth + 1, enabled)) return true;
  }
  node.children.push_back(chain(path, depth + 1, enabled));
  return true;
}

}  // namespace

RenderPassFlags::RenderPassFlags(const XMLNode& renderPasses) {
  if (const XMLAttribute* a = renderPasses.getAttribute(L"DEFAULT")) m_default = a->getBool();
  for (const XMLNode* child : renderPasses.getChildren()) m_configured.push_back(readNode(*child, 0));
}

// Returns 0 for no match, -1 for off and 1 for on. A disabled node settles all paths below it. If
// A is on and its child B off, the path A, B gives -1, while A, C gives 1, because an unlisted
// child inherits from A.
int RenderPassFlags::matchNamePath(const RenderPassNode& node, const std::vector<std::wstring>& path,
                                   std::size_t depth) {
  if (depth >= path.size() || node.pass != path[depth]) return 0;
  if (!node.enabled) return -1;
  if (depth + 1 == path.size()) return 1;
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
    const int result = matchNamePath(*it, path, depth + 1);
    if (result != 0) return result;
  }
  return 1;
}

bool RenderPassFlags::isInRenderPass(const std::vector<std::wstring>& path) const {
  for (const std::vector<RenderPassNode>* list : {&m_overrides, &m_configured}) {
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      const int result = matchNamePath(*it, path, 0);
      if (result != 0) return result > 0;
    }
  }
  return m_default;
}

void RenderPassFlags::setEnabled(const std::vector<std::wstring>& path, bool enabled) {
  // An empty path has no first name to index; in a query it simply yields the default.
  if (path.empty()) return;
  for (auto it = m_overrides.rbegin(); it != m_overrides.rend(); ++it) {
    if (take(*it, path, 0, enabled)) return;
  }
  m_overrides.push_back(chain(path, 0, enabled));
}

void RenderPassFlags::save(XMLNode& node) const {
  node.addAttribute(new XMLAttribute(L"DEFAULT", m_default));
  // Overrides are not written, so they last only as long as this object.
  for (const RenderPassNode& n : m_configured) writeNode(n, node);
}

}  // namespace Trov
