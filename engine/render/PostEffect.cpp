/*
 * Runs one full-screen effect of a post-processing chain: its settings come from an XML node, its
 * shader from the effect manager, and its picture from a quad drawn into the renderer's
 * destination surface. Construction only gathers settings; render returns early until loadEffect
 * has set m_ready. While it draws, updateQuadForPass shrinks or grows the quad through scale
 * factors kept in the renderer and so shared with the other effects, and handOn then copies the
 * covered part to the source and, if wanted, to the original. Registering the extra passes counts
 * this effect into a table in the renderer, and each change of its activity must keep those counts
 * in step. Named mappings let callers reach single parameters, scales and the enable flag by
 * string.
 */
#include "engine/render/PostEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <sstream>

#include "engine/core/MainLog.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DFormatNames.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/render/EffectText.h"
#include "engine/render/PostEffectRenderer.h"
#include "engine/render/StreamGuard.h"

namespace Trov {

namespace {

// Each character is cut down to one byte, so just ASCII text comes through unchanged. The results
// serve as names of shader parameters, and a name altered here would find no parameter.
std::string narrow(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// The vector getters answer with this where there is no value to give. The float getters use a
// plain -1 in the same way.
D3DXVECTOR4 allMinusOne() { return D3DXVECTOR4(-1.0f, -1.0f, -1.0f, -1.0f); }

D3DXMATRIX matrixAllMinusOne() {
  D3DXMATRIX m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = -1.0f;
  }
  return m;
}

// At least 16 items: the matrix row by row.
bool readMatrix(const std::wstring& text, D3DXMATRIX& out) {
  // With fewer than 16 items out stays untouched, so callers keep what they had. Items beyond the
  // sixteenth are ignored. Item 6, counted from 0, lands in m[1][2], because 6 / 4 is 1 and 6 % 4
  // is 2.
  const std::vector<std::wstring> items = splitBlanks(text);
  if (items.size() < 16) return false;
  for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = toFloat(items[static_cast<std::size_t>(i)]);
  return true;
}

// Takes the first four items as x, y, z and w. With fewer than four it returns false and leaves
// out unwritten, so the caller must not use out then.
bool readVector(const std::wstring& text, D3DXVECTOR4& out) {
  const std::vector<std::wstring> items = splitBlanks(text);
  if (items.size() < 4) return false;
  out = D3DXVECTOR4(toFloat(items[0]), toFloat(items[1]), toFloat(items[2]), toFloat(items[3]));
  return true;
}

// Returns a reference, so that setMappedFloat can write through it and getFloat can read through
// it. Any component other than 0, 1 or 2 means w.
float& vectorComponent(D3DXVECTOR4& v, int component) {
  switch (component) {
    case 0:
      return v.x;
    case 1:
      return v.y;
    case 2:
      return v.z;
    default:
      return v.w;
  }
}

}  // namespace

// The position in the table is the kind itself, so the order must agree with the MAPPING_
// constants and with the literal cases 2, 3 and 4 in setMappedFloat and getFloat. An entry put in
// the middle would shift all kinds after it. For example, M_23 sits at 19, six places after M_11
// at 13, and so means row 1, column 2 of the matrix. The comparison is exact, case included, and
// an unknown text gives -1.
int postEffectMappingKind(const std::wstring& text) {
  static const wchar_t* const kTexts[] = {
      L"FLOAT",    L"VECTOR",      L"VECTOR_X",    L"VECTOR_Y",     L"VECTOR_Z", L"VECTOR_W", L"SCALE_X", L"SCALE_Y",
      L"SCALE_XY", L"INV_SCALE_X", L"INV_SCALE_Y", L"INV_SCALE_XY", L"MATRIX",   L"M_11",     L"M_12",    L"M_13",
      L"M_14",     L"M_21",        L"M_22",        L"M_23",         L"M_24",     L"M_31",     L"M_32",    L"M_33",
      L"M_34",     L"M_41",        L"M_42",        L"M_43",         L"M_44",     L"ENABLE"};
  for (int i = 0; i < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])); ++i) {
    if (text == kTexts[i]) return i;
  }
  return -1;
}

// The first item is a named level or a number relative to the medium level; an optional second
// item is added to it. "HIGH -5" gives kPriorityHigh - 5, "10" gives kPriorityMed + 10, and empty
// text gives kPriorityMed. A first item that is neither a level nor a number parses as 0 and so
// also means the medium level.
int parsePostEffectPriority(const std::wstring& text) {
  const std::vector<std::wstring> items = splitBlanks(text);
  if (items.empty()) return PostEffect::kPriorityMed;
  // The sum is built in 64 bits, so that adding two parsed numbers and a level cannot overflow
  // before the result is held to the range of int.
  long long priority = 0;
  if (items[0] == L"HIGH") {
    priority = PostEffect::kPriorityHigh;
  } else if (items[0] == L"MED") {
    priority = PostEffect::kPriorityMed;
  } else if (items[0] == L"LOW") {
    priority = PostEffect::kPriorityLow;
  } else {
    priority = static_cast<long long>(std::wcstol(items[0].c_str(), nullptr, 10)) + PostEffect::kPriorityMed;
  }
  if (items.size() > 1) priority += static_cast<long long>(std::wcstol(items[1].c_str(), nullptr, 10));
  // Numbers beyond the range of a priority are held at its ends.
  const long long lowest = std::numeric_limits<int>::min();
  const long long highest = std::numeric_limits<int>::max();
  return static_cast<int>(priority < lowest ? lowest : (priority > highest ? highest : priority));
}

// ------------------------------------------------------------ static textures

