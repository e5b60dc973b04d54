// Our compiled effect form: a header (magic, version, payload size, payload
// checksum, the identity of the source) and the effect's tables, written
// field by field, little-endian.
#include <cstring>

#include "platform/d3dx9/fx/fxdata.h"

namespace d3dx9::fx {

namespace {

// Turns an Effect into one flat byte block and back, refusing blocks that are damaged or whose
// indexes lead outside the effect's tables. serialize writes the tables through a Writer and then
// puts a 32-byte header with their checksum in front. deserialize checks that header before a
// Reader walks the payload, and hands the rebuilt effect to validate. The payload holds no field
// tags, so Writer and Reader must agree field for field and in order. A failed read only clears
// the Reader's ok flag, and done() reports it at the end.
constexpr char kMagic[4] = {'T', 'F', 'X', 'O'};
// deserialize accepts exactly this value, so a change to the order or meaning of the fields must
// raise it; otherwise blocks written earlier would be misread instead of refused.
constexpr uint32_t kVersion = 1;
// Comes to 32 bytes: the magic at 0, version at 4, payload size at 8, checksum at 12, source hash
// at 20 and flags at 28. deserialize uses the offset 20 as a literal, so a new header field has to
// be carried over there too.
constexpr std::size_t kHeader = 4 + 4 + 4 + 8 + 8 + 4;

// Passing an earlier result as h continues that hash: hashing A, then B with A's result, equals
// hashing A and B joined. An empty range returns h unchanged.
uint64_t fnv(const uint8_t* p, std::size_t n, uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

class Writer {
 public:
  std::vector<uint8_t> b;
  void u32(uint32_t v) {
    // Shifting instead of copying memory puts the lowest byte first on a machine of either byte
    // order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  void words(const std::vector<uint32_t>& w) {
    u32(static_cast<uint32_t>(w.size()));
    for (auto v : w) u32(v);
  }
  void state(const StateAssign& s) {
    u32(static_cast<uint32_t>(s.kind));
    u32(s.stage);
    u32(s.index);
    u32(s.value);
    str(s.param);
    u32(static_cast<uint32_t>(s.shader));
  }
  // Members and annotations are written by recursion, each list right after its count. With empty
  // strings and lists a parameter still takes 14 words, which is 56 bytes.
  void param(const Param& p) {
    str(p.name);
    str(p.semantic);
    u32(static_cast<uint32_t>(p.cls));
    u32(static_cast<uint32_t>(p.type));
    u32(p.rows);
    u32(p.columns);
    u32(p.elements);
    u32(p.flags);
    u32(static_cast<uint32_t>(p.members.size()));
    for (const auto& m : p.members) param(m);
    u32(static_cast<uint32_t>(p.annotations.size()));
    for (const auto& a : p.annotations) param(a);
    words(p.value);
    str(p.text);
    u32(static_cast<uint32_t>(p.samplerStates.size()));
    for (const auto& s : p.samplerStates) state(s);
    u32(static_cast<uint32_t>(p.shader));
  }
};

// Reads from bytes it does not own, so they must outlive it. Once ok is false, u32 returns 0 and
// stops moving, so callers can keep reading without a test at each step: they get zeros and empty
// lists until done() fails.
class Reader {
 public:
  Reader(const uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool ok = true;
  uint32_t u32() {
    // i_ never passes n_, so this subtraction cannot wrap; testing i_ + 4 against n_ could
    // overflow instead.
    if (n_ - i_ < 4 || !ok) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(p_[i_ + static_cast<std::size_t>(k)]) << (8 * k);
    i_ += 4;
    return v;
  }
  uint64_t u64() {
    // The low half needs its own statement: C++ does not fix which operand of | is evaluated
    // first, and two reads in one expression could swap the halves.
    uint64_t lo = u32();
    return lo | (static_cast<uint64_t>(u32()) << 32);
  }
  // A count of items that each take at least `minBytes`.
  uint32_t count(std::size_t minBytes) {
    uint32_t c = u32();
    // Bounds a count by the bytes left before the caller allocates for it. With 100 bytes left and
    // 40 per item, a count of 2 passes and 3 fails, since it would need 120.
    if (static_cast<uint64_t>(c) * minBytes > n_ - i_) ok = false;
    return ok ? c : 0;
  }
  std::string str() {
    uint32_t len = count(1);
    if (!ok) return {};
    std::string s(reinterpret_cast<const char*>(p_ + i_), len);
    i_ += len;
    return s;
  }
  std::vector<uint32_t> words() {
    uint32_t c = count(4);
    std::vector<uint32_t> w;
    w.reserve(c);
    for (uint32_t k = 0; k < c && ok; ++k) w.push_back(u32());
    return w;
  }
  void state(StateAssign& s) {
    uint32_t kind = u32();
    if (kind > static_cast<uint32_t>(StateKind::SamplerObject)) ok = false;
    s.kind = static_cast<StateKind>(kind);
    s.stage = u32();
    s.index = u32();
    s.value = u32();
    s.param = str();
    s.shader = static_cast<int32_t>(u32());
  }
  // Struct members describe a layout only; their parent holds the words.
  void param(Param& p, int depth, bool member = false) {
    // Keeps nested input from exhausting the stack. Effect parameters start at depth 0,
    // annotations of techniques and passes at 1, and 16 is the deepest level accepted.
    if (depth > 16) {
      ok = false;
      return;
    }
    p.name = str();
    p.semantic = str();
    uint32_t cls = u32(), type = u32();
    if (cls > D3DXPC_STRUCT || type > D3DXPT_UNSUPPORTED) ok = false;
    p.cls = static_cast<D3DXPARAMETER_CLASS>(cls);
    p.type = static_cast<D3DXPARAMETER_TYPE>(type);
    p.rows = u32();
    p.columns = u32();
    p.elements = u32();
    p.flags = u32();
    // With these limits a parameter that is no struct has at most 4 * 4 * 65536 = 1048576 words,
    // below the cap in wordsOf.
    if (p.rows > 4 || p.columns > 4 || p.elements > 65536) ok = false;
    // 40 is a floor below the 56 bytes of the smallest parameter, so it bounds the resize without
    // being exact. After a failure the list is sized to 0 and the loop does not run.
    uint32_t nm = count(40);
    p.members.resize(ok ? nm : 0);
    for (auto& m : p.members) param(m, depth + 1, true);
    uint32_t na = count(40);
    p.annotations.resize(ok ? na : 0);
    for (auto& a : p.annotations) param(a, depth + 1);
    p.value = words();
    p.text = str();
    uint32_t ns = count(24);
    p.samplerStates.resize(ok ? ns : 0);
    for (auto& s : p.samplerStates) state(s);
    p.shader = static_cast<int32_t>(u32());
    if (ok && p.cls != D3DXPC_STRUCT && !p.members.empty()) ok = false;
    // Sizes must agree with the type (checked without overflow).
    if (ok) {
      uint64_t words = 0;
      if (!wordsOf(p, words, 0) || (member ? !p.value.empty() : words != p.value.size())) ok = false;
    }
  }
  // Counts the words of a whole parameter: a struct adds up its members, an object has none,
  // anything else has rows times columns. An elements value of 0 means no array and counts as 1. A
  // struct of a float4 and a float3 with elements 2 gives (4 + 3) * 2 = 14.
  static bool wordsOf(const Param& p, uint64_t& out, int depth) {
    if (depth > 16) return false;
    uint64_t one = 0;
    if (p.cls == D3DXPC_STRUCT) {
      for (const auto& m : p.members) {
        uint64_t w = 0;
        if (!wordsOf(m, w, depth + 1)) return false;
        one += w;
      }
    } else if (p.cls != D3DXPC_OBJECT) {
      one = static_cast<uint64_t>(p.rows) * p.columns;
    }
    out = one * (p.elements ? p.elements : 1);
    return out <= (1u << 22);
  }
  // Bytes left over count as damage just like missing ones.
  bool done() const { return ok && i_ == n_; }

 private:
  const uint8_t* p_;
  std::size_t n_;
  std::size_t i_ = 0;
};

// Checks the references between tables, which Reader cannot judge while later tables are still
// unread. It stops at the first problem and names it in why, which may be null.
bool validate(const Effect& e, std::string* why) {
  auto bad = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  auto shaderOk = [&](int32_t s, bool pixel) {
    // -1 stands for no shader. Any other index must exist and belong to the wanted stage, so a
    // vertex shader cannot sit in a pixel shader state.
    return s == -1 || (s >= 0 && static_cast<std::size_t>(s) < e.shaders.size() &&
                       e.shaders[static_cast<std::size_t>(s)].pixel == pixel);
  };
  auto paramOk = [&](const std::string& name) {
    if (name.empty()) return true;
    for (const auto& p : e.params)
      if (p.name == name) return true;
    return false;
  };
  auto statesOk = [&](const std::vector<StateAssign>& states) {
    for (const auto& s : states) {
      if (!paramOk(s.param)) return false;
      if (s.kind == StateKind::VertexShader && !shaderOk(s.shader, false)) return false;
      if (s.kind == StateKind::PixelShader && !shaderOk(s.shader, true)) return false;
      if ((s.kind == StateKind::Sampler || s.kind == StateKind::Texture || s.kind == StateKind::SamplerObject) &&
          s.stage >= 16)
        return false;
      if (s.kind == StateKind::Render && s.index >= 256) return false;
      if (s.kind == StateKind::Sampler && s.index >= 14) return false;
    }
    return true;
  };
  for (const auto& p : e.params) {
    if (!statesOk(p.samplerStates)) return bad("bad sampler state");
    if (p.shader != -1 && !shaderOk(p.shader, p.type == D3DXPT_PIXELSHADER)) return bad("bad shader variable");
  }
  for (const auto& t : e.techniques)
    for (const auto& pass : t.passes)
      if (!statesOk(pass.states)) return bad("bad pass state");
  for (const auto& s : e.shaders) {
    // The same limits as in compileOne. They also keep registers * 4 below from overflowing.
    if (s.registers > (s.pixel ? 224u : 256u)) return bad("too many registers");
    for (const auto& c : s.copies) {
      if (c.param >= e.params.size() || c.convert > 2) return bad("bad constant copy");
      const Param& p = e.params[c.param];
      // Added in 64 bits so that a huge srcWord cannot wrap past the test. For a value of 16
      // words, srcWord 12 with count 4 passes and srcWord 13 fails.
      if (static_cast<uint64_t>(c.srcWord) + c.count > p.value.size()) return bad("bad constant copy");
      if (static_cast<uint64_t>(c.dstWord) + c.count > static_cast<uint64_t>(s.registers) * 4)
        return bad("bad constant copy");
    }
    // The two lists run in parallel: argWords[i] goes to constant word argDst[i].
    if (s.argWords.size() != s.argDst.size()) return bad("bad arguments");
    for (auto d : s.argDst)
      if (d >= s.registers * 4) return bad("bad arguments");
    for (const auto& sm : s.samplers)
      if (sm.param >= e.params.size() || sm.unit >= (s.pixel ? 16u : 4u)) return bad("bad sampler");
    for (auto u : s.usedParams)
      if (u >= e.params.size()) return bad("bad parameter use");
  }
  return true;
}

}  // namespace

uint64_t hashSource(const std::string& preprocessed, uint32_t flags) {
  // The flags are split into bytes by hand so that the hash does not depend on the machine's byte
  // order.
  uint8_t f[4] = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags >> 16),
                  static_cast<uint8_t>(flags >> 24)};
  uint64_t h = fnv(reinterpret_cast<const uint8_t*>(preprocessed.data()), preprocessed.size());
  return fnv(f, 4, h);
}

// The size test is also what lets deserialize read the whole header and subtract kHeader from size
// without wrapping.
bool looksCompiled(const void* data, std::size_t size) {
  return data && size >= kHeader && std::memcmp(data, kMagic, 4) == 0;
}

std::vector<uint8_t> serialize(const Effect& e) {
  Writer w;
  w.u32(static_cast<uint32_t>(e.params.size()));
  for (const auto& p : e.params) w.param(p);
  w.u32(static_cast<uint32_t>(e.techniques.size()));
  for (const auto& t : e.techniques) {
    w.str(t.name);
    w.u32(static_cast<uint32_t>(t.annotations.size()));
    for (const auto& a : t.annotations) w.param(a);
    w.u32(static_cast<uint32_t>(t.passes.size()));
    for (const auto& pass : t.passes) {
      w.str(pass.name);
      w.u32(static_cast<uint32_t>(pass.annotations.size()));
      for (const auto& a : pass.annotations) w.param(a);
      w.u32(static_cast<uint32_t>(pass.states.size()));
      for (const auto& s : pass.states) w.state(s);
    }
  }
  w.u32(static_cast<uint32_t>(e.shaders.size()));
  for (const auto& s : e.shaders) {
    w.u32(s.pixel ? 1 : 0);
    w.str(s.entry);
    w.str(s.target);
    w.str(s.glsl);
    w.u32(s.registers);
    w.u32(static_cast<uint32_t>(s.copies.size()));
    for (const auto& c : s.copies) {
      w.u32(c.param);
      w.u32(c.srcWord);
      w.u32(c.dstWord);
      w.u32(c.count);
      w.u32(c.convert);
    }
    w.words(s.argWords);
    w.words(s.argDst);
    w.u32(static_cast<uint32_t>(s.samplers.size()));
    for (const auto& sm : s.samplers) {
      w.u32(sm.param);
      w.u32(sm.unit);
    }
    w.words(s.usedParams);
  }
  // The header is built last because it needs the finished payload's size and checksum.
  Writer h;
  h.b.insert(h.b.end(), kMagic, kMagic + 4);
  h.u32(kVersion);
  h.u32(static_cast<uint32_t>(w.b.size()));
  // These 12 bytes equal header bytes 20 to 31, so the reader can seed its checksum straight from
  // the header.
  Writer id;
  id.u64(e.sourceHash);
  id.u32(e.flags);
  h.u64(fnv(w.b.data(), w.b.size(), fnv(id.b.data(), id.b.size())));
  h.u64(e.sourceHash);
  h.u32(e.flags);
  h.b.insert(h.b.end(), w.b.begin(), w.b.end());
  return h.b;
}

// out is written from the start and may be left half filled on failure, so use it only after a
// true result.
bool deserialize(const void* data, std::size_t size, Effect& out, std::string* why) {
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (!looksCompiled(data, size)) return fail("not a compiled effect");
  const auto* p = static_cast<const uint8_t*>(data);
  Reader hr(p + 4, kHeader - 4);
  uint32_t version = hr.u32();
  uint32_t payload = hr.u32();
  uint64_t sum = hr.u64();
  out.sourceHash = hr.u64();
  out.flags = hr.u32();
  if (version != kVersion) return fail("compiled effect of another version");
  if (payload != size - kHeader) return fail("compiled effect has the wrong size");
  // The checksum covers the source identity, the flags and the payload.
  if (fnv(p + kHeader, payload, fnv(p + 20, 12)) != sum) return fail("compiled effect is damaged (checksum)");
  Reader r(p + kHeader, payload);
  uint32_t np = r.count(40);
  out.params.resize(r.ok ? np : 0);
  for (auto& prm : out.params) r.param(prm, 0);
  // 12 is the smallest technique: the length of its name, its annotation count and its pass count.
  // A pass has the same minimum, and the 40 of a shader is ten such words.
  uint32_t nt = r.count(12);
  out.techniques.resize(r.ok ? nt : 0);
  for (auto& t : out.techniques) {
    t.name = r.str();
    uint32_t na = r.count(40);
    t.annotations.resize(r.ok ? na : 0);
    for (auto& a : t.annotations) r.param(a, 1);
    uint32_t npass = r.count(12);
    t.passes.resize(r.ok ? npass : 0);
    for (auto& pass : t.passes) {
      pass.name = r.str();
      uint32_t npa = r.count(40);
      pass.annotations.resize(r.ok ? npa : 0);
      for (auto& a : pass.annotations) r.param(a, 1);
      uint32_t ns = r.count(24);
      pass.states.resize(r.ok ? ns : 0);
      for (auto& s : pass.states) r.state(s);
    }
  }
  uint32_t nsh = r.count(40);
  out.shaders.resize(r.ok ? nsh : 0);
  for (auto& s : out.shaders) {
    s.pixel = r.u32() != 0;
    s.entry = r.str();
    s.target = r.str();
    s.glsl = r.str();
    s.registers = r.u32();
    uint32_t nc = r.count(20);
    s.copies.resize(r.ok ? nc : 0);
    for (auto& c : s.copies) {
      c.param = r.u32();
      c.srcWord = r.u32();
      c.dstWord = r.u32();
      c.count = r.u32();
      c.convert = r.u32();
    }
    s.argWords = r.words();
    s.argDst = r.words();
    uint32_t nsm = r.count(8);
    s.samplers.resize(r.ok ? nsm : 0);
    for (auto& sm : s.samplers) {
      sm.param = r.u32();
      sm.unit = r.u32();
    }
    s.usedParams = r.words();
  }
  // Must come before validate, which would otherwise judge the zeros and empty lists that follow a
  // failed read.
  if (!r.done()) return fail("compiled effect is damaged (structure)");
  return validate(out, why);
}

}  // namespace d3dx9::fx
