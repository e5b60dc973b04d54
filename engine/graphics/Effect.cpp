// Effects and the compiled-effect cache.
#include "engine/graphics/Effect.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextConvert.h"
#include "platform/win32/files.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {

// Turns an effect description node into a live ID3DXEffect and keeps it working across device
// changes. createFromNode reads name, pool and macros from the node, loads the source file, gets
// compiled bytes from compileOrLoad (a current cache file or a fresh compile), creates the effect
// from them and then fills the technique and parameter tables. reload takes the same path again
// from the stored node. The macro list feeds the cache file name, the cache check, the compile and
// the creation, so it must be complete before compileOrLoad runs; creatingSignal is the last
// chance to add to it.
MyLogFile& effectLog() { return moduleLog(LogModule::Effect); }

const wchar_t* const kPrefix = L"Trov::Effect::createFromNode";

D3DInterface* gD3D = nullptr;
int gCompiles = 0;
// Incremented before it is assigned, so the first build gets 1 and 0 remains free to mean
// unloaded.
std::uint64_t gBuilds = 0;
Effect::PoolLookup gPoolLookup = nullptr;

// Resolved anew on each call, so an interface installed later is picked up by the next build.
D3DInterface* deviceInterface() { return gD3D ? gD3D : D3DInterface::getInstance(); }

// The length is bounded by the buffer size, so text without a terminator is not read past its end.
// A null or empty buffer gives an empty string, which lets callers pass a pointer that D3DX never
// filled.
std::string bufferText(ID3DXBuffer* b) {
  if (!b || !b->GetBufferPointer() || b->GetBufferSize() == 0) return {};
  const char* p = static_cast<const char*>(b->GetBufferPointer());
  return std::string(p, strnlen(p, b->GetBufferSize()));
}

// One byte less than the buffer is offered to the conversion, so the last byte stays zero and the
// string constructor finds an end. Characters the ANSI code page cannot express become a space.
std::string narrowAttribute(const XMLAttribute* a) {
  std::vector<char> buffer(1024, '\0');
  WideCharToMultiByte(CP_ACP, 0, a->getValue().c_str(), -1, buffer.data(), 1023, " ", nullptr);
  return std::string(buffer.data());
}

}  // namespace

// Works together with the effect's PRE_COMPILE setting: when either is off, the cache is neither
// read nor written.
bool Effect::useEffectCache = true;
bool Effect::writeEffectCache = true;
// Skips only the reading. The compile still writes its result when the other switches allow it, so
// a forced run refreshes the cache files.
bool Effect::forceEffectCompile = false;

const std::wstring& Effect::cacheFolder() {
  static const std::wstring folder = L"FXCache";
  return folder;
}

void Effect::setDeviceInterface(D3DInterface* d3d) { gD3D = d3d; }
int Effect::compileCount() { return gCompiles; }
void Effect::setPoolLookup(PoolLookup lookup) { gPoolLookup = lookup; }

// ------------------------------------------------------------ macro list

const D3DXMACRO* EffectMacroList::buildArray() {
  // Pointers from the last call may refer to strings that have since moved or gone, so nothing is
  // kept. An empty macro list still yields a valid array holding just the terminating pair.
  m_array.clear();
  for (const auto& m : m_macros) m_array.push_back({m.name.c_str(), m.definition.c_str()});
  m_array.push_back({nullptr, nullptr});
  return m_array.data();
}

// With "_" for both separators, A=1 and B=2 become "A_1_B_2". An empty list gives empty text,
// which buildCacheFileName uses to leave out the bracketed part.
std::wstring EffectMacroList::toText(const std::wstring& nameSeparator, const std::wstring& macroSeparator) const {
  std::wstring text;
  for (std::size_t i = 0; i < m_macros.size(); ++i) {
    if (i) text += macroSeparator;
    text += narrowToWide(m_macros[i].name) + nameSeparator + narrowToWide(m_macros[i].definition);
  }
  return text;
}

