// The demo's data against the names the game looks up. Every file the scene
// list names (GUI, menus, texts, fonts, sounds, objects, cameras, render
// passes, physics, textures) and the files the game reads itself are loaded;
// then every name of the game's name list (game/app/base/GameIds.h, read from the
// source, so that names added there are checked too) and every text id, font
// and style a GUI file names must resolve to something the data holds. Each
// name that resolves to nothing is listed with its kind and where it comes
// from. Names whose data comes with a screen or feature still on its way are
// listed apart (see kPending) and do not fail the test; once their data is
// there the test says so, and the entry can go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "game/app/base/GameIds.h"
#include "platform/xact3/bankformat.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// A name the data must hold: its kind ("window", "text", ...), the name and
// where it was named.
struct Wanted {
  std::string kind;
  std::wstring name;
  std::string from;
};

// Names the game looks up whose data another part of the game brings with
// its screens; they are expected to be missing until that data arrives.
struct Pending {
  const wchar_t* name;
  const char* area;
};
// None at the moment: every screen of the game has its data.
const std::vector<Pending> kPending = {};

// Names of the list that the data need not hold: the game makes the camera
// itself, and the driver's camera is found by the start of its name.
bool madeByTheGame(const std::wstring& name) {
  return name == GameIds::kMenuCameraName || name == GameIds::kDriverCameraName;
}

// Entries of the list that are no names of the data: the pieces the game
// builds row and object names from (a prefix and a number), and texts it
// shows as they stand.
bool isNamePiece(const std::string& identifier) {
  auto endsWith = [&](const char* end) {
    const std::string e(end);
    return identifier.size() >= e.size() && identifier.compare(identifier.size() - e.size(), e.size(), e) == 0;
  };
  return endsWith("Prefix") || endsWith("Suffix") || identifier == "kEntryNameError";
}

const Pending* pendingEntry(const std::wstring& name) {
  for (const Pending& entry : kPending)
    if (name == entry.name) return &entry;
  return nullptr;
}

// One `inline constexpr` name of GameIds.h: its section ("GUI windows",
// "Texts", ...), identifier and the strings of its initializer.
struct NameEntry {
  std::string section, identifier;
  std::vector<std::wstring> values;
};

