// render_scene <game root> <out.png> [width height] [options]: draws the
// game's world (the files the game loads: terrain, sky, trees, props, lake,
// mirror, lantern ..., through the demo render configurations) once on the
// OpenGL device, offscreen, and writes the frame as a PNG. For people to
// look at the world without starting the game, at a chosen time of day,
// camera and quality. The effect cache is neither read nor written.
//
// Options:
//   --time HH:MM        time of day (12:00)
//   --eye X Y Z         camera position (5.64 5.1 -9.77: where the game's
//                       menu camera stands when the world appears)
//   --look X Y Z        point the camera looks at and focuses on (0 1 0)
//   --fov DEGREES       vertical field of view (60)
//   --quality Q         shadows and water: off, low, med or high (med)
//   --skip-post LEVEL   post-effect skip level, 0 (all) to 10 (none) (0)
//   --deferred 0|1      deferred lighting (0)
//   --hdr BITS          HDR mode bits: 1 forward, 2 deferred, 4 post effects (0)
//   --frames N          frames drawn before the picture is taken (2; HDR's
//                       eye adaptation needs some 60)
//
// Exit status 0 with the picture written; 1 when the world cannot be drawn
// (nothing written) or when something of it cannot draw as configured (an
// object without its effect or mesh, a post effect whose effect does not
// load: the picture is written, the problems are named); 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/worldview/WorldView.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "render_scene: %s\n", why.c_str());
  return 1;
}

int usage(const std::string& why) {
  std::fprintf(stderr,
               "render_scene: %s\n"
               "usage: render_scene <game root> <out.png> [width height] [--time HH:MM] [--eye X Y Z] [--look X Y Z]\n"
               "       [--fov DEGREES] [--quality off|low|med|high] [--skip-post 0-10] [--deferred 0|1] [--hdr 0-7]\n"
               "       [--frames 1-1000]\n",
               why.c_str());
  return 2;
}

bool parseLong(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

bool parseFloat(const char* text, float& value) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end == text || *end != '\0' || !(v == v) || v > 1e6f || v < -1e6f) return false;
  value = v;
  return true;
}

bool parseTime(const std::string& text, int& hour, int& minute) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  long h = 0, m = 0;
  if (!parseLong(text.substr(0, colon).c_str(), 0, 23, h) || !parseLong(text.substr(colon + 1).c_str(), 0, 59, m))
    return false;
  hour = static_cast<int>(h);
  minute = static_cast<int>(m);
  return true;
}

bool parseQuality(const std::string& text, int& quality) {
  const char* names[] = {"off", "low", "med", "high"};
  for (int i = 0; i < 4; ++i) {
    if (text == names[i]) {
      quality = i;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage("a game root and an output file are needed");
  std::vector<std::string> args(argv + 3, argv + argc);
  UINT width = 800, height = 600;
  std::size_t i = 0;
  if (args.size() >= 2 && args[0].rfind("--", 0) != 0) {
    long w = 0, h = 0;
    if (!parseLong(args[0].c_str(), 16, 8192, w) || !parseLong(args[1].c_str(), 16, 8192, h))
      return fail("width and height must be whole numbers from 16 to 8192");
    width = static_cast<UINT>(w);
    height = static_cast<UINT>(h);
    i = 2;
  }
  worldview::Shot shot;
  for (; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto values = [&](std::size_t n) { return i + n < args.size(); };
    auto vector = [&](D3DXVECTOR3& v) {
      if (!values(3) || !parseFloat(args[i + 1].c_str(), v.x) || !parseFloat(args[i + 2].c_str(), v.y) ||
          !parseFloat(args[i + 3].c_str(), v.z))
        return false;
      i += 3;
      return true;
    };
    long number = 0;
    float real = 0.0f;
    if (option == "--time") {
      if (!values(1) || !parseTime(args[++i], shot.hour, shot.minute)) return usage("--time takes HH:MM");
    } else if (option == "--eye") {
      if (!vector(shot.eye)) return usage("--eye takes three numbers");
    } else if (option == "--look") {
      if (!vector(shot.lookAt)) return usage("--look takes three numbers");
    } else if (option == "--fov") {
      if (!values(1) || !parseFloat(args[++i].c_str(), real) || real < 1.0f || real > 170.0f)
        return usage("--fov takes degrees from 1 to 170");
      shot.fov = real;
    } else if (option == "--quality") {
      if (!values(1) || !parseQuality(args[++i], shot.quality)) return usage("--quality takes off, low, med or high");
    } else if (option == "--skip-post") {
      if (!values(1) || !parseLong(args[++i].c_str(), 0, 10, number)) return usage("--skip-post takes 0 to 10");
      shot.skipPostEffects = static_cast<unsigned>(number);
    } else if (option == "--deferred") {
      if (!values(1) || !parseLong(args[++i].c_str(), 0, 1, number)) return usage("--deferred takes 0 or 1");
      shot.deferred = number != 0;
    } else if (option == "--hdr") {
      if (!values(1) || !parseLong(args[++i].c_str(), 0, 7, number)) return usage("--hdr takes 0 to 7");
      shot.hdrMode = static_cast<unsigned>(number);
    } else if (option == "--frames") {
      if (!values(1) || !parseLong(args[++i].c_str(), 1, 1000, number)) return usage("--frames takes 1 to 1000");
      shot.frames = static_cast<int>(number);
    } else {
      return usage("unknown option " + option);
    }
  }
  D3DXVECTOR3 view = shot.lookAt - shot.eye;
  if (D3DXVec3Length(&view) < 1e-4f)
    return usage("the camera must look somewhere: --eye and --look are the same point");

  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::error_code ec;
  const std::filesystem::path out = std::filesystem::absolute(argv[2], ec);
  if (ec) return fail(std::string("bad output path ") + argv[2]);

  worldview::WorldView world;
  std::string why;
  if (!world.open(argv[1], width, height, why)) return fail(why);
  worldview::Picture picture;
  if (!world.draw(shot, picture, why)) return fail(why);
  if (!worldview::savePng(world.device(), picture, out, why)) return fail(why);
  const std::vector<std::string> problems = world.problems();
  if (!problems.empty()) {
    std::string list;
    for (const std::string& p : problems) list += (list.empty() ? "" : ", ") + p;
    return fail("drawn without what did not load (see the logs): " + list);
  }
  return 0;
}
