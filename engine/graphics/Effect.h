// Effects: one compiled effect (ID3DXEffect) made from an EFFECT entry of a
// configuration file, its techniques by index and its parameters by name
// (or by a user name from the configuration), its preprocessor macros, the
// include handler that finds included files through the data-file search
// order, and the compiled-effect cache ("FXCache\<effect>_<source>[_(<macros>)].fxo").
//
// The cache file holds the compiled form of our effect compiler, which
// carries the identity of the source it came from (the preprocessed text,
// includes and macros included, and the compile flags) and a checksum. A
// cache file made from another source or with other flags is compiled anew,
// a damaged one is detected; either way it is replaced by the fresh compile.
//
// Main thread only. Lines go to "TrovEffect.log".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class D3DInterface;
class EffectPool;
class File;

// A preprocessor macro (narrow text in the ANSI code page).
struct EffectMacro {
  std::string name;
  std::string definition;
};

// Macros in order, and the D3DXMACRO array handed to the compiler.
class EffectMacroList {
 public:
  EffectMacroList() = default;
  EffectMacroList(const EffectMacroList& other) : m_macros(other.m_macros) {}
  EffectMacroList& operator=(const EffectMacroList& other) {
    m_macros = other.m_macros;
    m_array.clear();
    return *this;
  }

  std::vector<EffectMacro>& macros() { return m_macros; }
  const std::vector<EffectMacro>& macros() const { return m_macros; }
  void clear() { m_macros.clear(); }
  void add(const std::string& name, const std::string& definition) { m_macros.push_back({name, definition}); }
  std::size_t size() const { return m_macros.size(); }

  // Built afresh on every call; points into this list's strings and stays
  // valid until the list changes. Ends with the pair of null pointers.
  const D3DXMACRO* buildArray();
  // Each macro's name, the name separator and its definition, with the
  // macro separator between macros (wide text).
  std::wstring toText(const std::wstring& nameSeparator, const std::wstring& macroSeparator) const;
  // Replaces the list by the MACRO children (NAME and DEFINITION; a child
  // lacking either is skipped) of a MACROS node.
  void read(const XMLNode& macrosNode);

 private:
  std::vector<EffectMacro> m_macros;
  std::vector<D3DXMACRO> m_array;
};

// Resolves #include against a base folder through the search order
// "DEFAULT" (archives and disk).
class EffectInclude : public ID3DXInclude {
 public:
  explicit EffectInclude(const std::wstring& baseDirectory = std::wstring()) : m_baseDirectory(baseDirectory) {}
  virtual ~EffectInclude() = default;
  HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) override;
  HRESULT Close(LPCVOID data) override;
  const std::wstring& getBaseDirectory() const { return m_baseDirectory; }

 private:
  std::wstring m_baseDirectory;
};

struct EffectTechniqueInfo {
  std::wstring name;
  D3DXHANDLE handle = nullptr;
  D3DXTECHNIQUE_DESC desc{};
};

struct EffectParameterInfo {
  std::wstring name;
  D3DXHANDLE handle = nullptr;
  D3DXPARAMETER_DESC desc{};
  std::map<EffectTechniqueInfo*, bool> usedBy;
};

class Effect : public NamedObject {
 public:
  explicit Effect(const bool& shaderDebugging);
  ~Effect() override;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Creates the effect from an EFFECT node; returns whether it is loaded.
  bool createFromNode(XMLNode& node);
  // Creates an effect that was loaded once again from the node of its last
  // creation (a failed reload may be tried again once the file is mended)
  // and emits reloadedSignal, also when the build failed (getD3DXEffect is
  // then null). An effect never loaded is not retried.
  bool reload();
  // Releases the compiled effect and forgets techniques and parameters.
  void unload();

  // The technique at that index (the render pass's technique number); 0
  // when there is none.
  D3DXHANDLE getTechnique(const unsigned& index) const;
  // The parameter of that (user) name; 0 when there is none.
  D3DXHANDLE getParameterHandle(const std::wstring& name) const;
  bool setParameterUserName(const std::wstring& name, const std::wstring& userName);
  bool setTechniqueUserName(const std::wstring& name, const std::wstring& userName);
  // Appends the macros; of equal names the later one stays.
  void addMacros(const EffectMacroList& list);

