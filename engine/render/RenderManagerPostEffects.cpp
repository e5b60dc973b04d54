// The render manager's post effects: the active chain, the parameters by
// mapping name, their configuration and their console commands.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderManager.h"

namespace Trov {

namespace {

// Splits at whitespace and converts word by word. A word that starts with no number becomes 0 but
// still takes its place, so "1 x 3" gives 1, 0, 3 and the numbers after it keep their positions.
// Empty text gives an empty list; the callers check the size before they index.
std::vector<float> floatList(const std::wstring& text) {
  std::vector<float> values;
  std::wistringstream in(text);
  std::wstring item;
  while (in >> item) values.push_back(static_cast<float>(std::wcstod(item.c_str(), nullptr)));
  return values;
}

// Kinds other than vector and matrix read as FLOAT, the same split the name suggestions below use.
const wchar_t* kindWord(int kind) {
  if (kind == MAPPING_VECTOR) return L"VECTOR";
  if (kind == MAPPING_MATRIX) return L"MATRIX";
  return L"FLOAT";
}

// Compares textures by address, not by name or content. A group is searched through its members by
// recursion, so a group inside a group is covered too; null textures and null members are passed
// over.
bool bindsTexture(const PostEffect& effect, const BaseTexture& texture) {
  for (const StaticPostEffectTexture* bound : effect.getStaticTextures()) {
    if (bound != nullptr && bound->texture == &texture) return true;
  }
  // The cast is null for an effect that is no group, which ends the recursion.
  const auto* group = dynamic_cast<const PE_Combiniation*>(&effect);
  if (group == nullptr) return false;
  return std::any_of(group->getMembers().begin(), group->getMembers().end(), [&texture](const PostEffect* member) {
    return member != nullptr && bindsTexture(*member, texture);
  });
}

}  // namespace

// Stops at the first hit. Effects that are configured but stand in neither chain are not looked
// at, so the answer can change whenever an effect is added or removed.
bool RenderManager::postEffectsRead(const BaseTexture& texture) {
  for (PostEffectRenderer* chain : {&m_postEffectRenderer, m_deferredRenderer.getLightPostEffectRenderer()}) {
    for (const PostEffect* effect : chain->getChain()) {
      if (effect != nullptr && bindsTexture(*effect, texture)) return true;
    }
  }
  return false;
}

// Asks the configured effects in their order and takes the first non-null answer of
// findPostEffect, so the order decides between equal names. An unknown name gives null, which the
// add and remove methods accept; callers can therefore pass the result straight on.
PostEffect* RenderManager::getPostEffect(const std::wstring& name) const {
  for (PostEffect* effect : m_postEffects) {
    if (PostEffect* found = effect->findPostEffect(name)) return found;
  }
  return nullptr;
}

// Null and an effect already in the chain are ignored, which keeps an effect from standing in the
// chain twice and from registering its extra passes a second time.
void RenderManager::addActivePostEffect(PostEffect* effect) {
  if (effect == nullptr) return;
  std::vector<PostEffect*>& chain = m_postEffectRenderer.getChain();
  if (std::find(chain.begin(), chain.end(), effect) != chain.end()) return;
  effect->loadEffect();
  // The passes are set up again only when the effect reports that it registered some.
  if (effect->registerExtraPasses()) m_postEffectRenderer.initAllPasses();
  chain.push_back(effect);
  // A mode switch reaches the effects listed at that moment; one that joins later has to be told
  // the current mode here.
  effect->setDeferred(m_deferredRenderer.isEnabled());
  sortActivePostEffects();
  // The level stays the same; it is applied again because the chain it applies to has just
  // changed.
  setSkipPostEffects(m_skipPostEffects);
}

// For an effect outside the chain nothing is erased, but it is still told the current rendering
// mode.
void RenderManager::removeActivePostEffect(PostEffect* effect) {
  if (effect == nullptr) return;
  std::vector<PostEffect*>& chain = m_postEffectRenderer.getChain();
  // Only an effect of the chain gives up its extra passes: an inactive
  // one holds no registration to give up.
  if (std::find(chain.begin(), chain.end(), effect) != chain.end()) effect->unregisterExtraPasses();
  // Runs from the back so that an erase does not shift entries still to be visited. The test
  // decrements after comparing: a chain of 3 visits 2, 1, 0, and an empty chain is not entered.
  for (std::size_t i = chain.size(); i-- > 0;) {
    if (chain[i] == effect) chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i));
  }
  sortActivePostEffects();
  effect->setDeferred(m_deferredRenderer.isEnabled());
}

