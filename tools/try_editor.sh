#!/usr/bin/env bash
# Tries the in-game object editor as a player, on a virtual display: starts
# the game on the demo data, switches mouse editing on in the console, clicks
# the tyre stack, moves it with the keypad, turns it, clones it with Ctrl+V,
# moves the clone, saves both into "editor_reifen.cfg", leaves, starts the
# game again (which loads that file over the scene) and leaves again. A
# screenshot is taken after each step.
#
#   tools/try_editor.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick's import. Everything goes into
# <build folder>/try_editor: the screenshots 0_start.png .. 6_restarted.png,
# the saved file, "logs/" and "first_run_engine.log" (the engine log of the
# first run, which lists every console line with its reply). The demo
# keyboard layout is German: xdotool types "?" where the game reads "_".
# Keys go slowly on purpose: the keyboard buffer holds eight key changes per
# poll, and on the software renderer the game polls a few times a second.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
PLAY=$BUILD/try_editor
rm -rf "$PLAY"
mkdir -p "$PLAY/logs"
cp "$BUILD/run/tolvo_demo.gob" data/config.cfg "$PLAY/"
cd "$PLAY"

# A virtual screen on a free display number.
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 2>/dev/null)
XVFB_PID=$!
read -r DISPLAY_NUMBER <&3
# xdotool's pointer moves reach a game whose mouse is in relative mode only
# through SDL's warping form of that mode.
export DISPLAY=:$DISPLAY_NUMBER SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
GAME_PID=
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

start() {
  "$GAME" -SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1 >"$1" 2>&1 &
  GAME_PID=$!
  sleep 8
}
console() {  # opens the console, types the line, closes the console
  xdotool key grave; sleep 0.3
  xdotool type --delay 250 "$1"; sleep 0.3
  xdotool key Return; sleep 0.5
  xdotool key grave; sleep 0.3
}
hold() {  # hold <seconds> <keys...>
  local seconds=$1; shift
  for k in "$@"; do xdotool keydown "$k"; done
  sleep "$seconds"
  for k in "$@"; do xdotool keyup "$k"; done
  sleep 0.3
}
leave() {
  xdotool key grave; sleep 0.3
  xdotool type --delay 250 "E?Exit 1"; sleep 0.3
  xdotool key Return
  wait "$GAME_PID" || true
  GAME_PID=
}
shot() { import -window root "$1"; }

start game1.out
shot 0_start.png
console "OBJ?SetEditMouseMode 1"
# The game's cursor starts in the middle of the window and moves by the
# pointer's steps; SDL takes the first move in relative mode as the start.
xdotool mousemove 500 384; sleep 0.3; xdotool mousemove 512 384; sleep 0.3
xdotool mousemove 356 452; sleep 0.5    # the tyre stack in front of the lake
xdotool click 1; sleep 1
shot 1_picked.png
hold 0.2 m KP_Up                        # move along +z
shot 2_moved.png
hold 2 b KP_Right                       # turn (yaw)
shot 3_turned.png
xdotool keydown Control_L; sleep 0.3; xdotool key v; sleep 0.3; xdotool keyup Control_L; sleep 0.3
hold 0.25 m KP_Left                     # the clone along -x
shot 4_cloned.png
console "OBJ?SaveObject?Instances editor?reifen.cfg REIFEN 2"
console "OBJ?SetEditMouseMode 0"
sleep 1
shot 5_saved.png
leave
cp logs/TrovEngine.log first_run_engine.log

start game2.out
shot 6_restarted.png
leave
grep -a "Console:" first_run_engine.log || true
echo "try_editor: screenshots and editor_reifen.cfg in $PWD"
