#!/usr/bin/env bash
# Runs our game and a peer side by side on the same two cores and prints a
# table with the ratios: the frames presented a second in a race of 8 cars
# at 1024x768 at the full look and at the lowest, the times between the
# presented frames, and the time from the launch to the settled menu (a
# returning player, warm caches). The peer is Debian's SuperTuxKart
# (`apt-get install supertuxkart`), a different game: only its frames and
# its start are measured. The two games take turns, a round being one
# measurement of each kind for each; the table gives the median of the
# rounds and the range. A run that gives no figure counts as "-" (the
# medians leave it out), and the lines under the table say why. The lowest
# look is alike in every row: no HDR, no shadows, no post effects worth
# naming. The table marks the rows whose content is like the peer's track
# (the Seestrecke's: hills, trees, water); the flat Teststrecke and the
# benchmark's start grid without trees are ours alone.
#
#   tools/compare_peer.sh [build folder]      (default: build)
#
# ROUNDS (5), CORES (0,1: the pair both games are pinned to),
# MEASURE_SECONDS (20: the measured part of our races), PEER_SECONDS (10:
# the peer's profile race, in its own time), BENCH_SECONDS (5: the
# benchmark's measured run), PEER_TRACK (lighthouse), PEER_TIMEOUT (300 s a
# race at most: a slower one gives no figure) and DISPLAY_NUMBER (77) set
# the series. Every game runs with LP_NUM_THREADS=2 (the software
# renderer's drawing threads, one a core). Needs Xvfb, xdotool,
# ImageMagick, python3, and the build's tolvo, bench_game, play_driver,
# gobpack, lib/libswaplog.so, effect_cache and run/tolvo_demo.gob.
# Everything goes into <build folder>/compare_peer (table.md holds the
# table of the rounds so far, written after every round, so a series cut
# off still leaves its figures); the peer's home folder (its settings and
# caches: its first load of a track converts textures for minutes) is
# PEER_HOME, by default <build folder>/compare_peer_home, kept from run to
# run; its anisotropic filtering is set to 0 there before every series
# (its first start writes 4x, with which its full look does not finish
# loading in time and its low look stutters). A manual measurement, not
# part of the tests: a round takes about ten minutes.
#
# The frames are counted alike for both games: each runs with the swap log
# preloaded (tools/swaplog: LD_PRELOAD), which writes the monotonic time of
# every frame the game presents (SDL_GL_SwapWindow, glXSwapBuffers,
# eglSwapBuffers, once each); the frames a second are the presented frames
# of the measured window over its time (the intervals between its swaps),
# and the frame times are those intervals: median, 95th and 99th
# percentile (nearest rank) and the longest. Both draw into a window on
# the same virtual screen (SDL's x11 driver for ours).
#
# The peer: its profile mode (-R --profile-time=PEER_SECONDS: straight into
# the race with 8 computer karts, no menus, no countdown), with dynamic
# lights and shadows for the full look and its low settings (no dynamic
# lights, no shadows, no post effects) for the lowest. It presents three
# frames a second apart as its window opens, then a quick run of them on
# its loading screen, loads the track (the longest pause between two of
# its swaps after the third: 1.5 s warm at the low look, 9 to 15 s at the
# full one, where its race frames take under a second), races and ends
# once the race is over; its window is its race: from a second after its
# first swap after that pause to its last swap. Its race lasts PEER_SECONDS of its own time, 120 simulation
# updates a second and at most 6 a presented frame, so on the clock
# PEER_SECONDS x 20 / its presented frames a second (10 s: about 75 s at
# the full look, 17 s at the low one, some 200 frames each). Its own
# "Average FPS" is printed beside, as its own figure only: it counts those
# updates, not the frames it presents.
#
# Ours, three ways:
# - bench: bench_game's BM_RaceFrame (the grandstand's view of the grid and
#   the start straight; 5 s of frames after the runs that size it), the full
#   look /hdr (the game's own start: its demo settings with HDR on), the
#   lowest /lowest (no shadows, no water, the fewest post effects), each in
#   a process of its own; its window is the last BENCH_SECONDS of swaps
#   (inside the benchmark's last, measured run), its own figure the
#   benchmark's fps counter.
# - the real game (build/bin/tolvo) in a single race of 8 cars (the demo
#   archive packed again with seven computer cars, as the benchmark has
#   them) on each demo track, the "Teststrecke" (flat) and the "Seestrecke"
#   (hills, trees, water: the peer's kind of track), at the full look (the
#   demo's config.cfg as is: the game starts with HDR on) and the lowest
#   (config.cfg with SHADOW="0" WATER="0" POSTEFFECTS="4": the post
#   effects' setting counts the steps left out, 4 the fewest, as the
#   options screen's lowest sets it; and HDR off, which the settings file
#   does not keep: the game started with TOLVO_HDR=0, as a player unticks
#   the options screen's HDR box), each in a run folder of its own with a
#   returning player's profile (the Seestrecke bought). The menus are
#   walked as a player walks them (tools/play_common.sh): "Rennen
#   starten", the mode and the car taken, on the track choice the next
#   track for the Seestrecke, "Los!" until its marked look goes. The
#   player's car is driven by tools/play_driver (pinned to the cores as
#   well; it reads small parts of the screen a frame), which presses no key
#   before the game's log shows the race loaded. The window starts 3 s
#   after the driver sees the car move (the HUD's speed bar: the game holds
#   the cars through the countdown) and lasts MEASURE_SECONDS, its ends
#   taken on the same monotonic clock; the game is killed after it. No own
#   figure.
# The start, alike for both (settled_start): from the launch to the first
# frame presented of the picture the screen then keeps for two seconds
# while the game presents (the main menu; the peer's with a question on
# top), found by screenshots every tenth of a second and the swap log. Ours
# from a start folder of its own (the demo's settings, a returning player),
# the peer from its home folder, both warmed by a start before the series.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${ROUNDS:-5}
CORES=${CORES:-0,1}
MEASURE_SECONDS=${MEASURE_SECONDS:-20}
PEER_SECONDS=${PEER_SECONDS:-10}
BENCH_SECONDS=${BENCH_SECONDS:-5}
PEER_TRACK=${PEER_TRACK:-lighthouse}
DISPLAY_NUMBER=${DISPLAY_NUMBER:-77}
PEER=${PEER:-/usr/games/supertuxkart}
WORK=$BUILD/compare_peer
PEER_HOME=${PEER_HOME:-$BUILD/compare_peer_home}
PEER_TIMEOUT=${PEER_TIMEOUT:-300}
SWAPLOG=$BUILD/lib/libswaplog.so
for need in "$PEER" "$BUILD/bin/bench_game" "$BUILD/bin/tolvo" "$BUILD/bin/play_driver" "$BUILD/bin/gobpack"; do
  if [ ! -x "$need" ]; then
    echo "compare_peer: $need is missing" >&2
    exit 1
  fi