StaticPostEffectTexture::StaticPostEffectTexture(const XMLNode& node) : NamedObject(node) {
  if (const XMLAttribute* a = node.getAttribute(L"HANDLE")) handleName = narrow(a->getValue());
  // This set lives only as long as the constructor runs. It holds the textures the node itself
  // describes, and they are searched before the device's shared textures, so a texture of the node
  // hides a shared one of the same name.
  TextureManager privateSet;
  if (XMLNode* textures = node.getChild(L"TEXTUREN")) {
    TextureLoadOptions options;
    privateSet.load(*textures, options);
  }
  if (const XMLAttribute* a = node.getAttribute(L"TEXTURE_NAME")) {
    BaseTexture* found = privateSet.getTexture(a->getValue());
    if (found == nullptr) {
      if (TextureManager* shared = BaseTexture::deviceInterface().getTextureManager()) {
        found = shared->getTexture(a->getValue());
      }
    }
    if (found != nullptr) {
      // The reference is taken while the private set still exists, so that the texture can outlast
      // it. The destructor gives this reference back.
      found->addRef();
      texture = found;
    } else {
      mainLog().write(50, LOG_TYPE_WARNING,
                      L"PostEffect: texture \"" + a->getValue() + L"\" of \"" + getName() + L"\" not found\n");
    }
  }
}

// Each copy holds its own reference to the shared texture, because each destructor drops one.
StaticPostEffectTexture::StaticPostEffectTexture(const StaticPostEffectTexture& other)
    : NamedObject(other), handleName(other.handleName), texture(other.texture) {
  if (texture != nullptr) texture->addRef();
}

StaticPostEffectTexture::~StaticPostEffectTexture() {
  if (texture != nullptr) texture->dropReference();
  texture = nullptr;
}

// ------------------------------------------------------------ construction

