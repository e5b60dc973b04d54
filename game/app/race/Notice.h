// Notice: the centred notice of the frame (a camera's name, a debug switch,
// a write that failed, a lost LAN player). The game holds one and sets it
// only through Tolvo::showNotice; the frame shows the text while the timer
// runs and blends it by the duration (RenderLogic.h, noticeFade). A plain
// value; main thread only.
#pragma once

#include <string>

struct Notice {
  // Lengths in seconds: the usual one, a camera's name, a lost LAN player.
  static constexpr double kUsualLength = 2.0;
  static constexpr double kCameraLength = 2.0;
  static constexpr double kConnectionLostLength = 5.0;

  std::wstring text;
  // Seconds left; shown while above 0.
  double timer = 0.0;
  // The length notices have (the blend's scale).
  double duration = kUsualLength;

  // The text, for the length notices have.
  void show(const std::wstring& shown) {
    text = shown;
    timer = duration;
  }
  // The text, for that long; with `lengthFromNowOn` every later notice
  // has that length too.
  void show(const std::wstring& shown, double seconds, bool lengthFromNowOn) {
    text = shown;
    timer = seconds;
    if (lengthFromNowOn) duration = seconds;
  }
  // The time goes by.
  void advance(double seconds) { timer -= seconds; }
};