done
for need in "$SWAPLOG" "$BUILD/run/tolvo_demo.gob" "$BUILD/effect_cache"; do
  if [ ! -e "$need" ]; then
    echo "compare_peer: $need is missing" >&2
    exit 1
  fi
done
for tool in Xvfb xdotool import convert python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "compare_peer: $tool is missing" >&2
    exit 1
  fi
done
rm -rf "$WORK"
mkdir -p "$WORK" "$PEER_HOME"
# Why a figure is missing ("-" in the table), a line each.
NOTES=$WORK/notes.txt
: >"$NOTES"
export LP_NUM_THREADS=2

Xvfb ":$DISPLAY_NUMBER" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
# The game and the driver of the race run going on write their process ids
# here (for a series cut off).
PIDS=$WORK/pids
: >"$PIDS"
cleanup() {
  local pid
  while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done <"$PIDS"
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1
export DISPLAY=":$DISPLAY_NUMBER"

# The walks' helpers on this script's screen.
# shellcheck disable=SC2034 # read by play_common.sh
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"

monotonic_us() { python3 -c 'import time; print(int(time.monotonic() * 1e6))'; }

# The figures of a swap log in a window: "fps median p95 p99 longest" (the
# frames a second and the frame times in ms), or "-" (fewer than 3 swaps in
# the window). The window is "from to" in microseconds of the monotonic
# clock; "last <seconds>": that many seconds up to the last swap; or "race
# <seconds>": from that many seconds after the first swap that follows the
# longest pause between two swaps after the third (the loading of the
# race's track; the first three come a second apart as the window opens)
# to the last swap.
swap_figures() {  # swap_figures log from to | swap_figures log last|race seconds
  python3 - "$@" <<'EOF'
import math, statistics, sys
log, a, b = sys.argv[1], sys.argv[2], sys.argv[3]
try:
    times = sorted(int(line) for line in open(log) if line.strip())
except (OSError, ValueError):
    times = []
if len(times) > 3 and a == "race":
    pause = max(range(2, len(times) - 1), key=lambda i: times[i + 1] - times[i])
    lo, hi = times[pause + 1] + float(b) * 1e6, times[-1]
elif times and a == "last":
    lo, hi = times[-1] - float(b) * 1e6, times[-1]
elif a in ("race", "last"):
    lo, hi = 0, 0
else:
    lo, hi = (float(a), float(b)) if times else (0, 0)
inside = [t for t in times if lo <= t <= hi]
if len(inside) < 3:
    print("-")
    sys.exit(0)
gaps = sorted((y - x) / 1000.0 for x, y in zip(inside, inside[1:]))
rank = lambda p: gaps[max(0, math.ceil(p * len(gaps)) - 1)]
print("%.2f %.1f %.1f %.1f %.1f" % (len(gaps) / (sum(gaps) / 1000.0), statistics.median(gaps), rank(0.95),
                                     rank(0.99), gaps[-1]))
EOF
}

# A run's figures, "fps median p95 p99 longest own", from its swap log in
# the window, with its own figure ("-" for none); "- - - - - -" with the
# reason written to $NOTES when the window holds too few swaps.
run_figures() {  # run_figures what own log window...
  local what=$1 own=$2 log=$3 figures
  shift 3
  figures=$(swap_figures "$log" "$@")
  if [ "$figures" = - ]; then
    echo "$what: fewer than 3 presented frames in its window (swap log $log: $(wc -l <"$log" 2>/dev/null || echo 0) lines)" >>"$NOTES"
    echo "- - - - - $own"
  else
    echo "$figures $own"
  fi
}

# The peer's timed race with 8 karts for the run named in $1 (its output
# stays in $WORK/peer_<name>.out, its swaps in peer_<name>.swaps); its
# figures with its own "Average FPS".
peer_race() {
  local name=$1
  shift
  local out=$WORK/peer_$name.out swaps=$WORK/peer_$name.swaps status=0 own
  # The peer with its own home folder, on the display, pinned to the cores.
  # -R: straight into the race, without the menus and the countdown; a
  # race that does not end within PEER_TIMEOUT seconds counts as no figure.
  timeout -s KILL "$PEER_TIMEOUT" env HOME="$PEER_HOME" SWAPLOG_FILE="$swaps" LD_PRELOAD="$SWAPLOG" \
    taskset -c "$CORES" "$PEER" --screensize=1024x768 --windowed "$@" -R --numkarts=8 --track="$PEER_TRACK" \
    --profile-time="$PEER_SECONDS" --log=0 >"$out" 2>&1 || status=$?
  own=$(grep -a -o 'Average FPS: *[0-9.]*' "$out" | tail -1 | grep -o '[0-9.]*$' || true)
  if [ -z "$own" ]; then
    if [ "$status" = 137 ]; then
      echo "peer $name: killed after $PEER_TIMEOUT s, its race not over (still loading, or under a frame a second)" >>"$NOTES"
    else
      echo "peer $name: ended (exit status $status) without reporting its average frame rate; see $out" >>"$NOTES"
    fi
    echo "- - - - - -"
    return
  fi
  run_figures "peer $name" "$own" "$swaps" race 1
}

# The start, measured alike for both games: the seconds from the launch to
# the first presented frame of the settled picture, the one the screen then
# keeps for two seconds while the game presents a frame a second or more
# (its main menu; the peer's with its question whether to play the tutorial
# on top, which it asks at every start; a loading screen, held while the
# game presents nothing, is no settled picture). Screenshots every tenth of
# a second, taken small: a picture is the same as the first of its run when
# at most 2% of its cells moved by more than 16 levels in a colour (a
# glowing button; a world that fades in from grey is no settled picture); a
# black screen is no picture. The first screenshot of the settled picture
# came after the last one that showed another: the start ends at the first
# frame the game presented after that one (its swap log; the settled
# screenshot's own time if it presented none). "-" when no picture settles
# within a minute. The game is started by the command given (directly, so
# that its process id is the game's own), its swaps written to the file
# named, and killed after; the settled picture stays as <what>_start.png.
settled_start() {  # settled_start what swaps command...
  local what=$1 swaps=$2 seconds pid t0
  shift 2
  rm -f "$swaps"
  t0=$(monotonic_us)
  SWAPLOG_FILE=$swaps LD_PRELOAD=$SWAPLOG taskset -c "$CORES" "$@" >"$WORK/${what}_start.out" 2>&1 &
  pid=$!
  echo "$pid" >>"$PIDS"
  seconds=$(python3 - "$t0" ":$DISPLAY_NUMBER" "$swaps" <<'EOF'
import subprocess, sys, time
t0, display, swaps = int(sys.argv[1]), sys.argv[2], sys.argv[3]
W, H = 64, 48
now_us = lambda: int(time.monotonic() * 1e6)
def shot():
    out = subprocess.run(["import", "-display", display, "-window", "root", "-resize", "%dx%d!" % (W, H),
                          "-depth", "8", "rgb:-"], capture_output=True).stdout
    return out if len(out) == 3 * W * H else None
def swap_times():
    try:
        return sorted(int(line) for line in open(swaps) if line.strip())
    except (OSError, ValueError):
        return []
def presenting(lo, hi):
    # Frames presented from lo to hi with no pause over a second.
    marks = [lo] + [t for t in swap_times() if lo < t < hi] + [hi]
    return len(marks) > 2 and max(b - a for a, b in zip(marks, marks[1:])) <= 1e6
def moved(a, b):
    return sum(1 for i in range(0, 3 * W * H, 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 16)
# last: the first picture of the current run of alike screenshots; since:
# when it was asked for; before: when the one before it was asked for (the
# last that showed another picture).
last, since, before, asked = None, t0, t0, t0
while now_us() - t0 < 60e6:
    previous, asked = asked, now_us()
    cur = shot()
    blank = cur is None or sum(cur) < 8 * 3 * W * H
    same = not blank and last is not None and moved(cur, last) <= W * H // 50
    if not same:
        last, since, before = (None if blank else cur), asked, previous
    elif asked - since >= 2e6:
        if presenting(since, asked):
            first = min(next((t for t in swap_times() if t > before), since), since)
            print("%.2f" % ((first - t0) / 1e6))
            sys.exit(0)
        # Held while the game presents nothing: a loading screen.
        since, before = asked, previous
    time.sleep(0.1)
print("-")
EOF
  )
  echo "$seconds"
  [ "$seconds" = - ] && echo "$what start: no picture held still for two seconds within 60 s of its launch" >>"$NOTES"
  # The settled picture, to look at.
  import -window root "$WORK/${what}_start.png" 2>/dev/null || true
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  : >"$PIDS"
}

# The peer's start, from its home folder.
peer_start() {
  HOME=$PEER_HOME settled_start peer "$WORK/peer_start.swaps" "$PEER" --screensize=1024x768 --windowed --log=2
}

# Our race of 8 cars in one of bench_game's looks (hdr: the game's own
# start, HDR on; lowest: the lowest settings), in a process of its own,
# drawn into a window on the peer's screen and presented frame by frame as
# the game does; $2 names the run (its output stays in
# $WORK/ours_bench_<name>.out, its swaps in .swaps).
ours_bench() {
  local look=$1 name=$2 line own
  local out=$WORK/ours_bench_$name.out swaps=$WORK/ours_bench_$name.swaps
  SDL_VIDEODRIVER=x11 SWAPLOG_FILE="$swaps" LD_PRELOAD="$SWAPLOG" taskset -c "$CORES" "$BUILD/bin/bench_game" \
    --benchmark_filter="^BM_RaceFrame/$look/" >"$out" 2>&1 || true
  # The benchmark's full name carries its options ("BM_RaceFrame/hdr/min_time:5.000/real_time"),
  # its counter "fps=<frames a second>/s".
  line=$(grep -a "^BM_RaceFrame/$look/" "$out" | head -1 || true)
  own=$({ grep -o 'fps=[0-9.]*' <<<"$line" || true; } | awk -F= 'NR == 1 {printf "%.1f", $2}')
  if [ -z "$own" ]; then
    echo "ours bench $name: bench_game gave no frame rate; see $out" >>"$NOTES"
    echo "- - - - - -"
    return
  fi
  run_figures "ours bench $name" "$own" "$swaps" last "$BENCH_SECONDS"
}

# The demo archive for the races: the single race with a full grid (the
# player and seven computer cars), with the effects compiled ahead as the
# build's archive holds them.
RACE_ARCHIVE=$WORK/tolvo_demo_8cars.gob
mkdir -p "$WORK/race_data"
cp -r data/. "$WORK/race_data/"
rm -f "$WORK/race_data/config.cfg"
sed -i 's/TYPE="EINZELRENNEN" ANZAHL_WAGEN="5"/TYPE="EINZELRENNEN" ANZAHL_WAGEN="7"/' "$WORK/race_data/data/rennmodi.rm"
if ! grep -q 'TYPE="EINZELRENNEN" ANZAHL_WAGEN="7"' "$WORK/race_data/data/rennmodi.rm"; then
  echo "compare_peer: the single race's number of cars was not found in data/data/rennmodi.rm" >&2
  exit 1
fi
"$BUILD/bin/gobpack" "$RACE_ARCHIVE" "$WORK/race_data" "$BUILD/effect_cache" >/dev/null
rm -rf "$WORK/race_data"

# The walk of a race run, in its run folder (the working folder): the game
# from its start to the race, the measured window written to "window" as
# "from to" (microseconds of the monotonic clock). Run in a subshell of its
# own: a screen that does not come ends it with 1 (tools/play_common.sh's
# fail), and the game is killed when it ends. HDR: "0" starts the game with
# HDR off (TOLVO_HDR), empty as the game starts (on).
race_walk() {  # race_walk track hdr
  local track=$1 hdr=$2 deadline t0 t1
  player game "" 1024 768 logs/Tolvo.log
  TOLVO_HDR=$hdr SWAPLOG_FILE=$PWD/swaps.log LD_PRELOAD=$SWAPLOG taskset -c "$CORES" "$BUILD/bin/tolvo" \
    -SHOW_VIDEO 0 >game.out 2>&1 &
  GAME_PID=$!
  echo "$GAME_PID" >>"$PIDS"
  DRIVER_PID=
  trap 'kill -9 $GAME_PID $DRIVER_PID 2>/dev/null || true' EXIT
  await_levels game 1 "the menu world" 300
  await_menu "the main menu" 300
  to_track_choice "" ""
  # The track choice opens on the Teststrecke; its next track is the Seestrecke.
  # The track's name between the arrows changes with the click; a click
  # while the panel still slides in is not taken, so it is clicked again.
  if [ "$track" = Seestrecke ]; then
    local before tries
    before=$(region_sum 300 580 424 46)
    for tries in 1 2 3; do
      click_on game 780 603
      sleep 2
      [ "$(region_sum 300 580 424 46)" != "$before" ] && break
    done
    await_change "$before" 300 580 424 46 "the next track (\"Seestrecke\")"
  fi
  shot track_choice
  # "Los!": the loading screen comes at the click (the game takes no input
  # while it loads, so no pass of it is awaited); the click was taken when
  # the button's marked look goes, as tools/play_race.sh waits for it.
  await_button game 732 710 "the track choice's \"Los!\""
  xdotool mousedown 1 mouseup 1
  deadline=$((SECONDS + 30))
  while marked game 732 710; do
    [ $SECONDS -ge $deadline ] && fail "the click on the track choice's \"Los!\" was not taken"
    sleep 0.2
  done
  # The driver presses no key before the game's log shows the race loaded
  # (the second level after the menu world: the menus take the arrow keys,
  # and on the track choice they step to the other track); it holds the
  # throttle from there on (the game takes the controls after the
  # countdown) and keeps the car on the road.
  taskset -c "$CORES" "$BUILD/bin/play_driver" drive 3600 drive 3600 logs/Tolvo.log 2 >driver.out 2>&1 &
  DRIVER_PID=$!
  echo "$DRIVER_PID" >>"$PIDS"
  await_levels game 2 "the race's track" 300
  local streets
  streets=$(tr '[:upper:]' '[:lower:]' <<<"$track")_strassen
  grep -aq "loadFile load File data.scene.$streets" logs/TrovFile.log ||
    fail "the race loaded is not on the $track (no $streets.cfg in logs/TrovFile.log)"
  # The race runs once the driver sees the car move.
  deadline=$((SECONDS + 120))
  until grep -q "play_driver: the race runs" driver.out 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "the race did not run within 120 s of its loading (the driver saw no car move)"
    sleep 0.5
  done
  sleep 3
  t0=$(monotonic_us)
  sleep "$MEASURE_SECONDS"
  t1=$(monotonic_us)
  shot race_end
  echo "$t0 $t1" >window
}

# Our real game's race on a track (Teststrecke, Seestrecke) at a look (full,
# lowest) for the run named in $3, in the run folder $WORK/ours_<name>.
ours_race() {
  local track=$1 look=$2 name=$3 status=0 hdr=
  local run=$WORK/ours_$name
  rm -rf "$run"
  mkdir -p "$run/logs"
  cp "$RACE_ARCHIVE" "$run/tolvo_demo.gob"
  if [ "$look" = lowest ]; then
    sed -e 's/SHADOW="[0-9]"/SHADOW="0"/' -e 's/WATER="[0-9]"/WATER="0"/' -e 's/POSTEFFECTS="[0-9]"/POSTEFFECTS="4"/' \
      data/config.cfg >"$run/config.cfg"
    hdr=0
  else
    cp data/config.cfg "$run/config.cfg"
  fi
  # A player who has played before and bought the Seestrecke: the game
  # opens on the main menu with both tracks to choose.
  echo '<PROFILE ACTIVE_PROFIL="Spieler"><PROFIL NAME="Spieler"><UNLOCKED>"|Seestrecke|"</UNLOCKED></PROFIL></PROFILE>' \
    >"$run/profile.prf"
  (
    set -e
    cd "$run"
    race_walk "$track" "$hdr"
  ) >"$run/walk.out" 2>&1 &
  wait $! || status=$?
  # The walk killed its game and driver as it ended.
  : >"$PIDS"
  if [ "$status" != 0 ] || [ ! -s "$run/window" ]; then
    echo "ours $name: the walk to the race ended with $status: $(tail -1 "$run/walk.out")" >>"$NOTES"
    echo "- - - - - -"
    return
  fi
  # shellcheck disable=SC2046 # the window's two times
  run_figures "ours $name" - "$run/swaps.log" $(cat "$run/window")
}

# Our start, from a run folder of its own kept for the series (a returning
# player, the demo's settings: the menu world at the full look) with the
# effect, collision and shader caches that its first start fills (the
# series warms them before its first round).
OURS_START=$WORK/ours_start
mkdir -p "$OURS_START"
cp "$BUILD/run/tolvo_demo.gob" data/config.cfg "$OURS_START/"
ours_start() {
  (
    cd "$OURS_START"
    rm -rf logs && mkdir logs
    echo '<PROFILE ACTIVE_PROFIL="Spieler"><PROFIL NAME="Spieler"></PROFIL></PROFILE>' >profile.prf
    MESA_SHADER_CACHE_DIR=$OURS_START/mesa_cache settled_start ours "$WORK/ours_start.swaps" "$BUILD/bin/tolvo" \
      -SHOW_VIDEO 0
  )
}

# The peer's settings in its home folder: its menu asks once whether it may
# go online (answered no, so the question does not stand in front of the
# menu), and its anisotropic filtering goes to 0 (its first start writes
# 4x).
peer_settings() {
  local config
  for config in "$PEER_HOME"/.config/supertuxkart/config-*/config.xml; do
    [ -e "$config" ] || continue
    sed -i -E -e 's/<enable_internet value="[0-9]*"/<enable_internet value="2"/' \
      -e 's/([[:space:]])anisotropic="[0-9]*"/\1anisotropic="0"/' "$config"
    grep -a -o '[[:space:]]anisotropic="[0-9]*"' "$config" | sed 's/^[[:space:]]*/peer setting: /' ||
      echo "compare_peer: no anisotropic filtering setting in $config" >&2
  done
}

# Its looks: the full one with dynamic lights and shadows, the low one.
PEER_FULL=(--enable-dynamic-lights --shadows=1024)
PEER_LOW=(--disable-dynamic-lights --shadows=0 --disable-glow --disable-bloom --disable-light-shaft --disable-dof
  --disable-motion-blur --disable-mlaa --disable-ssao --disable-ibl --disable-particles
  --disable-animated-characters)

# Warm the peer in a new home folder: its first start writes its settings,
# its first race converts and caches the track's textures. Ours: a start
# fills its caches in its start folder.
if [ ! -e "$PEER_HOME/.config/supertuxkart" ]; then
  echo "warming the peer (first start, one short race)..."
  NOTES=/dev/null peer_start >/dev/null
  peer_settings
  PEER_SECONDS=5 NOTES=/dev/null peer_race warming "${PEER_FULL[@]}" >/dev/null
fi
peer_settings
echo "warming our start..."
NOTES=/dev/null ours_start >/dev/null

# R[<run>_<look>_<round>] (run: peer, bench, test: the Teststrecke, see: the
# Seestrecke; look: full, low): "fps median p95 p99 longest own";
# R[<peer|ours>_start_<round>]: seconds.
declare -A R
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# The table of the rounds so far, printed and written to $WORK/table.md:
# for each run and look the median (range) of the presented frames a
# second, the medians of the frame times and of its own figure, and ours
# over the peer's frames a second (above 1: ours ahead); then the start.
table() {  # table rounds
  local key
  for key in "${!R[@]}"; do echo "$key ${R[$key]}"; done | python3 -c '
import statistics, sys
rounds, total, cores, window, bench, before, after, track = sys.argv[1:9]
rounds = int(rounds)
R = {}
for line in sys.stdin:
    key, *values = line.split()
    R[key] = values
def values(key, field):
    out = []
    for r in range(1, rounds + 1):
        v = R.get("%s_%d" % (key, r), [])
        if field < len(v) and v[field] != "-":
            out.append(float(v[field]))
    return out
def median(key, field, form="%.2f"):
    v = values(key, field)
    return form % statistics.median(v) if v else "-"
def spread(key, field):
    v = values(key, field)
    return "%.2f (%.2f-%.2f)" % (statistics.median(v), min(v), max(v)) if v else "-"
def ratio(a, b):
    try:
        return "%.2f" % (float(a) / float(b))
    except (ValueError, ZeroDivisionError):
        return "-"
print("cores %s, LP_NUM_THREADS=2, 1024x768, 8 cars, %d of %s rounds; median (range) over the rounds;" % (cores, rounds, total))
print("frames counted from the swap log in a window of %s s (bench: %s s); ratio above 1: ours ahead" % (window, bench))
print("load average (1, 5, 15 min) before the series: %s; now: %s" % (before, after))
print("lowest: ours with shadows, water and HDR off and the fewest post effects, the peer with its low settings")
print("(no dynamic lights, shadows or post effects, no HDR); comparable content: the rows marked \"yes\" (the")
print("Seestrecke has hills, trees and water as the track of the peer has); the others are ours alone, their ratio no")
print("like-for-like comparison")
print()
print("| run | look | comparable content | presented fps | frame ms median / p95 / p99 / longest | ours/peer fps "
      "| its own fps |")
print("|---|---|---|---|---|---|---|")
runs = [("peer", "peer: profile race (%s)" % track, "yes: its track, hills, trees, water"),
        ("see", "ours: race on the Seestrecke", "yes: hills, trees, water"),
        ("test", "ours: race on the Teststrecke", "no: flat"),
        ("bench", "ours: bench_game BM_RaceFrame", "no: the start grid of the Teststrecke, no trees")]
for look, name in (("full", "full"), ("low", "lowest")):
    peer = median("peer_" + look, 0)
    for kind, what, content in runs:
        key = kind + "_" + look
        ms = " / ".join(median(key, f, "%.0f") for f in (1, 2, 3, 4))
        print("| %s | %s | %s | %s | %s | %s | %s |" % (what, name, content, spread(key, 0), ms,
              "-" if kind == "peer" else ratio(median(key, 0), peer), median(key, 5)))
print()
print("| start to the settled menu (s) | peer | ours | ratio |")
print("|---|---|---|---|")
print("| start | %s | %s | %s |" % (spread("peer_start", 0), spread("ours_start", 0),
                                    ratio(median("peer_start", 0), median("ours_start", 0))))
' "$1" "$ROUNDS" "$CORES" "$MEASURE_SECONDS" "$BENCH_SECONDS" "$LOAD_BEFORE" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$PEER_TRACK" | tee "$WORK/table.md"
  if [ -s "$NOTES" ]; then
    {
      echo
      echo "A figure \"-\" is a run that gave none (the medians leave it out):"
      sed 's/^/- /' "$NOTES"
    } | tee -a "$WORK/table.md"
  fi
}

echo "load average before the series: $LOAD_BEFORE"
for round in $(seq "$ROUNDS"); do
  # Alternate who goes first.
  if [ $((round % 2)) = 1 ]; then order="ours peer"; else order="peer ours"; fi
  for who in $order; do
    if [ "$who" = ours ]; then
      R[bench_full_$round]=$(ours_bench hdr "full_$round")
      R[bench_low_$round]=$(ours_bench lowest "low_$round")
      R[test_full_$round]=$(ours_race Teststrecke full "teststrecke_full_$round")
      R[test_low_$round]=$(ours_race Teststrecke lowest "teststrecke_low_$round")
      R[see_full_$round]=$(ours_race Seestrecke full "seestrecke_full_$round")
      R[see_low_$round]=$(ours_race Seestrecke lowest "seestrecke_low_$round")
      R[ours_start_$round]=$(ours_start)
    else
      R[peer_full_$round]=$(peer_race "full_$round" "${PEER_FULL[@]}")
      R[peer_low_$round]=$(peer_race "low_$round" "${PEER_LOW[@]}")
      R[peer_start_$round]=$(peer_start)
    fi
  done
  echo
  echo "round $round:"
  for key in peer_full see_full test_full bench_full peer_low see_low test_low bench_low; do
    echo "  $key: ${R[${key}_$round]} (fps, frame ms median p95 p99 longest, own fps)"
  done
  echo "  start: ours ${R[ours_start_$round]} s, peer ${R[peer_start_$round]} s"
  echo
  table "$round"
done
echo
echo "load average after the series: $(cut -d' ' -f1-3 /proc/loadavg)"
