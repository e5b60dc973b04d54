// ID3DXEffect, ID3DXEffectCompiler and ID3DXEffectPool on our effect front
// end and the device's GLSL shaders.
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/fx/fxdata.h"
#include "platform/d3dx9/fx/fxparse.h"
#include "platform/d3dx9/fx/fxpreprocess.h"

// Turns effect source or its compiled form into live effect objects on a Direct3D 9 device. Source
// passes through preprocessor, parser and shader translation in frontEnd, which first looks in a
// process-wide memo; compiled bytes are deserialized instead. BaseImpl then builds a tree of nodes
// over the effect data, hands out node addresses as handles and answers the parameter calls, while
// EffectImpl adds the Begin, BeginPass, CommitChanges, EndPass, End sequence that sends states,
// samplers and constants to the device. Parameter values live in Storage blocks that a pool can
// share between effects. The last part decides whether a compiled effect still matches its source,
// and remembers those answers together with the includes they were based on.
const IID IID_ID3DXEffectPool = {0x9537ab04, 0x3250, 0x412e, {0x82, 0x13, 0xfc, 0xd2, 0xf8, 0x67, 0x79, 0x33}};
const IID IID_ID3DXBaseEffect = {0x17c18ac, 0x103f, 0x4417, {0x8c, 0x51, 0x6b, 0xf6, 0xef, 0x1e, 0x56, 0xbe}};
const IID IID_ID3DXEffect = {0xf6ceb4b3, 0x4e4c, 0x40dd, {0xb8, 0x83, 0x8d, 0x8d, 0xe5, 0xea, 0x0c, 0xd5}};
const IID IID_ID3DXEffectCompiler = {0x51b8a949, 0x1a31, 0x47e6, {0xbe, 0xa0, 0x4b, 0x30, 0xdb, 0x53, 0xf1, 0xe0}};

namespace d3dx9::fx {

// ---------------------------------------------------------------------------
// Front end: source to effect.

namespace {

// The effects this process compiled. Translating the shaders costs far more
// than preprocessing, and a process compiles the same effect again and again:
// for every device it makes, after a device is made anew, for each owner that
// loads it. The key holds everything a compile depends on: the flags, the
// preprocessor's messages, the names of the files the tokens came from and
// every token with its place; so what is found is exactly what a compile
// would make, messages included. Only effects that compiled are kept; beyond
// the bound the oldest go first.
class CompiledEffects {
 public:
  // The local static is built on first use, and the language makes that first use safe from
  // several threads; the mutex inside guards what comes after.
  static CompiledEffects& instance() {
    static CompiledEffects memo;
    return memo;
  }

  // Each string goes in behind its length, so that neighbouring strings cannot run together: "ab"
  // then "c" and "a" then "bc" would otherwise give the same key. The token's place is part of the
  // key because later error and warning texts may name it.
  static std::string keyOf(const std::vector<Token>& tokens, const Diagnostics& diag, DWORD flags) {
    std::string key;
    auto word = [&key](uint32_t w) { key.append(reinterpret_cast<const char*>(&w), sizeof w); };
    auto text = [&](const std::string& t) {
      word(static_cast<uint32_t>(t.size()));
      key += t;
    };
    word(flags);
    text(diag.text);
    word(static_cast<uint32_t>(diag.files.size()));
    for (const std::string& f : diag.files) text(f);
    for (const Token& t : tokens) {
      key += static_cast<char>(t.kind);
      key += static_cast<char>(t.bol ? 1 : 0);
      word(t.file);
      word(t.line);
      word(t.col);
      text(t.text);
    }
    return key;
  }

  // Off also forgets what was kept.
  void setOn(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_on = on;
    if (on) return;
    // The queue holds iterators into the map, so both must be emptied under the same lock; an
    // iterator left behind would dangle.
    m_order.clear();
    m_entries.clear();
    m_bytes = 0;
  }

  // The effect and the messages its compile added, if it was compiled before.
  bool find(const std::string& key, Effect& effect, std::string& messages) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_on) return false;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    // Handed out as a copy, so the caller can move from it or change it without touching the kept
    // entry.
    effect = it->second.effect;
    messages = it->second.messages;
    return true;
  }

  void add(const std::string& key, const Effect& effect, const std::string& messages) {
    // The serialized size stands in for the memory the effect takes. It is worked out before the
    // lock is taken, so other threads do not wait for the serialization.
    const std::size_t bytes = key.size() + messages.size() + serialize(effect).size();
    if (bytes > kBudget) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_on) return;
    // Two threads may compile the same effect at once, both having missed in find. The second
    // finds the key taken and leaves, so the queue holds one iterator per entry and the bytes are
    // counted once.
    auto [it, added] = m_entries.try_emplace(key, Entry{effect, messages, bytes});
    if (!added) return;
    m_order.push_back(it);
    m_bytes += bytes;
    // Evicts from the front until the total fits again. An entry larger than the whole budget was
    // turned away above, so the new one, last in the queue, survives the loop. The size must be
    // subtracted before the erase, which destroys the entry it is read from.
    while (m_bytes > kBudget && !m_order.empty()) {
      m_bytes -= m_order.front()->second.bytes;
      m_entries.erase(m_order.front());
      m_order.pop_front();
    }
  }

 private:
  // 32 MiB, that is 33554432 bytes, counted over keys, messages and serialized effects.
  static constexpr std::size_t kBudget = 32u << 20;
  struct Entry {
    Effect effect;
    std::string messages;
    std::size_t bytes = 0;
  };
  std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
  // Map iterators stay valid while other entries come and go, which is what allows them to be kept
  // here.
  std::deque<std::map<std::string, Entry>::iterator> m_order;  // oldest first
  std::size_t m_bytes = 0;
  bool m_on = true;
};

// Preprocesses in every case, since the key is made from the tokens; only parsing and shader
// translation are skipped on a hit. On success out carries its flags and source hash, and messages
// may still hold warnings. On failure out is left alone and messages is never empty.
bool frontEnd(const char* source, std::size_t size, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
              Effect& out, std::string& messages) {
  Diagnostics diag;
  Preprocessor pp(diag, include);
  pp.define(defines);
  std::vector<Token> tokens;
  bool ok = pp.run(source, size, tokens);
  ParsedEffect pe;
  std::string key;
  if (ok) {
    key = CompiledEffects::keyOf(tokens, diag, flags);
    std::string added;
    if (CompiledEffects::instance().find(key, pe.effect, added)) {
      // The memo keeps only what the compile itself added. The preprocessor's part was produced
      // afresh just now, so joining the two gives the full text once.
      messages = diag.text + added;
      out = std::move(pe.effect);
      return true;
    }
  }
  // Marks where the preprocessor's messages end. With 40 characters so far and 100 after the
  // compile, the last 60 are what the memo stores.
  const std::size_t preprocessed = diag.text.size();
  if (ok) ok = parseEffect(tokens, flags, pe, diag);
  if (ok) ok = compileShaders(pe, flags, diag);
  messages = diag.text;
  if (!ok) {
    if (messages.empty()) messages = "memory(1,1): error: the effect could not be compiled\n";
    return false;
  }
  out = std::move(pe.effect);
  out.flags = flags;
  // The hash covers the preprocessed tokens, not the raw source, so checkAgainstSource can compare
  // it after preprocessing alone. It has to be set before the effect goes into the memo, because a
  // hit returns the stored effect as it is.
  out.sourceHash = hashSource(tokensToText(tokens), flags);
  CompiledEffects::instance().add(key, out, messages.substr(preprocessed));
  return true;
}

// Callers may pass no place for the messages, and an empty text gives a null buffer rather than an
// empty one. The extra byte is the terminating zero, so the buffer can be read as a C string.
HRESULT textBuffer(const std::string& text, LPD3DXBUFFER* out) {
  if (!out) return S_OK;
  *out = nullptr;
  if (text.empty()) return S_OK;
  HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), out);
  if (hr < 0) return hr;
  std::memcpy((*out)->GetBufferPointer(), text.c_str(), text.size() + 1);
  return S_OK;
}