void EffectMacroList::read(const XMLNode& macrosNode) {
  // Macros added earlier are dropped here, so createFromNode must read the node before
  // creatingSignal lets others add theirs.
  clear();
  for (const XMLNode* child : macrosNode.getChildren()) {
    if (child->getName() != L"MACRO") continue;
    const XMLAttribute* name = child->getAttribute(L"NAME");
    if (!name) continue;
    const XMLAttribute* definition = child->getAttribute(L"DEFINITION");
    if (!definition) continue;
    add(narrowAttribute(name), narrowAttribute(definition));
  }
}

// ------------------------------------------------------------ include

HRESULT EffectInclude::Open(D3DXINCLUDE_TYPE, LPCSTR fileName, LPCVOID, LPCVOID* data, UINT* bytes) {
  if (!fileName || !data || !bytes) return E_FAIL;
  *data = nullptr;
  *bytes = 0;
  std::vector<wchar_t> name(1024, L'\0');
  MultiByteToWideChar(CP_ACP, 0, fileName, -1, name.data(), 1023);
  // Names are resolved against the one base folder given at construction, not against the
  // including file. A file included from a subfolder must therefore name its own includes relative
  // to the main source's folder.
  std::wstring path = cleanPath(combinePath(m_baseDirectory, name.data()));
  File file(path);
  if (!file.loadFile(path, GOBManager::getInstance().getOrder(L"DEFAULT")) || !file.isOpen()) return E_FAIL;
  BYTE* content = nullptr;
  UINT count = 0;
  // The array now belongs to the compiler's side, which hands the same pointer back to Close to be
  // freed.
  if (!file.getFILE_DATA(content, count)) return E_FAIL;
  *data = content;
  *bytes = count;
  return S_OK;
}

HRESULT EffectInclude::Close(LPCVOID data) {
  delete[] static_cast<const BYTE*>(data);
  return S_OK;
}

// ------------------------------------------------------------ effect

Effect::Effect(const bool& shaderDebugging) : m_shaderDebugging(shaderDebugging) {}

Effect::~Effect() { unload(); }

// The node, the macros, m_everLoaded and the device connection survive, so reload can build the
// effect again. Handles and description strings belong to the ID3DXEffect, so the tables that hold
// them must go whenever it is released.
void Effect::unload() {
  if (m_effect) {
    m_effect->Release();
    m_effect = nullptr;
  }
  m_loaded = false;
  m_releasedWithDevice = false;
  m_buildId = 0;
  // The two lists own the infos, while the maps merely share the pointers. Deleting through the
  // lists frees each info once, including one that found its name already taken in a map.
  for (auto* p : m_parameterList) delete p;
  for (auto* t : m_techniqueList) delete t;
  m_parameterList.clear();
  m_techniqueList.clear();
  m_bySemantic.clear();
  m_byD3DXName.clear();
  m_parameters.clear();
  m_techniquesByD3DXName.clear();
  m_techniques.clear();
}

D3DXHANDLE Effect::getTechnique(const unsigned& index) const {
  return index < m_techniqueList.size() ? m_techniqueList[index]->handle : nullptr;
}

D3DXHANDLE Effect::getParameterHandle(const std::wstring& name) const {
  auto it = m_parameters.find(name);
  return it == m_parameters.end() ? nullptr : it->second->handle;
}

// Moves the entry instead of adding an alias: after renaming "World" to "gWorld", a lookup of
// "World" finds nothing. If the new name is taken, this parameter can no longer be found by name
// but stays in the parameter list.
bool Effect::setParameterUserName(const std::wstring& name, const std::wstring& userName) {
  auto it = m_parameters.find(name);
  if (it == m_parameters.end()) return false;
  EffectParameterInfo* info = it->second;
  m_parameters.erase(it);
  info->name = userName;
  m_parameters.emplace(userName, info);  // an existing entry of that name stays
  return true;
}

// Follows the same rule as setParameterUserName. getTechnique is unaffected, since it goes by list
// position.
bool Effect::setTechniqueUserName(const std::wstring& name, const std::wstring& userName) {
  auto it = m_techniques.find(name);
  if (it == m_techniques.end()) return false;
  EffectTechniqueInfo* info = it->second;
  m_techniques.erase(it);
  info->name = userName;
  m_techniques.emplace(userName, info);
  return true;
}

