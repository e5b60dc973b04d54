// play_driver: drives the player's car in a race on an X display the way a
// person does, with the keyboard, by looking at the screen. Used by
// tools/play_game.sh, the LAN walks and tools/compare_peer.sh.
//
//   play_driver drive <seconds> <screenshot prefix> <seconds between screenshots> [<game log> [<levels>]]
//       With the game's log (logs/Tolvo.log of its folder) and a number of
//       levels: presses no key until the log shows that many levels loaded
//       ("m_loadstatus = LOAD_FINISHED" lines; the menu world is the first,
//       a race the next), since the menus take the arrow keys too (on the
//       track choice they step to another track); a driver started right
//       after the click that starts the race drives that race. Without the
//       levels the caller starts the driver once the race has loaded. Then
//       steers with Left/Right towards where the game's direction arrow
//       points (the next waypoint of the course) and back towards the
//       road's middle ahead, turning the wheel step by step as far as the
//       turn asks; holds the throttle (Up) up to a top speed read from the
//       HUD's speed bar, less where the arrow points aside or the road ahead
//       leaves the picture, with single frames of brake (Down) where the car
//       is much too fast; puts the car back on the road ("r", "Aufstellen")
//       when no road shows for a while or the car stands with the throttle
//       held. The throttle is held from the start (the game holds the cars
//       through the countdown); the race runs once the HUD's speed bar shows
//       the car moving ("play_driver: the race runs" is printed then), and
//       only then is the car steered. With the game's log (logs/Tolvo.log of
//       its folder) it ends when the game writes its round's results there
//       ("RaceResults: round results:", a line more than the log held when
//       the driver started): exit code 0; when the time is up: 2; without a
//       display: 77. Without a log it drives until the time is up or it is
//       ended. Knobs: PLAY_DRIVER_* in the environment (see drive());
//       PLAY_DRIVER_TRACE=1 prints what it reads and does each frame.
//   play_driver road <picture.png>
//       Prints what the driver reads from a screenshot: the road's middle
//       below the car, at the aiming row and in the highest row it can be
//       followed to, as pixels from the screen's middle (negative: to the
//       left), or "none"; and the direction arrow with its bearing.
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
#include <fstream>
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

// The rows the driver looks at, from below the car up to the horizon (the
// car itself stands at y 380..435 with its shadow, in front of the chase
// camera; those rows are left out).
constexpr int kRows[] = {530, 510, 490, 470, 450, 372, 360, 348, 336, 324, 312, 300, 290, 280, 270, 260, 250, 240};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);
// The first row of kRows above the car.
constexpr int kFirstRowAhead = 5;

// A grey run of one row: the road where it crosses the row.
struct Run {
  int left = 0;
  int right = 0;  // one past the last pixel
  double middle() const { return 0.5 * (left + right); }
};

// The grey runs of one row at least `minWidth` pixels wide (every other
// column sampled; gaps of up to 6 pixels, a marking or a dark patch, are
// bridged).
std::vector<Run> roadRuns(const Picture& picture, int row, int minWidth) {
  std::vector<Run> runs;
  int runStart = -1, lastGrey = -100;
  for (int x = 0; x <= picture.width; x += 2) {
    const bool grey = x < picture.width && roadPixel(picture.at(x, row));
    if (grey) {
      if (runStart < 0 || x - lastGrey > 8) {
        if (runStart >= 0 && lastGrey + 2 - runStart >= minWidth) runs.push_back({runStart, lastGrey + 2});
        runStart = x;
      }
      lastGrey = x;
    }
  }
  if (runStart >= 0 && lastGrey + 2 - runStart >= minWidth) runs.push_back({runStart, lastGrey + 2});
  return runs;
}

// What the driver reads of the road: where its middle lies below the car,
// where it lies as far ahead as it can be followed up the screen, and how
// far up that is. Offsets are pixels from the screen's middle (negative:
// to the left).
struct RoadView {
  bool seen = false;
  double near = 0;         // the road's middle just below the car
  double aim = 0;          // the road's middle at the aiming row (or the highest followed, if lower)
  double far = 0;          // the road's middle in the highest row followed
  int farRow = 0;          // that row's y
  bool edgeAhead = false;  // the road ahead leaves the picture at its side
};