PostEffect::PostEffect(const XMLNode& node, PostEffectRenderer* renderer, DeferredRenderer* deferred)
    : NamedObject(node),
      m_d3d(renderer != nullptr ? renderer->getD3D() : D3DInterface::getInstance()),
      m_renderer(renderer),
      m_deferredRenderer(deferred) {
  // The defaults have to be in place before readNode runs, since it writes just the components and
  // matrices the node names. A node that gives only X for a vector leaves the other three at 0.
  for (int i = 0; i < kParamCount; ++i) {
    m_vectors[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    D3DXMatrixIdentity(&m_matrices[i]);
  }
  readNode(node);
}

// Copies settings and current parameter values, but not the loaded effect, its parameter handles,
// the signal connection or the registration of extra passes. A clone therefore needs its own
// loadEffect and registerExtraPasses calls. The static textures are cloned one by one, as each
// effect releases its own list.
PostEffect::PostEffect(const PostEffect& other)
    : NamedObject(other),
      m_d3d(other.m_d3d),
      m_renderer(other.m_renderer),
      m_effectName(other.m_effectName),
      m_extraPasses(other.m_extraPasses),
      m_stringMappings(other.m_stringMappings),
      m_mappingOrder(other.m_mappingOrder),
      m_effectTime(other.m_effectTime),
      m_passScaleX(other.m_passScaleX),
      m_passScaleY(other.m_passScaleY),
      m_makeOriginal(other.m_makeOriginal),
      m_enabled(other.m_enabled),
      m_setMatrices(other.m_setMatrices),
      m_priority(other.m_priority),
      m_skipPriority(other.m_skipPriority),
      m_skipLevel(other.m_skipLevel),
      m_deferred(other.m_deferred),
      m_deferredRenderer(other.m_deferredRenderer),
      m_clearColor(other.m_clearColor),
      m_clearTarget(other.m_clearTarget) {
  for (int i = 0; i < kParamCount; ++i) {
    m_vectors[i] = other.m_vectors[i];
    m_floats[i] = other.m_floats[i];
    m_matrices[i] = other.m_matrices[i];
  }
  for (StaticPostEffectTexture* t : other.m_staticTextures) m_staticTextures.push_back(new StaticPostEffectTexture(*t));
}

PostEffect::~PostEffect() {
  // The renderer and the effect must still exist here if this object is registered or connected:
  // the first still counts it as a user, the second would otherwise signal a destroyed object. The
  // call is qualified because a destructor must not rely on overrides of classes already
  // destroyed.
  if (m_registered) PostEffect::unregisterExtraPasses();
  if (m_effect != nullptr) m_effect->reloadedSignal.disconnect(this);
  for (StaticPostEffectTexture* t : m_staticTextures) t->release();
  m_staticTextures.clear();
}

PostEffect* PostEffect::clone() const { return new PostEffect(*this); }

// Attributes that are missing leave the member as it was. The order matters further down: the
// string mappings are read after the scaling and the numbered parameters, so an initial value of a
// mapping overrides what those set.
void PostEffect::readNode(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"EFFECT")) m_effectName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"MAKE_ORIGINAL")) m_makeOriginal = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"CLEAR_COLOR")) m_clearColor = a->getHex();
  if (const XMLAttribute* a = node.getAttribute(L"CLEAR_TARGET")) m_clearTarget = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"ENABLE")) m_enabled = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"SKIP_PRIORITY")) {
    m_skipPriority = static_cast<std::uint32_t>(a->getInt());
  }
  if (const XMLAttribute* a = node.getAttribute(L"PRIORITY")) m_priority = parsePostEffectPriority(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"SETMATRICES")) m_setMatrices = a->getBool();

  if (XMLNode* scaling = node.getChild(L"SCALING")) {
    if (const XMLAttribute* a = scaling->getAttribute(L"X")) m_passScaleX = a->getFloat();
    if (const XMLAttribute* a = scaling->getAttribute(L"Y")) m_passScaleY = a->getFloat();
  }

  for (int i = 0, n = node.getChildCount(L"EXTRA_PASS"); i < n; ++i) {
    const XMLNode* child = node.getChild(L"EXTRA_PASS", i);
    ExtraPass pass;
    if (const XMLAttribute* a = child->getAttribute(L"CLEAR_COLOR")) pass.clearColor = a->getHex();
    if (const XMLAttribute* a = child->getAttribute(L"SPECIAL_FORMAT")) {
      const D3DFORMAT format = stringToD3DFormat(a->getValue());
      if (format != D3DFMT_UNKNOWN) {
        pass.format = format;
      } else {
        mainLog().write(50, LOG_TYPE_WARNING,
                        L"PostEffect \"" + getName() + L"\": unknown format \"" + a->getValue() +
                            L"\" of an extra pass; A8R8G8B8 is used\n");
      }
    }
    if (const XMLAttribute* a = child->getAttribute(L"NAME")) pass.name = a->getValue();
    if (const XMLAttribute* a = child->getAttribute(L"USE_TYPE")) {
      // The value is a pair of bits, 1 for forward and 2 for deferred, which the registration code
      // takes apart with masks and shifts. A text that matches none of the four leaves the default
      // of ExtraPass.
      const std::wstring& t = a->getValue();
      if (t == L"NEVER") pass.useType = 0;
      if (t == L"FORWARD") pass.useType = 1;
      if (t == L"DEFERRED") pass.useType = 2;
      if (t == L"ALWAYS") pass.useType = 3;
    }
    if (const XMLAttribute* a = child->getAttribute(L"HANDLE_NAME")) pass.handleName = narrow(a->getValue());
    m_extraPasses.push_back(pass);
  }

  for (int i = 0; i < kParamCount; ++i) {
    // Node names count from 1, the arrays from 0. PARAM_NR of a mapping counts from 0 as well, so
    // PARAM_NR 2 addresses the value that VEC4_PARAM_3 sets and that goes to g_Vec4_Param3 in the
    // shader.
    const std::wstring nr = std::to_wstring(i + 1);
    if (XMLNode* v = node.getChild(L"VEC4_PARAM_" + nr)) {
      if (const XMLAttribute* a = v->getAttribute(L"X")) m_vectors[i].x = a->getFloat();
      if (const XMLAttribute* a = v->getAttribute(L"Y")) m_vectors[i].y = a->getFloat();
      if (const XMLAttribute* a = v->getAttribute(L"Z")) m_vectors[i].z = a->getFloat();
      if (const XMLAttribute* a = v->getAttribute(L"W")) m_vectors[i].w = a->getFloat();
    }
    if (XMLNode* f = node.getChild(L"FLOAT_PARAM_" + nr)) {
      if (const XMLAttribute* a = f->getAttribute(L"VALUE")) m_floats[i] = a->getFloat();
    }
    if (XMLNode* m = node.getChild(L"MATRIX_PARAM_" + nr)) {
      if (const XMLAttribute* a = m->getAttribute(L"VALUE")) {
        // A matrix given in full switches the upload of matrices on, even when SETMATRICES said
        // false, because that attribute was read earlier. A text with too few numbers changes
        // neither the matrix nor the flag.
        if (readMatrix(a->getValue(), m_matrices[i])) m_setMatrices = true;
      }
    }
  }

  for (int i = 0, n = node.getChildCount(L"STRING_MAPPING"); i < n; ++i) {
    const XMLNode* child = node.getChild(L"STRING_MAPPING", i);
    const XMLAttribute* name = child->getAttribute(L"STRING");
    const XMLAttribute* kindText = child->getAttribute(L"MAPPING");
    const XMLAttribute* nr = child->getAttribute(L"PARAM_NR");
    // All three attributes are required, also for kinds such as SCALE_X or ENABLE that make no use
    // of the parameter number. An incomplete entry or an unknown kind is passed over without a
    // message.
    if (name == nullptr || kindText == nullptr || nr == nullptr) continue;
    const int kind = postEffectMappingKind(kindText->getValue());
    if (kind < 0) continue;
    const int index = nr->getInt();
    if (!validIndex(index)) {
      // An index outside the block would address memory beyond it.
      mainLog().write(50, LOG_TYPE_WARNING,
                      L"PostEffect \"" + getName() + L"\": mapping \"" + name->getValue() +
                          L"\" has the parameter number " + nr->getValue() + L" outside 0 to 4; ignored\n");
      continue;
    }
    // The first mapping of a name wins. A later duplicate is dropped whole, together with its
    // initial values, so m_mappingOrder holds each name once.
    if (m_stringMappings.count(name->getValue()) != 0) continue;
    m_stringMappings[name->getValue()] = StringMapping{kind, index};
    m_mappingOrder.push_back(name->getValue());
    if (const XMLAttribute* a = child->getAttribute(L"INITIAL_VALUE")) {
      // An initial value for an ENABLE mapping goes through setEnabled even during construction.
      // That touches no counts in the renderer, since nothing is registered yet.
      PostEffect::setMappedFloat(m_stringMappings[name->getValue()], a->getFloat());
    }
    if (const XMLAttribute* a = child->getAttribute(L"INITIAL_VECTOR")) {
      D3DXVECTOR4 v;
      if (readVector(a->getValue(), v)) PostEffect::setVector(name->getValue(), v);
    }
    if (const XMLAttribute* a = child->getAttribute(L"INITIAL_MATRIX")) {
      D3DXMATRIX m;
      if (readMatrix(a->getValue(), m)) PostEffect::setMatrix(name->getValue(), m);
    }
  }

  for (int i = 0, n = node.getChildCount(L"STATIC_TEXTURE"); i < n; ++i) {
    m_staticTextures.push_back(new StaticPostEffectTexture(*node.getChild(L"STATIC_TEXTURE", i)));
  }
}