// The name is looked up among the configured effects, not in the chain.
void RenderManager::removeActivePostEffect(const std::wstring& name) { removeActivePostEffect(getPostEffect(name)); }

// Stable, so effects of equal priority keep the order in which they were added: priorities 5, 3, 5
// become 3, then the first 5, then the second. The comparison dereferences both entries, so the
// chain must hold no null.
void RenderManager::sortActivePostEffects() {
  std::vector<PostEffect*>& chain = m_postEffectRenderer.getChain();
  std::stable_sort(chain.begin(), chain.end(),
                   [](const PostEffect* a, const PostEffect* b) { return a->getPriority() < b->getPriority(); });
}

// An effect that is both configured and active is told twice with the same value. The second loop
// is there for chain entries that are not themselves in the configured list.
void RenderManager::setPostEffectsDeferred(bool deferred) {
  m_postEffectRenderer.setDeferred(deferred);
  for (PostEffect* effect : m_postEffects) effect->setDeferred(deferred);
  for (PostEffect* effect : m_postEffectRenderer.getChain()) effect->setDeferred(deferred);
}

// ------------------------------------------------------------ parameters by mapping name

void RenderManager::mappingsChanged() {
  // Unique across managers, so a handle never takes one manager's entries
  // for another's.
  static std::uint64_t s_layouts = 0;
  // Incremented before use, so a stamp is at least 1 and 0 stays free to mean "not yet" in handles
  // and managers.
  m_mappingLayout = ++s_layouts;
}

// The setter stands before "&& all", so it runs even after an earlier entry failed: if the second
// of three entries refuses the value, the third is still set and the result is false.
bool RenderManager::setPostEffectParamFloat(const std::wstring& mapping, const float& value) {
  auto it = m_stringMappings.find(mapping);
  if (it == m_stringMappings.end()) return false;
  // Outdates the count remembered by the handles, so their next set writes even if the value is
  // the same. The counter is shared by all mappings: a set by name of one mapping also costs the
  // handles of the others one skipped write.
  ++m_namedWrites;
  bool all = true;
  for (const StringMappingEntry& e : it->second) {
    all = (e.resolved != nullptr && e.effect->setMappedFloat(*e.resolved, value)) && all;
  }
  return all;
}

bool RenderManager::setPostEffectParamFloat(PostEffectParam& param, float value) {
  // A manager without loaded mappings still has stamp 0, like a new handle. Without a stamp of its
  // own here the two would compare equal and the handle would never do its look-up.
  if (m_mappingLayout == 0) mappingsChanged();
  if (param.m_layout != m_mappingLayout) {
    // The handle keeps pointers to the map's values. An unordered_map leaves these in place when
    // it grows, but erasing them ends their life, so a change of the mappings must go with a new
    // stamp.
    auto it = m_stringMappings.find(param.m_mapping);
    param.m_entries = it != m_stringMappings.end() ? &it->second : nullptr;
    // The first handle of a mapping creates its counter, starting at 0; later handles of the same
    // mapping share it.
    param.m_mappingWrites = it != m_stringMappings.end() ? &m_handleWrites[param.m_mapping] : nullptr;
    param.m_layout = m_mappingLayout;
    param.m_hasValue = false;
  }
  // A missing mapping is remembered as null, so repeated sets cost no further search until the
  // stamp changes.
  if (param.m_entries == nullptr) return false;
  // The same bits as last time, and nothing set since: nothing to do.
  if (param.m_hasValue && param.m_namedWrites == m_namedWrites && param.m_ownWrites == *param.m_mappingWrites &&
      std::memcmp(&param.m_value, &value, sizeof value) == 0)
    return param.m_result;
  bool all = true;
  for (const StringMappingEntry& e : *param.m_entries) {
    all = (e.resolved != nullptr && e.effect->setMappedFloat(*e.resolved, value)) && all;
  }
  // Lets handles of one mapping notice each other: A sets and remembers 1, B sets and remembers 2,
  // so A's next set finds 1 against 2 and writes again even with its old value.
  param.m_ownWrites = ++*param.m_mappingWrites;
  param.m_namedWrites = m_namedWrites;
  param.m_hasValue = true;
  param.m_value = value;
  // A failure is kept as well: a skipped set returns what the last real one returned. The
  // comparison above is by bits, so 0.0 and -0.0 count as different values.
  param.m_result = all;
  return all;
}