// Follows the road from below the car up the screen: in the lowest row the
// run nearest the screen's middle, in every row above the run that touches
// the one below (the road's course). `aimRow` is the row the steering aims
// at.
RoadView readRoad(const Picture& picture, int aimRow = 324) {
  RoadView view;
  std::optional<Run> below;
  for (int i = 0; i < kRowCount; ++i) {
    const int row = kRows[i];
    const std::vector<Run> runs = roadRuns(picture, row, i < kFirstRowAhead ? 24 : 12);
    std::optional<Run> chosen;
    double bestDistance = 1e9;
    for (const Run& run : runs) {
      // Below the car: nearest the screen's middle. Above: overlapping the
      // run below (the road narrows and bends, it does not jump).
      const double reference = below ? below->middle() : 512.0;
      if (below && (run.right < below->left - 40 || run.left > below->right + 40)) continue;
      const double distance = run.left <= reference && reference < run.right
                                  ? 0.0
                                  : std::min(std::abs(run.left - reference), std::abs(run.right - reference));
      if (distance < bestDistance) chosen = run, bestDistance = distance;
    }
    if (!chosen) {
      if (i < kFirstRowAhead) continue;  // the car's own rows may hide the road
      break;
    }
    below = chosen;
    const double middle = chosen->middle() - 512.0;
    if (!view.seen) view.near = middle;
    view.seen = true;
    if (row >= aimRow || view.farRow == 0 || view.farRow > aimRow) view.aim = middle;
    view.far = middle;
    view.farRow = row;
    view.edgeAhead = i >= kFirstRowAhead && (chosen->left <= 0 || chosen->right >= picture.width);
  }
  return view;
}

// The direction arrow the game hangs above the road ahead (top middle of
// the screen) points at the next waypoint of the course: a shaft, lit on
// top (olive), with a dark head. It hangs above the camera's eye, so its
// far end shows lower on the screen: the head below the shaft is ahead,
// above it behind; to the side, the waypoint lies that way. Returns the
// vector from the shaft's lit top to the dark head in pixels, or nothing
// when no arrow shows.
struct Arrow {
  double dx = 0;
  double dy = 0;
  // The waypoint's bearing from the camera's heading, radians (positive:
  // to the right); `depth` undoes the foreshortening of the arrow's length
  // along the view.
  double bearing(double depth) const { return std::atan2(dx, dy / depth); }
};
constexpr int kArrowLeft = 412, kArrowTop = 25, kArrowWidth = 200, kArrowHeight = 85;

std::optional<Arrow> readArrow(const Picture& picture) {
  double darkX = 0, darkY = 0, litX = 0, litY = 0;
  int dark = 0, lit = 0;
  for (int y = kArrowTop; y < kArrowTop + kArrowHeight; ++y)
    for (int x = kArrowLeft; x < kArrowLeft + kArrowWidth; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      const int r = p[0], g = p[1], b = p[2];
      // Dark brown to black, or olive: red over green over blue (the sky
      // is blue, trees green).
      if (r + 8 < g || g < b) continue;
      if (std::max(r, g) < 50) {
        darkX += x, darkY += y, ++dark;
      } else if (g > b + 30 && b < 60) {
        litX += x, litY += y, ++lit;
      }
    }
  if (std::getenv("PLAY_DRIVER_ARROW_DEBUG")) std::printf("arrow pixels dark %d lit %d\n", dark, lit);
  if (dark < 30 || lit < 10) return std::nullopt;
  return Arrow{darkX / dark - litX / lit, darkY / dark - litY / lit};
}

// How many round results the game's log holds: the lines the game writes
// when it shows a round's results (0 without a log or when it cannot be read).
int roundResultsLogged(const std::string& log) {
  if (log.empty()) return 0;
  std::ifstream in(log, std::ios::binary);
  int count = 0;
  std::string line;
  while (std::getline(in, line))
    if (line.find("RaceResults: round results:") != std::string::npos) ++count;
  return count;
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
      for (KeySym key : {XK_Up, XK_Down, XK_Left, XK_Right}) press(key, false);
      XCloseDisplay(m_display);
    }
  }
  bool open() const { return m_display != nullptr; }

  // The screen's size.
  void size(int& width, int& height) {
    XWindowAttributes attributes;
    XGetWindowAttributes(m_display, DefaultRootWindow(m_display), &attributes);
    width = attributes.width;
    height = attributes.height;
  }

  // Copies a rectangle of the screen into the same place of `picture`
  // (which has the screen's size); false when the server gives nothing.
  bool grab(Picture& picture, int left, int top, int width, int height) {
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                        image->blue_mask == 0xff;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel =
            direct ? reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line)[x]
                   : XGetPixel(image, x, y);
        std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(top + y) * picture.width + left + x) * 3];
        out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
        out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
        out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
      }
    XDestroyImage(image);
    return true;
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

