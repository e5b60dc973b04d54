// The registry of effects: effect pools (shared parameters), effect bundles
// (one source compiled in named permutations, each with its own macros) and
// plain effects, loaded from a scene's effect section ("FX_CONFIG"), found by
// name, owned until exit, and the console commands that reload effects and
// switch shader debugging. Lines go to "TrovEffectManager.log".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/NamedObject.h"
#include "engine/graphics/Effect.h"

namespace Trov {

class XMLNode;

class EffectPool : public NamedObject {
 public:
  explicit EffectPool(const XMLNode& node);
  ~EffectPool() override;
  EffectPool(const EffectPool&) = delete;
  EffectPool& operator=(const EffectPool&) = delete;
  ID3DXEffectPool* getPool() const { return m_pool; }
  ID3DXEffectPool** getPoolPtr() { return &m_pool; }

 private:
  ID3DXEffectPool* m_pool = nullptr;
};

struct EffectPermutation {
  std::wstring name;
  EffectMacroList macros;
  Effect* effect = nullptr;  // one reference held by the bundle
};

class EffectManager;

class EffectBundle : public NamedObject {
 public:
  explicit EffectBundle(EffectManager& manager);
  ~EffectBundle() override;
  EffectBundle(const EffectBundle&) = delete;
  EffectBundle& operator=(const EffectBundle&) = delete;

  // True when the bundle ends up with at least one permutation.
  bool createFromNode(XMLNode& node);
  bool selectPermutation(const std::wstring& name);
  Effect* getEffect() const { return m_current; }
  Effect* getPermutationEffect(const std::wstring& name) const;
  const std::map<std::wstring, EffectPermutation>& getPermutations() const { return m_permutations; }
  void onEffectCreating(Effect& effect);

 private:
  EffectManager& m_manager;
  std::map<std::wstring, EffectPermutation> m_permutations;
  Effect* m_current = nullptr;
  EffectMacroList m_working;
};

class EffectManager : public ConsoleCommandReceiver {
 public:
  static EffectManager* getInstance();
  ~EffectManager() override;

  // Loads the EFFECT_POOL, EFFECT_BUNDLE and EFFECT children (in that
  // order of kinds); names already listed are skipped with a warning.
  // Listed effects whose device was destroyed are built again first, on
  // the device current now (see Effect::onDestroyDevice).
  void load(const XMLNode& node);
  Effect* getEffect(const std::wstring& name) const;
  EffectBundle* getEffectBundle(const std::wstring& name) const;
  EffectPool* getEffectPool(const std::wstring& name) const;
  void reloadAllEffects();
  void deleteAllCacheFiles();

  // Appends an effect to the list and takes a reference (under the list lock).
  void appendEffect(Effect* effect);
  const std::vector<Effect*>& getEffects() const { return m_effects; }
  const std::vector<EffectBundle*>& getBundles() const { return m_bundles; }
  const std::vector<EffectPool*>& getPools() const { return m_pools; }

  // Releases every effect, pool and bundle (the destructor's work; tests
  // start afresh with it).
  void clear();

 protected:
  // The singleton's constructor; tests make managers of their own.
  EffectManager();

 private:
  // The "FX_" commands.
  void registerCommands();

  std::vector<Effect*> m_effects;
  std::vector<EffectBundle*> m_bundles;
  std::vector<EffectPool*> m_pools;
};

}  // namespace Trov