// Goes by the parameter's name in each effect, not by the resolved mapping the float setters use,
// so an entry without a resolved mapping is still tried.
bool RenderManager::setPostEffectParamVector(const std::wstring& mapping, const D3DXVECTOR4& value) {
  auto it = m_stringMappings.find(mapping);
  if (it == m_stringMappings.end()) return false;
  ++m_namedWrites;
  bool all = true;
  for (const StringMappingEntry& e : it->second) all = e.effect->setVector(e.parameter, value) && all;
  return all;
}

// Counts and combines like the vector setter, so one refusing effect makes the result false
// without stopping the rest.
bool RenderManager::setPostEffectParamMatrix(const std::wstring& mapping, const D3DXMATRIX& value) {
  auto it = m_stringMappings.find(mapping);
  if (it == m_stringMappings.end()) return false;
  ++m_namedWrites;
  bool all = true;
  for (const StringMappingEntry& e : it->second) all = e.effect->setMatrix(e.parameter, value) && all;
  return all;
}

// Each entry overwrites the value, so with several the last one counts: effects holding 0.2 and
// 0.8 give 0.8. True says that the mapping exists; for a missing one the value stays untouched.
bool RenderManager::getPostEffectParamFloat(const std::wstring& mapping, float& value) {
  auto it = m_stringMappings.find(mapping);
  if (it == m_stringMappings.end()) return false;
  for (const StringMappingEntry& e : it->second) value = e.effect->getFloat(e.parameter);
  return true;
}

bool RenderManager::getPostEffectParamVector(const std::wstring& mapping, D3DXVECTOR4& value) {
  auto it = m_stringMappings.find(mapping);
  if (it == m_stringMappings.end()) return false;
  for (const StringMappingEntry& e : it->second) value = e.effect->getVector(e.parameter);
  return true;
}

// Reads kinds and values from the effects at the time of the call, so the list is a snapshot. Its
// order is that of the hash map and thus unspecified, and a mapping with two matching effects
// appears twice.
std::vector<MappingInfo> RenderManager::getPostEffectParamList() const {
  std::vector<MappingInfo> result;
  for (const auto& [name, entries] : m_stringMappings) {
    for (const StringMappingEntry& e : entries) {
      std::vector<MappingInfo> own;
      e.effect->getStringMappings(own);
      for (MappingInfo& info : own) {
        // An effect reports its mappings together; just the one this entry points at belongs in
        // the list.
        if (info.mappingName != e.parameter) continue;
        // Replaces the effect's own group name with the mapping name that the setters and the
        // console commands expect.
        info.groupName = name;
        result.push_back(info);
      }
    }
  }
  return result;
}

// ------------------------------------------------------------ configuration

void RenderManager::loadPostEffects(const XMLNode& node) {
  // Collects the values of the list node's properties; their keys play no part. A missing list
  // gives no names.
  auto names = [&](const wchar_t* key) {
    std::vector<std::wstring> out;
    if (XMLNode* list = node.getChild(key)) {
      for (const XMLProperty* p : list->getProperties()) out.push_back(p->getValue());
    }
    return out;
  };
  // Activation comes first, so an effect named in both lists ends up inactive.
  for (const std::wstring& name : names(L"ACTIVE_POSTEFFECTS")) addActivePostEffect(getPostEffect(name));
  for (const std::wstring& name : names(L"INACTIVE_POSTEFFECTS")) removeActivePostEffect(getPostEffect(name));
  if (const XMLNode* mappings = node.getChild(L"POSTEFFECTS_STRING_MAPPINGS")) loadPostEffectMappings(*mappings);
}