// Copying the bytes reinterprets the bits without breaking the aliasing rules; the number itself
// is not converted.
float asFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
uint32_t fromFloat(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// The word of a parameter element type from a value given as float/int/bool.
uint32_t wordFromFloat(D3DXPARAMETER_TYPE t, float f) {
  if (t == D3DXPT_BOOL) return f != 0.0f ? 1u : 0u;
  if (t == D3DXPT_INT) {
    // Written as a negated range test so that NaN, which fails every comparison, also ends up as
    // 0. The upper bound is exclusive because 2147483648 does not fit an int32_t, and converting
    // it would be undefined. Inside the range the fraction is dropped: 2.7 gives 2 and -2.7 gives
    // -2.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(f));
  }
  return fromFloat(f);
}
// The stored form follows the parameter's type, not the caller's: 3 becomes 1 in a BOOL, 3 in an
// int and the bits of 3.0f (0x40400000) in a float.
uint32_t wordFromInt(D3DXPARAMETER_TYPE t, int32_t n) {
  if (t == D3DXPT_BOOL) return n != 0 ? 1u : 0u;
  if (t == D3DXPT_INT) return static_cast<uint32_t>(n);
  return fromFloat(static_cast<float>(n));
}
// The way back from a stored word. An int word has to pass through int32_t first, or -1 would read
// as 4294967295.0f.
float floatFromWord(D3DXPARAMETER_TYPE t, uint32_t w) {
  if (t == D3DXPT_BOOL) return w ? 1.0f : 0.0f;
  if (t == D3DXPT_INT) return static_cast<float>(static_cast<int32_t>(w));
  return asFloat(w);
}
int32_t intFromWord(D3DXPARAMETER_TYPE t, uint32_t w) {
  if (t == D3DXPT_BOOL) return w ? 1 : 0;
  if (t == D3DXPT_INT) return static_cast<int32_t>(w);
  float f = asFloat(w);
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return 0;
  return static_cast<int32_t>(f);
}

// ---------------------------------------------------------------------------
// Parameter values, possibly shared through a pool.

struct Storage {
  // One block serves a whole top-level parameter: its members and elements point into it by
  // offset. Numbers use words, objects use one texture slot per array element, strings use text.
  std::vector<uint32_t> words;
  std::vector<IDirect3DBaseTexture9*> textures;
  std::string text;
  // Each non-null slot owns one reference, taken in setTextureSlot. With a pool the block may
  // outlive the effect that made it, so the release belongs here and not in the effect.
  ~Storage() {
    for (auto* t : textures)
      if (t) t->Release();
  }
};

// A node of the parameter tree: a top-level parameter, a struct member, an
// array element or an annotation.
struct Node {
  // Points into the effect data held by the same object, as do the name and semantic pointers in
  // desc. That data must stay unchanged and in place once the tree is built.
  const Param* param = nullptr;  // type source (for elements: the array)
  D3DXPARAMETER_DESC desc{};
  // The same block for a top-level node and everything below it, so a value set through
  // "lights[1].color" is seen at once by whoever reads the whole array.
  std::shared_ptr<Storage> storage;
  uint32_t word = 0;    // first word in storage
  uint32_t object = 0;  // first texture slot in storage
  // Set for top-level parameters and the members and elements under them. Annotation nodes keep 0,
  // so this index means nothing for them.
  uint32_t top = 0;     // top-level parameter index
  bool element = false;
  std::vector<Node*> members;
  std::vector<Node*> elements;
  std::vector<Node*> annotations;

  uint32_t count() const { return desc.Elements ? desc.Elements : 1; }
  uint32_t elementWords() const { return param->elementWords(); }
  // An element node shares its Param with the array, so it must count one element only. For float3
  // a[4] the array node gives 12 words and each element node gives 3.
  uint32_t words() const { return element ? param->elementWords() : param->totalWords(); }
  uint32_t objects() const { return element ? 1 : param->elements ? param->elements : 1; }
};

struct PassRt;
// Run-time counterpart of a Technique. The address of this object is the handle callers hold, so
// it is allocated once and never moved.
struct TechRt {
  const Technique* t = nullptr;
  D3DXTECHNIQUE_DESC desc{};
  std::vector<Node*> annotations;
  std::vector<PassRt*> passes;
};
struct PassRt {
  const Pass* p = nullptr;
  D3DXPASS_DESC desc{};
  std::vector<Node*> annotations;
  int32_t vs = -1, ps = -1;  // shaders the pass sets (-1: none, -2: sets null)
};

// Handles are bare addresses, so the kind recorded beside each one is the only thing that tells
// which type it may be cast to.
enum class HandleKind { Param, Technique, Pass };

// ---------------------------------------------------------------------------

class PoolImpl final : public ID3DXEffectPool {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3DXEffectPool)) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  // The storage of a shared parameter: the first effect's, when the types agree.
  std::shared_ptr<Storage> shared(const Param& p, std::shared_ptr<Storage> mine) {
    std::string key = signature(p);
    auto it = entries_.find(p.name);
    if (it != entries_.end()) {
      // The pool holds weak references, so a value lasts only as long as some effect uses it. A
      // block that has gone cannot be locked, and the next effect then starts over with its own
      // initial value.
      if (auto s = it->second.second.lock(); s && it->second.first == key) return s;
    }
    // Reached when the name is new, its block has expired or the types differ. From here on, later
    // effects with the same name and type share this block.
    entries_[p.name] = {key, mine};
    return mine;
  }

 private:
  // Describes the shape of a type, nested members included, but no member names. A row matrix
  // float4x4 that is no array gives "2:3:4x4[0]{}": class, type, rows by columns, element count,
  // members.
  static std::string signature(const Param& p) {
    std::string s = std::to_string(p.cls) + ":" + std::to_string(p.type) + ":" + std::to_string(p.rows) + "x" +
                    std::to_string(p.columns) + "[" + std::to_string(p.elements) + "]{";
    for (const auto& m : p.members) s += signature(m) + ";";
    return s + "}";
  }
  ~PoolImpl() override = default;
  std::atomic<ULONG> refs_{1};
  std::map<std::string, std::pair<std::string, std::weak_ptr<Storage>>> entries_;
};

