#!/usr/bin/env bash
# Runs our game and a peer side by side on the same two cores and prints a
# table with the ratios: the race frame rate at 1024x768 with 8 cars at the
# full look and at the lowest, and the time from the launch to the first
# menu (a returning player, warm caches). The peer is Debian's
# SuperTuxKart (`apt-get install supertuxkart`), a different game: only its
# frame rate and its start are measured. The two games take turns, a round
# being one measurement of each kind for each; the table gives the median
# of the rounds and the range. A run that gives no figure counts as "-" (the
# medians leave it out), and the lines under the table say why.
#
#   tools/compare_peer.sh [build folder]      (default: build)
#
# ROUNDS (5), CORES (0,1: the pair both games are pinned to),
# PEER_SECONDS (5: its profile mode's race), PEER_TRACK (lighthouse),
# PEER_TIMEOUT (300 s a race at most: a slower one gives no figure) and
# DISPLAY_NUMBER (77) set the series. Every driver runs with LP_NUM_THREADS=2 (the software
# renderer's drawing threads, one a core). Needs Xvfb, ImageMagick's
# import, python3, the build's tolvo, bench_game and run/tolvo_demo.gob.
# Everything goes into <build folder>/compare_peer; the peer's home folder
# (its settings and caches: its first load of a track converts textures for
# minutes) is PEER_HOME, by default <build folder>/compare_peer_home, kept
# from run to run; its anisotropic filtering is set to 0 there before every
# series (its first start writes 4x, with which its full look does not
# finish loading in time and its low look stutters). A manual measurement,
# not part of the tests: it takes about half an hour.
#
# Ours: the frame rate is bench_game's BM_RaceFrame (5 s of frames; the
# full look is the game's own start, its demo settings with HDR on, the look
# /hdr; the lowest is /lowest: no shadows, no water, the last post-effect step),
# each look in a process of its own, drawn as the peer draws: into a window on
# the same virtual screen (SDL's x11 driver), every frame presented (the
# frame a second counts the presented frames); the start is
# tools/measure_startup.sh (the first frame of the menu world).
# The peer: its profile mode (-R --profile-time) reports its average frame
# rate, with dynamic lights and shadows for the full look and its low
# settings (no dynamic lights, no shadows, no post effects) for the lowest;
# its start ends at the first screenshot of the picture the screen then
# keeps for two seconds (its main menu, with a question on top at the
# first starts; screenshots every tenth of a second, so the figure is good
# to about 0.15 s).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${ROUNDS:-5}
CORES=${CORES:-0,1}
PEER_SECONDS=${PEER_SECONDS:-5}
PEER_TRACK=${PEER_TRACK:-lighthouse}
DISPLAY_NUMBER=${DISPLAY_NUMBER:-77}
PEER=${PEER:-/usr/games/supertuxkart}
WORK=$BUILD/compare_peer
PEER_HOME=${PEER_HOME:-$BUILD/compare_peer_home}
PEER_TIMEOUT=${PEER_TIMEOUT:-300}
for need in "$PEER" "$BUILD/bin/bench_game" "$BUILD/bin/tolvo"; do
  if [ ! -x "$need" ]; then
    echo "compare_peer: $need is missing" >&2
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
PEER_PID=
cleanup() {
  [ -n "$PEER_PID" ] && kill -9 "$PEER_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

# Its looks: the full one with dynamic lights and shadows, the low one.
PEER_FULL=(--enable-dynamic-lights --shadows=1024)
PEER_LOW=(--disable-dynamic-lights --shadows=0 --disable-glow --disable-bloom --disable-light-shaft --disable-dof
  --disable-motion-blur --disable-mlaa --disable-ssao --disable-ibl --disable-particles
  --disable-animated-characters)

# Frames a second of the peer's timed race with 8 karts, for the run named
# in $1 (its output stays in $WORK/peer_<name>.out); "-" when the race gives
# none, with the reason written to $NOTES.
peer_fps() {
  local name=$1
  shift
  local out=$WORK/peer_$name.out status=0 fps
  # The peer with its own home folder, on the display, pinned to the cores.
  # -R: straight into the race, without the menus and the countdown; a
  # race that does not end within PEER_TIMEOUT seconds counts as no figure.
  timeout -s KILL "$PEER_TIMEOUT" env HOME="$PEER_HOME" DISPLAY=":$DISPLAY_NUMBER" taskset -c "$CORES" "$PEER" \
    --screensize=1024x768 --windowed "$@" -R --numkarts=8 --track="$PEER_TRACK" --profile-time="$PEER_SECONDS" \
    --log=0 >"$out" 2>&1 || status=$?
  fps=$(grep -a -o 'Average FPS: *[0-9.]*' "$out" | tail -1 | grep -o '[0-9.]*$' || true)
  if [ -n "$fps" ]; then
    echo "$fps"
    return
  fi
  if [ "$status" = 137 ]; then
    echo "peer $name: killed after $PEER_TIMEOUT s, its race not over (still loading, or under a frame a second)" >>"$NOTES"
  else
    echo "peer $name: ended (exit status $status) without reporting its average frame rate; see $out" >>"$NOTES"
  fi
  echo "-"
}

# Seconds from the peer's launch to its menu: the first screenshot (taken
# small, in grey) of the picture that then stays for two seconds, apart
# from a glowing button; "-" (the reason in $NOTES) when none does within a
# minute.
peer_start() {
  local seconds
  rm -f "$WORK/peer_start.out"
  local t0
  t0=$(python3 -c 'import time; print(time.monotonic())')
  # Started directly (not through the function), so the process id is the
  # peer's own: taskset becomes the game.
  env HOME="$PEER_HOME" DISPLAY=":$DISPLAY_NUMBER" taskset -c "$CORES" "$PEER" --screensize=1024x768 --windowed \
    --log=2 >"$WORK/peer_start.out" 2>&1 &
  PEER_PID=$!
  seconds=$(python3 - "$t0" ":$DISPLAY_NUMBER" <<'EOF'
import subprocess, sys, time
t0, display = float(sys.argv[1]), sys.argv[2]
W, H = 64, 48
def shot():
    out = subprocess.run(["import", "-display", display, "-window", "root", "-resize", "%dx%d!" % (W, H),
                          "-colorspace", "gray", "-depth", "8", "gray:-"], capture_output=True).stdout
    return out if len(out) == W * H else None
last, since = None, None
while time.monotonic() - t0 < 60:
    cur = shot()
    now = time.monotonic()
    # A black screen is no menu; a picture is the same as the last when at
    # most 2% of its cells moved by more than 16 levels (a glowing button).
    blank = cur is None or sum(cur) < 8 * W * H
    same = (not blank and last is not None and
            sum(1 for a, b in zip(cur, last) if abs(a - b) > 16) <= W * H // 50)
    if not same:
        last, since = (None if blank else cur), now
    elif now - since >= 2.0:
        print("%.2f" % (since - t0))
        sys.exit(0)
    time.sleep(0.1)
print("-")
EOF
  )
  echo "$seconds"
  [ "$seconds" = - ] && echo "peer start: no picture held still for two seconds within 60 s of its launch" >>"$NOTES"
  kill -9 "$PEER_PID" 2>/dev/null || true
  wait "$PEER_PID" 2>/dev/null || true
  PEER_PID=
}

# Our frames a second in the race of 8 cars, in one of bench_game's looks
# (hdr: the game's own start, HDR on; lowest: the lowest settings), in a
# process of its own, drawn into a window on the peer's screen and presented
# frame by frame as the game does; $2 names the run (its output stays in
# $WORK/ours_<name>.out). "-" when the run gives none, the reason in $NOTES.
ours_fps() {
  local look=$1 name=$2 line fps
  local out=$WORK/ours_$name.out
  DISPLAY=":$DISPLAY_NUMBER" SDL_VIDEODRIVER=x11 taskset -c "$CORES" "$BUILD/bin/bench_game" \
    --benchmark_filter="^BM_RaceFrame/$look/" >"$out" 2>&1 || true
  # The benchmark's full name carries its options ("BM_RaceFrame/hdr/min_time:5.000/real_time"),
  # its counter "fps=<frames a second>/s".
  line=$(grep -a "^BM_RaceFrame/$look/" "$out" | head -1 || true)
  fps=$({ grep -o 'fps=[0-9.]*' <<<"$line" || true; } | awk -F= 'NR == 1 {printf "%.1f", $2}')
  if [ -n "$fps" ]; then
    echo "$fps"
    return
  fi
  echo "ours $name: bench_game gave no frame rate; see $out" >>"$NOTES"
  echo "-"
}

# Our start to the menu world's first frame (a returning player, warm).
ours_start() {
  local seconds
  seconds=$(DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1)) taskset -c "$CORES" "$SOURCE/tools/measure_startup.sh" "$BUILD" 1 \
    2>/dev/null | awk '/to the first frame/ {print $1}' | tail -1 || true)
  if [ -n "$seconds" ]; then
    echo "$seconds"
  else
    echo "ours start: measure_startup gave no first frame" >>"$NOTES"
    echo "-"
  fi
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

# Warm the peer in a new home folder: its first start writes its settings,
# its first race converts and caches the track's textures. Ours warms its
# effect and shader caches in measure_startup.
if [ ! -e "$PEER_HOME/.config/supertuxkart" ]; then
  echo "warming the peer (first start, one short race)..."
  peer_start >/dev/null
  peer_settings
  peer_fps warming "${PEER_FULL[@]}" >/dev/null
fi
peer_settings

declare -A R
for round in $(seq "$ROUNDS"); do
  # Alternate who goes first.
  if [ $((round % 2)) = 1 ]; then order="ours peer"; else order="peer ours"; fi
  for who in $order; do
    if [ "$who" = ours ]; then
      R[ours_full_$round]=$(ours_fps hdr "full_$round")
      R[ours_low_$round]=$(ours_fps lowest "low_$round")
      R[ours_start_$round]=$(ours_start)
    else
      R[peer_full_$round]=$(peer_fps "full_$round" "${PEER_FULL[@]}")
      R[peer_low_$round]=$(peer_fps "low_$round" "${PEER_LOW[@]}")
      R[peer_start_$round]=$(peer_start)
    fi
  done
  echo "round $round: ours ${R[ours_full_$round]} / ${R[ours_low_$round]} fps, start ${R[ours_start_$round]} s;" \
    "peer ${R[peer_full_$round]} / ${R[peer_low_$round]} fps, start ${R[peer_start_$round]} s"
done

# Median and range of a measure over the rounds.
stats() {
  local values=()
  for round in $(seq "$ROUNDS"); do values+=("${R[${1}_$round]}"); done
  printf '%s\n' "${values[@]}" | python3 -c 'import statistics, sys
v = [float(x) for x in sys.stdin.read().split() if x not in ("-", "")]
print("%.2f %.2f %.2f" % (statistics.median(v), min(v), max(v)) if v else "- - -")'
}
row() {
  local name=$1 kind=$2 higher=$3
  read -r pm plo phi <<<"$(stats "peer_$kind")"
  read -r om olo ohi <<<"$(stats "ours_$kind")"
  local ratio
  ratio=$(python3 -c 'import sys
p, o, higher = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
try:
    p, o = float(p), float(o)
    print("%.2f" % ((o / p) if higher else (p / o)))
except (ValueError, ZeroDivisionError):
    print("-")' "$pm" "$om" "$higher")
  printf '| %s | %s (%s-%s) | %s (%s-%s) | %s |\n' "$name" "$pm" "$plo" "$phi" "$om" "$olo" "$ohi" "$ratio"
}
echo
echo "cores $CORES, LP_NUM_THREADS=2, 1024x768, 8 cars, $ROUNDS rounds; median (range); ratio above 1: ours ahead"
echo
echo "| work | peer | ours | ratio |"
echo "|---|---|---|---|"
row "race, full look (fps)" full 1
row "race, lowest look (fps)" low 1
row "start to the first menu (s)" start 0
if [ -s "$NOTES" ]; then
  echo
  echo "A figure \"-\" is a run that gave none (the medians leave it out):"
  sed 's/^/- /' "$NOTES"
fi