// The three attributes are independent and may stand together. The values go through the setters
// by name, so they reach the effects mapped so far under this name and make handles write again.
void RenderManager::applyInitialValues(const std::wstring& mapping, const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"INITIAL_VALUE")) setPostEffectParamFloat(mapping, a->getFloat());
  if (const XMLAttribute* a = node.getAttribute(L"INITIAL_VECTOR")) {
    const std::vector<float> v = floatList(a->getValue());
    // Fewer than four numbers leave the parameter as it is, and numbers past the fourth are
    // ignored.
    if (v.size() >= 4) setPostEffectParamVector(mapping, D3DXVECTOR4(v[0], v[1], v[2], v[3]));
  }
  if (const XMLAttribute* a = node.getAttribute(L"INITIAL_MATRIX")) {
    const std::vector<float> v = floatList(a->getValue());
    if (v.size() >= 16) {
      D3DXMATRIX m;
      // The numbers are given row by row: index 6 goes to row 1, column 2.
      for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = v[static_cast<std::size_t>(i)];
      setPostEffectParamMatrix(mapping, m);
    }
  }
}

// Can run for several configuration files in turn; entries add up in the same map. A node that
// lacks an attribute or names an effect not configured is skipped, so effects must be configured
// before their mappings.
void RenderManager::loadPostEffectMappings(const XMLNode& node) {
  for (int i = 0, n = node.getChildCount(L"STRING_MAPPING"); i < n; ++i) {
    const XMLNode* child = node.getChild(L"STRING_MAPPING", i);
    const XMLAttribute* effectName = child->getAttribute(L"POSTEFFECT_NAME");
    const XMLAttribute* mapping = child->getAttribute(L"STRING");
    const XMLAttribute* parameter = child->getAttribute(L"PARAM_TO_CHANGE");
    if (effectName == nullptr || mapping == nullptr || parameter == nullptr) continue;
    PostEffect* effect = getPostEffect(effectName->getValue());
    if (effect == nullptr) continue;
    // Creates the list for a new name. This comes after the checks, so a skipped node leaves no
    // empty mapping behind.
    std::vector<StringMappingEntry>& entries = m_stringMappings[mapping->getValue()];
    // A pair of effect and parameter is stored once per mapping; a repeated node would otherwise
    // set and list the parameter twice.
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const StringMappingEntry& e) {
      return e.effect == effect && e.parameter == parameter->getValue();
    });
    if (!known) {
      // The mapping is resolved once here and may be null; float sets then report false for this
      // entry.
      entries.push_back(StringMappingEntry{effect, parameter->getValue(), effect->findMapping(parameter->getValue())});
    }
    // Also lets a handle that searched for this name earlier and found nothing search again.
    mappingsChanged();
    // Applied at once, so it reaches the entries added up to this node: with a value on the first
    // node and none on the second, the second node's effect does not receive it.
    applyInitialValues(mapping->getValue(), *child);
  }
  // Runs after all mapping nodes of this configuration, so these values reach the complete list of
  // effects and override the ones set above. For an unknown mapping the setters return false and
  // nothing happens.
  for (int i = 0, n = node.getChildCount(L"INITIALIZE"); i < n; ++i) {
    const XMLNode* child = node.getChild(L"INITIALIZE", i);
    if (const XMLAttribute* mapping = child->getAttribute(L"STRING")) applyInitialValues(mapping->getValue(), *child);
  }
}

// ------------------------------------------------------------ console