// Everything both the effect and the compiler answer.
template <class Interface>
class BaseImpl : public Interface {
 public:
  // The data is moved in first and the tree is built in the body, when every member exists; the
  // nodes then point into data_ and not into the caller's object.
  BaseImpl(Effect data, PoolImpl* pool) : data_(std::move(data)) { build(pool); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3DXBaseEffect) || matches(riid)) {
      this->AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT GetDesc(D3DXEFFECT_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    d->Creator = "Tolvo effect compiler";
    d->Parameters = static_cast<UINT>(top_.size());
    d->Techniques = static_cast<UINT>(techs_.size());
    d->Functions = 0;
    return D3D_OK;
  }
  HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) override {
    Node* n = node(h);
    if (!n || !d) return D3DERR_INVALIDCALL;
    *d = n->desc;
    return D3D_OK;
  }
  HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) override {
    TechRt* t = tech(h);
    if (!t || !d) return D3DERR_INVALIDCALL;
    *d = t->desc;
    return D3D_OK;
  }
  HRESULT GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) override {
    PassRt* p = pass(h);
    if (!p || !d) return D3DERR_INVALIDCALL;
    *d = p->desc;
    return D3D_OK;
  }
  HRESULT GetFunctionDesc(D3DXHANDLE, D3DXFUNCTION_DESC*) override { return D3DERR_INVALIDCALL; }

  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT i) override {
    if (!parent) return i < top_.size() ? handle(top_[i]) : nullptr;
    Node* n = node(parent);
    // An array node has no members of its own. Callers first ask for an element, whose element
    // count is 0, and then for that element's members.
    if (!n || n->desc.Elements || i >= n->members.size()) return nullptr;
    return handle(n->members[i]);
  }
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    if (!name) return nullptr;
    // A node topPath finds is a known handle already.
    if (!parent) return reinterpret_cast<D3DXHANDLE>(topPath(name));
    Node* n = node(parent);
    if (!n || n->desc.Elements) return nullptr;
    return handle(resolvePath(n->members, name));
  }
  D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    if (!semantic) return nullptr;
    std::vector<Node*>* scope = &top_;
    if (parent) {
      Node* n = node(parent);
      if (!n) return nullptr;
      scope = &n->members;
    }
    for (Node* n : *scope)
      if (n->desc.Semantic && strcasecmp(n->desc.Semantic, semantic) == 0) return handle(n);
    return nullptr;
  }
  D3DXHANDLE GetParameterElement(D3DXHANDLE h, UINT i) override {
    Node* n = node(h);
    if (!n || !n->desc.Elements || i >= n->desc.Elements) return nullptr;
    // The element's node is made on the first request and returned again afterwards, so the same
    // index gives the same handle.
    return handle(elementNode(n, i));
  }
  D3DXHANDLE GetTechnique(UINT i) override {
    return i < techs_.size() ? handleOf(techs_[i], HandleKind::Technique) : nullptr;
  }
  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (TechRt* t : techs_)
      if (t->desc.Name && std::strcmp(t->desc.Name, name) == 0) return handleOf(t, HandleKind::Technique);
    return nullptr;
  }
  D3DXHANDLE GetPass(D3DXHANDLE h, UINT i) override {
    TechRt* t = tech(h);
    if (!t || i >= t->passes.size()) return nullptr;
    return handleOf(t->passes[i], HandleKind::Pass);
  }
  D3DXHANDLE GetPassByName(D3DXHANDLE h, LPCSTR name) override {
    TechRt* t = tech(h);
    if (!t || !name) return nullptr;
    for (PassRt* p : t->passes)
      if (p->desc.Name && std::strcmp(p->desc.Name, name) == 0) return handleOf(p, HandleKind::Pass);
    return nullptr;
  }
  D3DXHANDLE GetFunction(UINT) override { return nullptr; }
  D3DXHANDLE GetFunctionByName(LPCSTR) override { return nullptr; }
  D3DXHANDLE GetAnnotation(D3DXHANDLE h, UINT i) override {
    std::vector<Node*>* a = annotationsOf(h);
    return a && i < a->size() ? handle((*a)[i]) : nullptr;
  }
  D3DXHANDLE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) override {
    std::vector<Node*>* a = annotationsOf(h);
    if (!a || !name) return nullptr;
    for (Node* n : *a)
      if (std::strcmp(n->desc.Name, name) == 0) return handle(n);
    return nullptr;
  }

  HRESULT SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override {
    Node* n = node(h);
    if (!n || !data || n->desc.Flags & D3DX_PARAMETER_ANNOTATION) return D3DERR_INVALIDCALL;
    // For strings, data points to a char pointer and not to the characters; bytes plays no part.
    if (n->desc.Type == D3DXPT_STRING) return SetString(h, *static_cast<const LPCSTR*>(data));
    if (isTexture(n)) {
      if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
      // Slots are counted in host pointers and capped at what the node owns: an element node owns
      // one, an array one for each element. Surplus input is ignored.
      UINT count = std::min<UINT>(bytes / static_cast<UINT>(sizeof(void*)), n->objects());
      auto* const* tex = static_cast<IDirect3DBaseTexture9* const*>(data);
      for (UINT i = 0; i < count; ++i) setTextureSlot(n, i, tex[i]);
      return D3D_OK;
    }
    if (n->desc.Class == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
    // Takes whole words only and no more than the node has. For a float3, 64 bytes set 3 words, 8
    // bytes set the first 2 and leave the third, and 10 bytes also set 2.
    UINT words = std::min<UINT>(bytes / 4, n->words());
    std::memcpy(n->storage->words.data() + n->word, data, words * 4u);
    changed();
    return D3D_OK;
  }
  HRESULT GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override {
    Node* n = node(h);
    if (!n || !data) return D3DERR_INVALIDCALL;
    // The caller receives a pointer into the storage, not a copy. It holds until the string is
    // next set or the storage goes away.
    if (n->desc.Type == D3DXPT_STRING) {
      if (bytes < sizeof(LPCSTR)) return D3DERR_INVALIDCALL;
      *static_cast<LPCSTR*>(data) = n->storage->text.c_str();
      return D3D_OK;
    }
    if (isTexture(n)) {
      UINT count = std::min<UINT>(bytes / static_cast<UINT>(sizeof(void*)), n->objects());
      if (count == 0) return D3DERR_INVALIDCALL;
      auto** tex = static_cast<IDirect3DBaseTexture9**>(data);
      for (UINT i = 0; i < count; ++i) {
        tex[i] = n->storage->textures[n->object + i];
        // Each texture handed out carries a reference that the caller must release.
        if (tex[i]) tex[i]->AddRef();
      }
      return D3D_OK;
    }
    if (n->desc.Class == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
    // Unlike SetValue, which accepts part of a value, reading needs room for all of it.
    if (bytes < n->desc.Bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, n->storage->words.data() + n->word, n->words() * 4u);
    return D3D_OK;
  }
  // Scalar setters write the node's first word only; the rest of a vector, matrix or array keeps
  // its values.
  HRESULT SetBool(D3DXHANDLE h, BOOL b) override { return setScalar(h, b ? 1.0f : 0.0f, b ? 1 : 0, true); }
  HRESULT GetBool(D3DXHANDLE h, BOOL* b) override {
    Node* n = numeric(h);
    if (!n || !b) return D3DERR_INVALIDCALL;
    *b = intFromWord(n->desc.Type, n->storage->words[n->word]) != 0;
    return D3D_OK;
  }
  HRESULT SetBoolArray(D3DXHANDLE h, const BOOL* b, UINT count) override {
    Node* n = numeric(h);
    // The limit is every word of the node, so one call can fill an array of vectors or a struct.
    // Counting too many is refused before anything is written.
    if (!n || !b || count > n->words()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) n->storage->words[n->word + i] = wordFromInt(typeAt(n, i), b[i] ? 1 : 0);
    changed();
    return D3D_OK;
  }
  HRESULT GetBoolArray(D3DXHANDLE h, BOOL* b, UINT count) override {
    Node* n = numeric(h);
    if (!n || !b || count > n->words()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) b[i] = intFromWord(typeAt(n, i), n->storage->words[n->word + i]) != 0;
    return D3D_OK;
  }
  HRESULT SetInt(D3DXHANDLE h, INT v) override { return setScalar(h, static_cast<float>(v), v, false); }
  HRESULT GetInt(D3DXHANDLE h, INT* v) override {
    Node* n = numeric(h);
    if (!n || !v) return D3DERR_INVALIDCALL;
    *v = intFromWord(n->desc.Type, n->storage->words[n->word]);
    return D3D_OK;
  }
  HRESULT SetIntArray(D3DXHANDLE h, const INT* v, UINT count) override {
    Node* n = numeric(h);
    if (!n || !v || count > n->words()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) n->storage->words[n->word + i] = wordFromInt(typeAt(n, i), v[i]);
    changed();
    return D3D_OK;
  }
  HRESULT GetIntArray(D3DXHANDLE h, INT* v, UINT count) override {
    Node* n = numeric(h);
    if (!n || !v || count > n->words()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) v[i] = intFromWord(typeAt(n, i), n->storage->words[n->word + i]);
    return D3D_OK;
  }
  HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override { return setScalar(h, f, 0, false, true); }
  HRESULT GetFloat(D3DXHANDLE h, FLOAT* f) override {
    Node* n = numeric(h);
    if (!n || !f) return D3DERR_INVALIDCALL;
    *f = floatFromWord(n->desc.Type, n->storage->words[n->word]);
    return D3D_OK;
  }
  HRESULT SetFloatArray(D3DXHANDLE h, const FLOAT* f, UINT count) override {
    Node* n = numeric(h);
    if (!n || !f || count > n->words()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) n->storage->words[n->word + i] = wordFromFloat(typeAt(n, i), f[i]);
    changed();
    return D3D_OK;
  }
  HRESULT GetFloatArray(D3DXHANDLE h, FLOAT* f, UINT count) override {
    Node* n = numeric(h);
    if (!n || !f || count > n->words()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) f[i] = floatFromWord(typeAt(n, i), n->storage->words[n->word + i]);
    return D3D_OK;
  }
  HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override { return SetVectorArray(h, v, 1); }
  HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override { return GetVectorArray(h, v, 1); }
  HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override {
    Node* n = numeric(h);
    if (!n || !v || n->desc.Class == D3DXPC_STRUCT || isMatrix(n) || count > n->count()) return D3DERR_INVALIDCALL;
    // Elements are packed without padding to four components. In a float3 array, element 2 starts
    // at word 6, and w of each input vector is dropped.
    UINT comps = n->desc.Columns;
    for (UINT e = 0; e < count; ++e) {
      const float c[4] = {v[e].x, v[e].y, v[e].z, v[e].w};
      for (UINT k = 0; k < comps && k < 4; ++k)
        n->storage->words[n->word + e * comps + k] = wordFromFloat(n->desc.Type, c[k]);
    }
    changed();
    return D3D_OK;
  }
  HRESULT GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count) override {
    Node* n = numeric(h);
    if (!n || !v || n->desc.Class == D3DXPC_STRUCT || isMatrix(n) || count > n->count()) return D3DERR_INVALIDCALL;
    UINT comps = n->desc.Columns;
    for (UINT e = 0; e < count; ++e) {
      // Components the parameter does not have read as 0, so a float2 comes back as (x, y, 0, 0).
      float c[4] = {0, 0, 0, 0};
      for (UINT k = 0; k < comps && k < 4; ++k)
        c[k] = floatFromWord(n->desc.Type, n->storage->words[n->word + e * comps + k]);
      v[e] = D3DXVECTOR4(c[0], c[1], c[2], c[3]);
    }
    return D3D_OK;
  }
  HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override { return setMatrices(h, m, 1, false); }
  HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override { return getMatrices(h, m, 1, false); }
  HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override {
    return setMatrices(h, m, count, false);
  }
  HRESULT GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override { return getMatrices(h, m, count, false); }
  HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override { return setMatrices(h, m, 1, true); }
  HRESULT GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override { return getMatrices(h, m, 1, true); }
  HRESULT SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override {
    return setMatrices(h, m, count, true);
  }
  HRESULT SetString(D3DXHANDLE h, LPCSTR s) override {
    Node* n = node(h);
    if (!n || !s || n->desc.Type != D3DXPT_STRING || n->desc.Flags & D3DX_PARAMETER_ANNOTATION)
      return D3DERR_INVALIDCALL;
    n->storage->text = s;
    return D3D_OK;
  }
  HRESULT GetString(D3DXHANDLE h, LPCSTR* s) override {
    Node* n = node(h);
    if (!n || !s || n->desc.Type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
    *s = n->storage->text.c_str();
    return D3D_OK;
  }
  HRESULT SetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9 t) override {
    Node* n = node(h);
    // An array has no single slot to set. Callers go through an element's handle, or use SetValue
    // for several at once.
    if (!n || !isTexture(n) || n->desc.Elements) return D3DERR_INVALIDCALL;
    setTextureSlot(n, 0, t);
    return D3D_OK;
  }
  HRESULT GetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9* t) override {
    Node* n = node(h);
    if (!n || !t || !isTexture(n) || n->desc.Elements) return D3DERR_INVALIDCALL;
    *t = n->storage->textures[n->object];
    if (*t) (*t)->AddRef();
    return D3D_OK;
  }

 protected:
  virtual ~BaseImpl() = default;
  virtual bool matches(REFIID riid) = 0;
  virtual void changed() {}

  // A handle is either an address given out earlier or, as D3DX allows, a parameter's name or
  // path. The address is looked up first and is read as text only when unknown. A known handle of
  // another kind gives null and is not tried as a name.
  Node* node(D3DXHANDLE h) {
    if (!h) return nullptr;
    auto it = handles_.find(h);
    if (it != handles_.end())
      return it->second == HandleKind::Param ? reinterpret_cast<Node*>(const_cast<char*>(h)) : nullptr;
    return topPath(h);
  }
  TechRt* tech(D3DXHANDLE h) {
    if (!h) return nullptr;
    auto it = handles_.find(h);
    if (it != handles_.end())
      return it->second == HandleKind::Technique ? reinterpret_cast<TechRt*>(const_cast<char*>(h)) : nullptr;
    // Text that is no known handle is matched against the technique names, so callers may pass a
    // name where a handle is expected.
    for (TechRt* t : techs_)
      if (t->desc.Name && std::strcmp(t->desc.Name, h) == 0) return t;
    return nullptr;
  }
  // Passes are found by handle only: a pass name does not say which technique it belongs to.
  PassRt* pass(D3DXHANDLE h) {
    if (!h) return nullptr;
    auto it = handles_.find(h);
    if (it != handles_.end())
      return it->second == HandleKind::Pass ? reinterpret_cast<PassRt*>(const_cast<char*>(h)) : nullptr;
    return nullptr;
  }
  D3DXHANDLE handle(Node* n) { return n ? handleOf(n, HandleKind::Param) : nullptr; }
  template <class T>
  D3DXHANDLE handleOf(T* p, HandleKind kind) {
    auto h = reinterpret_cast<D3DXHANDLE>(p);
    // Handed out again and again: no node made for one already known.
    handles_.try_emplace(h, kind);
    return h;
  }

  Effect data_;
  std::vector<Node*> top_;
  std::vector<TechRt*> techs_;

 private:
  std::vector<Node*>* annotationsOf(D3DXHANDLE h) {
    if (!h) return nullptr;
    auto it = handles_.find(h);
    if (it == handles_.end()) {
      // With a plain name a parameter is tried before a technique, so a parameter hides a
      // technique of the same name here.
      if (Node* n = topPath(h)) return &n->annotations;
      if (TechRt* t = tech(h)) return &t->annotations;
      return nullptr;
    }
    void* p = const_cast<char*>(h);
    if (it->second == HandleKind::Param) return &static_cast<Node*>(p)->annotations;
    if (it->second == HandleKind::Technique) return &static_cast<TechRt*>(p)->annotations;
    return &static_cast<PassRt*>(p)->annotations;
  }

  // A path from the top level, as resolvePath finds it. The parameters are
  // fixed once the effect is built (an element's node, made at its first
  // look-up, stays), so a path found names the same node for the effect's
  // life: found paths are kept, and the names the engine asks for every
  // frame cost one hash instead of a walk comparing names. A node found is
  // made a known handle at once (handles are never forgotten), so that its
  // handle needs no second look-up.
  Node* topPath(const char* path) {
    const std::string_view key(path);
    // The lookup works on a view of the caller's text, so a hit allocates no string.
    if (auto it = foundPaths_.find(key); it != foundPaths_.end()) return it->second;
    Node* n = resolvePath(top_, path);
    // Paths that lead nowhere are not kept: each such request walks the tree again, and the map
    // cannot grow from wrong names.
    if (n) {
      foundPaths_.emplace(std::string(key), n);
      handle(n);
    }
    return n;
  }
  struct PathHash {
    using is_transparent = void;
    // A string and a view of the same characters hash alike, which lookup by view relies on.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Node*, PathHash, std::equal_to<>> foundPaths_;

  // "name", "name.member", "name[2]", "name[2].member"...
  Node* resolvePath(std::vector<Node*>& scope, const char* path) {
    // Each round handles one name with its index. For "lights[2].color" the first round reads
    // "lights", the bracket loop moves to element 2, the dot switches the scope to that element's
    // members, and the second round finds "color". Null means some step failed; an empty path also
    // gives null.
    std::string p = path;
    std::vector<Node*>* cur = &scope;
    Node* n = nullptr;
    std::size_t i = 0;
    while (i < p.size()) {
      std::size_t j = i;
      while (j < p.size() && p[j] != '.' && p[j] != '[') ++j;
      std::string name = p.substr(i, j - i);
      n = nullptr;
      // The loop does not stop at a match, so if a scope held the same name twice, the later one
      // would be taken.
      for (Node* c : *cur)
        if (std::strcmp(c->desc.Name, name.c_str()) == 0) n = c;
      if (!n) return nullptr;
      while (j < p.size() && p[j] == '[') {
        std::size_t close = p.find(']', j);
        // Only arrays can be indexed. An element node counts as no array, so a second index as in
        // "a[1][2]" is refused here.
        if (close == std::string::npos || !n->desc.Elements) return nullptr;
        char* end = nullptr;
        unsigned long idx = std::strtoul(p.c_str() + j + 1, &end, 10);
        // The number must run right up to the bracket, so "a[1x]" fails, and an index equal to the
        // element count is already too large.
        if (end != p.c_str() + close || idx >= n->desc.Elements) return nullptr;
        n = elementNode(n, static_cast<UINT>(idx));
        j = close + 1;
      }
      if (j < p.size()) {
        // Members hang on one element, so "lights.color" is refused when lights is an array; it
        // has to be "lights[0].color".
        if (p[j] != '.' || n->desc.Elements) return nullptr;
        cur = &n->members;
        i = j + 1;
      } else {
        i = j;
      }
    }
    return n;
  }

  bool isTexture(const Node* n) const { return n->desc.Type >= D3DXPT_TEXTURE && n->desc.Type <= D3DXPT_TEXTURECUBE; }
  bool isMatrix(const Node* n) const {
    return n->desc.Class == D3DXPC_MATRIX_ROWS || n->desc.Class == D3DXPC_MATRIX_COLUMNS;
  }
  Node* numeric(D3DXHANDLE h) {
    Node* n = node(h);
    // Gatekeeper for the number accessors. A node without words is refused, so the callers may
    // read or write the first word without checking again.
    if (!n || n->desc.Class == D3DXPC_OBJECT || n->words() == 0) return nullptr;
    return n;
  }
  // The element type at word i (structs mix types).
  D3DXPARAMETER_TYPE typeAt(Node* n, UINT i) {
    if (n->desc.Class != D3DXPC_STRUCT) return n->desc.Type;
    // For struct {float3 a; int b} the list reads float, float, float, int, so word 3 is an int
    // and word 4, in the next array element, is a float again. The list is built anew for each
    // call, so the array functions do this once per word on structs.
    std::vector<D3DXPARAMETER_TYPE> types;
    flatTypes(*n->param, types, n->element ? 1 : (n->param->elements ? n->param->elements : 1));
    return i < types.size() ? types[i] : D3DXPT_FLOAT;
  }
  // Walks members in declaration order, repeating each array member, which is the same order in
  // which buildMembers lays out the words.
  static void flatTypes(const Param& p, std::vector<D3DXPARAMETER_TYPE>& out, uint32_t count) {
    for (uint32_t e = 0; e < count; ++e) {
      if (p.cls == D3DXPC_STRUCT) {
        for (const auto& m : p.members) flatTypes(m, out, m.elements ? m.elements : 1);
      } else {
        for (uint32_t k = 0; k < p.rows * p.columns; ++k) out.push_back(p.type);
      }
    }
  }
  // The value arrives as float or as integer, and isFloat tells which argument counts; the other
  // is ignored. With isBool, any non-zero integer is stored as 1. Annotations cannot be changed.
  HRESULT setScalar(D3DXHANDLE h, float f, int32_t i, bool isBool, bool isFloat = false) {
    Node* n = numeric(h);
    if (!n || n->desc.Flags & D3DX_PARAMETER_ANNOTATION) return D3DERR_INVALIDCALL;
    D3DXPARAMETER_TYPE t = typeAt(n, 0);
    n->storage->words[n->word] = isFloat ? wordFromFloat(t, f) : wordFromInt(t, isBool ? (i != 0) : i);
    changed();
    return D3D_OK;
  }
  HRESULT setMatrices(D3DXHANDLE h, const D3DXMATRIX* m, UINT count, bool transpose) {
    Node* n = numeric(h);
    if (!n || !m || !isMatrix(n) || count > n->count()) return D3DERR_INVALIDCALL;
    UINT rows = n->desc.Rows, cols = n->desc.Columns;
    for (UINT e = 0; e < count; ++e)
      for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < cols; ++c) {
          float v = transpose ? m[e].m[c][r] : m[e].m[r][c];
          // Words lie row by row whatever the matrix class. In an array of 4x4 matrices, element
          // 1, row 2, column 3 is word 16 + 8 + 3 = 27. For smaller matrices only the upper left
          // part of the input is used.
          n->storage->words[n->word + e * rows * cols + r * cols + c] = wordFromFloat(n->desc.Type, v);
        }
    changed();
    return D3D_OK;
  }
  HRESULT getMatrices(D3DXHANDLE h, D3DXMATRIX* m, UINT count, bool transpose) {
    Node* n = numeric(h);
    if (!n || !m || !isMatrix(n) || count > n->count()) return D3DERR_INVALIDCALL;
    UINT rows = n->desc.Rows, cols = n->desc.Columns;
    for (UINT e = 0; e < count; ++e) {
      // A parameter smaller than 4x4 fills only its own cells, so the others must be cleared first
      // or the caller would see whatever was in its memory.
      std::memset(&m[e], 0, sizeof(D3DXMATRIX));
      for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < cols; ++c) {
          float v = floatFromWord(n->desc.Type, n->storage->words[n->word + e * rows * cols + r * cols + c]);
          (transpose ? m[e].m[c][r] : m[e].m[r][c]) = v;
        }
    }
    return D3D_OK;
  }
  void setTextureSlot(Node* n, UINT i, IDirect3DBaseTexture9* t) {
    auto& slot = n->storage->textures[n->object + i];
    // The new texture is referenced before the old one is released. If both are the same and this
    // slot held the last reference, the other order would destroy the texture just being set.
    if (t) t->AddRef();
    if (slot) slot->Release();
    slot = t;
    changed();
  }

  Node* newNode() {
    // Nodes are allocated one by one and kept until the effect goes, so their addresses stay good
    // as handles however many are added later.
    nodes_.push_back(std::make_unique<Node>());
    return nodes_.back().get();
  }
  void describe(Node* n, const Param& p, bool element) {
    // The names in desc are pointers into p and not copies, so p must live as long as the node.
    n->param = &p;
    n->element = element;
    n->desc.Name = p.name.c_str();
    n->desc.Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    n->desc.Class = p.cls;
    n->desc.Type = p.type;
    n->desc.Rows = p.rows;
    n->desc.Columns = p.columns;
    n->desc.Elements = element ? 0 : p.elements;
    n->desc.Annotations = element ? 0 : static_cast<UINT>(p.annotations.size());
    n->desc.StructMembers = static_cast<UINT>(p.members.size());
    n->desc.Flags = p.flags;
    // An element reports the size of one element, and 4 for an object. For float4 c[8] the array
    // reports 128 bytes and each element 16.
    n->desc.Bytes = element ? (p.cls == D3DXPC_OBJECT ? 4 : p.elementWords() * 4) : p.bytes();
  }
  // Members of a struct node (one element) laid out from its first word.
  void buildMembers(Node* n) {
    // Arrays get no members here; elementNode calls this again for each element it makes. The
    // recursion covers structs inside structs.
    if (n->param->cls != D3DXPC_STRUCT || n->desc.Elements) return;
    uint32_t word = n->word;
    for (const auto& m : n->param->members) {
      Node* c = newNode();
      describe(c, m, false);
      c->storage = n->storage;
      c->word = word;
      c->top = n->top;
      // Members follow each other without gaps. In struct {float3 a; float b[2]; int c} placed at
      // word 8, a starts at 8, b at 11 and c at 13.
      word += m.totalWords();
      buildMembers(c);
      n->members.push_back(c);
    }
  }
  Node* elementNode(Node* n, UINT i) {
    if (n->elements.empty()) n->elements.assign(n->desc.Elements, nullptr);
    // A reference into this node's own element list, which was sized above. Making the new node
    // does not touch that list, so the reference stays valid.
    Node*& e = n->elements[i];
    if (!e) {
      e = newNode();
      describe(e, *n->param, true);
      e->storage = n->storage;
      // Element i starts i element sizes after the array: for float3 a[4] at word 0, element 2
      // starts at word 6.
      e->word = n->word + i * n->param->elementWords();
      e->object = n->object + i;
      e->top = n->top;
      buildMembers(e);
    }
    return e;
  }
  void annotations(const std::vector<Param>& from, std::vector<Node*>& to) {
    for (const auto& a : from) {
      Node* n = newNode();
      describe(n, a, false);
      // Annotations get storage of their own and are never passed to the pool, even when their
      // parameter is shared.
      n->storage = std::make_shared<Storage>();
      n->storage->words = a.value;
      n->storage->text = a.text;
      n->storage->textures.assign(a.cls == D3DXPC_OBJECT ? (a.elements ? a.elements : 1) : 0, nullptr);
      buildMembers(n);
      to.push_back(n);
    }
  }
  void build(PoolImpl* pool) {
    // top_ is filled in the order of data_.params, one node for each. Shader constant copies and
    // sampler entries name parameters by that index, so the two lists must stay in step.
    for (uint32_t i = 0; i < data_.params.size(); ++i) {
      const Param& p = data_.params[i];
      Node* n = newNode();
      describe(n, p, false);
      n->top = i;
      auto s = std::make_shared<Storage>();
      s->words = p.value;
      s->text = p.text;
      s->textures.assign(p.cls == D3DXPC_OBJECT ? (p.elements ? p.elements : 1) : 0, nullptr);
      // A block already in the pool wins, and the initial value just copied from this effect is
      // dropped with its own block. Effects joining later therefore see the current value and do
      // not reset it.
      n->storage = (pool && (p.flags & D3DX_PARAMETER_SHARED)) ? pool->shared(p, s) : s;
      buildMembers(n);
      annotations(p.annotations, n->annotations);
      top_.push_back(n);
    }
    for (const auto& t : data_.techniques) {
      auto tr = std::make_unique<TechRt>();
      tr->t = &t;
      tr->desc.Name = t.name.empty() ? nullptr : t.name.c_str();
      tr->desc.Passes = static_cast<UINT>(t.passes.size());
      tr->desc.Annotations = static_cast<UINT>(t.annotations.size());
      annotations(t.annotations, tr->annotations);
      for (const auto& p : t.passes) {
        auto pr = std::make_unique<PassRt>();
        pr->p = &p;
        pr->desc.Name = p.name.empty() ? nullptr : p.name.c_str();
        pr->desc.Annotations = static_cast<UINT>(p.annotations.size());
        annotations(p.annotations, pr->annotations);
        for (const auto& s : p.states) {
          // Keeps "the pass sets no shader" (-1) apart from "the pass sets a null shader" (-2).
          // When a pass assigns the same kind twice, the last assignment counts, as it does on the
          // device.
          if (s.kind == StateKind::VertexShader) pr->vs = s.shader >= 0 ? s.shader : -2;
          if (s.kind == StateKind::PixelShader) pr->ps = s.shader >= 0 ? s.shader : -2;
        }
        tr->passes.push_back(pr.get());
        passStore_.push_back(std::move(pr));
      }
      techs_.push_back(tr.get());
      techStore_.push_back(std::move(tr));
    }
  }

  std::atomic<ULONG> refs_{1};
  std::deque<std::unique_ptr<Node>> nodes_;
  std::vector<std::unique_ptr<TechRt>> techStore_;
  std::vector<std::unique_ptr<PassRt>> passStore_;
  // Keyed by the address itself, not by the text it might point to, since hashing a char pointer
  // hashes the pointer.
  std::unordered_map<D3DXHANDLE, HandleKind> handles_;
};