// ------------------------------------------------------------ the effect

void PostEffect::loadEffect() {
  // Remembers that loading was asked for. onEffectReloaded ignores reloads until then, so a signal
  // cannot load an effect nobody has requested.
  m_effectRequested = true;
  Effect* before = m_effect;
  Effect* found = m_effectName.empty() ? nullptr : EffectManager::getInstance()->getEffect(m_effectName);
  // The old effect must stop signalling this object before the pointer to it is replaced, because
  // afterwards nothing here could reach it to disconnect.
  if (before != nullptr && before != found) before->reloadedSignal.disconnect(this);
  m_effect = found;
  if (m_effect == nullptr || m_effect->getD3DXEffect() == nullptr) {
    // It draws nothing, so the chain's image passes it unchanged; said once
    // until the effect can be used again.
    if (!m_reportedUnusable) {
      m_reportedUnusable = true;
      mainLog().write(100, LOG_TYPE_ERROR,
                      L"PostEffect " + getName() + L": the effect \"" + m_effectName +
                          L"\" cannot be used (see the effect log); the post effect hands its image on unchanged\n");
    }
    return;
  }
  m_reportedUnusable = false;
  // The connection is renewed just when the effect has changed. If a reload brings back the same
  // effect, this code, then running inside that effect's own signal, leaves the connection alone.
  // Disconnecting first rules out a second connection and with it a double call.
  if (before != m_effect) {
    m_effect->reloadedSignal.disconnect(this);
    m_effect->reloadedSignal.connect(this, &PostEffect::onEffectReloaded);
  }
  // Parameter handles belong to one D3DX effect object, so they are fetched again on each load. A
  // parameter the shader lacks is expected to leave a null handle, which render skips.
  for (int i = 0; i < kParamCount; ++i) {
    const std::wstring nr = std::to_wstring(i + 1);
    m_vectorHandles[i] = m_effect->getParameterHandle(L"g_Vec4_Param" + nr);
    m_floatHandles[i] = m_effect->getParameterHandle(L"g_Float_Param" + nr);
    m_matrixHandles[i] = m_effect->getParameterHandle(L"g_Matrix_Param" + nr);
  }
  // Parameters that carry pixel offsets for another parameter: the other
  // one's float2 pairs, divided by the screen size, as float4s.
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  D3DXEFFECT_DESC desc{};
  fx->GetDesc(&desc);
  // The screen size enters the converted offsets here, at load time. After a change of resolution
  // they stay at the old size until loadEffect runs again.
  const float width = static_cast<float>(m_d3d->getScreenWidth());
  const float height = static_cast<float>(m_d3d->getScreenHeight());
  for (UINT p = 0; p < desc.Parameters; ++p) {
    D3DXHANDLE target = fx->GetParameter(nullptr, p);
    // The annotation sits on the parameter to be filled, and its string names the parameter to
    // read from. Parameters without it, or naming a source that does not exist, are left as they
    // are.
    D3DXHANDLE note = target != nullptr ? fx->GetAnnotationByName(target, "ConvertPixelsToTexels") : nullptr;
    LPCSTR sourceName = nullptr;
    if (note == nullptr || FAILED(fx->GetString(note, &sourceName)) || sourceName == nullptr) continue;
    D3DXHANDLE source = fx->GetParameterByName(nullptr, sourceName);
    if (source == nullptr) continue;
    D3DXPARAMETER_DESC sourceDesc{}, targetDesc{};
    fx->GetParameterDesc(source, &sourceDesc);
    fx->GetParameterDesc(target, &targetDesc);
    // A float2 takes 8 bytes, so a source of 104 bytes holds 13 pairs. On a screen 1280 wide an
    // offset of 2 pixels becomes 2 / 1280 = 0.0015625 in x; z and w are filled with 0.
    const UINT count = sourceDesc.Bytes / 8;
    if (count == 0) continue;
    std::vector<float> pairs(count * 2, 0.0f);
    if (FAILED(fx->GetValue(source, pairs.data(), count * 8))) continue;
    std::vector<D3DXVECTOR4> texels(count);
    for (UINT i = 0; i < count; ++i) {
      texels[i] = D3DXVECTOR4(pairs[i * 2] / width, pairs[i * 2 + 1] / height, 0.0f, 0.0f);
    }
    // D3DX reports 0 elements for a parameter that is not an array, which still has room for one
    // vector. The smaller of the two counts is written, so a longer source never runs past the
    // target.
    const UINT room = targetDesc.Elements == 0 ? 1 : targetDesc.Elements;
    fx->SetVectorArray(target, texels.data(), count < room ? count : room);
  }
  m_ready = true;
}

void PostEffect::onEffectReloaded(Effect& effect) {
  (void)effect;
  // Handles from before the reload may be stale, so m_ready is cleared first and render draws
  // nothing unless loadEffect succeeds again.
  if (!m_effectRequested) return;
  m_ready = false;
  loadEffect();
}

// ------------------------------------------------------------ extra passes

