/*
 * Reads scene files into two lists of owned scenes, complete ones and parts, and merges named
 * parts into a fresh scene on request. Both entry points, one taking a parsed node and one a file
 * name, end in the same recursive reader, which follows includes depth first and carries the stack
 * of files being read. That stack, not the two lists, is what ends a cycle.
 */
#include "game/rules/SceneManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/File.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/RulesSupport.h"
#include "platform/win32/paths.h"

namespace {

using rules::warn;

// What tells two names of one file apart from names of different files: the
// file's full path where it exists, else the name itself.
std::wstring fileIdentity(const std::wstring& fileName) {
  // Two spellings of one path have to match: "data/x/../a.scn" and "data/a.scn" give the same
  // identity. An empty name or a path error falls back to the name as written.
  const std::string native = win32::toNativePath(fileName);
  std::error_code error;
  const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::path(native), error);
  if (native.empty() || error) return fileName;
  return full.wstring();
}

Scene* findByName(const std::vector<Scene*>& list, const std::wstring& name) {
  for (Scene* scene : list)
    if (scene->getName() == name) return scene;
  return nullptr;
}

}  // namespace

SceneManager* SceneManager::getInstance() {
  // The log outlives the manager, whose scenes log when they go.
  static SceneManager* instance = [] {
    // Function statics are destroyed in reverse order of construction, so this call has to stay
    // ahead of the manager's own static.
    gameLog();
    static SceneManager manager;
    return &manager;
  }();
  return instance;
}

SceneManager::~SceneManager() { releaseAll(); }

void SceneManager::releaseAll() {
  std::vector<Scene*> scenes;
  std::vector<Scene*> parts;
  // Both lists are emptied before the first release, so code that runs while a scene goes cannot
  // find it here. A second call finds nothing to do.
  scenes.swap(m_scenes);
  parts.swap(m_parts);
  for (Scene* scene : scenes) scene->release();
  for (Scene* part : parts) part->release();
}

void SceneManager::load(const Trov::XMLNode& node) {
  std::vector<std::wstring> reading;
  loadEntries(node, reading);
}

bool SceneManager::loadFile(const std::wstring& fileName) {
  Trov::XMLNode root;
  if (!root.load(fileName, 0)) {
    warn(L"SceneManager::loadFile: \"" + fileName + L"\" is not there or not readable");
    return false;
  }
  // The file takes one of the 16 places on the stack itself: from here includes can nest 15 deep,
  // from load 16.
  std::vector<std::wstring> reading{fileIdentity(fileName)};
  loadEntries(root, reading);
  return true;
}

void SceneManager::loadEntries(const Trov::XMLNode& node, std::vector<std::wstring>& reading) {
  // A node's own entries are appended before its includes are opened, so of two equal names the
  // including file's entry is found, not the included one.
  for (const Trov::XMLNode* child : node.getChildren())
    if (child->getName() == L"SCENE") m_scenes.push_back(new Scene(*child));
  for (const Trov::XMLNode* child : node.getChildren())
    if (child->getName() == L"SCENE_PART") m_parts.push_back(new Scene(*child));
  for (Trov::XMLNode* child : node.getChildren()) {
    if (child->getName() != L"SCENE_FILE") continue;
    const Trov::XMLAttribute* name = child->getAttribute(L"FILENAME");
    const std::wstring fileName = name != nullptr ? name->getValue() : std::wstring();
    const std::wstring identity = fileIdentity(fileName);
    // Only the chain of files still open is compared. Two sibling includes of one file are both
    // read, and its entries are then listed twice.
    if (std::find(reading.begin(), reading.end(), identity) != reading.end()) {
      warn(L"SceneManager::load: \"" + fileName + L"\" includes itself; skipped");
      continue;
    }
    if (static_cast<int>(reading.size()) >= kMaxFileDepth) {
      warn(L"SceneManager::load: \"" + fileName + L"\" is nested too deep; skipped");
      continue;
    }
    Trov::File file(*child);
    Trov::XMLNode root;
    if (!file.isOpen() || !root.load(file.getFILE_DATA(), 1)) {
      warn(L"SceneManager::load: \"" + fileName + L"\" is not there or not readable; skipped");
      continue;
    }
    reading.push_back(identity);
    loadEntries(root, reading);
    // Without this, a later sibling include of the same file would be taken for a cycle.
    reading.pop_back();
  }
}

Scene SceneManager::buildScene(const std::vector<std::wstring>& names) const {
  Scene scene;
  for (const std::wstring& name : names) {
    if (const Scene* part = findByName(m_parts, name)) {
      scene.merge(*part);
    } else {
      warn(L"SceneManager::buildScene: no scene part \"" + name + L"\"");
    }
  }
  return scene;
}

Scene* SceneManager::findScene(const std::wstring& name) const { return findByName(m_scenes, name); }

Scene* SceneManager::findScenePart(const std::wstring& name) const { return findByName(m_parts, name); }