// ---------------------------------------------------------------------------

class CompilerImpl final : public BaseImpl<ID3DXEffectCompiler> {
 public:
  using BaseImpl::BaseImpl;
  HRESULT CompileEffect(DWORD, LPD3DXBUFFER* effect, LPD3DXBUFFER* errors) override {
    if (errors) *errors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    // The source was already compiled when this object was made, so this only writes out the
    // result. The flags given to this call are not used.
    std::vector<uint8_t> bytes = serialize(data_);
    HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(bytes.size()), effect);
    if (hr < 0) return hr;
    std::memcpy((*effect)->GetBufferPointer(), bytes.data(), bytes.size());
    return D3D_OK;
  }

 protected:
  bool matches(REFIID riid) override { return IsEqualIID(riid, IID_ID3DXEffectCompiler); }
};

class EffectImpl final : public BaseImpl<ID3DXEffect> {
 public:
  // Holds a reference to the device and, if there is one, to the pool until the destructor. The
  // first technique is current from the start, so Begin works without a call to SetTechnique.
  EffectImpl(Effect data, IDirect3DDevice9* device, PoolImpl* pool)
      : BaseImpl(std::move(data), pool), device_(device), pool_(pool) {
    device_->AddRef();
    if (pool_) pool_->AddRef();
    current_ = techs_.empty() ? nullptr : techs_[0];
  }

