// play_driver: drives the player's car in a race on an X display the way a
// person does, with the keyboard, by looking at the screen. Used by
// tools/play_game.sh.
//
//   play_driver drive <seconds> <screenshot prefix> <seconds between screenshots>
//       Holds the throttle (Up) up to a moderate speed and steers with
//       Left/Right towards the middle of the road ahead; puts the car back on
//       the road ("r", "Aufstellen") when no road shows for a while or the car
//       stands with the throttle held. Ends when the round's results show
//       (the race picture, seen in colour before, turns grey): exit code 0;
//       when the time is up: 2; without a display: 77.
//   play_driver road <picture.png>
//       Prints what the steering reads from a screenshot: the road's middle
//       ahead as pixels from the screen's middle (negative: to the left), or
//       "none".
//
// The screen is 1024 x 768 (the game's default window), the race camera
// behind the player's car.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {

// An RGB picture, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Road pixels: grey, its three channels close together, neither dark nor
// bright; grass is green, the kerbs red, sand yellow, the sky blue.
bool roadPixel(const std::uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  return hi - lo < 26 && hi > 55 && hi < 180;
}

// The rows the driver looks at, from far ahead to below the car (the car
// itself stands at y 380..435, between the second and the third row, with
// the chase camera behind it).
constexpr int kRows[] = {345, 372, 470, 520};

// The middle of the road in one row: of the grey runs at least 24 pixels
// wide (every other column sampled), the one nearest the screen's middle.
std::optional<double> roadMiddle(const Picture& picture, int row) {
  double best = 0, bestDistance = 1e9;
  int runStart = -1;
  for (int x = 0; x <= picture.width; x += 2) {
    const bool grey = x < picture.width && roadPixel(picture.at(x, row));
    if (grey && runStart < 0) runStart = x;
    if (!grey && runStart >= 0) {
      if (x - runStart >= 24) {
        const double middle = 0.5 * (runStart + x);
        const double distance = x > 512 && runStart <= 512 ? 0 : std::min(std::abs(runStart - 512), std::abs(x - 512));
        if (distance < bestDistance) best = middle, bestDistance = distance;
      }
      runStart = -1;
    }
  }
  if (bestDistance > 1e8) return std::nullopt;
  return best;
}

// Where to steer: the road's middle in the farthest row that shows road, as
// a distance from the screen's middle in pixels (negative: to the left).
std::optional<double> readRoad(const Picture& picture) {
  for (int row : kRows)
    if (std::optional<double> middle = roadMiddle(picture, row)) return *middle - 512.0;
  return std::nullopt;
}

// The round's results turn the race picture grey: the sky above the middle
// has no colour left.
bool resultsShowing(const Picture& picture) {
  double saturation = 0;
  int count = 0;
  for (int y = 8; y < 48; y += 2)
    for (int x = 362; x < 662; x += 2) {
      const std::uint8_t* p = picture.at(x, y);
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      saturation += hi > 0 ? double(hi - lo) / hi : 0.0;
      ++count;
    }
  return saturation / count < 0.06;
}

// The car's speed as the HUD's speed bar shows it, 0..1: the share of its
// bottom row that is the bar's orange (below the bar's caption).
double speedShown(const Picture& picture) {
  constexpr int kLeft = 726, kWidth = 264, kRow = 686;
  int filled = 0;
  for (int x = kLeft; x < kLeft + kWidth; ++x) {
    const std::uint8_t* p = picture.at(x, kRow);
    if (p[0] > 150 && p[1] > 60 && p[2] < 90 && p[0] > p[1] + 40) ++filled;
  }
  return double(filled) / kWidth;
}

std::optional<Picture> loadPng(const char* path) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path, &w, &h, &n, 3);
  if (data == nullptr) return std::nullopt;
  Picture picture;
  picture.width = w;
  picture.height = h;
  picture.rgb.assign(data, data + static_cast<std::size_t>(w) * h * 3);
  stbi_image_free(data);
  return picture;
}

class Screen {
 public:
  Screen() : m_display(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (m_display != nullptr) {
      for (KeySym key : {XK_Up, XK_Left, XK_Right}) press(key, false);
      XCloseDisplay(m_display);
    }
  }
  bool open() const { return m_display != nullptr; }

  std::optional<Picture> grab() {
    Window root = DefaultRootWindow(m_display);
    XWindowAttributes attributes;
    XGetWindowAttributes(m_display, root, &attributes);
    XImage* image = XGetImage(m_display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Picture picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                        image->blue_mask == 0xff;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const unsigned long pixel =
            direct ? reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line)[x]
                   : XGetPixel(image, x, y);
        std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
        out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
        out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
        out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
      }
    XDestroyImage(image);
    return picture;
  }

  void press(KeySym key, bool down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), down ? True : False, 0);
    XFlush(m_display);
  }
  void tap(KeySym key) {
    press(key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    press(key, false);
  }

 private:
  Display* m_display;
};

// A knob of the driver, from the environment for trying other values.
double knob(const char* name, double value) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atof(text) : value;
}