  // Builds the cache file name from the effect's name, the source file's
  // name and the macros, stores and returns it.
  std::wstring buildCacheFileName(const std::wstring& sourcePath);
  // Deletes this effect's cache file (on disk; the result is ignored).
  void deleteCacheFile();

  void onLostDevice();
  void onResetDevice();
  // The device the effect was made on goes: releases the compiled effect
  // (as unload) and remembers to build it again; reload (and the effect
  // manager's next load) builds it on the device current then.
  void onDestroyDevice();
  bool isReleasedWithDevice() const { return m_releasedWithDevice; }
  // A number unique to this build of the compiled effect in this process; 0
  // while unloaded. Values set on the effect last as long as its build.
  std::uint64_t getBuildId() const { return m_buildId; }

  ID3DXEffect* getD3DXEffect() const { return m_effect; }
  bool isLoaded() const { return m_loaded; }
  bool getShaderDebugging() const { return m_shaderDebugging; }
  void setShaderDebugging(bool on) { m_shaderDebugging = on; }
  bool getPreCompile() const { return m_preCompile; }
  EffectMacroList& getMacros() { return m_macros; }
  const std::wstring& getCacheFileName() const { return m_cacheFileName; }
  const std::vector<EffectTechniqueInfo*>& getTechniqueList() const { return m_techniqueList; }
  const std::vector<EffectParameterInfo*>& getParameterList() const { return m_parameterList; }
  const std::map<const char*, EffectParameterInfo*>& getParametersBySemantic() const { return m_bySemantic; }
  const std::map<const char*, EffectParameterInfo*>& getParametersByD3DXName() const { return m_byD3DXName; }

  // Where effects find their device and their pool (the engine's device
  // object and the effect manager by default; tests install their own).
  static void setDeviceInterface(D3DInterface* d3d);
  using PoolLookup = ID3DXEffectPool* (*)(const std::wstring& name);
  static void setPoolLookup(PoolLookup lookup);

  // The cache folder ("FXCache") and the cache switches. Cache files are
  // looked up through the search order named like the folder when the
  // program created one (GOBManager::createOrder), else the default order.
  static const std::wstring& cacheFolder();
  static bool useEffectCache;
  static bool writeEffectCache;
  static bool forceEffectCompile;
  // How many compiles effects have run in this process (for diagnostics and
  // tests of the cache).
  static int compileCount();

  sigslot::signal1<Effect&> reloadedSignal;
  sigslot::signal1<Effect&> creatingSignal;

 private:
  // Compiles the source or loads the cache file; the compiled bytes or none
  // with the HRESULT of the call that failed.
  ID3DXBuffer* compileOrLoad(File& file, const char* bytes, UINT count, EffectInclude& include, DWORD& flags,
                             HRESULT& failed);
  ID3DXBuffer* compile(File& file, const std::string& source, EffectInclude& include, DWORD flags, bool writeCache,
                       HRESULT& failed);
  void reportCompileFailure(File& file, const char* call, ID3DXBuffer* errors);

  ID3DXEffect* m_effect = nullptr;
  bool m_preCompile = true;
  std::map<const char*, EffectParameterInfo*> m_bySemantic;
  std::map<const char*, EffectParameterInfo*> m_byD3DXName;
  std::map<std::wstring, EffectParameterInfo*> m_parameters;
  std::vector<EffectParameterInfo*> m_parameterList;
  std::map<const char*, EffectTechniqueInfo*> m_techniquesByD3DXName;
  std::map<std::wstring, EffectTechniqueInfo*> m_techniques;
  std::vector<EffectTechniqueInfo*> m_techniqueList;
  XMLNode m_node;
  bool m_loaded = false;
  bool m_everLoaded = false;
  bool m_shaderDebugging;
  EffectMacroList m_macros;
  std::wstring m_cacheFileName;
  D3DInterface* m_connectedTo = nullptr;
  bool m_releasedWithDevice = false;
  std::uint64_t m_buildId = 0;
};

}  // namespace Trov