ConsoleCommandTable RenderManager::postEffectCommands() {
  // A parameter of the kind (vector or float) whose mapping name begins
  // with the first argument.
  const auto paramNames = [this](bool vectors) -> ConsoleCommand::Suggester {
    // Builds the list anew on each request, so suggestions follow the current configuration. The
    // flag is captured by value because it must outlast the call that made the suggester.
    return [this, vectors](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
      const std::wstring t = typed.getArgument(0);
      for (const MappingInfo& info : getPostEffectParamList()) {
        const bool isVector = info.kind == MAPPING_VECTOR;
        const bool isFloat = info.kind != MAPPING_VECTOR && info.kind != MAPPING_MATRIX;
        // Prefix test: an empty argument matches every name, and a name shorter than the argument
        // cannot match.
        if ((vectors ? isVector : isFloat) && info.groupName.compare(0, t.size(), t) == 0) {
          suggestions.push_back(info.groupName);
        }
      }
    };
  };
  // The actions and suggesters capture this manager, so the table must not be used after it is
  // gone. The number after each name counts the arguments: 2 for a mapping and one float, 5 for a
  // mapping and four components.
  return {
      {L"RP_POST_addActiveEffect", 1, L"RP_POST_addActiveEffect Name; fügt Posteffekt hinzu",
       [this](TypedConsoleCommand& typed) {
         addActivePostEffect(getPostEffect(typed.getArgument(0)));
         typed.setReply(L"gesetzt");
       },
       [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
         // Offers the configured effects, while the remove command below offers those in the
         // chain.
         suggestNames(m_postEffects, typed.getArgument(0), suggestions);
       }},
      {L"RP_POST_removeActiveEffect", 1, L"RP_POST_removeActiveEffect Name; entfernt Posteffekt",
       [this](TypedConsoleCommand& typed) {
         removeActivePostEffect(typed.getArgument(0));
         typed.setReply(L"entfernt");
       },
       [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
         suggestNames(m_postEffectRenderer.getChain(), typed.getArgument(0), suggestions);
       }},
      {L"RP_POST_setParamFloat", 2, L"RP_POST_setParamFloat Name Wert; setzt einen Posteffect Parameter Float",
       [this](TypedConsoleCommand& typed) {
         typed.setReply(setPostEffectParamFloat(typed.getArgument(0), typed.getFloat(1))
                            ? L"gesetzt"
                            : L"Param wurde nicht gefunden");
       },
       paramNames(false)},
      {L"RP_POST_setParamVector", 5, L"RP_POST_setParamVector Name Wert; setzt einen Posteffect Parameter Vector",
       [this](TypedConsoleCommand& typed) {
         const D3DXVECTOR4 v(typed.getFloat(1), typed.getFloat(2), typed.getFloat(3), typed.getFloat(4));
         typed.setReply(setPostEffectParamVector(typed.getArgument(0), v) ? L"gesetzt" : L"Param wurde nicht gefunden");
       },
       paramNames(true)},
      {L"RP_POST_getParamFloat", 1, L"RP_POST_getParamFloat Name; gibt einen Posteffect Parameter Float",
       [this](TypedConsoleCommand& typed) {
         float value = 0.0f;
         if (!getPostEffectParamFloat(typed.getArgument(0), value)) {
           typed.setReply(L"Param wurde nicht gefunden");
           return;
         }
         std::wostringstream out;
         out << L"Wert: " << value;
         typed.setReply(out.str());
       }},
      {L"RP_POST_getParamVector", 1, L"RP_POST_getParamVector Name; gibt einen Posteffect Parameter Vector",
       [this](TypedConsoleCommand& typed) {
         D3DXVECTOR4 v(0.0f, 0.0f, 0.0f, 0.0f);
         if (!getPostEffectParamVector(typed.getArgument(0), v)) {
           typed.setReply(L"Param wurde nicht gefunden");
           return;
         }
         std::wostringstream out;
         out << L"Wert: " << v.x << L" " << v.y << L" " << v.z << L" " << v.w << L" ";
         typed.setReply(out.str());
       }},
      {L"RP_POST_getAllParamListe", 0, L"RP_POST_getAllParamListe; gibt Liste mit allen Posteffect Parametern",
       [this](TypedConsoleCommand& typed) {
         std::wstring text;
         for (const MappingInfo& info : getPostEffectParamList()) {
           // The line break goes before each entry except the first, so the reply does not end
           // with an empty line.
           if (!text.empty()) text += L"\n";
           text += info.groupName + L" Typ: " + kindWord(info.kind);
         }
         typed.setReply(text);
       }},
  };
}

}  // namespace Trov