  // Creates the device shaders; false with the device's message.
  bool createShaders(std::string& errors) {
    // One pair for each shader of the effect, at the same index, all null at first. A failure
    // midway leaves nulls behind, which the destructor skips, so the caller can simply release the
    // effect.
    shaders_.assign(data_.shaders.size(), {nullptr, nullptr});
    for (std::size_t i = 0; i < data_.shaders.size(); ++i) {
      const Shader& s = data_.shaders[i];
      d3d9::GLSLShaderDesc desc;
      desc.source = s.glsl.c_str();
      std::string why;
      HRESULT hr = s.pixel ? d3d9::createGLSLPixelShader(device_, desc, &shaders_[i].ps, &why)
                           : d3d9::createGLSLVertexShader(device_, desc, &shaders_[i].vs, &why);
      if (hr < 0) {
        errors += "memory(1,1): error: the device refused shader '" + s.entry + "' (" + s.target + "): " + why + "\n";
        return false;
      }
    }
    return true;
  }

  HRESULT GetPool(LPD3DXEFFECTPOOL* p) override {
    if (!p) return D3DERR_INVALIDCALL;
    *p = pool_;
    if (pool_) pool_->AddRef();
    return D3D_OK;
  }
  HRESULT SetTechnique(D3DXHANDLE h) override {
    TechRt* t = tech(h);
    // The technique may not change between Begin and End: the saved states cover the passes of the
    // technique that was current at Begin, and pass indexes refer to it.
    if (!t || inBegin_) return D3DERR_INVALIDCALL;
    current_ = t;
    return D3D_OK;
  }
  D3DXHANDLE GetCurrentTechnique() override { return current_ ? handleOf(current_, HandleKind::Technique) : nullptr; }
  // Checks only that the handle names a technique. Shaders the device refuses have already made
  // the creation of the effect fail.
  HRESULT ValidateTechnique(D3DXHANDLE h) override { return tech(h) ? D3D_OK : D3DERR_INVALIDCALL; }
  HRESULT FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* next) override {
    if (!next) return D3DERR_INVALIDCALL;
    *next = nullptr;
    std::size_t from = 0;
    if (h) {
      TechRt* t = tech(h);
      if (!t) return D3DERR_INVALIDCALL;
      while (from < techs_.size() && techs_[from] != t) ++from;
      ++from;
    }
    if (from < techs_.size()) *next = handleOf(techs_[from], HandleKind::Technique);
    return D3D_OK;
  }
  BOOL IsParameterUsed(D3DXHANDLE hp, D3DXHANDLE ht) override {
    Node* n = node(hp);
    TechRt* t = tech(ht);
    // Annotation nodes carry no index of their own and would be taken for parameter 0, so they are
    // ruled out first.
    if (!n || !t || n->desc.Flags & D3DX_PARAMETER_ANNOTATION) return FALSE;
    const std::string& name = data_.params[n->top].name;
    // A texture usually reaches a shader through a sampler, so a sampler counts as using itself
    // and each parameter its state block names.
    auto samplerUses = [&](uint32_t sampler) {
      if (sampler == n->top) return true;
      for (const auto& s : data_.params[sampler].samplerStates)
        if (s.param == name) return true;
      return false;
    };
    // Negative indexes stand for no shader or a null one and use nothing.
    auto shaderUses = [&](int32_t index) {
      if (index < 0) return false;
      const Shader& s = data_.shaders[static_cast<std::size_t>(index)];
      for (auto u : s.usedParams)
        if (u == n->top || (data_.params[u].cls == D3DXPC_OBJECT && samplerUses(u))) return true;
      return false;
    };
    for (const PassRt* p : t->passes) {
      if (shaderUses(p->vs) || shaderUses(p->ps)) return TRUE;
      for (const auto& s : p->p->states) {
        if (s.param == name) return TRUE;
        if (s.kind == StateKind::SamplerObject) {
          for (uint32_t i = 0; i < data_.params.size(); ++i)
            if (data_.params[i].name == s.param && samplerUses(i)) return TRUE;
        }
      }
    }
    return FALSE;
  }

  HRESULT Begin(UINT* passes, DWORD flags) override {
    if (!current_ || inBegin_) return D3DERR_INVALIDCALL;
    inBegin_ = true;
    // Leaving out all saving overrides the finer flags: with D3DXFX_DONOTSAVESTATE set, shaders
    // and samplers are not saved either, whatever else was asked.
    saved_ = (flags & D3DXFX_DONOTSAVESTATE) == 0;
    saveShaders_ = saved_ && (flags & D3DXFX_DONOTSAVESHADERSTATE) == 0;
    saveSamplers_ = saved_ && (flags & D3DXFX_DONOTSAVESAMPLERSTATE) == 0;
    // Must come before the first BeginPass, while the device still has the caller's states.
    if (saved_) snapshot();
    if (passes) *passes = static_cast<UINT>(current_->passes.size());
    return D3D_OK;
  }
  HRESULT BeginPass(UINT index) override {
    if (!inBegin_ || inPass_ || index >= current_->passes.size()) return D3DERR_INVALIDCALL;
    inPass_ = true;
    pass_ = current_->passes[index];
    // States go first, in the order the pass lists them; commit then sets the samplers its shaders
    // read, which override the pass's own assignments on the same stage.
    for (const auto& s : pass_->p->states) apply(s);
    return commit();
  }
  HRESULT CommitChanges() override {
    if (!inPass_) return D3DERR_INVALIDCALL;
    // Sends the samplers and constants again. The pass's state list itself is applied in BeginPass
    // only.
    return commit();
  }
  HRESULT EndPass() override {
    if (!inPass_) return D3DERR_INVALIDCALL;
    inPass_ = false;
    return D3D_OK;
  }
  HRESULT End() override {
    if (!inBegin_) return D3DERR_INVALIDCALL;
    // Also closes a pass the caller left open, so the next Begin starts from a clean state.
    inPass_ = false;
    inBegin_ = false;
    if (saved_) restore();
    return D3D_OK;
  }
  HRESULT GetDevice(LPDIRECT3DDEVICE9* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = device_;
    device_->AddRef();
    return D3D_OK;
  }
  // The effect holds no default-pool resources: nothing to free or rebuild.
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

  std::string glslOf(D3DXHANDLE h, bool pixel) {
    PassRt* p = pass(h);
    if (!p) return {};
    int32_t s = pixel ? p->ps : p->vs;
    return s >= 0 ? data_.shaders[static_cast<std::size_t>(s)].glsl : std::string();
  }

 protected:
  bool matches(REFIID riid) override { return IsEqualIID(riid, IID_ID3DXEffect); }

 private:
  // Saved textures and shaders are still held if the effect is released between Begin and End;
  // their references are dropped here without being put back on the device.
  ~EffectImpl() override {
    for (auto& s : shaders_) {
      if (s.vs) s.vs->Release();
      if (s.ps) s.ps->Release();
    }
    for (auto& t : savedTextures_)
      if (t.second) t.second->Release();
    if (savedVS_) savedVS_->Release();
    if (savedPS_) savedPS_->Release();
    if (pool_) pool_->Release();
    device_->Release();
  }

  DWORD stateValue(const StateAssign& s, bool isFloatState) {
    if (s.param.empty()) return s.value;
    for (Node* n : top_)
      if (s.param == n->desc.Name && !n->storage->words.empty()) {
        uint32_t w = n->storage->words[n->word];
        // Device states are DWORDs, and some of them carry float bits. A float parameter of 2.0
        // gives 2 for an integer state and its bits for a float state; an int parameter of 2 gives
        // 2 or the bits of 2.0f (0x40000000).
        if (n->desc.Type == D3DXPT_FLOAT) return isFloatState ? w : static_cast<DWORD>(asFloat(w));
        return isFloatState ? fromFloat(static_cast<float>(static_cast<int32_t>(w))) : w;
      }
    return s.value;
  }
  IDirect3DBaseTexture9* textureOf(const std::string& name) {
    // The pointer is borrowed from the storage, without a new reference. An unknown name gives
    // null, and setting that clears the stage.
    for (Node* n : top_)
      if (name == n->desc.Name && !n->storage->textures.empty()) return n->storage->textures[n->object];
    return nullptr;
  }
  void applySampler(uint32_t paramIndex, DWORD stage) {
    const Param& p = data_.params[paramIndex];
    // Sets just what the sampler's block lists; other states of the stage stay as they were.
    for (const auto& s : p.samplerStates) {
      if (s.kind == StateKind::Texture) device_->SetTexture(stage, textureOf(s.param));
      else if (s.kind == StateKind::Sampler)
        device_->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(s.index),
                                 stateValue(s, s.index == D3DSAMP_MIPMAPLODBIAS));
    }
  }
  static bool floatRenderState(uint32_t rs) {
    // Direct3D 9 takes these states as the bits of a float passed in a DWORD; every other state is
    // treated as an integer.
    return rs == D3DRS_FOGSTART || rs == D3DRS_FOGEND || rs == D3DRS_FOGDENSITY || rs == D3DRS_POINTSIZE ||
           rs == D3DRS_POINTSIZE_MIN || rs == D3DRS_POINTSIZE_MAX || rs == D3DRS_SLOPESCALEDEPTHBIAS ||
           rs == D3DRS_DEPTHBIAS;
  }
  void apply(const StateAssign& s) {
    switch (s.kind) {
      case StateKind::Render:
        device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.index), stateValue(s, floatRenderState(s.index)));
        break;
      case StateKind::Sampler:
        device_->SetSamplerState(s.stage, static_cast<D3DSAMPLERSTATETYPE>(s.index),
                                 stateValue(s, s.index == D3DSAMP_MIPMAPLODBIAS));
        break;
      case StateKind::Texture:
        device_->SetTexture(s.stage, textureOf(s.param));
        break;
      case StateKind::SamplerObject:
        for (uint32_t i = 0; i < data_.params.size(); ++i)
          if (data_.params[i].name == s.param) applySampler(i, s.stage);
        break;
      case StateKind::VertexShader:
        device_->SetVertexShader(s.shader >= 0 ? shaders_[static_cast<std::size_t>(s.shader)].vs : nullptr);
        break;
      case StateKind::PixelShader:
        device_->SetPixelShader(s.shader >= 0 ? shaders_[static_cast<std::size_t>(s.shader)].ps : nullptr);
        break;
    }
  }
  void pack(const Shader& s) {
    if (s.registers == 0) return;
    // Clears all registers first, so a component that no copy reaches is sent as 0 and not as a
    // leftover of the previous shader, which used the same buffer.
    regs_.assign(s.registers * 4u, 0u);
    for (const auto& c : s.copies) {
      // Read from storage at each commit, so a value that another effect set through the pool
      // arrives as well. Destinations count components: register 5, component z, is word 5 * 4 + 2
      // = 22.
      const uint32_t* src = top_[c.param]->storage->words.data() + c.srcWord;
      if (c.convert == 0) {
        std::memcpy(regs_.data() + c.dstWord, src, c.count * 4u);
      } else {
        for (uint32_t k = 0; k < c.count; ++k)
          regs_[c.dstWord + k] =
              fromFloat(c.convert == 1 ? static_cast<float>(static_cast<int32_t>(src[k])) : (src[k] ? 1.0f : 0.0f));
      }
    }
    // Arguments fixed at compile time go in last, so they win wherever a copy wrote to the same
    // component.
    for (std::size_t k = 0; k < s.argWords.size(); ++k) regs_[s.argDst[k]] = s.argWords[k];
    const auto* f = reinterpret_cast<const float*>(regs_.data());
    if (s.pixel) device_->SetPixelShaderConstantF(0, f, s.registers);
    else device_->SetVertexShaderConstantF(0, f, s.registers);
  }
  HRESULT commit() {
    if (!pass_) return D3DERR_INVALIDCALL;
    for (int32_t idx : {pass_->vs, pass_->ps}) {
      if (idx < 0) continue;
      const Shader& s = data_.shaders[static_cast<std::size_t>(idx)];
      // Vertex texture units have stage numbers of their own, starting at
      // D3DVERTEXTEXTURESAMPLER0: vertex unit 1 is that number plus 1, while pixel unit 1 is stage
      // 1.
      for (const auto& sm : s.samplers) applySampler(sm.param, s.pixel ? sm.unit : D3DVERTEXTEXTURESAMPLER0 + sm.unit);
      pack(s);
    }
    return D3D_OK;
  }
  // Remembers every state the technique's passes may change.
  void snapshot() {
    savedRender_.clear();
    savedSampler_.clear();
    // Drops references still held from an earlier snapshot before the map is cleared, since the
    // map holds plain pointers and would not release them.
    for (auto& t : savedTextures_)
      if (t.second) t.second->Release();
    savedTextures_.clear();
    auto saveStage = [&](DWORD stage, bool states) {
      if (!saveSamplers_) return;
      // A stage can come up several times, and GetTexture returns a new reference each time, so it
      // is asked once. A null texture is recorded too, so that restore clears the stage again.
      if (!savedTextures_.count(stage)) {
        IDirect3DBaseTexture9* t = nullptr;
        device_->GetTexture(stage, &t);
        savedTextures_[stage] = t;
      }
      if (states)
        for (DWORD st = D3DSAMP_ADDRESSU; st <= D3DSAMP_SRGBTEXTURE; ++st) {
          auto key = std::make_pair(stage, st);
          // Kept apart from the texture check: a stage first seen through a texture assignment has
          // no sampler states saved yet when a later sampler assignment needs them.
          if (!savedSampler_.count(key)) {
            DWORD v = 0;
            device_->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(st), &v);
            savedSampler_[key] = v;
          }
        }
    };
    for (const PassRt* p : current_->passes) {
      for (const auto& s : p->p->states) {
        if (s.kind == StateKind::Render && !savedRender_.count(s.index)) {
          DWORD v = 0;
          device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s.index), &v);
          savedRender_[s.index] = v;
        } else if (s.kind == StateKind::Sampler || s.kind == StateKind::SamplerObject || s.kind == StateKind::Texture) {
          saveStage(s.stage, s.kind != StateKind::Texture);
        }
      }
      for (int32_t idx : {p->vs, p->ps}) {
        if (idx < 0) continue;
        const Shader& s = data_.shaders[static_cast<std::size_t>(idx)];
        // The shaders' samplers are set by commit and do not appear in the pass's state list, so
        // they have to be gathered separately.
        for (const auto& sm : s.samplers) saveStage(s.pixel ? sm.unit : D3DVERTEXTEXTURESAMPLER0 + sm.unit, true);
      }
    }
    if (savedVS_) savedVS_->Release();
    if (savedPS_) savedPS_->Release();
    savedVS_ = nullptr;
    savedPS_ = nullptr;
    if (saveShaders_) {
      // Both shaders are saved even if no pass sets one. The getters return references, which
      // restore or the destructor gives back.
      device_->GetVertexShader(&savedVS_);
      device_->GetPixelShader(&savedPS_);
    }
  }
  void restore() {
    for (const auto& [rs, v] : savedRender_) device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(rs), v);
    for (const auto& [key, v] : savedSampler_)
      device_->SetSamplerState(key.first, static_cast<D3DSAMPLERSTATETYPE>(key.second), v);
    for (auto& [stage, t] : savedTextures_) {
      // The device takes its own reference when the texture is set, so the saved one is released
      // only afterwards; released earlier, the texture might be gone before it is set.
      device_->SetTexture(stage, t);
      if (t) t->Release();
    }
    // Emptied so that the destructor and the next snapshot do not release the same pointers twice.
    savedTextures_.clear();
    if (saveShaders_) {
      device_->SetVertexShader(savedVS_);
      device_->SetPixelShader(savedPS_);
    }
    if (savedVS_) savedVS_->Release();
    if (savedPS_) savedPS_->Release();
    savedVS_ = nullptr;
    savedPS_ = nullptr;
  }

  // Only one of the two is filled, according to whether the shader is a pixel shader; the other
  // stays null.
  struct ShaderPair {
    IDirect3DVertexShader9* vs;
    IDirect3DPixelShader9* ps;
  };
  IDirect3DDevice9* device_;
  PoolImpl* pool_;
  std::vector<ShaderPair> shaders_;
  TechRt* current_ = nullptr;
  PassRt* pass_ = nullptr;
  bool inBegin_ = false, inPass_ = false, saved_ = false, saveShaders_ = false, saveSamplers_ = false;
  // Scratch space for pack, kept between calls so that its memory is reused.
  std::vector<uint32_t> regs_;
  std::map<uint32_t, DWORD> savedRender_;
  std::map<std::pair<DWORD, DWORD>, DWORD> savedSampler_;
  std::map<DWORD, IDirect3DBaseTexture9*> savedTextures_;
  IDirect3DVertexShader9* savedVS_ = nullptr;
  IDirect3DPixelShader9* savedPS_ = nullptr;
};

}  // namespace