std::vector<NameEntry> readNameList(const fs::path& header) {
  std::ifstream in(header);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  std::vector<NameEntry> entries;
  std::string section;
  const std::regex sectionLine(R"(^// ---- (.+?) -+\s*$)");
  const std::regex declaration(R"(inline constexpr const (?:wchar_t|char)\* (\w+)(?:\[\d*\])?\s*=)");
  const std::regex literal(R"re(L?"((?:[^"\\]|\\.)*)")re");
  std::istringstream lines(text);
  std::string line, pending;
  NameEntry current;
  bool inDeclaration = false;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!inDeclaration && std::regex_match(line, m, sectionLine)) {
      section = m[1];
      continue;
    }
    if (!inDeclaration && std::regex_search(line, m, declaration)) {
      current = NameEntry{section, m[1], {}};
      pending = m.suffix();
      inDeclaration = true;
    } else if (inDeclaration) {
      pending += line;
    } else {
      continue;
    }
    const std::size_t end = pending.find(';');
    if (end == std::string::npos) continue;
    const std::string initializer = pending.substr(0, end);
    for (auto it = std::sregex_iterator(initializer.begin(), initializer.end(), literal); it != std::sregex_iterator();
         ++it) {
      std::string value = (*it)[1];
      // Escaped backslashes of paths.
      for (std::size_t p = value.find("\\\\"); p != std::string::npos; p = value.find("\\\\", p + 1)) value.erase(p, 1);
      current.values.emplace_back(value.begin(), value.end());
    }
    entries.push_back(current);
    inDeclaration = false;
  }
  return entries;
}

// Every node of a tree, depth first, with the name of the nearest WINDOW
// around it (or its own).
template <class F>
void eachNode(const Trov::XMLNode& node, F&& f, const std::wstring& window = std::wstring()) {
  const Trov::XMLAttribute* name = node.getName() == L"WINDOW" ? node.getAttribute(L"NAME") : nullptr;
  const std::wstring& here = name != nullptr ? name->getValue() : window;
  f(node, here);
  for (const Trov::XMLNode* child : node.getChildren()) eachNode(*child, f, here);
}

std::wstring attribute(const Trov::XMLNode& node, const wchar_t* key) {
  const Trov::XMLAttribute* a = node.getAttribute(key);
  return a != nullptr ? a->getValue() : std::wstring();
}

class DemoDataNames : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
  }
  void TearDown() override {
    Trov::GUIMenuManager::getInstance()->clear();
    guitest::GUITest::TearDown();
  }

  // A file of the data tree read as tagged text; a missing or broken file
  // is a problem of its own.
  bool read(const std::wstring& file, Trov::XMLNode& root, const std::string& from) {
    if (root.load(file, 0)) return true;
    m_problems.push_back("file " + narrow(file) + " (named by " + from + ") is missing or does not parse");
    return false;
  }

  // The files the scene list names, by stage key, each once (file names
  // are compared without regard to letter case, as the file layer finds
  // them).
  void collectSceneFiles() {
    Trov::XMLNode scenes;
    if (!read(GameIds::kScenesFile, scenes, "the game")) return;
    std::set<std::wstring> seen;
    for (const Trov::XMLNode* part : scenes.getChildren()) {
      const std::string from = "scene part " + narrow(attribute(*part, L"NAME"));
      for (const Trov::XMLNode* child : part->getChildren()) {
        const std::wstring file = attribute(*child, L"FILENAME");
        if (file.empty() || !seen.insert(child->getName() + L"|" + upper(file)).second) continue;
        m_sceneFiles.push_back({child->getName(), file, from});
      }
    }
  }

  std::vector<std::wstring> filesOf(const std::wstring& key) const {
    std::vector<std::wstring> files;
    for (const SceneFile& f : m_sceneFiles)
      if (f.key == key) files.push_back(f.file);
    return files;
  }

  // Loads what the data holds into the sets below.
  void loadData() {
    collectSceneFiles();
    for (const SceneFile& f : m_sceneFiles) {
      Trov::XMLNode root;
      if (!read(f.file, root, f.from)) continue;
      if (f.key == L"FONT_CONFIG") {
        fonts->load(root);
      } else if (f.key == L"TEXTE_CONFIG") {
        texts.load(root);
      } else if (f.key == L"GUI_CONFIG") {
        m_guiFiles.push_back(f.file);
      } else if (f.key == L"GUI_MENUHELPER_CONFIG") {
        m_menuFiles.push_back(f.file);
      } else if (f.key == L"SOUND_CONFIG") {
        readSounds(root, f.file);
      } else if (f.key == L"TEXTUREN_CONFIG") {
        readTextures(root);
      } else {
        // Objects, cameras, render passes, deferred lights, physics groups
        // and materials: every named node counts.
        eachNode(root, [&](const Trov::XMLNode& node, const std::wstring&) {
          const std::wstring& tag = node.getName();
          // The parameters a render configuration lets the game set.
          if (tag == L"STRING_MAPPING" && !attribute(node, L"STRING").empty())
            m_passes.insert(attribute(node, L"STRING"));
          const std::wstring name = attribute(node, L"NAME");
          if (name.empty()) return;
          if (tag == L"OBJEKT" || tag == L"DRIVER") m_objects.insert(name);
          if (tag == L"CAMERA") m_cameras.insert(name);
          if (tag == L"RENDERPASS" || tag == L"POSTEFFECT") m_passes.insert(name);
          if (tag == L"LIGHT") m_lights.insert(name);
          if (tag.find(L"GROUP") != std::wstring::npos || tag == L"MATERIAL") m_physics.insert(name);
        });
      }
    }
    // The files the game reads itself.
    texts.loadFile(GameIds::kLoadTextsFile);
    Trov::XMLNode selectMenus;
    if (read(GameIds::kSelectMenuFile, selectMenus, "the game")) {
      for (const Trov::XMLNode* menu : selectMenus.getChildren()) m_selectMenus.insert(attribute(*menu, L"NAME"));
    }
    Trov::XMLNode inputs;
    if (read(GameIds::kDefaultInputFile, inputs, "the game")) {
      for (const Trov::XMLNode* input : inputs.getChildren()) m_inputs.insert(attribute(*input, L"NAME"));
    }
    // The GUI: every file with the fonts, styles and texts loaded above; the
    // GUI textures come with the template file.
    for (const std::wstring& file : m_guiFiles) {
      Trov::XMLNode root;
      if (!read(file, root, "the scene list")) continue;
      eachNode(root, [&](const Trov::XMLNode& node, const std::wstring& window) {
        if (const Trov::XMLNode* list = node.getChild(L"TEXTURE_2DFILES")) {
          for (const Trov::XMLNode* entry : list->getChildren()) {
            Trov::XMLNode textures;
            if (read(attribute(*entry, L"FILENAME"), textures, narrow(file))) readTextures(textures);
          }
        }
        for (const Trov::XMLAttribute* a : node.getAttributes()) {
          const std::wstring& key = a->getName();
          const std::string from = "GUI file " + narrow(file) + ", window " + narrow(window);
          if (key == L"TEXT_ID") m_wanted.push_back({"text", a->getValue(), from});
          if (key == L"NAME" && node.getName() == L"ANIMATION_GOAL") m_goals.insert(a->getValue());
          if (key == L"FONT_NAME") m_wanted.push_back({"font", a->getValue(), from});
          if (key.rfind(L"FONT_STYLENAME", 0) == 0) m_wanted.push_back({"style", a->getValue(), from});
        }
      });
      gui().loadFile(file);
    }
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    for (const std::wstring& file : m_menuFiles) menus->loadFile(file);
    menus->resolveLinks();
  }

  void readSounds(const Trov::XMLNode& root, const std::wstring& file) {
    for (const Trov::XMLNode* bank : root.getChildren()) {
      if (bank->getName() != L"SOUND_BANK") continue;
      m_banks.insert(attribute(*bank, L"NAME"));
      const Trov::XMLNode* bankFile = bank->getChild(L"FILE");
      if (bankFile == nullptr) continue;
      const std::wstring path = attribute(*bankFile, L"FILENAME");
      std::string native = narrow(path);
      std::replace(native.begin(), native.end(), '\\', '/');
      std::ifstream in(native, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      xact3bank::SoundBank sounds;
      std::string error;
      if (!xact3bank::readSoundBank(bytes.data(), bytes.size(), sounds, error)) {
        m_problems.push_back("sound bank " + native + " (named by " + narrow(file) + "): " + error);
        continue;
      }
      for (const xact3bank::Cue& cue : sounds.cues) m_cues.insert(std::wstring(cue.name.begin(), cue.name.end()));
    }
  }

  void readTextures(const Trov::XMLNode& root) {
    for (const Trov::XMLNode* texture : root.getChildren())
      if (texture->getName().rfind(L"TEXTUR", 0) == 0) m_textures.insert(attribute(*texture, L"NAME"));
  }

  // Whether the data holds a name of the kind.
  bool holds(const std::string& kind, const std::wstring& name) {
    auto in = [&](const std::set<std::wstring>& set) { return set.count(name) != 0; };
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    if (kind == "window") {
      std::vector<Trov::GUIWindow*> windows;
      Trov::GUISystem::getInstance()->findWindowsByUserId(name, windows);
      // A template (a line or row the game copies) counts as a window too.
      return !windows.empty() || Trov::GUISystem::getInstance()->findWindow(name) != nullptr ||
             Trov::GUISystem::getInstance()->findTemplate(name) != nullptr;
    }
    if (kind == "menu") return menus->findMenu(name) != nullptr || in(m_selectMenus);
    if (kind == "text") return texts.getTextObject(name) != nullptr;
    if (kind == "font") return fonts->getFont(name) != nullptr;
    if (kind == "style") return fonts->getFontStyle(name) != nullptr;
    if (kind == "cue") return in(m_cues);
    if (kind == "sound bank") return in(m_banks);
    if (kind == "texture") return in(m_textures);
    if (kind == "input") return in(m_inputs);
    if (kind == "object") return in(m_objects);
    if (kind == "animation goal") return in(m_goals);
    if (kind == "camera, light, pass, render parameter, physics group or object")
      return in(m_cameras) || in(m_lights) || in(m_passes) || in(m_physics) || in(m_objects);
    return false;
  }

  // Every kind of name the data holds; a name of the name list resolves
  // when the data holds it as any of them (the list's sections group names
  // by the code that uses them, not by their kind).
  std::string kindHolding(const std::wstring& name) {
    for (const char* kind : {"window", "menu", "text", "font", "style", "cue", "sound bank", "texture", "input",
                             "camera, light, pass, render parameter, physics group or object", "animation goal"})
      if (holds(kind, name)) return kind;
    return "";
  }

  struct SceneFile {
    std::wstring key, file;
    std::string from;
  };
  std::vector<SceneFile> m_sceneFiles;
  std::vector<std::wstring> m_guiFiles, m_menuFiles;
  std::set<std::wstring> m_selectMenus, m_inputs, m_banks, m_cues, m_textures, m_objects, m_cameras, m_passes, m_lights,
      m_physics, m_goals;
  std::vector<Wanted> m_wanted;
  std::vector<std::string> m_problems;
  testsupport::CwdGuard m_cwd;
};