// Because the later macro wins, a caller can override what the node defined, and adding the same
// macros at every reload does not make the list grow.
void Effect::addMacros(const EffectMacroList& list) {
  auto& macros = m_macros.macros();
  macros.insert(macros.end(), list.macros().begin(), list.macros().end());
  if (macros.size() < 2) return;
  std::size_t i = 0;
  while (i < macros.size()) {
    bool later = false;
    for (std::size_t j = i + 1; j < macros.size() && !later; ++j) later = macros[j].name == macros[i].name;
    // After an erase the next macro has moved into position i, so i stays. A=1, B=2, A=3 loses its
    // first entry and ends as B=2, A=3.
    if (later) macros.erase(macros.begin() + static_cast<long>(i));
    else ++i;
  }
}

// The macros A=1 and B=2 add "_(A_1_B_2)" to the name. Compile flags are not part of it, so a
// debugging and a normal build share one file, and the check in compileOrLoad has to tell them
// apart.
std::wstring Effect::buildCacheFileName(const std::wstring& sourcePath) {
  std::wstring file = getName() + L"_" + getFileName(sourcePath, true);
  std::wstring macros = m_macros.toText(L"_", L"_");
  if (!macros.empty()) file += L"_(" + macros + L")";
  // Names and macro texts come from data: characters that would lead out of
  // the cache folder (or are no file name characters) become '_'.
  for (wchar_t& c : file)
    if (c < 32 || std::wcschr(L"\\/:*?\"<>|", c)) c = L'_';
  std::wstring name = cacheFolder();
  if (!name.empty()) name += L"\\";
  name += file + L".fxo";
  m_cacheFileName = name;
  return name;
}

// Uses the name stored by the last build; macros changed since then do not alter it.
void Effect::deleteCacheFile() { DeleteFileW(m_cacheFileName.c_str()); }

void Effect::onLostDevice() {
  // The connection to the device outlives a failed reload, so the signal can arrive while there is
  // no effect. D3DX needs this call before the device is reset and OnResetDevice afterwards.
  if (m_effect) m_effect->OnLostDevice();
}

void Effect::onResetDevice() {
  if (m_effect) m_effect->OnResetDevice();
}

void Effect::onDestroyDevice() {
  if (m_connectedTo != nullptr) {
    // A later device object may live at the same address: connect anew.
    m_connectedTo->lostAt(D3DInterface::ResetStage::kResources).disconnect(this);
    m_connectedTo->resetAt(D3DInterface::ResetStage::kResources).disconnect(this);
    m_connectedTo->deviceDestroyed.disconnect(this);
    m_connectedTo = nullptr;
  }
  // Must be read before unload, which clears both m_loaded and the flag set below.
  const bool wasLoaded = m_loaded;
  unload();
  m_releasedWithDevice = wasLoaded;
  if (wasLoaded)
    TROV_LOG(effectLog(), 10, LOG_TYPE_INFO,
             L"Trov::Effect::onDestroyDevice " << getName() << L" released with its device" << std::endl);
}

bool Effect::reload() {
  // m_everLoaded lets an effect through whose last reload failed, so it can be tried again.
  if (!m_loaded && !m_releasedWithDevice && !m_everLoaded) return false;
  if (m_effect) {
    m_effect->Release();
    m_effect = nullptr;
  }
  // createFromNode may assign to m_node, so it works on a copy. As it stores the node only on
  // success, a failed reload leaves the last good description in place.
  XMLNode copy(m_node);
  createFromNode(copy);
  // Also when the build failed: the users learn that the effect is gone.
  reloadedSignal.emit(*this);
  return m_loaded;
}

void Effect::reportCompileFailure(File& file, const char* call, ID3DXBuffer* errors) {
  std::string text = bufferText(errors);
  std::wstring callName = narrowToWide(call);
  std::wstring box = file.getPath() + L"\n" + callName + L"() schlug fehl\n" + narrowToWide(text);
  TROV_LOG(effectLog(), 100, LOG_TYPE_ERROR, kPrefix << L" " << callName << L"() failed" << getName() << std::endl);
  // The compiler's lines name the main source "memory": the log names the file.
  std::string located;
  std::string path = wideToNarrow(file.getPath());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Dropping the six characters of "memory" keeps the bracket: "memory(12): error" becomes the
    // path followed by "(12): error". Lines about included files do not start that way and pass
    // unchanged.
    if (line.rfind("memory(", 0) == 0) line = path + line.substr(6);
    located += line + "\n";
    start = end + 1;
  }
  TROV_LOG(effectLog(), 100, LOG_TYPE_ERROR, kPrefix << L" " << narrowToWide(located));
  // Blocks until the user closes the box, so the log lines are written first.
  MessageBoxW(nullptr, box.c_str(), L"Fehler!", MB_ICONERROR);
}

