// Effect pools, effect bundles and the effect manager.
#include "engine/graphics/EffectManager.h"

#include <mutex>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

// Loads effect pools, bundles and single effects from a configuration node and keeps them in lists
// searched by name. A bundle builds one effect per permutation from a template and supplies that
// permutation's macros when the effect emits creatingSignal, both at first creation and at every
// reload. Ownership is by reference count: whoever creates an object holds one reference, and each
// list or permutation entry that keeps it holds another. Pools are loaded before bundles and
// effects because effects look their pool up by name while being created. The console commands
// reach the same reload and cache functions.
MyLogFile& effectManagerLog() { return moduleLog(LogModule::EffectManager); }

// The one process-wide lock around appends to the manager's lists.
std::mutex& listLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// ------------------------------------------------------------ pool

EffectPool::EffectPool(const XMLNode& node) : NamedObject(node) {}

EffectPool::~EffectPool() {
  // The pointer may be null, because load also lists a pool whose creation failed.
  if (m_pool) m_pool->Release();
  m_pool = nullptr;
}

// ------------------------------------------------------------ bundle

EffectBundle::EffectBundle(EffectManager& manager) : m_manager(manager) {}

EffectBundle::~EffectBundle() {
  // Gives back the bundle's references only; an effect that the manager also lists lives on.
  for (auto& [name, p] : m_permutations)
    if (p.effect) p.effect->release();
  m_permutations.clear();
}

bool EffectBundle::selectPermutation(const std::wstring& name) {
  auto it = m_permutations.find(name);
  if (it == m_permutations.end()) return false;
  // Takes no reference of its own; the permutation entry keeps the effect alive. An unknown name
  // leaves the current selection as it was.
  m_current = it->second.effect;
  return true;
}

Effect* EffectBundle::getPermutationEffect(const std::wstring& name) const {
  auto it = m_permutations.find(name);
  return it == m_permutations.end() ? nullptr : it->second.effect;
}

// During first creation the effect is not yet in the map, so the macros just read into m_working
// apply. On a reload it is found and gets its stored macros. Without that search, reloading the
// first of two permutations would apply the macros of the second, which m_working still holds.
void EffectBundle::onEffectCreating(Effect& effect) {
  for (const auto& [name, p] : m_permutations)
    if (p.effect == &effect) {
      effect.addMacros(p.macros);
      return;
    }
  effect.addMacros(m_working);
}

bool EffectBundle::createFromNode(XMLNode& node) {
  std::vector<XMLNode*> templates;
  for (XMLNode* child : node.getChildren())
    if (child->getName() == L"EFFECT") templates.push_back(child);
  if (const XMLAttribute* a = node.getAttribute(L"NAME")) setName(a->getValue());
  // A bundle or pool inside a bundle is never loaded: most likely the
  // bundle's end tag is missing and it swallowed what follows it.
  for (XMLNode* child : node.getChildren())
    if (child->getName() == L"EFFECT_BUNDLE" || child->getName() == L"EFFECT_POOL")
      TROV_LOG(effectManagerLog(), 75, LOG_TYPE_WARNING,
               L"Effectbundle " << getName() << L": " << child->getName()
                                << L" inside the bundle is ignored (end tag missing?)" << std::endl);
  // Without a template or a permutation there is nothing to build, and load drops the bundle.
  if (templates.empty() || node.getChildCount(L"PERMUTATION") == 0) return false;
  for (XMLNode* perm : node.getChildren()) {
    if (perm->getName() != L"PERMUTATION") continue;
    // Keeps one permutation's macros from leaking into the next, which may have no MACROS child to
    // replace them.
    m_working.clear();
    if (const XMLAttribute* existing = perm->getAttribute(L"EXISTING_EFFECT")) {
      // The value is split at white space: "Water High" means permutation High of bundle Water.
      // That bundle must already be listed by the manager, so it has to stand earlier in the
      // configuration. If the lookup fails, the permutation is built from its own NAME below.
      std::wistringstream parts(existing->getValue());
      std::wstring bundleName, permName;
      parts >> bundleName >> permName;
      EffectBundle* other = bundleName.empty() ? nullptr : m_manager.getEffectBundle(bundleName);
      Effect* effect = other && !permName.empty() ? other->getPermutationEffect(permName) : nullptr;
      if (effect) {
        // The new reference belongs to the map entry and is given back if the name is already
        // taken. The entry is filed under the other bundle's permutation name. Its macros stay
        // empty because this bundle is not connected to that effect's signal.
        effect->addRef();
        if (!m_permutations.count(permName))
          m_permutations.emplace(permName, EffectPermutation{permName, EffectMacroList(), effect});
        else effect->release();
        continue;
      }
    }
    const XMLAttribute* nameAttr = perm->getAttribute(L"NAME");
    if (!nameAttr) continue;
    std::wstring permName = nameAttr->getValue();
    if (XMLNode* macros = perm->getChild(L"MACROS")) m_working.read(*macros);
    // The first template is the default. A USE_EFFECT that matches no template skips the
    // permutation instead of falling back to it.
    XMLNode* tmpl = templates.front();
    if (const XMLAttribute* use = perm->getAttribute(L"USE_EFFECT")) {
      tmpl = nullptr;
      for (XMLNode* t : templates) {
        const XMLAttribute* n = t->getAttribute(L"NAME");
        if (n && n->getValue() == use->getValue()) {
          tmpl = t;
          break;
        }
      }
      if (!tmpl) continue;
    }
    auto* effect = new Effect(false);
    // Must be connected before createFromNode, which emits the signal just before it compiles.
    effect->creatingSignal.connect(this, &EffectBundle::onEffectCreating);
    // Holds only if the template has no NAME attribute, since createFromNode replaces the name
    // with that.
    effect->setName(permName);
    if (effect->createFromNode(*tmpl)) {
      if (!m_permutations.count(permName)) {
        // The creator's reference passes to the map entry and appendEffect adds the manager's, so
        // the effect ends with two holders.
        m_permutations.emplace(permName, EffectPermutation{permName, m_working, effect});
        m_manager.appendEffect(effect);
      } else {
        // A second permutation of that name: listed by the manager only.
        m_manager.appendEffect(effect);
        effect->release();
      }
    } else {
      effect->release();
    }
  }
  // One usable permutation is enough; those that failed are simply absent.
  return !m_permutations.empty();
}