TEST_F(DemoDataNames, EveryNameTheGameAndTheScreensLookUpIsInTheData) {
  loadData();
  const std::vector<NameEntry> names = readNameList(fs::path(TOLVO_SOURCE_DIR) / "game" / "app" / "base" / "GameIds.h");
  ASSERT_GT(names.size(), 100u) << "the name list was not read";
  for (const NameEntry& entry : names) {
    if (entry.section == "Data files") continue;  // files, file roots, packet and setting words
    if (isNamePiece(entry.identifier)) continue;
    for (const std::wstring& value : entry.values)
      m_wanted.push_back({"", value, "GameIds::" + entry.identifier + " (" + entry.section + ")"});
  }
  // The menus' links lead to menus and windows that exist.
  for (const std::wstring& file : m_menuFiles) {
    Trov::XMLNode root;
    if (!root.load(file, 0)) continue;
    for (const Trov::XMLNode* menu : root.getChildren()) {
      const std::string from = "menu " + narrow(attribute(*menu, L"NAME")) + " in " + narrow(file);
      if (const Trov::XMLNode* windows = menu->getChild(L"GUI_WINDOWS"))
        for (const Trov::XMLProperty* window : windows->getProperties())
          m_wanted.push_back({"window", window->getValue(), from});
      for (const Trov::XMLNode* link : menu->getChildren()) {
        if (link->getName() != L"LINK") continue;
        for (const wchar_t* key : {L"CLICK_WINDOW_USER_ID", L"CLICK_ON_MENU"})
          if (!attribute(*link, key).empty()) m_wanted.push_back({"window", attribute(*link, key), from});
        if (!attribute(*link, L"DST_MENU").empty()) m_wanted.push_back({"menu", attribute(*link, L"DST_MENU"), from});
        if (!attribute(*link, L"INPUT_NAME").empty())
          m_wanted.push_back({"input", attribute(*link, L"INPUT_NAME"), from});
      }
    }
  }

  std::vector<std::string> missing, pending, arrived;
  std::set<std::string> reported;
  for (const Wanted& w : m_wanted) {
    const std::string line = (w.kind.empty() ? "name" : w.kind) + " \"" + narrow(w.name) + "\", named by " + w.from;
    if (!reported.insert(line).second) continue;
    const Pending* entry = pendingEntry(w.name);
    const bool found = w.kind.empty() ? (!kindHolding(w.name).empty() || madeByTheGame(w.name)) : holds(w.kind, w.name);
    if (found) {
      if (entry != nullptr) arrived.push_back(line + " (still listed as pending for " + entry->area + ")");
    } else if (entry != nullptr) {
      pending.push_back(line + " [" + entry->area + "]");
    } else {
      missing.push_back(line);
    }
  }
  auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
  };
  if (!pending.empty()) std::cout << "Names whose data is still on its way:\n" << joined(pending);
  EXPECT_TRUE(m_problems.empty()) << joined(m_problems);
  EXPECT_TRUE(missing.empty()) << "Names that resolve to nothing in the demo data:\n" << joined(missing);
  // Their data has come: the entries may go from the list.
  if (!arrived.empty()) std::cout << "Names listed as pending that the data now holds:\n" << joined(arrived);
}

