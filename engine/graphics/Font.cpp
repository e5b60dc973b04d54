/*
 * Reads font settings from XML nodes and turns them into something drawable: an ID3DXFont sized
 * for the current screen, or a held reference to a loaded glyph set. The base constructor stores
 * the settings, connects to the device's lost and reset signals and takes the matching font
 * resource, but builds nothing; create() does that later. From then on m_created records that a
 * build was asked for, so the D3DX setters and the reset handler know whether to rebuild. Font
 * files are installed from memory for as long as their handle object lives.
 */
#include "engine/graphics/Font.h"

#include "engine/core/File.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BitmapFontData.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"

namespace Trov {

namespace {
MyLogger& fontLog() { return MyLogger::getInstance(); }
}  // namespace

// ------------------------------------------------------------ font resource

FontResourceHandle::FontResourceHandle(XMLNode& node) : NamedObject(node) {
  File file(node);
  BYTE* data = nullptr;
  UINT count = 0;
  if (file.isOpen() && file.getFILE_DATA(data, count)) {
    m_handle = AddFontMemResourceEx(data, count, nullptr, &m_count);
    if (!m_handle)
      TROV_LOG(fontLog(), 100, LOG_TYPE_WARNING,
               L"Trov::FontResourceHandle: \"" << getName() << L"\" holds no usable font" << std::endl);
  } else {
    const XMLAttribute* name = node.getAttribute(L"FILENAME");
    TROV_LOG(fontLog(), 100, LOG_TYPE_WARNING,
             L"Trov::FontResourceHandle: font file \"" << (name ? name->getValue() : std::wstring()) << L"\" not found"
                                                       << std::endl);
  }
  // Windows keeps its own copy of a font installed from memory, so the buffer can go here. When
  // the file did not open, data is still null and the delete does nothing.
  delete[] data;
}

FontResourceHandle::~FontResourceHandle() {
  if (m_handle) RemoveFontMemResourceEx(m_handle);
}

// --------------------------------------------------------------------- Font

Font::Font(const XMLNode& node, D3DXFontInterface* system) : NamedObject(node), m_system(system) {
  if (const XMLAttribute* a = node.getAttribute(L"FONT_NAME")) m_faceName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"HEIGHT")) m_height = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"WIDTH")) m_width = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"ITALIC")) m_italic = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"SIZE")) m_weight = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"SCALE_WITH_SCREEN")) m_scaleWithScreen = a->getInt() != 0;
  const XMLAttribute* resource = node.getAttribute(L"USE_FONT_RESOURCE");
  // Without "USE_FONT_RESOURCE" the face name doubles as the resource name, so m_faceName must be
  // read before this line.
  const std::wstring resourceName = resource ? resource->getValue() : m_faceName;
  if (m_system) {
    if (D3DInterface* d3d = m_system->getD3D()) {
      // The slots are virtual, so a signal reaches the derived class's handler even though the
      // connection is made in the base constructor.
      d3d->lostAt(D3DInterface::ResetStage::kResources).connect(this, &Font::onDeviceLost);
      d3d->resetAt(D3DInterface::ResetStage::kResources).connect(this, &Font::onDeviceReset);
    }
    m_fontResource = m_system->findFontResource(resourceName);
    if (m_fontResource) m_fontResource->addRef();
  }
}

Font::~Font() {
  if (m_fontResource) m_fontResource->release();
  m_fontResource = nullptr;
}

// ----------------------------------------------------------------- D3DXFont

D3DXFont::D3DXFont(const XMLNode& node, D3DXFontInterface* system) : Font(node, system) {}

D3DXFont::~D3DXFont() { releaseFont(); }

void D3DXFont::releaseFont() {
  if (m_font) m_font->Release();
  m_font = nullptr;
}