// ------------------------------------------------------------ manager

EffectManager* EffectManager::getInstance() {
  static EffectManager instance;
  return &instance;
}

EffectManager::EffectManager() { registerCommands(); }

EffectManager::~EffectManager() { clear(); }

// Releases instead of deleting, because permutations hold references to the same effects. Those go
// when their bundle is released.
void EffectManager::clear() {
  for (Effect* e : m_effects) e->release();
  for (EffectPool* p : m_pools) p->release();
  for (EffectBundle* b : m_bundles) b->release();
  m_effects.clear();
  m_pools.clear();
  m_bundles.clear();
}

void EffectManager::appendEffect(Effect* effect) {
  std::lock_guard<std::mutex> guard(listLock());
  m_effects.push_back(effect);
  // The list takes its own reference, so callers still hold theirs and must release it or store
  // it.
  effect->addRef();
}

Effect* EffectManager::getEffect(const std::wstring& name) const {
  // Effects may share a name; the one appended first is found.
  for (Effect* e : m_effects)
    if (e->getName() == name) return e;
  return nullptr;
}

EffectBundle* EffectManager::getEffectBundle(const std::wstring& name) const {
  for (EffectBundle* b : m_bundles)
    if (b->getName() == name) return b;
  return nullptr;
}

EffectPool* EffectManager::getEffectPool(const std::wstring& name) const {
  for (EffectPool* p : m_pools)
    if (p->getName() == name) return p;
  return nullptr;
}