// Entry points shared with the public functions below.
bool buildFromSource(const char* src, std::size_t len, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                     Effect& out, std::string& messages) {
  return frontEnd(src, len, defines, include, flags, out, messages);
}

HRESULT createEffect(IDirect3DDevice9* device, const void* data, std::size_t size, const D3DXMACRO* defines,
                     ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                     ID3DXBuffer** errors) {
  if (errors) *errors = nullptr;
  if (!device || !data || !effect || size == 0) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  Effect fx;
  std::string messages;
  // The bytes themselves tell which form they are. For a compiled effect the macros, the include
  // handler and the flags are ignored, as everything was settled when it was compiled.
  if (looksCompiled(data, size)) {
    std::string why;
    if (!deserialize(data, size, fx, &why)) {
      textBuffer("memory(1,1): error: " + why + "\n", errors);
      return D3DXERR_INVALIDDATA;
    }
  } else if (!frontEnd(static_cast<const char*>(data), size, defines, include, flags, fx, messages)) {
    textBuffer(messages, errors);
    return E_FAIL;
  }
  // The pool must be one that createPool made, because the cast is not checked. The new effect
  // starts with one reference, which passes to the caller on success.
  auto* impl = new EffectImpl(std::move(fx), device, static_cast<PoolImpl*>(pool));
  if (!impl->createShaders(messages)) {
    // Gives up that single reference, which destroys the effect together with the shaders it had
    // already created. The caller's pointer stays null.
    impl->Release();
    textBuffer(messages, errors);
    return E_FAIL;
  }
  textBuffer(messages, errors);  // warnings of a successful compile
  *effect = impl;
  return D3D_OK;
}