void D3DXFont::create() {
  // A second call does nothing. Code that wants a rebuild clears m_created first, as the setters
  // and the reset handler do.
  if (m_created) return;
  releaseFont();
  D3DInterface* d3d = m_system ? m_system->getD3D() : nullptr;
  IDirect3DDevice9* device = d3d ? d3d->getDevice() : nullptr;
  int height = m_height;
  int width = m_width;
  if (m_scaleWithScreen && d3d) {
    // Truncated; sizes no screen could show are held at a million pixels
    // (the font layer refuses them) instead of overflowing.
    auto whole = [](double v) { return static_cast<int>(v > 1e6 ? 1e6 : v < -1e6 ? -1e6 : v); };
    // Sizes are stated for a 1024 x 768 screen, and 0.0009765625 is 1/1024. At 1920 x 1080 a
    // height of 15 becomes 1080 / 768 * 15 = 21.09, so 21, and a width of 8 becomes 15. A width of
    // 0 stays 0 and leaves the choice to the face.
    height = whole(static_cast<double>(d3d->getScreenHeight()) / 768.0 * m_height);
    width = whole(static_cast<double>(d3d->getScreenWidth()) * 0.0009765625 * m_width);
  }
  auto make = [&](const std::wstring& face) {
    return D3DXCreateFontW(device, height, static_cast<UINT>(width), static_cast<UINT>(m_weight), 1,
                           m_italic ? TRUE : FALSE, DEFAULT_CHARSET, 0, 0, 0, face.c_str(), &m_font);
  };
  if (FAILED(make(m_faceName))) {
    m_font = nullptr;
    TROV_LOG(fontLog(), 100, LOG_TYPE_WARNING,
             L"Trov::D3DXFont::create: font face \"" << m_faceName << L"\" of font \"" << getName()
                                                     << L"\" not found, using \"Arial\"" << std::endl);
    // The second try keeps size, weight and slant and changes only the face. If it fails too,
    // m_font stays null.
    if (FAILED(make(L"Arial"))) {
      m_font = nullptr;
      TROV_LOG(fontLog(), 100, LOG_TYPE_ERROR,
               L" Trov::D3DXFont::create Line: " << __LINE__ << L" D3DXCreateFontW failed!" << std::endl);
    }
  }
  // Set after a failure as well, so repeated calls do not retry and log again; a new face, a new
  // height or, for scaling fonts, a device reset tries once more.
  m_created = true;
}

void D3DXFont::onDeviceLost() {
  // A scaling font is dropped whole because the screen may have another size after the reset. A
  // fixed-size font keeps its object and only lets go of its device resources.
  if (m_scaleWithScreen) releaseFont();
  if (m_font) m_font->OnLostDevice();
}

void D3DXFont::onDeviceReset() {
  if (m_font) m_font->OnResetDevice();
  if (m_scaleWithScreen) {
    releaseFont();
    // The new screen size is picked up by building again. A font that was never created stays that
    // way.
    if (m_created) {
      m_created = false;
      create();
    }
  }
}

void D3DXFont::setFaceName(const std::wstring& face) {
  m_faceName = face;
  if (m_created) {
    m_created = false;
    create();
  }
}

void D3DXFont::setHeight(int height) {
  m_height = height;
  if (m_created) {
    m_created = false;
    create();
  }
}

// --------------------------------------------------------------- BitmapFont

BitmapFont::BitmapFont(const XMLNode& node, D3DXFontInterface* system) : Font(node, system) {
  if (const XMLAttribute* a = node.getAttribute(L"BITMAPFONT_DATA"); a && m_system) {
    m_data = m_system->getBitmapFonts().findFontData(a->getValue());
    if (m_data) {
      m_data->addRef();
    } else {
      TROV_LOG(fontLog(), 100, LOG_TYPE_WARNING,
               L"Trov::BitmapFont: glyph set \"" << a->getValue() << L"\" of font \"" << getName() << L"\" not loaded"
                                                 << std::endl);
    }
  }
}

BitmapFont::~BitmapFont() {
  if (m_data) m_data->release();
  m_data = nullptr;
}

}  // namespace Trov
