/*
 * Holds references to the tracks' statistics objects and moves them between memory and the
 * player's file. loadFile reads the file into a node tree and passes it to load, which merges it
 * into the held objects by track name; saveFile builds a new tree through save and writes it.
 * loadFile also sets the file name and the write lock that saveFile obeys.
 */
#include "game/rules/StatistikManager.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"
#include "game/rules/PlayerFile.h"
#include "game/rules/SpeedwayStatistik.h"

StatistikManager* StatistikManager::getInstance() {
  // The log outlives the manager, whose objects log when they go.
  static StatistikManager* instance = [] {
    gameLog();
    static StatistikManager manager;
    return &manager;
  }();
  return instance;
}

StatistikManager::~StatistikManager() { releaseAll(); }

SpeedwayStatistik* StatistikManager::find(const std::wstring& trackName) const {
  for (auto it = m_statistiken.rbegin(); it != m_statistiken.rend(); ++it)
    if ((*it)->getTrackName() == trackName) return *it;
  return nullptr;
}

void StatistikManager::add(SpeedwayStatistik* statistik) {
  if (statistik == nullptr) return;
  statistik->addRef();
  m_statistiken.push_back(statistik);
}

void StatistikManager::releaseAll() {
  std::vector<SpeedwayStatistik*> statistiken;
  // The list is emptied before the releases, so nothing that runs during a release can find an
  // object that is going.
  statistiken.swap(m_statistiken);
  for (SpeedwayStatistik* statistik : statistiken) statistik->release();
}

void StatistikManager::load(const Trov::XMLNode& node) {
  for (const Trov::XMLNode* child : node.getChildren()) {
    if (child->getName() != L"SPEEDWAY_STATISTIK") continue;
    // The track's name is known only after reading, so a fresh object reads the node first. If the
    // track is held, the held object reads it again; otherwise the list takes over the reference
    // from new.
    auto* fresh = new SpeedwayStatistik();
    fresh->load(*child);
    if (SpeedwayStatistik* held = find(fresh->getTrackName())) {
      fresh->release();
      held->load(*child);
    } else {
      m_statistiken.push_back(fresh);
    }
  }
}

void StatistikManager::save(Trov::XMLNode& node) const {
  for (SpeedwayStatistik* statistik : m_statistiken) {
    auto* child = new Trov::XMLNode(L"SPEEDWAY_STATISTIK");
    statistik->save(*child);
    node.addChild(child);
  }
}

bool StatistikManager::loadFile(const std::wstring& fileName) {
  m_fileName = fileName;
  Trov::XMLNode root;
  const PlayerFile::ReadResult read = PlayerFile::read(fileName, L"STATISTIKEN", root);
  m_mustNotWrite = read == PlayerFile::ReadResult::Unreadable;
  load(root);
  return read == PlayerFile::ReadResult::Loaded;
}

bool StatistikManager::saveFile() {
  if (m_mustNotWrite) {
    gameLog().write(
        100, Trov::LOG_TYPE_ERROR,
        L"StatistikManager::saveFile: " + m_fileName + L" is damaged and could not be moved aside; not written over\n");
    return false;
  }
  Trov::XMLNode root(L"STATISTIKEN");
  save(root);
  return PlayerFile::write(root, m_fileName);
}
