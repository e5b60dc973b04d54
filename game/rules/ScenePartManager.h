// ScenePartManager: every selectable part (race modes, cars, tracks), in
// load order.
//
// "data\gameobjekte.itm" holds one "ITEM" child per part file, each a file
// reference (FILENAME, optional GOBORDER, read through File). Loading
// destroys the parts held, builds one part from the root node of every file
// that opens (by its TYPE, see createFromXml; a file that does not open is
// logged and skipped) and then lets every part insert its previews, in
// order. The track statistics must be loaded before (the tracks take theirs
// from the StatistikManager), the race modes after.
//
// The process-wide instance is created on first use and destroyed at exit,
// releasing every part. Parts are handed out as plain pointers that stay
// valid until the next load.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class XMLNode;
}

class SelectableScenePart;

class ScenePartManager {
 public:
  static ScenePartManager* getInstance();

  ScenePartManager() = default;
  ~ScenePartManager();
  ScenePartManager(const ScenePartManager&) = delete;
  ScenePartManager& operator=(const ScenePartManager&) = delete;

  void load(const Trov::XMLNode& node);
  // Releases every part.
  void releaseAll();

  // A new part (one reference, the caller's) of the node's TYPE: "SPEEDWAY",
  // "CAR" or "MODUS" (exact); any other type, or none, gives a plain part.
  static SelectableScenePart* createFromXml(const Trov::XMLNode& node);

  // Every part whose type is exactly that text, in manager order.
  std::vector<SelectableScenePart*> findByType(const std::wstring& type) const;
  // The first part of that type and exactly that name, or null.
  SelectableScenePart* find(const std::wstring& type, const std::wstring& name) const;
  const std::vector<SelectableScenePart*>& getParts() const { return m_parts; }

 private:
  std::vector<SelectableScenePart*> m_parts;  // one reference each
};