int drive(double seconds, const std::string& shotPrefix, double shotEvery) {
  Screen screen;
  if (!screen.open()) {
    std::fprintf(stderr, "play_driver: no X display\n");
    return 77;
  }
  // The game may show only a few frames a second (a software renderer on a
  // small machine), and the keyboard turns the wheel a step per frame, so
  // the driver acts once per new frame: the steering key towards the road's
  // middle is held while the middle lies aside, the throttle only up to a
  // moderate speed, and less while the road bends away.
  const double kDeadZone = knob("PLAY_DRIVER_DEAD_ZONE", 24.0);        // pixels
  const double kTopSpeed = knob("PLAY_DRIVER_SPEED", 0.45);            // of the speed bar
  const double kCornerSpeed = knob("PLAY_DRIVER_CORNER_SPEED", 0.2);   // of the speed bar
  const double kCornerAside = knob("PLAY_DRIVER_CORNER_ASIDE", 60.0);  // pixels
  const double kLostAfter = knob("PLAY_DRIVER_LOST", 1.5);             // seconds without road
  const bool trace = std::getenv("PLAY_DRIVER_TRACE") != nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  KeySym steering = NoSymbol;
  auto steer = [&](KeySym key) {
    if (key == steering) return;
    if (steering != NoSymbol) screen.press(steering, false);
    if (key != NoSymbol) screen.press(key, true);
    steering = key;
  };
  bool throttleDown = false;
  auto throttle = [&](bool down) {
    if (down != throttleDown) screen.press(XK_Up, down);
    throttleDown = down;
  };
  // From the loading on: the game holds the cars until the countdown ends.
  throttle(true);
  double movingSince = 0, lastRoad = 0, lastReset = -100, raceSince = -1;
  int shots = 0, frames = 0, roadSeen = 0, resets = 0;
  std::uint64_t lastHash = 0;
  auto finish = [&](const char* what) {
    steer(NoSymbol);
    throttle(false);
    std::printf("play_driver: %s after %.0f s (%d frames of the game seen, the road in %d, %d resets)\n", what,
                elapsed(), frames, roadSeen, resets);
  };
  while (elapsed() < seconds) {
    const double now = elapsed();
    std::optional<Picture> picture = screen.grab();
    if (!picture || picture->width < 1024 || picture->height < 768) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // A new frame of the game: a sample of the picture differs from the last.
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < picture->rgb.size(); i += 997) hash = (hash ^ picture->rgb[i]) * 1099511628211ull;
    if (hash == lastHash) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      continue;
    }
    lastHash = hash;
    ++frames;
    if (now >= shots * shotEvery) {
      char name[512];
      std::snprintf(name, sizeof name, "%s_%02d.png", shotPrefix.c_str(), shots);
      stbi_write_png(name, picture->width, picture->height, 3, picture->rgb.data(), picture->width * 3);
      ++shots;
    }
    const std::optional<double> offset = readRoad(*picture);
    // The countdown shows the race grey as well: the results count once the
    // race was seen in colour.
    if (!resultsShowing(*picture)) {
      if (raceSince < 0 && offset) raceSince = now;
    } else if (raceSince >= 0 && now - raceSince > 10) {
      finish("results");
      return 0;
    }
    if (raceSince < 0) continue;
    const double speed = speedShown(*picture);
    if (offset) {
      ++roadSeen;
      lastRoad = now;
      throttle(speed < (std::abs(*offset) > kCornerAside ? kCornerSpeed : kTopSpeed));
      if (*offset < -kDeadZone) steer(XK_Left);
      else if (*offset > kDeadZone) steer(XK_Right);
      else steer(NoSymbol);
    } else {
      steer(NoSymbol);
      throttle(speed < kCornerSpeed);
    }
    if (trace)
      std::printf("%.2f road %s%.0f speed %.2f steer %s\n", now, offset ? "" : "none ", offset.value_or(0), speed,
                  steering == XK_Left    ? "left"
                  : steering == XK_Right ? "right"
                                         : "-");
    // No road in sight for a while, or standing although the throttle is
    // held (wedged, or turned into a wall): "Aufstellen" puts the car back
    // on the road.
    if (speed > 0.04 || !throttleDown) movingSince = now;
    const bool lost = now - lastRoad > kLostAfter;
    const bool stuck = now - movingSince > 3.0;
    if ((lost || stuck) && now - lastReset > 5.0) {
      steer(NoSymbol);
      screen.tap(XK_r);
      ++resets;
      lastReset = now;
      lastRoad = now;
      movingSince = now;
      std::printf("play_driver: %s after %.0f s: the car is put back on the road\n",
                  lost ? "no road in sight" : "standing still", now);
    }
  }
  finish("no results");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "drive" && argc == 5) return drive(std::atof(argv[2]), argv[3], std::atof(argv[4]));
  if (command == "road" && argc == 3) {
    const std::optional<Picture> picture = loadPng(argv[2]);
    if (!picture || picture->width != 1024 || picture->height != 768) {
      std::fprintf(stderr, "play_driver: cannot read %s as a 1024 x 768 picture\n", argv[2]);
      return 1;
    }
    const std::optional<double> offset = readRoad(*picture);
    if (offset) std::printf("%.0f\n", *offset);
    else std::printf("none\n");
    return 0;
  }
  std::fprintf(stderr,
               "usage: play_driver drive <seconds> <screenshot prefix> <seconds between screenshots>\n"
               "       play_driver road <picture.png>\n");
  return 1;
}
