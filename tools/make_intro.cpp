// make_intro <out.wmv> <day picture> <dusk picture> <font.ttf>: makes the
// demo's intro video, "intro.wmv" in the run folder (tools/CMakeLists.txt).
//
// Six seconds at 640x480 and 25 frames a second: a slow drift over the demo
// world by day, a cross-fade to the same world at dusk, the title "Tolvo" in
// the menus' amber with a dark rim, fades from and to black; the sound is
// synthesised here (an engine rising through its revs over a low drone, and a
// chord under the title). Encoded as Windows Media video and sound in an ASF
// file (dshow::MediaWriter), about 400 KB.
//
// The two pictures (tools/intro/world_day.jpg and world_dusk.jpg) are the
// demo world drawn by render_scene:
//   render_scene data day.png 960 720 --time 17:30 --eye 14 9 -22 --look 0 1 0 --quality high
//   render_scene data dusk.png 960 720 --time 18:30 --eye -6 3 -8 --look 4 1.5 2 --quality high
// (saved as JPEG at quality 88). The font is the demo's own
// (data/data/fonts/TolvoSans.ttf).
#include <ft2build.h>
#include FT_FREETYPE_H

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dshow/mediafile.h"
#include "platform/win32/textcodec.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 25;
constexpr int kFrames = 6 * kFps;
constexpr int kRate = 44100;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  bool load(const char* path) {
    int channels = 0;
    stbi_uc* data = stbi_load(path, &width, &height, &channels, 3);
    if (data == nullptr) return false;
    rgb.assign(data, data + static_cast<std::size_t>(width) * height * 3);
    stbi_image_free(data);
    return width > 0 && height > 0;
  }

  // Bilinear sample at picture coordinates.
  void sample(float x, float y, float out[3]) const {
    x = std::clamp(x, 0.0f, width - 1.001f);
    y = std::clamp(y, 0.0f, height - 1.001f);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const float fx = x - x0;
    const float fy = y - y0;
    for (int c = 0; c < 3; ++c) {
      const auto at = [&](int px, int py) { return rgb[(static_cast<std::size_t>(py) * width + px) * 3 + c]; };
      const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
  }
};

// A view of a picture: the centre and the share of the picture's width shown.
struct View {
  float cx, cy, zoom;
};

View lerp(const View& a, const View& b, float t) {
  return {a.cx + (b.cx - a.cx) * t, a.cy + (b.cy - a.cy) * t, a.zoom + (b.zoom - a.zoom) * t};
}

float smooth(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The title as a coverage mask (and its rim), drawn once with FreeType.
struct Title {
  int width = 0;
  int height = 0;
  std::vector<float> fill;
  std::vector<float> rim;

  bool make(const char* fontPath, const char* text, int pixelHeight) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    if (FT_New_Face(library, fontPath, 0, &face) != 0) {
      FT_Done_FreeType(library);
      return false;
    }
    FT_Set_Pixel_Sizes(face, 0, pixelHeight);
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    const int pad = 8;
    int pen = 0;
    for (const char* c = text; *c != '\0'; ++c) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_DEFAULT) == 0)
        pen += static_cast<int>(face->glyph->advance.x >> 6);
    }
    width = pen + 2 * pad;
    height = static_cast<int>((face->size->metrics.height >> 6)) + 2 * pad;
    fill.assign(static_cast<std::size_t>(width) * height, 0.0f);
    pen = pad;
    for (const char* c = text; *c != '\0'; ++c) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER) != 0) continue;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      const int left = pen + face->glyph->bitmap_left;
      const int top = pad + ascent - face->glyph->bitmap_top;
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        for (unsigned x = 0; x < bitmap.width; ++x) {
          const int px = left + static_cast<int>(x);
          const int py = top + static_cast<int>(y);
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          float& f = fill[static_cast<std::size_t>(py) * width + px];
          f = std::max(f, bitmap.buffer[y * bitmap.pitch + x] / 255.0f);
        }
      }
      pen += static_cast<int>(face->glyph->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // The rim: the fill grown by a few pixels.
    rim.assign(fill.size(), 0.0f);
    const int r = 4;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        float m = 0;
        for (int dy = -r; dy <= r; ++dy) {
          for (int dx = -r; dx <= r; ++dx) {
            const int sx = x + dx;
            const int sy = y + dy;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height || dx * dx + dy * dy > r * r) continue;
            m = std::max(m, fill[static_cast<std::size_t>(sy) * width + sx]);
          }
        }
        rim[static_cast<std::size_t>(y) * width + x] = m;
      }
    }
    return width > 2 * pad;
  }
};

