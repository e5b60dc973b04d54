// Inputmanager: the owner of the named inputs.
#include "engine/input/Inputmanager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/InputLog.h"

namespace Trov {

namespace {

// Problems with bindings and input files go to the input module's log
// (which passes them on to the main log).

constexpr const wchar_t* kRoot = L"INPUTS";

// True when the text's outermost element is closed by its own end tag (a
// cut-off file is not).
bool rootIsClosed(const std::wstring& text, const std::wstring& rootName) {
  // Comments are stripped before tokenizing, so an end tag that is merely commented out does not
  // count as closing the tree.
  const XMLTokenList tokens = XMLNode::tokenize(XMLNode::removeComments(text));
  if (tokens.empty()) return false;
  // A root such as <INPUTS/> has no end tag and is complete by itself.
  if (tokens.front().kind == XML_TOKEN_SELF_CLOSING) return true;
  const std::wstring end = L"/" + rootName;
  for (const XMLToken& token : tokens) {
    if (token.kind == XML_TOKEN_TAG && token.text == end) return true;
  }
  return false;
}

}  // namespace

Inputmanager* Inputmanager::getInstance() {
  static Inputmanager instance;
  return &instance;
}

// The list is emptied and restamped before the first release, so code that runs while an Input is
// destroyed finds no half-released entries through findInput.
Inputmanager::~Inputmanager() {
  std::vector<Input*> inputs;
  inputs.swap(m_inputs);
  listChanged();
  for (Input* input : inputs) input->release();
}

// The counter is shared by all managers and starts handing out stamps at 1. A stamp therefore
// belongs to one state of one list, and 0 is left for a list that has never changed. It must be
// called after every change of m_inputs, or an InputRef keeps a pointer to an Input that may be
// gone.
void Inputmanager::listChanged() {
  static std::uint64_t s_stamps = 0;
  m_listStamp = ++s_stamps;
}

void Inputmanager::connectDevices(DeviceStates* devices, PerfTimer* clock, ConsoleSignal* consoleSignal,
                                  bool consoleOpen) {
  m_devices = devices;
  m_clock = clock;
  m_consoleSignal = consoleSignal;
  m_consoleOpen = consoleOpen;
}

Input* Inputmanager::findInput(const std::wstring& name) const {
  for (Input* input : m_inputs) {
    if (input->getName() == name) return input;
  }
  return nullptr;
}

const InputValue* Inputmanager::getInputValue(const std::wstring& name) const {
  Input* input = findInput(name);
  return input != nullptr ? &input->current() : nullptr;
}

// Searches only when the reference was resolved by another manager or at another stamp. If it was
// found at stamp 7 and addInput then replaces an Input (stamps 8 and 9), the next call searches
// again. A failed search is remembered as well, so an unknown name costs no search until the list
// changes.
const InputValue* Inputmanager::getInputValue(InputRef& ref) const {
  if (ref.m_manager != this || ref.m_stamp != m_listStamp || m_listStamp == 0) {
    ref.m_input = findInput(ref.m_name);
    ref.m_manager = this;
    ref.m_stamp = m_listStamp;
  }
  return ref.m_input != nullptr ? &ref.m_input->current() : nullptr;
}

void Inputmanager::addInput(Input* input) {
  // Adding a listed Input again would take a second reference and connect its signals twice.
  if (input == nullptr || std::find(m_inputs.begin(), m_inputs.end(), input) != m_inputs.end()) return;
  input->addRef();
  for (auto it = m_inputs.begin(); it != m_inputs.end(); ++it) {
    if ((*it)->getName() != input->getName()) continue;
    Input* old = *it;
    m_inputs.erase(it);
    // The stamp moves before the release, which may destroy the old Input, so no InputRef still
    // counts as current. The loop has to end here because the erase made its iterator invalid.
    listChanged();
    old->release();
    break;
  }
  input->activatedSignal.connect(this, &Inputmanager::onActivated);
  input->heldSignal.connect(this, &Inputmanager::onHeld);
  input->releasedSignal.connect(this, &Inputmanager::onReleased);
  m_inputs.push_back(input);
  listChanged();
}

bool Inputmanager::setDeadZone(double deadZone) {
  // NaN fails both comparisons and would slip through them; the finite test catches it.
  if (!std::isfinite(deadZone) || deadZone < 0.0 || deadZone >= 1.0) {
    TROV_LOG(inputLog(), 60, LOG_TYPE_WARNING,
             L"Trov::Inputmanager: dead zone " << deadZone << L" refused (0 <= dead zone < 1); it stays " << m_deadZone
                                               << std::endl);
    return false;
  }
  m_deadZone = deadZone;
  return true;
}

void Inputmanager::load(XMLNode& node) {
  for (XMLNode* child : node.getChildren()) {
    if (child->getName() != L"INPUT") continue;
    if (child->getAttribute(L"NAME") == nullptr) {
      TROV_LOG(inputLog(), 60, LOG_TYPE_WARNING,
               L"Trov::Inputmanager::load: an INPUT without NAME; skipped" << std::endl);
      continue;
    }
    auto* input = new Input(std::wstring(), this);
    // The Input is filled before it is added because addInput compares names. When a file holds
    // the same name twice, the later INPUT replaces the earlier one and stands at the end.
    input->load(*child);
    addInput(input);
    input->release();  // the list holds the one reference
  }
  if (XMLAttribute* deadZone = node.getAttribute(L"JOY_DEAD_ZONE")) {
    const std::wstring& text = deadZone->getValue();
    wchar_t* end = nullptr;
    // Only the start of the text has to be a number: "0.3x" gives 0.3. Out-of-range results are
    // left to setDeadZone, which refuses them.
    const double value = std::wcstod(text.c_str(), &end);
    if (end == text.c_str()) {
      TROV_LOG(inputLog(), 60, LOG_TYPE_WARNING,
               L"Trov::Inputmanager::load: JOY_DEAD_ZONE \"" << text << L"\" is no number; it stays " << m_deadZone
                                                             << std::endl);
    } else {
      setDeadZone(value);
    }
  }
}

void Inputmanager::save(XMLNode& node) {
  node.addAttribute(new XMLAttribute(L"JOY_DEAD_ZONE", m_deadZone));
  for (Input* input : m_inputs) {
    auto* child = new XMLNode(L"INPUT");
    input->save(*child);
    node.addChild(child);
  }
}

Inputmanager::FileResult Inputmanager::loadFile(const std::wstring& fileName) {
  MyLogFile& log = inputLog();
  File file(L"Inputmanager_" + fileName);
  GOBOrder& order = GOBManager::getInstance().getOrder(L"DEFAULT");
  // A binding file is optional (the caller decides what a missing one means):
  // probed first, so its absence writes no error.
  if (!optionalFileExists(fileName, order) || !file.loadFile(fileName, order)) {
    TROV_LOG(log, 20, LOG_TYPE_INFO, L"Trov::Inputmanager::loadFile: " << fileName << L" not present" << std::endl);
    return FileResult::Missing;
  }
  const std::wstring text = file.getFILE_DATA();
  XMLNode root;
  // Read whole before anything changes: a file that is not one complete
  // INPUTS tree changes nothing.
  if (!root.load(text, 1) || root.getName() != kRoot || !rootIsClosed(text, kRoot)) {
    TROV_LOG(log, 100, LOG_TYPE_ERROR,
             L"Trov::Inputmanager::loadFile: " << fileName << L" is broken (no complete " << kRoot
                                               << L" tree); its bindings are ignored" << std::endl);
    return FileResult::Broken;
  }
  // This merges into the present list: Inputs the file does not name stay as they are, so a second
  // file needs only the entries that differ. The count logged below covers the whole list.
  load(root);
  TROV_LOG(log, 20, LOG_TYPE_INFO,
           L"Trov::Inputmanager::loadFile: " << fileName << L" loaded, " << m_inputs.size() << L" inputs" << std::endl);
  return FileResult::Loaded;
}

bool Inputmanager::saveFile(const std::wstring& fileName) {
  XMLNode root(kRoot);
  save(root);
  if (!root.save(fileName, true)) {
    TROV_LOG(
        MyLogger::getInstance(), 100, LOG_TYPE_ERROR,
        L"Trov::Inputmanager::saveFile: " << fileName << L" cannot be written; the file is unchanged" << std::endl);
    return false;
  }
  return true;
}

void Inputmanager::update() {
  // A copy with a reference each: a receiver of the signals may change the
  // list.
  std::vector<Input*> nested;
  std::vector<Input*>& inputs = m_updating ? nested : m_evaluating;
  const bool outer = !m_updating;
  m_updating = true;
  inputs.assign(m_inputs.begin(), m_inputs.end());
  // All references are taken before the first evaluation. An Input that a receiver removes during
  // the walk is still alive when its turn comes, and one added meanwhile waits for the next
  // update.
  for (Input* input : inputs) input->addRef();
  for (Input* input : inputs) input->evaluate(INPUT_SOURCE_ALL);
  for (Input* input : inputs) input->release();
  inputs.clear();
  // A nested update must leave the flag set; otherwise a further one would refill m_evaluating
  // while the outer loop is still walking it.
  if (outer) m_updating = false;
}

}  // namespace Trov