HRESULT createCompiler(const char* src, std::size_t len, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                       ID3DXEffectCompiler** compiler, ID3DXBuffer** errors) {
  if (errors) *errors = nullptr;
  if (!src || !compiler) return D3DERR_INVALIDCALL;
  *compiler = nullptr;
  Effect fx;
  std::string messages;
  if (!frontEnd(src, len, defines, include, flags, fx, messages)) {
    textBuffer(messages, errors);
    return E_FAIL;
  }
  // The compile succeeded, so what is sent back here can only be warnings, and no buffer is made
  // when there are none. The compiler object is then built without a pool, so parameters marked
  // shared keep storage of their own.
  textBuffer(messages, errors);
  *compiler = new CompilerImpl(std::move(fx), nullptr);
  return D3D_OK;
}

std::string glslOfPass(ID3DXEffect* effect, D3DXHANDLE pass, bool pixel) {
  // An effect of another class, or a null pointer, fails the cast and gives an empty text.
  auto* impl = dynamic_cast<EffectImpl*>(effect);
  return impl ? impl->glslOf(pass, pixel) : std::string();
}

ID3DXEffectPool* createPool() { return new PoolImpl(); }

}  // namespace d3dx9::fx

// ---------------------------------------------------------------------------

HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors) {
  return d3dx9::fx::createEffect(pDevice, pSrcData, SrcDataLen, pDefines, pInclude, Flags, pPool, ppEffect,
                                 ppCompilationErrors);
}

HRESULT D3DXCreateEffectPool(LPD3DXEFFECTPOOL* ppPool) {
  if (!ppPool) return D3DERR_INVALIDCALL;
  *ppPool = d3dx9::fx::createPool();
  return D3D_OK;
}

HRESULT D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler, LPD3DXBUFFER* ppParseErrors) {
  return d3dx9::fx::createCompiler(pSrcData, SrcDataLen, pDefines, pInclude, Flags, ppCompiler, ppParseErrors);
}