void drawFrame(int index, const Picture& day, const Picture& dusk, const Title& title, std::vector<std::uint8_t>& out) {
  const float t = static_cast<float>(index) / kFps;
  const float seconds = static_cast<float>(kFrames) / kFps;
  // The day drifts right and closer, the dusk drifts left and away.
  const View dayView = lerp({0.42f, 0.48f, 0.86f}, {0.55f, 0.52f, 0.66f}, smooth(t / 3.6f));
  const View duskView = lerp({0.56f, 0.47f, 0.62f}, {0.46f, 0.5f, 0.8f}, smooth((t - 2.4f) / 3.6f));
  const float duskShare = smooth((t - 2.4f) / 1.2f);
  const float light = smooth(t / 0.6f) * smooth((seconds - t) / 0.6f);
  const float titleShare = smooth((t - 1.0f) / 0.8f) * smooth((seconds - 0.5f - t) / 0.6f);
  const float titleRise = 12.0f * (1.0f - smooth((t - 1.0f) / 1.2f));
  const int titleX = (kWidth - title.width) / 2;
  const int titleY = kHeight / 2 - title.height / 2 - 40 + static_cast<int>(titleRise);
  const float amber[3] = {0xf5, 0xb0, 0x29};
  const float rimColour[3] = {0x10, 0x18, 0x20};

  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float a[3] = {0, 0, 0};
      float b[3] = {0, 0, 0};
      const auto look = [&](const Picture& p, const View& v, float rgb[3]) {
        const float shownWidth = p.width * v.zoom;
        const float scale = shownWidth / kWidth;
        p.sample(v.cx * p.width + (x - kWidth / 2.0f) * scale, v.cy * p.height + (y - kHeight / 2.0f) * scale, rgb);
      };
      if (duskShare < 1) look(day, dayView, a);
      if (duskShare > 0) look(dusk, duskView, b);
      float c[3];
      for (int k = 0; k < 3; ++k) c[k] = (a[k] * (1 - duskShare) + b[k] * duskShare);
      const int tx = x - titleX;
      const int ty = y - titleY;
      if (titleShare > 0 && tx >= 0 && ty >= 0 && tx < title.width && ty < title.height) {
        const std::size_t i = static_cast<std::size_t>(ty) * title.width + tx;
        const float rim = title.rim[i] * titleShare * 0.85f;
        const float fill = title.fill[i] * titleShare;
        for (int k = 0; k < 3; ++k) {
          c[k] = c[k] * (1 - rim) + rimColour[k] * rim;
          c[k] = c[k] * (1 - fill) + amber[k] * fill;
        }
      }
      std::uint8_t* p = &out[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::clamp(c[2] * light, 0.0f, 255.0f));
      p[1] = static_cast<std::uint8_t>(std::clamp(c[1] * light, 0.0f, 255.0f));
      p[2] = static_cast<std::uint8_t>(std::clamp(c[0] * light, 0.0f, 255.0f));
      p[3] = 255;
    }
  }
}

// The sound of the whole video, stereo.
std::vector<std::int16_t> makeSound() {
  const int total = kFrames * kRate / kFps;
  std::vector<std::int16_t> out(static_cast<std::size_t>(total) * 2);
  double enginePhase = 0;
  double lowPass = 0;
  std::uint32_t noise = 12345;
  const double chord[] = {220.0, 277.18, 329.63, 440.0};
  const double seconds = static_cast<double>(kFrames) / kFps;
  for (int i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The engine: a saw wave whose pitch climbs through two gears.
    const double gear = t < 2.6 ? t / 2.6 : (t - 2.6) / 3.0;
    const double pitch = 55.0 + 95.0 * std::pow(std::clamp(gear, 0.0, 1.0), 0.7);
    enginePhase += pitch / kRate;
    enginePhase -= std::floor(enginePhase);
    noise = noise * 1664525u + 1013904223u;
    const double raw = (2.0 * enginePhase - 1.0) + 0.15 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
    lowPass += (raw - lowPass) * 0.08;
    const double engineLevel = std::min(1.0, t / 0.8) * std::min(1.0, (seconds - t) / 1.0);
    double value = 0.45 * lowPass * engineLevel;
    // The chord under the title, swelling and dying away.
    const double swell = std::clamp((t - 1.0) / 0.6, 0.0, 1.0) * std::exp(-std::max(0.0, t - 1.6) * 0.9);
    double chordValue = 0;
    for (double f : chord) chordValue += std::sin(2 * M_PI * f * t) + 0.3 * std::sin(4 * M_PI * f * t);
    value += 0.08 * chordValue * swell * std::min(1.0, (seconds - t) / 0.5);
    const double pan = 0.15 * std::sin(2 * M_PI * 0.25 * t);
    out[2 * i] = static_cast<std::int16_t>(std::clamp(value * (1 - pan), -1.0, 1.0) * 26000);
    out[2 * i + 1] = static_cast<std::int16_t>(std::clamp(value * (1 + pan), -1.0, 1.0) * 26000);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_intro <out.wmv> <day picture> <dusk picture> <font.ttf>\n");
    return 2;
  }
  Picture day;
  Picture dusk;
  if (!day.load(argv[2]) || !dusk.load(argv[3])) {
    std::fprintf(stderr, "make_intro: cannot read %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  Title title;
  if (!title.make(argv[4], "Tolvo", 150)) {
    std::fprintf(stderr, "make_intro: cannot draw the title with %s\n", argv[4]);
    return 1;
  }
  dshow::MediaWriter writer;
  dshow::MediaWriter::Settings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.framesPerSecond = kFps;
  settings.videoBitRate = 400000;
  settings.sampleRate = kRate;
  settings.channels = 2;
  settings.audioBitRate = 64000;
  if (!writer.begin(settings)) return 1;
  const std::vector<std::int16_t> sound = makeSound();
  const int samplesPerFrame = kRate / kFps;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int f = 0; f < kFrames; ++f) {
    drawFrame(f, day, dusk, title, pixels);
    if (!writer.addFrame(pixels.data(), kWidth * 4) ||
        !writer.addAudio(sound.data() + static_cast<std::size_t>(f) * samplesPerFrame * 2, samplesPerFrame))
      return 1;
  }
  if (!writer.finish(win32::utf8ToWide(argv[1]))) return 1;
  return 0;
}