ID3DXBuffer* Effect::compile(File& file, const std::string& source, EffectInclude& include, DWORD flags,
                             bool writeCache, HRESULT& failed) {
  // Counts attempts, failed ones included; a cache hit does not reach this point.
  ++gCompiles;
  ID3DXEffectCompiler* compiler = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffectCompiler(source.c_str(), static_cast<UINT>(source.size()), m_macros.buildArray(),
                                        &include, flags, &compiler, &errors);
  if (hr < 0) {
    failed = hr;
    // A failure without text is not reported here; createFromNode logs the HRESULT whenever no
    // compiled bytes come back.
    if (errors && !bufferText(errors).empty()) reportCompileFailure(file, "D3DXCreateEffectCompiler", errors);
    if (errors) errors->Release();
    if (compiler) compiler->Release();
    return nullptr;
  }
  // A successful first step can still leave warnings in the buffer. It is released before the
  // pointer is reused for the second step.
  if (errors) errors->Release();
  errors = nullptr;
  ID3DXBuffer* compiled = nullptr;
  hr = compiler->CompileEffect(flags, &compiled, &errors);
  if (hr < 0) {
    failed = hr;
    if (errors && !bufferText(errors).empty()) reportCompileFailure(file, "CompileEffect", errors);
    if (compiled) compiled->Release();
    compiled = nullptr;
  } else if (writeCache) {
    // The result is ignored because the folder usually exists already.
    CreateDirectoryW(cacheFolder().c_str(), nullptr);
    // One piece or nothing: a write cut short never leaves a broken file.
    win32::writeWholeFileAtomic(m_cacheFileName, compiled->GetBufferPointer(), compiled->GetBufferSize());
  }
  if (errors) errors->Release();
  compiler->Release();
  return compiled;
}