bool PostEffect::registerExtraPasses() {
  // Registering twice would count this effect twice, hence the flag. The return value tells the
  // caller whether the table gained an entry; such an entry carries just a description and counts
  // here, and no render target is created for it.
  if (m_registered || m_renderer == nullptr) return false;
  bool created = false;
  // As a factor of 0 or 1 this lets the active counts grow along with the user counts. An active
  // effect with use type 3 adds 1 to all four counts, an inactive one adds 1 to the two user
  // counts alone.
  const int active = isActive() ? 1 : 0;
  for (const ExtraPass& pass : m_extraPasses) {
    const int fwd = pass.useType & 1;
    const int def = (pass.useType >> 1) & 1;
    ExtraPassTarget* entry = m_renderer->findExtraPass(pass.name);
    if (entry == nullptr) {
      ExtraPassTarget fresh;
      fresh.name = pass.name;
      fresh.m_format = pass.format;
      fresh.clearColor = pass.clearColor;
      fresh.forwardUsers = fwd;
      fresh.deferredUsers = def;
      fresh.forwardActive = fwd * active;
      fresh.deferredActive = def * active;
      m_renderer->getExtraPassTable().emplace(pass.name, fresh);
      created = true;
    } else {
      // Passes are shared by name. The effect that registered the name first has fixed its format
      // and clear colour, and later ones add just their counts.
      entry->forwardUsers += fwd;
      entry->deferredUsers += def;
      entry->forwardActive += fwd * active;
      entry->deferredActive += def * active;
    }
  }
  m_registered = true;
  return created;
}

bool PostEffect::unregisterExtraPasses() {
  // Undoes registerExtraPasses and needs the same activity state that the counts were last brought
  // to, which the setters ensure through updateActiveCounts. An entry goes when neither stage has
  // users left; true tells the caller that at least one did.
  if (!m_registered || m_renderer == nullptr) return false;
  bool erased = false;
  for (const ExtraPass& pass : m_extraPasses) {
    ExtraPassTarget* entry = m_renderer->findExtraPass(pass.name);
    if (entry == nullptr) continue;
    entry->forwardUsers -= pass.useType & 1;
    entry->deferredUsers -= (pass.useType >> 1) & 1;
    // The active counts follow the users, so that an entry whose last
    // active user left is not rendered for nobody.
    if (isActive()) {
      entry->forwardActive -= pass.useType & 1;
      entry->deferredActive -= (pass.useType >> 1) & 1;
    }
    if (entry->forwardUsers == 0 && entry->deferredUsers == 0) {
      m_renderer->eraseExtraPass(pass.name);
      erased = true;
    }
  }
  m_registered = false;
  return erased;
}

// Call this after a change, with the value isActive had before it. The counts move only if the
// outcome really flipped: disabling an effect that was already inactive because of its skip
// settings must not subtract a second time.
void PostEffect::updateActiveCounts(bool wasActive) {
  const bool now = isActive();
  if (now == wasActive || m_renderer == nullptr) return;
  // Only the effect's own registration counts: an unregistered effect left
  // no users behind to count active.
  if (!m_registered) return;
  const int step = now ? 1 : -1;
  for (const ExtraPass& pass : m_extraPasses) {
    ExtraPassTarget* entry = m_renderer->findExtraPass(pass.name);
    if (entry == nullptr) continue;
    entry->forwardActive += step * (pass.useType & 1);
    entry->deferredActive += step * ((pass.useType >> 1) & 1);
  }
}

void PostEffect::setEnabled(const bool& enabled) {
  // The old state has to be read before the member is written, or updateActiveCounts would see no
  // difference and the counts in the renderer would go stale. The two setters below follow the
  // same order.
  const bool was = isActive();
  m_enabled = enabled;
  updateActiveCounts(was);
}

void PostEffect::setSkipPriority(const unsigned& priority) {
  const bool was = isActive();
  m_skipPriority = priority;
  updateActiveCounts(was);
}

void PostEffect::setSkipLevel(const unsigned& level) {
  const bool was = isActive();
  m_skipLevel = level;
  updateActiveCounts(was);
}

// ------------------------------------------------------------ drawing

void PostEffect::updateQuadForPass(ID3DXEffect* fx, UINT passIndex) {
  PostEffectRenderer& r = *m_renderer;
  PostEffectVertex* quad = r.getQuad();
  bool changed = false;
  if (quad[1].tu0 != r.quadScaleX()) {
    quad[1].tu0 = quad[3].tu0 = r.quadScaleX();
    changed = true;
  }
  if (quad[2].tv0 != r.quadScaleY()) {
    quad[2].tv0 = quad[3].tv0 = r.quadScaleY();
    changed = true;
  }
  float factorX = 1.0f, factorY = 1.0f;
  if (D3DXHANDLE technique = fx->GetTechniqueByName("RenderPost")) {
    if (D3DXHANDLE pass = fx->GetPass(technique, passIndex)) {
      if (D3DXHANDLE a = fx->GetAnnotationByName(pass, "fScaleX")) fx->GetFloat(a, &factorX);
      if (D3DXHANDLE a = fx->GetAnnotationByName(pass, "fScaleY")) fx->GetFloat(a, &factorY);
    }
  }
  // The effect's own scale applies to each pass, on top of the annotations. Two passes with
  // m_passScaleX at 0.5 and no annotations take a full quad down to 0.25 of the width.
  factorX *= m_passScaleX;
  factorY *= m_passScaleY;
  // The quad never grows past the whole image (a pass that was to shrink it
  // before may not have drawn).
  if (r.quadScaleX() * factorX > 1.0f) factorX = 1.0f / r.quadScaleX();
  if (r.quadScaleY() * factorY > 1.0f) factorY = 1.0f / r.quadScaleY();
  if (factorX != 1.0f) {
    // Corners lie half a pixel off, as Direct3D 9 needs to line texels up with pixels, so the
    // shift is taken out before scaling and put back after. At a width of 1280 and a factor of
    // 0.25, 1279.5 becomes 1280 * 0.25 - 0.5 = 319.5.
    quad[1].x = quad[3].x = (quad[1].x + 0.5f) * factorX - 0.5f;
    changed = true;
  }
  if (factorY != 1.0f) {
    quad[2].y = quad[3].y = (quad[2].y + 0.5f) * factorY - 0.5f;
    changed = true;
  }
  // The vertex buffer is written only when a vertex differs, which spares the upload in passes
  // that keep size and coordinates.
  if (changed) r.uploadQuad();
  r.quadScaleX() *= factorX;
  r.quadScaleY() *= factorY;
}

