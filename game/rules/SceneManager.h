// SceneManager: the scenes and scene parts of "data\scenes.scn", and the
// building of a level's scene from parts.
//
// The file's root (its name is not checked) holds "SCENE" and "SCENE_PART"
// entries (see Scene) and "SCENE_FILE" file references to further files of
// the same form, read after the entries of their node. An included file
// that is already being read (a file that includes itself, directly or
// through others), or one nested deeper than kMaxFileDepth, is logged and
// skipped; so is one that is missing or not readable. Entries loaded before
// stay; a name may occur twice (the first one is found).
//
// buildScene merges the parts of the given names, in that order, into a new
// scene: a data file that several parts name is kept once, at the place of
// the first part that names it.
//
// The process-wide instance is created on first use and destroyed at exit,
// releasing every scene and part. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "game/rules/Scene.h"

namespace Trov {
class XMLNode;
}

class SceneManager {
 public:
  static constexpr int kMaxFileDepth = 16;

  static SceneManager* getInstance();

  SceneManager() = default;
  ~SceneManager();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Reads the entries of a scene file's root node and its includes.
  void load(const Trov::XMLNode& node);
  // Reads that file (through the search order "DEFAULT") and loads it; the
  // file counts as being read, so it cannot include itself. False when it
  // cannot be read.
  bool loadFile(const std::wstring& fileName);
  // Releases every scene and part.
  void releaseAll();

  // A new scene of the parts of those names in order; unknown names are
  // skipped.
  Scene buildScene(const std::vector<std::wstring>& names) const;

  // The first scene / scene part of exactly that name, or null.
  Scene* findScene(const std::wstring& name) const;
  Scene* findScenePart(const std::wstring& name) const;
  const std::vector<Scene*>& getScenes() const { return m_scenes; }
  const std::vector<Scene*>& getSceneParts() const { return m_parts; }

 private:
  void loadEntries(const Trov::XMLNode& node, std::vector<std::wstring>& reading);

  std::vector<Scene*> m_scenes;  // one reference each
  std::vector<Scene*> m_parts;   // one reference each
};