namespace d3dx9 {

bool isCompiledEffect(const void* data, std::size_t size) { return fx::looksCompiled(data, size); }

namespace {

// An include file a check opened: how it was asked for (its parent is the
// index of the include that named it, -1 for the source) and what it held
// (nothing when it did not open).
struct OpenedInclude {
  D3DXINCLUDE_TYPE type;
  std::string name;
  int parent;
  bool opened;
  std::string bytes;
};

// Passes the preprocessor's requests on and notes each one.
class RecordingInclude final : public ID3DXInclude {
 public:
  explicit RecordingInclude(ID3DXInclude* inner) : inner_(inner) {}
  virtual ~RecordingInclude() = default;
  HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID parentData, LPCVOID* data, UINT* bytes) override {
    int parent = -1;
    // Finds which open file is asking by comparing data pointers, newest first, since a handler
    // may return the same pointer for two files that are open together. No match, or no parent
    // data, leaves -1 for the source.
    for (std::size_t i = open_.size(); i-- > 0;)
      if (parentData != nullptr && open_[i].first == parentData) {
        parent = open_[i].second;
        break;
      }
    const HRESULT hr = inner_ ? inner_->Open(type, name, parentData, data, bytes) : E_FAIL;
    // A null pointer is accepted as success only for an empty file.
    const bool ok = hr >= 0 && data && (*data || (bytes && *bytes == 0));
    OpenedInclude record{type, name ? name : "", parent, ok, {}};
    if (ok && *data && bytes) record.bytes.assign(static_cast<const char*>(*data), *bytes);
    // Stores the index the record is about to get, so this has to come before the push into seen.
    // Failed opens are recorded as well but never become a parent.
    if (ok) open_.push_back({*data, static_cast<int>(seen.size())});
    seen.push_back(std::move(record));
    return hr;
  }
  HRESULT Close(LPCVOID data) override {
    // Forgets the newest entry with this pointer, mirroring the search in Open, so a later file at
    // the same address is not mistaken for the closed one.
    for (std::size_t i = open_.size(); i-- > 0;)
      if (open_[i].first == data) {
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    return inner_ ? inner_->Close(data) : E_FAIL;
  }
  std::vector<OpenedInclude> seen;

 private:
  ID3DXInclude* inner_;
  std::vector<std::pair<LPCVOID, int>> open_;
};

// Whether the include handler still gives what a check read: every file
// asked for again in the same order, with the same parents, holding the
// same bytes (or failing as it failed).
bool includesUnchanged(ID3DXInclude* include, const std::vector<OpenedInclude>& seen) {
  // Holds each file's data at its index in seen. A parent always comes earlier in that list, so
  // its pointer is already here when a child needs it.
  std::vector<LPCVOID> data(seen.size(), nullptr);
  bool same = true;
  std::size_t opened = 0;
  // The count is raised even after the file that differed, so the closing loop covers that one
  // too.
  for (; opened < seen.size() && same; ++opened) {
    const OpenedInclude& want = seen[opened];
    const LPCVOID parent = want.parent >= 0 ? data[static_cast<std::size_t>(want.parent)] : nullptr;
    UINT bytes = 0;
    const HRESULT hr = include ? include->Open(want.type, want.name.c_str(), parent, &data[opened], &bytes) : E_FAIL;
    const bool ok = hr >= 0 && (data[opened] != nullptr || bytes == 0);
    if (hr >= 0 && !ok) data[opened] = nullptr;
    // Both must have failed, or both must have opened with equal sizes and bytes. Empty files skip
    // the comparison, as their pointer may be null.
    same = ok == want.opened && (!ok || (bytes == want.bytes.size() &&
                                         (bytes == 0 || std::memcmp(data[opened], want.bytes.data(), bytes) == 0)));
    if (hr < 0) data[opened] = nullptr;
  }
  // Files stay open until now because their data is passed as the parent of later ones; they are
  // closed in reverse order. Without a handler all pointers are null, so include is not used then.
  for (std::size_t i = opened; i-- > 0;)
    if (data[i] != nullptr) include->Close(data[i]);
  return same;
}

// The checks this process made, by the compiled bytes, the source, the
// macros and the flags: a second instance of an effect from the same cache
// file is checked again only when an include it read changed. Bounded: past
// the budget, further checks are not kept.
class CheckedEffects {
 public:
  static CheckedEffects& instance() {
    static CheckedEffects checked;
    return checked;
  }
  // The include handler and its files are left out of the key, because their contents are unknown
  // until they are read; find compares them separately. Lengths before the texts keep a macro
  // named "AB" with value "C" apart from "A" with value "BC".
  static std::string keyOf(const void* compiled, std::size_t compiledSize, const char* source, std::size_t sourceSize,
                           const D3DXMACRO* defines, DWORD flags) {
    std::string key;
    auto text = [&key](const char* t, std::size_t n) {
      const uint64_t size = n;
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      if (n) key.append(t, n);
    };
    key.append(reinterpret_cast<const char*>(&flags), sizeof flags);
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
      text(m->Name, std::strlen(m->Name));
      text(m->Definition ? m->Definition : "", m->Definition ? std::strlen(m->Definition) : 0);
    }
    key += '\0';
    text(source, source ? sourceSize : 0);
    text(static_cast<const char*>(compiled), compiled ? compiledSize : 0);
    return key;
  }
  // Off also forgets what was kept.
  void setOn(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_on = on;
    if (on) return;
    m_entries.clear();
    m_bytes = 0;
  }
  bool find(const std::string& key, ID3DXInclude* include, CompiledEffectCheck& result) {
    std::vector<OpenedInclude> seen;
    {
      // The lock covers only the copying. The handler runs caller code that may read files, and if
      // it came back into this memo while the mutex was held, it would deadlock.
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_on) return false;
      auto it = m_entries.find(key);
      if (it == m_entries.end()) return false;
      result = it->second.result;
      seen = it->second.includes;
    }
    // False means an include changed. The result has been filled in by then, so callers must use
    // it only when this returns true.
    return includesUnchanged(include, seen);
  }
  void add(std::string key, CompiledEffectCheck result, std::vector<OpenedInclude> includes) {
    std::size_t bytes = key.size();
    for (const OpenedInclude& i : includes) bytes += i.name.size() + i.bytes.size() + sizeof(OpenedInclude);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_on) return;
    auto it = m_entries.find(key);
    // The key is present when find saw a changed include and the check ran again. The old entry
    // goes first with its bytes, so a stale answer does not stay even if the new one is too large
    // to keep.
    if (it != m_entries.end()) {
      m_bytes -= it->second.bytes;
      m_entries.erase(it);
    }
    // Nothing is evicted here: with 15 MiB in use, a check of 2 MiB is not kept while one of 1 MiB
    // still fits.
    if (m_bytes + bytes > kBudget) return;
    m_bytes += bytes;
    m_entries.emplace(std::move(key), Entry{result, std::move(includes), bytes});
  }

 private:
  static constexpr std::size_t kBudget = 16u << 20;
  struct Entry {
    CompiledEffectCheck result;
    std::vector<OpenedInclude> includes;
    std::size_t bytes;
  };
  std::mutex m_mutex;
  std::unordered_map<std::string, Entry> m_entries;
  std::size_t m_bytes = 0;
  bool m_on = true;
};

CompiledEffectCheck checkAgainstSource(const void* compiled, std::size_t compiledSize, const char* source,
                                       std::size_t sourceSize, const D3DXMACRO* defines, ID3DXInclude* include,
                                       DWORD flags) {
  fx::Effect e;
  // Damage is judged before the source is looked at, so unreadable bytes are reported as such even
  // when there is no source.
  if (!fx::deserialize(compiled, compiledSize, e, nullptr)) return CompiledEffectCheck::Damaged;
  if (!source) return CompiledEffectCheck::Outdated;
  fx::Diagnostics diag;
  fx::Preprocessor pp(diag, include);
  pp.define(defines);
  std::vector<fx::Token> tokens;
  // A source that no longer preprocesses cannot be shown to match, so it counts as outdated. The
  // messages are dropped along with diag.
  if (!pp.run(source, sourceSize, tokens)) return CompiledEffectCheck::Outdated;
  // Equal tokens under equal flags count as the same effect, so neither parsing nor shader
  // translation is needed.
  if (e.flags != flags || e.sourceHash != fx::hashSource(fx::tokensToText(tokens), flags))
    return CompiledEffectCheck::Outdated;
  return CompiledEffectCheck::Current;
}

}  // namespace

CompiledEffectCheck checkCompiledEffect(const void* compiled, std::size_t compiledSize, const char* source,
                                        std::size_t sourceSize, const D3DXMACRO* defines, ID3DXInclude* include,
                                        DWORD flags) {
  if (!compiled) return CompiledEffectCheck::Damaged;
  std::string key = CheckedEffects::keyOf(compiled, compiledSize, source, sourceSize, defines, flags);
  CompiledEffectCheck result = CompiledEffectCheck::Damaged;
  // An answer that read no includes, such as one for damaged bytes, is repeated without asking the
  // handler anything.
  if (CheckedEffects::instance().find(key, include, result)) return result;
  // Wraps the caller's handler even when that is null, so each include asked for is recorded,
  // failures too, and can be asked for again at the next check.
  RecordingInclude recording(include);
  result = checkAgainstSource(compiled, compiledSize, source, sourceSize, defines, &recording, flags);
  CheckedEffects::instance().add(std::move(key), result, std::move(recording.seen));
  return result;
}

// Switches both memos together. Turning them off empties them, so turning them on again starts
// from nothing; effects already created keep their own data.
void rememberCompiledEffects(bool on) {
  fx::CompiledEffects::instance().setOn(on);
  CheckedEffects::instance().setOn(on);
}

std::string passShaderGLSL(ID3DXEffect* effect, D3DXHANDLE pass, bool pixelShader) {
  return fx::glslOfPass(effect, pass, pixelShader);
}

}  // namespace d3dx9