void EffectManager::load(const XMLNode& node) {
  TROV_LOG(effectManagerLog(), 10, LOG_TYPE_INFO, L"Trov::EffectManager::load Start!" << std::endl);
  {
    LogBlock block(effectManagerLog());
    // Effects whose device went are built again on the current device
    // before names are compared: a later scene then finds them working.
    for (Effect* e : m_effects) {
      if (!e->isReleasedWithDevice()) continue;
      TROV_LOG(effectManagerLog(), 10, LOG_TYPE_INFO,
               L"Effect " << e->getName() << L" lost its device, building it again" << std::endl);
      if (!e->reload())
        TROV_LOG(effectManagerLog(), 100, LOG_TYPE_ERROR,
                 L"Effect " << e->getName() << L" could not be built again" << std::endl);
    }
    // Separate passes over the children make the order pools, bundles, effects hold however the
    // configuration mixes them.
    for (XMLNode* child : node.getChildren()) {
      if (child->getName() != L"EFFECT_POOL") continue;
      const XMLAttribute* name = child->getAttribute(L"NAME");
      // An entry without a NAME cannot be compared and is therefore loaded every time.
      if (name && getEffectPool(name->getValue())) {
        TROV_LOG(effectManagerLog(), 75, LOG_TYPE_WARNING,
                 L"Effectpool " << name->getValue() << L" already exists! SKIP loading" << std::endl);
        continue;
      }
      auto* pool = new EffectPool(*child);
      if (D3DXCreateEffectPool(pool->getPoolPtr()) < 0)
        TROV_LOG(effectManagerLog(), 100, LOG_TYPE_ERROR,
                 L"Effectpool " << pool->getName() << L": D3DXCreateEffectPool() failed" << std::endl);
      // Listed even when its creation failed, so the name counts as taken from then on. The
      // creator's reference becomes the list's.
      m_pools.push_back(pool);
    }
    for (XMLNode* child : node.getChildren()) {
      if (child->getName() != L"EFFECT_BUNDLE") continue;
      const XMLAttribute* name = child->getAttribute(L"NAME");
      if (name && getEffectBundle(name->getValue())) {
        TROV_LOG(effectManagerLog(), 75, LOG_TYPE_WARNING,
                 L"Effectbundle " << name->getValue() << L" already exists! SKIP loading" << std::endl);
        continue;
      }
      auto* bundle = new EffectBundle(*this);
      if (bundle->createFromNode(*child)) {
        std::lock_guard<std::mutex> guard(listLock());
        m_bundles.push_back(bundle);
        bundle->addRef();
      }
      // Drops the creator's reference: a listed bundle stays alive through the list's own, a
      // failed one is destroyed here.
      bundle->release();
    }
    for (XMLNode* child : node.getChildren()) {
      if (child->getName() != L"EFFECT") continue;
      const XMLAttribute* name = child->getAttribute(L"NAME");
      // Effects built by bundles are in this list too, so they also block a single effect of the
      // same name.
      if (name && getEffect(name->getValue())) {
        TROV_LOG(effectManagerLog(), 75, LOG_TYPE_WARNING,
                 L"Effect " << name->getValue() << L" already exists! SKIP loading" << std::endl);
        continue;
      }
      auto* effect = new Effect(false);
      if (effect->createFromNode(*child)) appendEffect(effect);
      effect->release();
    }
  }
  TROV_LOG(effectManagerLog(), 10, LOG_TYPE_INFO, L"Trov::EffectManager::load End!" << std::endl);
}

void EffectManager::reloadAllEffects() {
  // Effects that belong to bundles are included, and their bundles supply the macros again through
  // creatingSignal.
  for (Effect* e : m_effects) e->reload();
}

void EffectManager::deleteAllCacheFiles() {
  for (Effect* e : m_effects) e->deleteCacheFile();
}

// ------------------------------------------------------------------ console

void EffectManager::registerCommands() {
  const ConsoleCommand::Suggester effectNames = [this](const TypedConsoleCommand& typed,
                                                       std::vector<std::wstring>& suggestions) {
    suggestNames(m_effects, typed.getArgument(0), suggestions);
  };
  addCommands({
      {L"FX_reloadAllEffects", 0, L"FX_reloadAllEffects; lädt alle Effekte neu",
       [this](TypedConsoleCommand& typed) {
         // Deleting must come before reloading, otherwise the reload could take the old file from
         // the disk again.
         if (typed.getArgumentCount() >= 2 && typed.getBool(1)) deleteAllCacheFiles();
         reloadAllEffects();
         typed.setReply(L"alle Effekte neu geladen");
       }},
      {L"FX_reloadEffect", 1, L"FX_reloadEffect eff; lädt Effekt neu",
       [this](TypedConsoleCommand& typed) {
         Effect* effect = getEffect(typed.getArgument(0));
         if (!effect) {
           typed.setReply(L"Effekt nicht gefunden!");
           return;
         }
         if (typed.getArgumentCount() >= 2 && typed.getBool(1)) effect->deleteCacheFile();
         // A reload that failed says so (the effect stays unloaded).
         typed.setReply(effect->reload() ? L"Effekt neu geladen!" : L"Effekt konnte nicht neu geladen werden!");
       },
       effectNames},
      {L"FX_enableShaderDebugging", 2,
       L"FX_enableShaderDebugging eff 0/1; kompiliert den Effekt neu mit Shaderdebugging an/aus",
       [this](TypedConsoleCommand& typed) {
         Effect* effect = getEffect(typed.getArgument(0));
         if (!effect) {
           typed.setReply(L"Effekt nicht gefunden!");
           return;
         }
         bool on = typed.getBool(1);
         // Starts as true so that a switch already in the wanted position counts as success
         // without a rebuild.
         bool ok = true;
         if (on != effect->getShaderDebugging()) {
           // Set before the reload, because compileOrLoad derives the compile flags from it.
           effect->setShaderDebugging(on);
           ok = effect->reload();
         }
         typed.setReply(ok ? L"Effekt neu kompiliert!" : L"Effekt konnte nicht neu kompiliert werden!");
       },
       effectNames},
  });
}

}  // namespace Trov