// Draws the effect from the source and original pictures into the destination and passes the
// result on through handOn. Returning early leaves the chain's pictures and scales untouched, so
// the next effect simply reads what this one would have read.
void PostEffect::render(Camera& camera) {
  if (!m_ready || !isActive() || m_renderer == nullptr || m_effect == nullptr) return;
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  IDirect3DDevice9* dev = m_d3d->getDevice();
  if (fx == nullptr || dev == nullptr || !m_renderer->isReady()) return;
  PostEffectRenderer& r = *m_renderer;

  // A pass that would copy the original: the copy alone, the quad scaled as
  // the pass scales it.
  if (drawsOriginalUnchanged(camera)) {
    if (D3DXHANDLE technique = postTechnique(fx)) {
      // Nothing is drawn here, yet the scales still have to advance for each pass, since handOn
      // and the effects that follow rely on them to know which part of the picture is valid.
      for (UINT p = 0; fx->GetPass(technique, p) != nullptr; ++p) updateQuadForPass(fx, p);
    }
    handOn(r.getOriginalSurface());
    return;
  }

  IDirect3DSurface9* previous = nullptr;
  // GetRenderTarget adds a reference to the surface it returns, which is why it is released after
  // being set back below.
  if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;

  auto bindTexture = [fx](const char* name, IDirect3DBaseTexture9* texture) {
    if (D3DXHANDLE h = fx->GetParameterByName(nullptr, name)) fx->SetTexture(h, texture);
  };
  fx->SetTechnique(postTechnique(fx));
  if (m_deferred) {
    IDirect3DTexture9* gbuffer[4] = {nullptr, nullptr, nullptr, nullptr};
    if (r.getGBufferTextures(gbuffer)) {
      bindTexture("g_Textur_Deferred_Color", gbuffer[0]);
      bindTexture("g_Textur_Deferred_Normal", gbuffer[1]);
      bindTexture("g_Textur_Deferred_Depth", gbuffer[2]);
      bindTexture("g_Textur_Deferred_Misc", gbuffer[3]);
    }
  }
  bindTexture("g_Textur_SRC", r.getSourceTexture());
  bindTexture("g_Textur_ORG", r.getOriginalTexture());

  // Runs after the standard textures are bound and before the parameters are uploaded, so values
  // it stores in the float, vector or matrix arrays reach the shader in this same draw.
  preRender(camera);

  if (!m_extraPasses.empty()) {
    for (const ExtraPass& pass : m_extraPasses) {
      ExtraPassTarget* entry = r.findExtraPass(pass.name);
      if (entry == nullptr) continue;
      // The last pass found stays noted in the renderer. An effect that declares no extra passes
      // reads that one as g_Textur_EXTRA, so its input depends on which effects ran before it.
      r.setLastExtraPassTarget(entry);
      bindTexture(pass.handleName.c_str(), entry->m_rendertarget_tex);
    }
  } else if (ExtraPassTarget* last = r.getLastExtraPassTarget()) {
    bindTexture("g_Textur_EXTRA", last->m_rendertarget_tex);
  }

  if (D3DXHANDLE h = fx->GetParameterByName(nullptr, "g_time")) fx->SetFloat(h, m_effectTime);

  // Bound from back to front, so if two entries name the same handle, the one listed first in the
  // node is bound last and wins.
  for (auto it = m_staticTextures.rbegin(); it != m_staticTextures.rend(); ++it) {
    StaticPostEffectTexture* t = *it;
    bindTexture(t->handleName.c_str(), t->texture != nullptr ? t->texture->getBaseTexture() : nullptr);
  }

  for (int i = 0; i < kParamCount; ++i) {
    if (m_floatHandles[i] != nullptr) fx->SetFloat(m_floatHandles[i], m_floats[i]);
    if (m_vectorHandles[i] != nullptr) fx->SetVector(m_vectorHandles[i], &m_vectors[i]);
    if (m_setMatrices && m_matrixHandles[i] != nullptr) fx->SetMatrix(m_matrixHandles[i], &m_matrices[i]);
  }

  double nearClip = 0.0, farClip = 0.0;
  camera.getNearFar(nearClip, farClip);
  // Near plane, far plane and their quotient: 0.5 and 100 give 0.5, 100 and 200. A near plane of 0
  // yields a quotient of 0 instead of a division by zero.
  const float range[3] = {static_cast<float>(nearClip), static_cast<float>(farClip),
                          nearClip != 0.0 ? static_cast<float>(farClip / nearClip) : 0.0f};
  if (D3DXHANDLE h = fx->GetParameterByName(nullptr, "g_ZminMaxQuo")) fx->SetValue(h, range, sizeof(range));

  dev->SetRenderTarget(0, r.getDestinationSurface());
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | (m_clearTarget ? D3DCLEAR_TARGET : 0), m_clearColor, 1.0f, 0);
  UINT passes = 0;
  StreamGuard guard(dev);
  if (SUCCEEDED(fx->Begin(&passes, 0))) {
    for (UINT p = 0; p < passes; ++p) {
      fx->BeginPass(p);
      // The quad is updated before the vertex buffer is bound and drawn, so the pass is drawn with
      // its own size and not with that of the pass before.
      updateQuadForPass(fx, p);
      dev->SetStreamSource(0, r.getVertexBuffer(), 0, sizeof(PostEffectVertex));
      dev->SetFVF(PostEffectRenderer::kQuadFVF);
      dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
      fx->EndPass();
    }
    fx->End();
  }
  dev->EndScene();

  // Must come after all passes, because handOn takes the covered part from the scales they left
  // behind.
  handOn(r.getDestinationSurface());
  if (previous != nullptr) {
    dev->SetRenderTarget(0, previous);
    previous->Release();
  }
  // The effect lets go of the chain's targets again: a target that leaves
  // with its effect or with the device must not live on in a binding.
  for (const char* name : {"g_Textur_SRC", "g_Textur_ORG", "g_Textur_EXTRA", "g_Textur_Deferred_Color",
                           "g_Textur_Deferred_Normal", "g_Textur_Deferred_Depth", "g_Textur_Deferred_Misc"}) {
    bindTexture(name, nullptr);
  }
  for (const ExtraPass& pass : m_extraPasses) bindTexture(pass.handleName.c_str(), nullptr);
  postRender(camera);
}

