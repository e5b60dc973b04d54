/*
 * Builds a menu from its node, animates its windows in and out, and turns key presses, inputs and
 * window clicks into followed links. The three event slots share one routine that differs only in
 * the test it applies to each link. Showing or hiding changes the wanted flag at once but leaves
 * the active flag, which gates the events, to the manager's next update. Showing also makes this
 * the manager's active menu, without hiding the previous one.
 */
#include "engine/gui/GUIMenu.h"

#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"

namespace Trov {

namespace {

const std::wstring kGoalOn = L"AN";
const std::wstring kGoalOff = L"AUS";

// Holds a reference for the life of the guard: a link may lead to code that
// clears the manager while the menu still walks its links.
class Hold {
 public:
  explicit Hold(NamedObject* object) : m_object(object) { m_object->addRef(); }
  ~Hold() { m_object->release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  NamedObject* m_object;
};

}  // namespace

GUIMenu::GUIMenu(const XMLNode& node) : NamedObject(node) {
  DirectInputInterface::getInstance()->getKeyState().pressedSignal.connect(this, &GUIMenu::onKeyPressed);
  Inputmanager::getInstance()->activatedSignal.connect(this, &GUIMenu::onInput);

  for (const XMLNode* child : node.getChildren())
    if (child->getName() == L"LINK") m_links.push_back(GUIMenuLink::create(this, *child));

  if (const XMLAttribute* a = node.getAttribute(L"BRING_TO_FRONT")) m_bringToFront = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"BRING_TO_BACK")) m_bringToBack = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"SPEED_MODIFIER")) {
    const double modifier = a->getDouble();
    // An infinite or NaN modifier is dropped and the default of 1 stays.
    if (std::isfinite(modifier)) m_speedModifier = modifier;
  }

  GUISystem* gui = GUISystem::getInstance();
  if (const XMLNode* windows = node.getChild(L"GUI_WINDOWS")) {
    for (const XMLProperty* name : windows->getProperties()) {
      GUIWindow* window = gui->findWindow(name->getValue());
      if (window == nullptr) continue;
      window->addRef();
      m_windows.push_back(window);
      window->clickedLeftSignal.connect(this, &GUIMenu::onWindowClicked);
      // The descendants are gathered once, here: a window that joins below later is not connected
      // by the menu.
      std::vector<GUIWindow*> below;
      window->collectDescendants(below);
      for (GUIWindow* w : below) w->clickedLeftSignal.connect(this, &GUIMenu::onWindowClicked);
    }
  }
  // Must follow the window loop, since it acts on the windows collected there. Speed 0 makes the
  // rate 0 whatever the modifier, so the goal is set without starting an animation.
  hide(0.0, true);
}

GUIMenu::~GUIMenu() {
  // The windows may outlive the menu: no click of theirs may reach it.
  disconnect_all();
  for (GUIMenuLink* link : m_links) link->release();
  for (GUIWindow* window : m_windows) window->release();
}

void GUIMenu::show(double speed, bool setWanted) {
  if (setWanted) {
    m_wantedActive = true;
    GUIMenuManager::getInstance()->noteWantedChange();
  }
  const double rate = m_speedModifier * speed;
  for (GUIWindow* window : m_windows) {
    // Written as a negation so that a NaN rate also takes this branch. A modifier of 2 at speed 1
    // animates at rate 2; speed 0 or a negative modifier at speed 1 sets the goal directly.
    if (!(rate > 0.0)) {
      window->setAnimationGoal(kGoalOn);
    } else {
      window->startAnimation(kGoalOn, rate);
    }
    if (m_bringToFront) window->bringToFront();
  }
  GUIMenuManager* manager = GUIMenuManager::getInstance();
  // Read before the switch, so listeners receive the previous menu while getActiveMenu already
  // returns this one.
  GUIMenu* old = manager->getActiveMenu();
  manager->setActiveMenuOnly(this);
  manager->menuChangedSignal(old, this);
}

void GUIMenu::hide(double speed, bool setWanted) {
  if (setWanted) {
    m_wantedActive = false;
    GUIMenuManager::getInstance()->noteWantedChange();
  }
  const double rate = m_speedModifier * speed;
  for (GUIWindow* window : m_windows) {
    if (!(rate > 0.0)) {
      window->setAnimationGoal(kGoalOff);
    } else {
      window->startAnimation(kGoalOff, rate);
    }
    if (m_bringToBack) window->sendToBack();
  }
}

void GUIMenu::resolveLinks() {
  for (GUIMenuLink* link : m_links) link->resolveDestination();
}

template <class Matches>
void GUIMenu::followMatching(Matches matches) {
  // Tested once per event: a link that hides this menu does not stop the later ones. If one key
  // matches links to menus A and B, both are shown in list order and B ends as the manager's
  // active menu.
  if (!m_active) return;
  // Declared first, so this reference is dropped last, after the links' own, and the menu cannot
  // be destroyed inside the loop.
  Hold self(this);
  // A snapshot: following a link may change what the menu holds.
  std::vector<GUIMenuLink*> links = m_links;
  for (GUIMenuLink* link : links) link->addRef();
  for (GUIMenuLink* link : links)
    if (matches(*link)) link->follow();
  for (GUIMenuLink* link : links) link->release();
}

void GUIMenu::onKeyPressed(KeyState&, const unsigned char& key) {
  followMatching([key](const GUIMenuLink& link) { return link.matchesKey(key); });
}

void GUIMenu::onInput(Input& input) {
  followMatching([&input](const GUIMenuLink& link) { return link.matchesInput(input); });
}

// The window passed on is the one clicked, possibly a descendant, so a link must name that window
// and not the menu window above it.
void GUIMenu::onWindowClicked(GUIWindow& window) {
  followMatching([&window](const GUIMenuLink& link) { return link.matchesClick(window); });
}

}  // namespace Trov