// Returns a buffer the caller must release, or null. The flags go back through the reference
// because D3DXCreateEffect must get the same ones.
ID3DXBuffer* Effect::compileOrLoad(File& file, const char* bytes, UINT count, EffectInclude& include, DWORD& flags,
                                   HRESULT& failed) {
  flags = D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY;
  if (m_shaderDebugging) flags |= D3DXSHADER_DEBUG | D3DXSHADER_SKIPOPTIMIZATION;
  buildCacheFileName(file.getPath());
  bool useCache = useEffectCache && m_preCompile;
  // The search order named after the cache folder when the program made one
  // (the cache is written to the disk while the game runs), else the default.
  GOBOrder& order = GOBManager::getInstance().getOrder(cacheFolder());
  bool doCompile = forceEffectCompile || !useCache || !fileExists(m_cacheFileName, order);

  // The source text: UTF-16 after FF FE, else one character per byte.
  std::wstring wide;
  // The bytes 41 00 combine low byte first to 0x0041, "A"; a lone last byte is dropped. The casts
  // to unsigned char matter for bytes from 0x80 up, which a signed char would extend to values
  // such as 0xFFE4.
  if (count >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (UINT i = 2; i + 1 < count; i += 2)
      wide +=
          static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else {
    for (UINT i = 0; i < count; ++i) wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
  }
  std::string source = wideToNarrow(wide);

  if (!doCompile) {
    File cache(m_cacheFileName);
    BYTE* data = nullptr;
    UINT size = 0;
    if (cache.loadFile(m_cacheFileName, order) && cache.getFILE_DATA(data, size)) {
      // A cache file is used only when it was compiled from this very source.
      auto check =
          d3dx9::checkCompiledEffect(data, size, source.c_str(), source.size(), m_macros.buildArray(), &include, flags);
      if (check == d3dx9::CompiledEffectCheck::Current) {
        // D3DX buffers carry the result on both paths, so the caller can release it the same way
        // whether it was loaded or compiled.
        ID3DXBuffer* buffer = nullptr;
        if (D3DXCreateBuffer(size, &buffer) >= 0) std::memcpy(buffer->GetBufferPointer(), data, size);
        delete[] data;
        return buffer;
      }
      // The line tells the archive's shipped file from the player's own.
      TROV_LOG(effectLog(), 50, LOG_TYPE_WARNING,
               kPrefix << L" " << m_cacheFileName << (cache.ownsStream() ? L"" : L" (shipped in the archive)")
                       << (check == d3dx9::CompiledEffectCheck::Damaged ? L" is damaged" : L" is outdated")
                       << L", compiling again" << std::endl);
      delete[] data;
    } else {
      // data is still null when the file could not be loaded, and delete[] accepts that.
      delete[] data;
      TROV_LOG(effectLog(), 50, LOG_TYPE_WARNING,
               kPrefix << L" " << m_cacheFileName << L" cannot be read, compiling again" << std::endl);
    }
  }
  return compile(file, source, include, flags, writeEffectCache && useCache, failed);
}

bool Effect::createFromNode(XMLNode& node) {
  TROV_LOG(effectLog(), 10, LOG_TYPE_INFO, kPrefix << std::endl);
  LogBlock block(effectLog());
  // The old effect goes first, so a failure further down leaves this object unloaded, not running
  // on the previous build.
  unload();
  // A missing attribute keeps the earlier value, so a name set by the caller stays unless the node
  // has its own.
  if (const XMLAttribute* a = node.getAttribute(L"NAME")) setName(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"PRE_COMPILE")) m_preCompile = a->getBool();
  ID3DXEffectPool* pool = nullptr;
  // An unknown pool name leaves the pointer null, and the effect is then created without a shared
  // pool.
  if (const XMLAttribute* a = node.getAttribute(L"EFFECT_POOL")) {
    if (gPoolLookup) {
      pool = gPoolLookup(a->getValue());
    } else if (EffectPool* p = EffectManager::getInstance()->getEffectPool(a->getValue())) {
      pool = p->getPool();
    }
  }
  if (XMLNode* macros = node.getChild(L"MACROS")) m_macros.read(*macros);
  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) return m_loaded;
  File file(*fileNode);
  if (!file.isOpen()) {
    TROV_LOG(effectLog(), 100, LOG_TYPE_ERROR, kPrefix << L" File not loaded" << std::endl);
    return false;
  }
  char* bytes = nullptr;
  UINT count = 0;
  if (!file.getFILE_DATA(bytes, count)) {
    TROV_LOG(effectLog(), 100, LOG_TYPE_ERROR, kPrefix << L" cant get FileData" << std::endl);
    return false;
  }
  EffectInclude include(getFilePath(file.getPath()));
  // Listeners add their macros here, as EffectBundle does. Any later and the cache name and the
  // compile would miss them.
  creatingSignal.emit(*this);

  DWORD flags = 0;
  HRESULT failed = E_FAIL;
  ID3DXBuffer* compiled = compileOrLoad(file, bytes, count, include, flags, failed);
  D3DInterface* d3d = deviceInterface();
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = failed;
  if (compiled) {
    hr = D3DXCreateEffect(d3d->getDevice(), compiled->GetBufferPointer(), compiled->GetBufferSize(),
                          m_macros.buildArray(), &include, flags, pool, &m_effect, &errors);
  }
  if (compiled && hr >= 0) {
    // Creation can succeed and still produce text, which is logged as a warning.
    std::string output = bufferText(errors);
    if (!output.empty())
      TROV_LOG(effectLog(), 50, LOG_TYPE_WARNING,
               kPrefix << file.getPath() << L"\n"
                       << L"D3DXCreateEffect() erzeugte folgende Ausgabe:\n"
                       << narrowToWide(output) << std::endl);
    m_loaded = true;
    m_everLoaded = true;
    m_buildId = ++gBuilds;
    TROV_LOG(effectLog(), 10, LOG_TYPE_INFO, kPrefix << L" " << getName() << L" is OK" << std::endl);
    // Rebuilding on the same device keeps the existing connection; connecting again would run the
    // handlers twice per signal.
    if (m_connectedTo != d3d) {
      if (m_connectedTo != nullptr) {
        m_connectedTo->lostAt(D3DInterface::ResetStage::kResources).disconnect(this);
        m_connectedTo->resetAt(D3DInterface::ResetStage::kResources).disconnect(this);
        m_connectedTo->deviceDestroyed.disconnect(this);
      }
      d3d->lostAt(D3DInterface::ResetStage::kResources).connect(this, &Effect::onLostDevice);
      d3d->resetAt(D3DInterface::ResetStage::kResources).connect(this, &Effect::onResetDevice);
      d3d->deviceDestroyed.connect(this, &Effect::onDestroyDevice);
      m_connectedTo = d3d;
    }
    if (&node != &m_node) m_node = node;
    for (UINT i = 0;; ++i) {
      D3DXHANDLE h = m_effect->GetTechnique(i);
      if (!h) break;
      auto* info = new EffectTechniqueInfo;
      info->handle = h;
      m_effect->GetTechniqueDesc(h, &info->desc);
      info->name = narrowToWide(info->desc.Name ? info->desc.Name : "");
      // The key is the description's own pointer and the map orders by address, so an equal text
      // stored elsewhere does not match.
      m_techniquesByD3DXName.emplace(info->desc.Name, info);
      m_techniques.emplace(info->name, info);
      m_techniqueList.push_back(info);
    }
    for (UINT i = 0;; ++i) {
      // A null parent enumerates the top-level parameters, and a null handle marks the end.
      D3DXHANDLE h = m_effect->GetParameter(nullptr, i);
      if (!h) break;
      auto* info = new EffectParameterInfo;
      info->handle = h;
      m_effect->GetParameterDesc(h, &info->desc);
      info->name = narrowToWide(info->desc.Name ? info->desc.Name : "");
      if (info->desc.Semantic) m_bySemantic.emplace(info->desc.Semantic, info);
      m_byD3DXName.emplace(info->desc.Name, info);
      m_parameters.emplace(info->name, info);
      // Needs the complete technique list, which is why techniques are gathered before parameters.
      for (auto* t : m_techniqueList) info->usedBy[t] = m_effect->IsParameterUsed(h, t->handle) != FALSE;
      m_parameterList.push_back(info);
    }
    // User names come last, because renaming works on entries that must already be in the tables.
    // Renames apply in node order, so a later one can refer to a name given by an earlier one.
    for (const XMLNode* child : m_node.getChildren()) {
      const XMLAttribute* name = child->getAttribute(L"NAME");
      const XMLAttribute* user = child->getAttribute(L"USER_NAME");
      if (child->getName() == L"HANDLE_USERNAME" && name && user)
        setParameterUserName(name->getValue(), user->getValue());
    }
    for (const XMLNode* child : m_node.getChildren()) {
      const XMLAttribute* name = child->getAttribute(L"NAME");
      const XMLAttribute* user = child->getAttribute(L"USER_NAME");
      if (child->getName() == L"TECHNIQUE_USERNAME" && name && user)
        setTechniqueUserName(name->getValue(), user->getValue());
    }
  } else {
    // Reached for a failed compile as well as a failed creation. After a failed compile there is
    // no text here, so only the HRESULT is logged; compile has already shown any messages of its
    // own.
    std::string text = bufferText(errors);
    if (compiled && !text.empty()) {
      std::wstring box = file.getPath() + L"\n" + L"D3DXCreateEffect() schlug fehl\n" + narrowToWide(text);
      TROV_LOG(effectLog(), 100, LOG_TYPE_ERROR, kPrefix << L" D3DXCreateEffect() failed" << getName() << std::endl);
      MessageBoxW(nullptr, box.c_str(), L"Fehler!", MB_ICONERROR);
    } else {
      TROV_LOG(effectLog(), 100, LOG_TYPE_ERROR,
               kPrefix << L" D3DXCreateEffect() failed NAME: " << getName() << L" HRESULT: " << static_cast<long>(hr)
                       << std::endl);
    }
    if (m_effect) {
      m_effect->Release();
      m_effect = nullptr;
    }
  }
  // Success and failure both arrive here, so the buffers and the source bytes are freed in one
  // place.
  if (errors) errors->Release();
  if (compiled) compiled->Release();
  delete[] bytes;
  return m_loaded;
}

}  // namespace Trov
