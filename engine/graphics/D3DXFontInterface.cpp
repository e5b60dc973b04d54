/*
 * Loads named styles, font resources and fonts from an XML tree and draws text through the back
 * end that recognises the font. This object is itself the first entry of the back-end list and the
 * bitmap back end the second; lookup, drawing and release walk the list from its end. Styles and
 * resources sit in lists that hold one reference to each object, filled through load or the add
 * methods and emptied by unload.
 */
#include "engine/graphics/D3DXFontInterface.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/graphics/SpritePair.h"

namespace Trov {

namespace {

// Adds an object to a list holding one reference each; refuses null, the
// same object and an equal name.
template <class T>
bool addUnique(std::vector<T*>& list, T* object) {
  if (!object) return false;
  for (T* o : list)
    if (o == object || o->getName() == object->getName()) return false;
  object->addRef();
  list.push_back(object);
  return true;
}

template <class T>
T* findByName(const std::vector<T*>& list, const std::wstring& name) {
  for (T* o : list)
    if (o->getName() == name) return o;
  return nullptr;
}

template <class T>
void releaseAll(std::vector<T*>& list) {
  // The list is emptied before the first release, so code that runs during a release cannot find a
  // pointer to an object already let go.
  std::vector<T*> items;
  items.swap(list);
  for (T* o : items) o->release();
}

}  // namespace

D3DXFontInterface* D3DXFontInterface::getInstance() {
  static D3DXFontInterface instance(D3DInterface::getInstance());
  return &instance;
}

D3DXFontInterface::D3DXFontInterface(D3DInterface* d3d)
    : FontDrawInterface(this, d3d), m_d3d(d3d), m_bitmapFonts(this, d3d) {
  // The order sets the priority: the reverse walks ask the bitmap back end, added last, before
  // this object.
  m_backends.push_back(this);
  m_backends.push_back(&m_bitmapFonts);
}

// Runs while the lists and the bitmap back end still exist, since members are destroyed only after
// this body.
D3DXFontInterface::~D3DXFontInterface() { unload(); }

void D3DXFontInterface::load(XMLNode& root) {
  for (XMLNode* child : root.getChildren()) {
    if (child->getName() != L"FONTSTYLE") continue;
    auto* style = new FontStyle(*child);
    addFontStyle(style);
    // Gives up the reference from creation; an accepted style lives on through the list's own. Of
    // two styles with the same name the first stays and the second is refused.
    style->release();
  }
  // A pass of its own for each kind makes the order inside the file irrelevant: a D3DXFONT written
  // above its FONT_RESOURCE still finds it.
  for (XMLNode* child : root.getChildren()) {
    if (child->getName() != L"FONT_RESOURCE") continue;
    auto* resource = new FontResourceHandle(*child);
    addFontResource(resource);
    resource->release();
  }
  loadFonts(root);
  m_bitmapFonts.loadFonts(root);
}

bool D3DXFontInterface::loadFile(const std::wstring& fileName) {
  XMLNode root;
  if (!root.load(fileName, 0)) {
    TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
             L"Trov::D3DXFontInterface::loadFile: \"" << fileName << L"\" not found or unreadable" << std::endl);
    return false;
  }
  load(root);
  return true;
}

void D3DXFontInterface::loadFonts(XMLNode& root) {
  for (XMLNode* child : root.getChildren()) {
    if (child->getName() != L"D3DXFONT") continue;
    auto* font = new D3DXFont(*child, this);
    addFont(font);
    font->release();
  }
}

void D3DXFontInterface::createAllFonts() {
  createFonts();
  m_bitmapFonts.createFonts();
}

void D3DXFontInterface::drawText(Font* font, const std::wstring& text, RECT& rect, unsigned int format,
                                 const FontStyle& style) {
  for (auto it = m_backends.rbegin(); it != m_backends.rend(); ++it) {
    if ((*it)->handlesFont(font)) {
      (*it)->renderText(font, text, rect, format, style);
      // Stops at the first match, so a text is not drawn twice.
      return;
    }
  }
}

Font* D3DXFontInterface::getFont(const std::wstring& name) const {
  for (auto it = m_backends.rbegin(); it != m_backends.rend(); ++it)
    if (Font* f = (*it)->findFont(name)) return f;
  return nullptr;
}

FontStyle* D3DXFontInterface::getFontStyle(const std::wstring& name) const { return findByName(m_styles, name); }

bool D3DXFontInterface::addFontStyle(FontStyle* style) { return addUnique(m_styles, style); }

bool D3DXFontInterface::addFontResource(FontResourceHandle* resource) { return addUnique(m_resources, resource); }

FontResourceHandle* D3DXFontInterface::findFontResource(const std::wstring& name) const {
  return findByName(m_resources, name);
}

void D3DXFontInterface::unload() {
  for (auto it = m_backends.rbegin(); it != m_backends.rend(); ++it) (*it)->releaseFonts();
  releaseAll(m_resources);
  releaseAll(m_styles);
}

bool D3DXFontInterface::handlesFont(Font* font) const { return dynamic_cast<D3DXFont*>(font) != nullptr; }

void D3DXFontInterface::renderText(Font* font, const std::wstring& text, RECT& rect, unsigned int format,
                                   const FontStyle& style) {
  auto* d3dxFont = dynamic_cast<D3DXFont*>(font);
  if (!d3dxFont || !d3dxFont->getD3DXFont() || !m_d3d || !m_d3d->getSprites()) return;
  ID3DXFont* f = d3dxFont->getD3DXFont();
  D3DXSprite& sprite = m_d3d->getSprites()->getD3DXSprite();
  bool began = false;
  // Joins a batch that the caller has open and leaves it open; only a batch begun here is ended
  // below.
  if (!sprite.isBegun()) began = sprite.begin(D3DXSPRITE_ALPHABLEND);
  // Without an open batch the font draws through a sprite of its own.
  ID3DXSprite* s = sprite.isBegun() ? *sprite.getSpriteObject() : nullptr;
  D3DXMATRIX saved, identity;
  D3DXMatrixIdentity(&identity);
  if (s) {
    // An open batch may still carry the matrix of an earlier sprite draw, which would shift or
    // scale the text. Identity makes rect count as given, and the saved matrix goes back for the
    // caller's next draws.
    s->GetTransform(&saved);
    s->SetTransform(&identity);
  }
  const std::vector<FontStyle::Pass> passes = style.passes();
  // With three passes, 0 and 1 are drawn here as shifted copies and the last one after the loop,
  // on top. The list must not be empty, because back() is read below.
  for (size_t i = 0; i + 1 < passes.size(); ++i) {
    RECT r{rect.left + passes[i].dx, rect.top + passes[i].dy, rect.right + passes[i].dx, rect.bottom + passes[i].dy};
    f->DrawTextW(s, text.c_str(), -1, &r, format, passes[i].colour);
  }
  // Takes the caller's own rect, not a copy, so with DT_CALCRECT the measured size reaches the
  // caller.
  f->DrawTextW(s, text.c_str(), -1, &rect, format, passes.back().colour);
  if (s) s->SetTransform(&saved);
  if (began) sprite.end();
}

}  // namespace Trov