// Copies the finished picture into the source, where the next effect reads it, and also into the
// original when m_makeOriginal is set. Source and target rectangle are the same, so texels keep
// their place and no filtering is needed.
void PostEffect::handOn(IDirect3DSurface9* picture) {
  PostEffectRenderer& r = *m_renderer;
  IDirect3DDevice9* dev = m_d3d->getDevice();
  if (picture == nullptr || dev == nullptr) return;
  // A pass at a smaller size drew only the top left part its quad covered:
  // only that part goes on (with two texels beyond it, which a filtered read
  // at its edge may reach), not the whole target.
  RECT drawn{0, 0, 0, 0};
  const RECT* part = nullptr;
  D3DSURFACE_DESC desc{};
  if ((r.quadScaleX() < 1.0f || r.quadScaleY() < 1.0f) && SUCCEEDED(picture->GetDesc(&desc))) {
    auto reach = [](UINT size, float scale) {
      // A width of 1280 at a scale of 0.25 gives 320 + 2 = 322. An axis at full scale is held to
      // the surface's size, so a pass shrunk in one direction still copies the whole of the other.
      const float covered = std::ceil(static_cast<float>(size) * std::clamp(scale, 0.0f, 1.0f)) + 2.0f;
      return static_cast<LONG>(std::min(covered, static_cast<float>(size)));
    };
    drawn.right = reach(desc.Width, r.quadScaleX());
    drawn.bottom = reach(desc.Height, r.quadScaleY());
    part = &drawn;
  }
  // The chain's last picture, whole and the new original, goes straight to
  // where the chain's result goes in the end: no later effect reads the
  // source or the original.
  IDirect3DSurface9* final = part == nullptr && m_makeOriginal ? r.finalTargetFor(this) : nullptr;
  if (final != nullptr && SUCCEEDED(dev->StretchRect(picture, nullptr, final, nullptr, D3DTEXF_NONE))) {
    // Reported just after a copy that succeeded. If it failed, the branch below makes the usual
    // copies, so the picture still reaches the source.
    r.noteFinalCopied();
  } else {
    dev->StretchRect(picture, part, r.getSourceSurface(), part, D3DTEXF_NONE);
    // When render passes the original through unchanged, the picture is that very surface and
    // already holds what would be written.
    if (m_makeOriginal && picture != r.getOriginalSurface()) {
      dev->StretchRect(picture, part, r.getOriginalSurface(), part, D3DTEXF_NONE);
    }
  }
}

// Time adds up whether the effect is active or not, so an effect switched on later does not start
// from zero.
void PostEffect::advanceTime(const double& elapsed) { m_effectTime += static_cast<float>(elapsed); }

PostEffect* PostEffect::findPostEffect(const std::wstring& name) { return name == getName() ? this : nullptr; }

// ------------------------------------------------------------ parameters

const StringMapping* PostEffect::mapping(const std::wstring& name) const {
  auto it = m_stringMappings.find(name);
  return it == m_stringMappings.end() ? nullptr : &it->second;
}

// False for an unknown name, and also for a VECTOR or MATRIX mapping, which a single number cannot
// fill.
bool PostEffect::setFloat(const std::wstring& name, const float& v) {
  const StringMapping* m = mapping(name);
  return m != nullptr && setMappedFloat(*m, v);
}

