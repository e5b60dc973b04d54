// Direct3D formats in OpenGL: internal format, upload format and type, and
// the swizzle that gives Direct3D's channel meaning.
#include "platform/d3d9/gl/glcommon.h"

namespace d3d9::detail {
namespace {

// Maps each listed Direct3D format to the OpenGL description used to store, upload and sample it.
// Small builders fill a GLFormat for plain colour, depth, block-compressed and converted formats,
// and one constant table, built on first use, holds the results. Lookups go through glFormat,
// which returns a pointer into that table, a shared uncompressed entry for DXT formats when S3TC
// is absent, or null for a format that is not listed. The pointers stay good because nothing
// changes the table once it is built.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Swizzle entry i names the stored channel that a shader sees as channel i, so an X format puts
// ONE last to make its unused bits read as opaque alpha. Without the last two arguments the
// channels pass unchanged and the format counts as renderable.
GLFormat color(GLenum internal, GLenum format, GLenum type, std::array<GLint, 4> swizzle = {R, G, B, A},
               bool renderable = true) {
  GLFormat f;
  f.internalFormat = internal;
  f.format = format;
  f.type = type;
  f.swizzle = swizzle;
  f.renderable = renderable;
  return f;
}

GLFormat depth(GLenum internal, GLenum format, GLenum type, int bits, bool stencil) {
  GLFormat f;
  f.internalFormat = internal;
  f.format = format;
  f.type = type;
  f.renderable = true;
  // The combined point binds both parts of a packed format at once; a depth-only image attached
  // there would leave the framebuffer incomplete.
  f.attachment = stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  f.depthBits = bits;
  return f;
}

// Format and type are not set, since ready-made blocks are uploaded by internal format and size
// alone.
GLFormat compressed(GLenum internal) {
  GLFormat f;
  f.internalFormat = internal;
  f.compressed = true;
  return f;
}

// For layouts whose texels must be expanded to four floats before upload. Half-float storage is
// fine enough to keep all values of a channel of 8 bits or fewer apart.
GLFormat converted() {
  GLFormat f;
  f.internalFormat = GL_RGBA16F;
  f.format = GL_RGBA;
  f.type = GL_FLOAT;
  f.convert = true;
  return f;
}

const std::map<D3DFORMAT, GLFormat>& table() {
  // The _REV types put the first component in the lowest bits, which matches Direct3D's packed
  // names read from the top down. For A8R8G8B8 the texel 0x80FF0000 is read as BGRA from the
  // bottom: blue 0, green 0, red 0xFF, alpha 0x80.
  static const std::map<D3DFORMAT, GLFormat> t = {
      {D3DFMT_A8R8G8B8, color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV)},
      {D3DFMT_X8R8G8B8, color(GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, ONE})},
      {D3DFMT_A8B8G8R8, color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV)},
      {D3DFMT_X8B8G8R8, color(GL_RGB8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, ONE})},
      {D3DFMT_R8G8B8, color(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false)},
      {D3DFMT_R5G6B5, color(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5)},
      {D3DFMT_X1R5G5B5, color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE})},
      {D3DFMT_A1R5G5B5, color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV)},
      {D3DFMT_A4R4G4B4, color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV)},
      {D3DFMT_X4R4G4B4, color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE})},
      {D3DFMT_R3G3B2, color(GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {R, G, B, ONE}, false)},
      {D3DFMT_A8R3G3B2, converted()},
      {D3DFMT_A2R10G10B10, color(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV)},
      {D3DFMT_A2B10G10R10, color(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV)},
      {D3DFMT_G16R16, color(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE})},
      {D3DFMT_A16B16G16R16, color(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT)},
      {D3DFMT_A8, color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, false)},
      {D3DFMT_L8, color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE})},
      {D3DFMT_A8L8, color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false)},
      {D3DFMT_A4L4, converted()},
      {D3DFMT_L16, color(GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, ONE})},
      {D3DFMT_V8U8, color(GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, ONE, ONE}, false)},
      {D3DFMT_Q8W8V8U8, color(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {R, G, B, A}, false)},
      {D3DFMT_V16U16, color(GL_RG16_SNORM, GL_RG, GL_SHORT, {R, G, ONE, ONE}, false)},
      {D3DFMT_Q16W16V16U16, color(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, {R, G, B, A}, false)},
      {D3DFMT_R16F, color(GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE})},
      {D3DFMT_G16R16F, color(GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE})},
      {D3DFMT_A16B16G16R16F, color(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT)},
      {D3DFMT_R32F, color(GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE})},
      {D3DFMT_G32R32F, color(GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE})},
      {D3DFMT_A32B32G32R32F, color(GL_RGBA32F, GL_RGBA, GL_FLOAT)},
      {D3DFMT_DXT1, compressed(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)},
      {D3DFMT_DXT2, compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT)},
      {D3DFMT_DXT3, compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT)},
      {D3DFMT_DXT4, compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)},
      {D3DFMT_DXT5, compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)},
      {D3DFMT_D16, depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 16, false)},
      {D3DFMT_D16_LOCKABLE, depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 16, false)},
      {D3DFMT_D32, depth(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 32, false)},
      {D3DFMT_D32_LOCKABLE, depth(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 32, false)},
      {D3DFMT_D24S8, depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 24, true)},
      // Attached as depth and stencil although Direct3D gives it no stencil:
      // then its unused bits clear with the depth in one unmasked write (the
      // stencil test stays off for it).
      {D3DFMT_D24X8, depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 24, true)},
      {D3DFMT_D24X4S4, depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 24, true)},
      {D3DFMT_D32F_LOCKABLE, depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 24, false)},
  };
  return t;
}

}  // namespace

const GLFormat* glFormat(D3DFORMAT format, bool s3tc) {
  // The texels arrive as floats but are stored in 8 bits a channel.
  static const GLFormat kDecodedDXT = [] {
    GLFormat f;
    f.internalFormat = GL_RGBA8;
    f.format = GL_RGBA;
    f.type = GL_FLOAT;
    f.convert = true;
    return f;
  }();
  auto it = table().find(format);
  if (it == table().end()) return nullptr;
  // Only the DXT entries are marked compressed, so the other formats ignore s3tc. All five share
  // one entry because decoded texels have the same layout whichever block type they came from.
  if (it->second.compressed && !s3tc) return &kDecodedDXT;
  return &it->second;
}

}  // namespace d3d9::detail