// How many levels the game's log shows loaded: its lines that say so, 0
// while there is no log.
int levelsLoaded(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("m_loadstatus = LOAD_FINISHED") != std::string::npos) ++count;
  return count;
}

// A knob of the driver, from the environment for trying other values.
double knob(const char* name, double value) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atof(text) : value;
}

// `log` empty: the race has loaded already, and the driver ends by its
// time or the screen alone; `levels` 0: the race has loaded already.
int drive(double seconds, const std::string& shotPrefix, double shotEvery, const std::string& log, int levels) {
  Screen screen;
  if (!screen.open()) {
    std::fprintf(stderr, "play_driver: no X display\n");
    return 77;
  }
  // The game may show only a few frames a second (a software renderer on a
  // small machine), and a held steering key turns the wheel a tenth of its
  // lock per frame (released, the wheel turns back as fast). So the driver
  // acts once per new frame, keeps count of where the wheel stands, and
  // holds the key only while the wheel is short of the turn asked for: the
  // direction arrow's bearing (led by how fast it swings, since the chase
  // camera lags behind the car's turns), the farther aside the more lock,
  // plus a little towards the road's middle ahead. The speed is read from
  // the HUD: the throttle is held up to a top speed while the arrow points
  // ahead, and the car slows towards a corner speed as the arrow turns
  // aside (a bend coming) or when the road ahead leaves the picture.
  const double kTopSpeed = knob("PLAY_DRIVER_SPEED", 0.9);                      // of the speed bar
  const double kCornerSpeed = knob("PLAY_DRIVER_CORNER_SPEED", 0.4);            // of the speed bar
  const double kFullLock = knob("PLAY_DRIVER_FULL_LOCK", 220.0);                // pixels aside for full lock
  const int kFarEnough = static_cast<int>(knob("PLAY_DRIVER_FAR_ROW", 312.0));  // the road seen up to here
  const double kBrakeAbove = knob("PLAY_DRIVER_BRAKE_ABOVE", 0.12);             // of the speed bar over the wanted
  const int kAimRow = static_cast<int>(knob("PLAY_DRIVER_AIM_ROW", 324.0));
  const double kArrowDepth = knob("PLAY_DRIVER_ARROW_DEPTH", 0.35);  // the arrow's length along the view
  const double kArrowLock = knob("PLAY_DRIVER_ARROW_LOCK", 0.8);     // radians aside for full lock
  const double kArrowBend = knob("PLAY_DRIVER_ARROW_BEND", 0.6);     // radians aside: corner speed
  const double kLead = knob("PLAY_DRIVER_LEAD", 0.8);                // seconds the arrow's swing is led
  const double kLeadMost = knob("PLAY_DRIVER_LEAD_MOST", 0.25);      // radians at most
  const double kRoadWeight = knob("PLAY_DRIVER_ROAD_WEIGHT", 0.1);   // of the road's middle in the steering
  const double kLostAfter = knob("PLAY_DRIVER_LOST", 2.5);           // seconds without road
  const double kStuckAfter = knob("PLAY_DRIVER_STUCK", 4.0);         // seconds standing
  const double kMovingSpeed = knob("PLAY_DRIVER_MOVING", 0.03);      // of the speed bar: the car moves
  const bool trace = std::getenv("PLAY_DRIVER_TRACE") != nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

  // The keys: one steering key at most, throttle or brake.
  int steering = 0;  // -1 left, 1 right
  auto steer = [&](int direction) {
    if (direction == steering) return;
    if (steering != 0) screen.press(steering < 0 ? XK_Left : XK_Right, false);
    if (direction != 0) screen.press(direction < 0 ? XK_Left : XK_Right, true);
    steering = direction;
  };
  int pedal = 0;  // 1 throttle, -1 brake
  auto pedals = [&](int which) {
    if (which == pedal) return;
    if (pedal != 0) screen.press(pedal > 0 ? XK_Up : XK_Down, false);
    if (which != 0) screen.press(which > 0 ? XK_Up : XK_Down, true);
    pedal = which;
  };
  // Where the wheel stands (-1 full left .. 1 full right), as the game
  // turns it: a tenth per frame towards the held key, or back to the
  // middle without one.
  double wheel = 0;
  double lastBearing = 0, lastBearingAt = -1, bearingRate = 0;
  double bearings[3] = {0, 0, 0};
  int arrowFrames = 0;
  auto turnWheel = [&] {
    if (steering != 0) wheel = std::clamp(wheel + 0.1 * steering, -1.0, 1.0);
    else if (std::abs(wheel) > 0.05) wheel -= wheel > 0 ? 0.1 : -0.1;
    else wheel = 0;
  };

  int width = 0, height = 0;
  Picture picture;
  // No key while the menus may still take it.
  if (!log.empty() && levels > 0) {
    while (levelsLoaded(log) < levels) {
      if (elapsed() >= seconds) {
        std::printf("play_driver: the race was not loaded after %.0f s (%s shows fewer than %d levels loaded)\n",
                    elapsed(), log.c_str(), levels);
        return 2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("play_driver: the race is loaded after %.1f s\n", elapsed());
  }
  // From the loading on: the game holds the cars until the countdown ends.
  pedals(1);
  // The round's results are the ones the game writes after the driver set off.
  const int resultsBefore = roundResultsLogged(log);
  double movingSince = 0, lastRoad = 0, lastReset = -100, raceSince = -1, lastLook = -1, lastLogLook = -1;
  int shots = 0, frames = 0, roadSeen = 0, resets = 0;
  std::uint64_t lastHash = 0;
  auto finish = [&](const char* what) {
    steer(0);
    pedals(0);
    std::printf("play_driver: %s after %.0f s (%d frames of the game seen, the road in %d, %d resets)\n", what,
                elapsed(), frames, roadSeen, resets);
  };
  while (elapsed() < seconds) {
    const double now = elapsed();
    screen.size(width, height);
    if (width < 1024 || height < 768) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (picture.width != width || picture.height != height) {
      picture.width = width;
      picture.height = height;
      picture.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    }
    // A new frame of the game: the race clock (top right) or the sky above
    // the middle with the arrow differs from the last. Only those and the
    // rows the driver reads are taken from the screen, the whole picture for
    // a screenshot.
    if (!screen.grab(picture, 820, 20, 180, 50) || !screen.grab(picture, 362, 8, 300, 102)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 8; y < 70; ++y)
      for (int x = 362; x < 1000; x += 3) hash = (hash ^ picture.at(x, y)[1]) * 1099511628211ull;
    if (hash == lastHash && now - lastLook < 0.4) {
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
      continue;
    }
    const bool newFrame = hash != lastHash;
    lastHash = hash;
    lastLook = now;
    if (newFrame) {
      ++frames;
      turnWheel();
    }
    if (now >= shots * shotEvery) {
      screen.grab(picture, 0, 0, width, height);
      char name[512];
      std::snprintf(name, sizeof name, "%s_%02d.png", shotPrefix.c_str(), shots);
      stbi_write_png(name, picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3);
      ++shots;
    } else {
      screen.grab(picture, 0, kRows[kRowCount - 1], width, kRows[0] - kRows[kRowCount - 1] + 1);
      screen.grab(picture, 726, 686, 264, 1);
    }
    const RoadView road = readRoad(picture, kAimRow);
    // The game's log, twice a second: the round's results are written there
    // when they show.
    if (!log.empty() && now - lastLogLook >= 0.5) {
      lastLogLook = now;
      if (roundResultsLogged(log) > resultsBefore) {
        finish("results");
        return 0;
      }
    }
    const double speed = speedShown(picture);
    // The race runs once the car moves: the game holds it until the
    // countdown ends, the throttle held.
    if (raceSince < 0 && road.seen && speed > kMovingSpeed) {
      raceSince = movingSince = lastRoad = now;
      std::printf("play_driver: the race runs after %.0f s\n", now);
    }
    if (raceSince < 0) continue;
    const std::optional<Arrow> arrow = readArrow(picture);
    // The arrow's bearing, the middle of its last three readings (a tree
    // behind it or a passing car may spoil one), and how fast it swings
    // (radians a second, smoothed): the car's turn shows in it before the
    // camera has followed the car.
    if (arrow && newFrame) {
      bearings[0] = bearings[1];
      bearings[1] = bearings[2];
      bearings[2] = arrow->bearing(kArrowDepth);
      if (arrowFrames < 3) bearings[0] = bearings[1] = bearings[2];
      ++arrowFrames;
    }
    if (!arrow) arrowFrames = 0;
    const double bearing =
        arrow ? std::max(std::min(bearings[0], bearings[1]), std::min(std::max(bearings[0], bearings[1]), bearings[2]))
              : 0.0;
    if (arrow && newFrame) {
      if (lastBearingAt > 0 && now - lastBearingAt < 0.5)
        bearingRate = 0.5 * bearingRate + 0.5 * (bearing - lastBearing) / (now - lastBearingAt);
      else bearingRate = 0;
      lastBearing = bearing;
      lastBearingAt = now;
    }
    double target = 0;
    if (road.seen) {
      ++roadSeen;
      lastRoad = now;
      // Towards where the arrow will point a moment ahead, and back
      // towards the road's middle ahead where the car runs aside of it.
      const double ahead = bearing + std::clamp(kLead * bearingRate, -kLeadMost, kLeadMost);
      target = std::clamp(ahead / kArrowLock + kRoadWeight * road.aim / kFullLock, -1.0, 1.0);
      // The bend ahead: the arrow points aside (it turns towards the next
      // waypoint before the car gets there), or the road ends low on the
      // screen (it leaves the picture at the side). The brake key stops the
      // car hard: it is pressed for single frames only.
      double bend = std::abs(bearing) / kArrowBend;
      if (road.farRow > kFarEnough) bend = 1.0;
      bend = std::min(bend, 1.0);
      const double wanted = kTopSpeed - (kTopSpeed - kCornerSpeed) * bend;
      if (speed < wanted) pedals(1);
      else if (speed > wanted + kBrakeAbove && pedal >= 0) pedals(-1);
      else pedals(0);
    } else {
      // Off the road: slowly where the arrow points, back to the course.
      target = std::clamp(bearing / kArrowLock, -1.0, 1.0);
      pedals(speed < kCornerSpeed ? 1 : 0);
    }
    if (target > wheel + 0.05) steer(1);
    else if (target < wheel - 0.05) steer(-1);
    else steer(0);
    if (trace)
      std::printf(
          "%.2f %s arrow %.0f rate %.0f near %.0f aim %.0f far %.0f@%d%s speed %.2f wheel %.1f target %.2f steer %d "
          "pedal %d\n",
          now, newFrame ? "new" : "old", arrow ? bearing * 57.2958 : 999.0, bearingRate * 57.2958, road.near, road.aim,
          road.far, road.farRow, road.seen ? (road.edgeAhead ? " edge" : "") : " none", speed, wheel, target, steering,
          pedal);
    // No road in sight for a while, or standing although the throttle is
    // held (wedged, or turned into a wall): "Aufstellen" puts the car back
    // on the road.
    if (speed > 0.04 || pedal <= 0) movingSince = now;
    const bool lost = now - lastRoad > kLostAfter;
    const bool stuck = now - movingSince > kStuckAfter;
    if ((lost || stuck) && now - lastReset > 5.0) {
      steer(0);
      screen.tap(XK_r);
      ++resets;
      lastReset = now;
      lastRoad = now;
      movingSince = now;
      wheel = 0;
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
  if (command == "drive" && argc >= 5 && argc <= 7)
    return drive(std::atof(argv[2]), argv[3], std::atof(argv[4]), argc >= 6 ? argv[5] : "",
                 argc == 7 ? std::atoi(argv[6]) : 0);
  if (command == "road" && argc == 3) {
    const std::optional<Picture> picture = loadPng(argv[2]);
    if (!picture || picture->width != 1024 || picture->height != 768) {
      std::fprintf(stderr, "play_driver: cannot read %s as a 1024 x 768 picture\n", argv[2]);
      return 1;
    }
    const RoadView road = readRoad(*picture);
    if (road.seen)
      std::printf("near %.0f aim %.0f far %.0f at y %d%s\n", road.near, road.aim, road.far, road.farRow,
                  road.edgeAhead ? " (leaves the picture)" : "");
    else std::printf("none\n");
    if (const std::optional<Arrow> arrow = readArrow(*picture))
      std::printf("arrow %.1f %.1f bearing %.0f degrees\n", arrow->dx, arrow->dy, arrow->bearing(0.35) * 57.2958);
    return 0;
  }
  std::fprintf(stderr,
               "usage: play_driver drive <seconds> <screenshot prefix> <seconds between screenshots> "
               "[<game log> [<levels>]]\n"
               "       play_driver road <picture.png>\n");
  return 1;
}