bool PostEffect::setMappedFloat(const StringMapping& mapping, const float& v) {
  const StringMapping* m = &mapping;
  const int i = m->index;
  switch (m->kind) {
    case MAPPING_FLOAT:
      m_floats[i] = v;
      return true;
    case 2:
    case 3:
    case 4:
    case MAPPING_VECTOR_W:
      // The kinds X to W follow one another, so the difference to MAPPING_VECTOR_X is the
      // component: kind 4 gives 2, which is z.
      vectorComponent(m_vectors[i], m->kind - MAPPING_VECTOR_X) = v;
      return true;
    case MAPPING_SCALE_X:
      m_passScaleX = v;
      return true;
    case MAPPING_SCALE_Y:
      m_passScaleY = v;
      return true;
    case MAPPING_SCALE_XY:
      m_passScaleX = m_passScaleY = v;
      return true;
    case MAPPING_INV_SCALE_X:
      // The mapping takes a divisor and stores its reciprocal: 4 sets a scale of 0.25, and
      // getFloat turns that back into 4.
      m_passScaleX = 1.0f / v;
      return true;
    case MAPPING_INV_SCALE_Y:
      m_passScaleY = 1.0f / v;
      return true;
    case MAPPING_INV_SCALE_XY:
      m_passScaleX = m_passScaleY = 1.0f / v;
      return true;
    case MAPPING_ENABLE:
      // Goes through setEnabled instead of writing the member, so that the active counts of the
      // extra passes follow. Values above 0 enable; 0 and negative ones disable.
      setEnabled(v > 0.0f);
      return true;
    default:
      if (m->kind >= MAPPING_M_11 && m->kind <= MAPPING_M_44) {
        // Sixteen kinds in a row cover the matrix row by row. M_32 is 9 places after M_11 and so
        // reaches m[2][1].
        const int e = m->kind - MAPPING_M_11;
        m_matrices[i].m[e / 4][e % 4] = v;
        return true;
      }
      return false;  // VECTOR, MATRIX
  }
}

// Reads back what setMappedFloat stores. -1 stands for an unknown name or a kind without a single
// number, so a stored -1 looks the same to the caller.
float PostEffect::getFloat(const std::wstring& name) {
  const StringMapping* m = mapping(name);
  if (m == nullptr) return -1.0f;
  const int i = m->index;
  switch (m->kind) {
    case MAPPING_FLOAT:
      return m_floats[i];
    case 2:
    case 3:
    case 4:
    case MAPPING_VECTOR_W:
      return vectorComponent(m_vectors[i], m->kind - MAPPING_VECTOR_X);
    case MAPPING_SCALE_X:
    case MAPPING_SCALE_XY:
      // A mapping for both axes reports the x scale. The y scale can differ if another mapping has
      // set it alone since.
      return m_passScaleX;
    case MAPPING_SCALE_Y:
      return m_passScaleY;
    case MAPPING_INV_SCALE_X:
    case MAPPING_INV_SCALE_XY:
      return 1.0f / m_passScaleX;
    case MAPPING_INV_SCALE_Y:
      return 1.0f / m_passScaleY;
    case MAPPING_ENABLE:
      // Reports the enable switch by itself, so an effect left out by its skip settings can still
      // read as 1.
      return m_enabled ? 1.0f : 0.0f;
    default:
      if (m->kind >= MAPPING_M_11 && m->kind <= MAPPING_M_44) {
        const int e = m->kind - MAPPING_M_11;
        return m_matrices[i].m[e / 4][e % 4];
      }
      return -1.0f;
  }
}

bool PostEffect::setVector(const std::wstring& name, const D3DXVECTOR4& v) {
  const StringMapping* m = mapping(name);
  if (m == nullptr) return false;
  // A mapping to a single component also accepts a whole vector and then overwrites all four
  // components of its parameter. Reading is stricter: getVector answers just for a plain VECTOR
  // mapping.
  if (m->kind >= MAPPING_VECTOR && m->kind <= MAPPING_VECTOR_W) {
    m_vectors[m->index] = v;
    return true;
  }
  return false;
}

D3DXVECTOR4 PostEffect::getVector(const std::wstring& name) {
  const StringMapping* m = mapping(name);
  if (m == nullptr || m->kind != MAPPING_VECTOR) return allMinusOne();
  return m_vectors[m->index];
}

bool PostEffect::setMatrix(const std::wstring& name, const D3DXMATRIX& value) {
  const StringMapping* m = mapping(name);
  if (m == nullptr) return false;
  // As with vectors, a mapping to one matrix element may replace the whole matrix, while getMatrix
  // accepts a MATRIX mapping alone.
  if (m->kind == MAPPING_MATRIX || (m->kind >= MAPPING_M_11 && m->kind <= MAPPING_M_44)) {
    m_matrices[m->index] = value;
    return true;
  }
  return false;
}

D3DXMATRIX PostEffect::getMatrix(const std::wstring& name) {
  const StringMapping* m = mapping(name);
  if (m == nullptr || m->kind != MAPPING_MATRIX) return matrixAllMinusOne();
  return m_matrices[m->index];
}

// This and the accessors below address the arrays directly, with indices from 0. An index out of
// range is ignored when setting and answered with -1 values when reading.
void PostEffect::setVectorParam(const D3DXVECTOR4& value, int index) {
  if (validIndex(index)) m_vectors[index] = value;
}
void PostEffect::setFloatParam(const float& value, int index) {
  if (validIndex(index)) m_floats[index] = value;
}
void PostEffect::setMatrixParam(const D3DXMATRIX& value, int index) {
  if (validIndex(index)) m_matrices[index] = value;
}
D3DXVECTOR4 PostEffect::getVectorParam(int index) { return validIndex(index) ? m_vectors[index] : allMinusOne(); }
float PostEffect::getFloatParam(int index) { return validIndex(index) ? m_floats[index] : -1.0f; }
D3DXMATRIX PostEffect::getMatrixParam(int index) { return validIndex(index) ? m_matrices[index] : matrixAllMinusOne(); }

void PostEffect::getStringMappings(std::vector<MappingInfo>& out) const {
  // Walks the separate name list so that the mappings come out in the order of the node. Entries
  // are appended, and what out already holds stays; the first field is left empty here.
  for (const std::wstring& name : m_mappingOrder) {
    auto it = m_stringMappings.find(name);
    if (it == m_stringMappings.end()) continue;
    out.push_back(MappingInfo{std::wstring(), getName(), name, it->second.kind});
  }
}

}  // namespace Trov