// The check itself finds what is missing: a name list and a GUI file whose
// names the data does not hold are all reported.
TEST_F(DemoDataNames, ReportsNamesThatResolveToNothing) {
  loadData();
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"window", L"GIBT_ES_NICHT_Button"}, {"menu", L"GIBT_ES_NICHT_MENU"}, {"text", L"GIBT_ES_NICHT_TEXT"},
      {"font", L"GibtEsNichtFont"},        {"style", L"GibtEsNichtStyle"},  {"cue", L"Gibt_Es_Nicht"},
      {"object", L"GIBT_ES_NICHT"},        {"texture", L"GibtEsNichtTex"},  {"input", L"GIBT_ES_NICHT"}};
  for (const auto& [kind, name] : cases) EXPECT_FALSE(holds(kind, name)) << kind;
  // And the same kinds that the demo does hold.
  const std::pair<const char*, const wchar_t*> present[] = {
      {"window", GameIds::kStartButton},
      {"menu", GameIds::kMainMenu},
      {"text", GameIds::kTextLap},
      {"font", GameIds::kWaitFont},
      {"style", GameIds::kWaitStyle},
      {"cue", GameIds::kCountdownCue},
      {"object", L"Pfeil1"},
      {"object", L"Pfeil2"},
      {"input", GameIds::kInputThrottle},
      {"camera, light, pass, render parameter, physics group or object", GameIds::kEgoCamera}};
  for (const auto& [kind, name] : present) EXPECT_TRUE(holds(kind, name)) << kind << " " << narrow(name);

  // The name list reader: sections, arrays and paths.
  const fs::path header = fs::temp_directory_path() / "tolvo_names_test.h";
  {
    std::ofstream out(header);
    out << "// ---- GUI windows --------\n"
           "inline constexpr const wchar_t* kA = L\"A_Button\";\n"
           "// ---- Texts ----\n"
           "inline constexpr const wchar_t* kB[2] = {L\"T1\",\n    nullptr, L\"T2\"};\n"
           "inline constexpr const wchar_t* kPath = L\"data\\\\x.gui\";\n";
  }
  const std::vector<NameEntry> entries = readNameList(header);
  fs::remove(header);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].section, "GUI windows");
  EXPECT_EQ(entries[0].values, std::vector<std::wstring>{L"A_Button"});
  EXPECT_EQ(entries[1].section, "Texts");
  EXPECT_EQ(entries[1].values, (std::vector<std::wstring>{L"T1", L"T2"}));
  EXPECT_EQ(entries[2].values, std::vector<std::wstring>{L"data\\x.gui"});
}

}  // namespace
