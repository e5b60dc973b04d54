// WorldView: the game's world drawn headless, for people (render_scene) and
// for the picture tests.
//
// open() starts the engine object's device on the OpenGL back end at exactly
// the size asked for (offscreen, the software driver where there is no
// other), without the effect cache, and loads the world the game loads
// (SceneFiles::demoWorld) into the engine's managers and render manager,
// wired as the engine wires them: terrain, splines, particles and the lights
// of the objects. A world that loads incomplete is refused; objects without
// their effect or mesh and active post effects without a usable effect are
// reported (problems()), not refused.
//
// draw() sets up a shot (time of day, camera, shadow and water quality,
// post-effect skip level, deferred lighting, HDR mode), updates the world as
// the game's update does (scene graph, the deferred sun following the day
// cycle, the render stages), renders the frames a shot needs and reads the
// back buffer. The game clock does not run: water and clouds stand still, so
// a shot draws the same picture every time. The render passes that draw
// every so many milliseconds go by the view's own clock (open() hands it to
// RenderPass::setTickSource): a shot starts long after the last and each of
// its frames takes 1/60 s, however long it took to draw.
//
// The engine object lives until the process ends, so one process opens one
// world; the window and the device stay until then, also when the WorldView
// goes. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {
class LookAtCamera;
class RenderManager;
class SceneGraph;
}  // namespace Trov

namespace worldview {

// What a picture shows and how it is drawn. The camera starts where the
// game's camera stands when the world appears (the menu camera circling the
// props, data/scene/menu_cameras.cfg); it focuses on the point it looks at.
struct Shot {
  int hour = 12;
  int minute = 0;
  D3DXVECTOR3 eye{5.64f, 5.10f, -9.77f};
  D3DXVECTOR3 lookAt{0.0f, 1.0f, 0.0f};
  double fov = 60.0;  // vertical, degrees
  double nearClip = 0.1;
  double farClip = 500.0;
  int quality = 2;               // shadows and water: 0 off, 1 low, 2 medium, 3 high
  unsigned skipPostEffects = 0;  // 0 all post effects .. 10 none
  bool deferred = false;
  unsigned hdrMode = 0;  // HDRRenderer mode bits
  int frames = 2;        // frames drawn for the picture (HDR's eye adapts over many)
};

// 32-bit pixels (0xAARRGGBB), row by row from the top.
struct Picture {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int channel(UINT x, UINT y, int c) const { return static_cast<int>((at(x, y) >> (16 - 8 * c)) & 0xffu); }
};

class WorldView {
 public:
  WorldView();
  ~WorldView();
  WorldView(const WorldView&) = delete;
  WorldView& operator=(const WorldView&) = delete;

  // Makes root (the game's data folder) the working directory, starts the
  // device at width x height and loads the world. False, with why, when the
  // device does not start or the world does not load whole; a second call
  // fails.
  bool open(const std::filesystem::path& root, UINT width, UINT height, std::string& why);
  // What loaded but cannot draw as configured: objects without their effect
  // or mesh, active post effects without a usable effect (by name).
  std::vector<std::string> problems() const;

  // Draws the shot and reads the frame. False, with why, when nothing could
  // be drawn or read.
  bool draw(const Shot& shot, Picture& out, std::string& why);

  // The camera of the last shot (world to screen for the tests).
  const Trov::LookAtCamera& camera() const;
  Trov::RenderManager& renderManager();
  Trov::SceneGraph& sceneGraph();
  IDirect3DDevice9* device() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// PNG files of pictures, through the device's image library. False, with
// why, when the file cannot be written or read (or holds no image).
bool savePng(IDirect3DDevice9* device, const Picture& picture, const std::filesystem::path& file, std::string& why);
bool loadPng(IDirect3DDevice9* device, const std::filesystem::path& file, Picture& picture, std::string& why);

}  // namespace worldview
