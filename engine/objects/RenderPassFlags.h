// RenderPassFlags: which render passes draw an object.
//
// A tree of pass names with enable flags, read from an object's
// "RENDERPASSES" node (every child, whatever its tag, is a pass: the tag or
// its "PASS" attribute names it, "ENABLED" switches it, true when absent;
// children are sub-passes), plus override chains added at run time by
// setEnabled (never saved), plus the "DEFAULT" answer when no node decides.
//
// A pass is asked for by its path of names from the outermost pass down.
// Overrides are tried before configured nodes, each list from its last entry
// to its first; a node that matches the path and is disabled says no, an
// enabled one says yes unless a deeper disabled node on the path says no.
#pragma once

#include <string>
#include <vector>

namespace Trov {

class XMLNode;

struct RenderPassNode {
  bool enabled = true;
  std::wstring pass;
  std::vector<RenderPassNode> children;
};

class RenderPassFlags {
 public:
  RenderPassFlags() = default;
  // Reads a "RENDERPASSES" node.
  explicit RenderPassFlags(const XMLNode& renderPasses);

  bool isInRenderPass(const std::vector<std::wstring>& path) const;
  // Switches the pass of the path on or off at run time (an override).
  void setEnabled(const std::vector<std::wstring>& path, bool enabled);
  // "DEFAULT", then the configured nodes as children named by their pass.
  void save(XMLNode& node) const;

  bool getDefault() const { return m_default; }
  void setDefault(bool value) { m_default = value; }
  const std::vector<RenderPassNode>& getConfigured() const { return m_configured; }
  const std::vector<RenderPassNode>& getOverrides() const { return m_overrides; }

  // -1 the node disables the path, 1 it enables it, 0 it does not decide.
  static int matchNamePath(const RenderPassNode& node, const std::vector<std::wstring>& path, std::size_t depth);

 private:
  std::vector<RenderPassNode> m_configured;
  std::vector<RenderPassNode> m_overrides;
  bool m_default = false;
};

}  // namespace Trov
