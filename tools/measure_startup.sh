#!/usr/bin/env bash
# Measures the game's start as a player sees it: from the launch of the
# program (on the demo archive, in a real X window on a virtual screen) to
# the first frame of the menu world, which the game logs as "first frame"
# with the clock's milliseconds in "logs/Tolvo.log". Prints one line a run:
# the seconds from the launch to that frame, the CPU seconds the process had
# used by then (all threads, and the main thread alone: the driver's drawing
# threads add theirs) and its peak resident memory (VmHWM) so far.
#
#   tools/measure_startup.sh [build folder] [runs]      (default: build 3)
#
# PROFILE=1 (default) starts a player who has played before (a profile, so
# the menu world opens at once); PROFILE=0 a first start (the splash, then
# the new-profile screen). CACHE=warm (default) measures with the effect
# cache, the collision cache and the driver's shader cache filled by a run
# before; CACHE=cold empties them before every run. DISPLAY_NUMBER picks the virtual screen
# (default 75). Needs Xvfb and python3; everything goes into
# <build folder>/measure_startup.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
PROFILE=${PROFILE:-1}
CACHE=${CACHE:-warm}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
WORK=$(cd "$BUILD" && pwd)/measure_startup
rm -rf "$WORK"
mkdir -p "$WORK"
cp "$BUILD/run/tolvo_demo.gob" data/config.cfg "$WORK/"

Xvfb ":${DISPLAY_NUMBER:-75}" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
GAME_PID=
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1
export DISPLAY=:${DISPLAY_NUMBER:-75} SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export MESA_SHADER_CACHE_DIR=$WORK/mesa_cache

# One start: prints "<seconds to the first frame> <CPU seconds> <peak KiB>".
one_run() {
  cd "$WORK"
  rm -rf logs profile.prf && mkdir logs
  [ "$PROFILE" = 1 ] &&
    echo '<PROFILE ACTIVE_PROFIL="Spieler"><PROFIL NAME="Spieler"></PROFIL></PROFILE>' >profile.prf
  [ "$CACHE" = cold ] && rm -rf FXCache CollisionCache "$MESA_SHADER_CACHE_DIR"
  # The launch's moment on the game's clock (CLOCK_MONOTONIC), then the game.
  python3 -c 'import os, sys, time
print(int(time.monotonic() * 1000) % 2**32, flush=True)
os.execv(sys.argv[1], sys.argv[1:])' "$GAME" -SHOW_VIDEO 0 >game.out 2>&1 &
  GAME_PID=$!
  local line=
  for _ in $(seq 1500); do
    line=$(grep -a -m1 "first frame" logs/Tolvo.log 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.02
  done
  local cpu=0 main=0 peak=0
  if [ -n "$line" ] && [ -r "/proc/$GAME_PID/stat" ]; then
    cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$GAME_PID/stat")
    main=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$GAME_PID/task/$GAME_PID/stat")
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$GAME_PID/status")
  fi
  kill "$GAME_PID" 2>/dev/null || true
  wait "$GAME_PID" 2>/dev/null || true
  GAME_PID=
  local start frame
  start=$(head -1 game.out)
  frame=$(sed -n 's/.*first frame, clock \([0-9]*\) ms.*/\1/p' <<<"$line")
  if [ -z "$frame" ]; then
    echo "no first frame within 30 s (see $WORK/game.out)"
    return 1
  fi
  awk -v a="$start" -v b="$frame" -v c="$cpu" -v m="$main" -v p="$peak" \
    'BEGIN {d = b - a; if (d < 0) d += 4294967296
      printf "%.2f s to the first frame, %s s CPU (main thread %s s), %d MB peak\n", d / 1000, c, m, p / 1024}'
}

if [ "$CACHE" = warm ]; then
  PROFILE_SAVED=$PROFILE
  one_run >/dev/null
  PROFILE=$PROFILE_SAVED
fi
for _ in $(seq "$RUNS"); do one_run; done
