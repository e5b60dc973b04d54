#!/usr/bin/env bash
# Plays the whole game as a person would, on a virtual display: the first
# start without player files (splash, new profile, a typed name), the main
# menu, the championship over both tracks with the player's car driven by
# the arrow keys after a simple rule (tools/play_driver: steered towards
# the game's direction arrow and the road ahead as the screen shows them,
# the throttle held up to a speed read from the HUD, less where a bend
# comes, put back on the road when lost), the round results
# after each track, the championship's results, the choice screens again
# with the prize in the balance, and "Beenden". Then a second start in the
# same folder: the main menu straight away and the lap records on the track
# choice. A screenshot is taken of each screen, and every 20 seconds of a
# race.
#
#   tools/play_game.sh [--short] [build folder]      (default: build)
#
# --short plays a championship of one lap per track against two computer
# cars, the round ending when every car finished or 15 seconds after the
# first finisher (the player's car, a few seconds behind the computer cars,
# still finishes its lap; an archive of its own with those race modes),
# four to six minutes in all; the suite runs it so. Without it the championship is the demo's own.
#
# Needs Xvfb, xdotool and ImageMagick, and the build's tolvo, gobpack,
# play_driver and run/tolvo_demo.gob. Everything goes into <build
# folder>/play_game: the screenshots, "logs/", the program's output and the
# player files. Ends with exit code 0 when both runs ended with 0, the
# championship paid the player by the standings (three cars, three prizes:
# the profile has money) and the statistics were written; 77 when a tool is
# missing (the suite skips).
#
# The pointer is moved by relative steps, since the game holds the mouse in
# relative mode (see docs/gui.md).
set -euo pipefail
SHORT=0
if [ "${1:-}" = "--short" ]; then
  SHORT=1
  shift
fi
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "play_game: $tool is missing; skipped"
    exit 77
  fi
done
BIN=$(cd "$BUILD/bin" && pwd)
if [ ! -x "$BIN/play_driver" ]; then
  echo "play_game: play_driver was not built (X11's test extension missing); skipped"
  exit 77
fi
GAME=$BIN/tolvo
PLAY=$(cd "$BUILD" && pwd)/play_game
rm -rf "$PLAY"
mkdir -p "$PLAY/logs"
# The lowest qualities, as a player on a small machine sets them: the races
# run at the frame rate's pace (a slow frame loses game time).
sed -e 's/SHADOW="[0-9]"/SHADOW="0"/' -e 's/WATER="[0-9]"/WATER="0"/' -e 's/POSTEFFECTS="[0-9]"/POSTEFFECTS="0"/' \
  data/config.cfg >"$PLAY/config.cfg"
if [ "$SHORT" = 1 ]; then
  # The demo's data with shorter race modes: one lap, two computer cars, 15
  # seconds after the first finisher.
  mkdir -p "$PLAY/data"
  cp -r data/. "$PLAY/data/"
  rm -f "$PLAY/data/config.cfg"
  sed -i -e 's/RUNDEN_ANZAHL="[0-9]*"/RUNDEN_ANZAHL="1"/g' \
    -e 's/ANZAHL_WAGEN="[1-9][0-9]*"/ANZAHL_WAGEN="2"/g' \
    -e 's/END_ROUND_AFTER="[0-9][0-9]*"/END_ROUND_AFTER="15"/g' "$PLAY/data/data/rennmodi.rm"
  "$BIN/gobpack" "$PLAY/tolvo_demo.gob" "$PLAY/data" >/dev/null
  rm -rf "$PLAY/data"
else
  cp "$BUILD/run/tolvo_demo.gob" "$PLAY/"
fi
cd "$PLAY"

# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
say() { echo "play_game: $*"; }
# Presses a key for a moment: the game reads the keys' state once a frame,
# and a slow game (a few frames a second) misses a tap shorter than that.
press() {
  xdotool keydown "$1"
  sleep 0.4
  xdotool keyup "$1"
}
# Waits until the screen is no longer black (the first frame).
first_frame() {
  for _ in $(seq 300); do
    import -window root first.miff 2>/dev/null || true
    LIGHT=$(convert first.miff -scale 10% -format "%[fx:mean>0.02]" info: 2>/dev/null || echo 0)
    [ "$LIGHT" = 1 ] && break
    sleep 0.1
  done
  rm -f first.miff
}
# Drives the player's car until the round's results show or the time is up
# (tools/play_driver.cpp: steered towards the direction arrow and the
# road ahead, slower where a bend comes, put back on the road when lost), a
# screenshot every 20 seconds.
drive_round() {
  local status=0
  "$BIN/play_driver" drive "$2" "$1" 20 || status=$?
  [ "$status" -eq 0 ] || say "round $1: the driver ended with $status"
}

# Coordinates at 1024 x 768. New profile: "OK" (407, 479). Profile list:
# "OK" (391, 562). Main menu: "Rennen starten" (200, 362 less the panel's
# shift), "Beenden" below. The choice screens: previous (244, 579), next
# (780, 579), "Weiter" / "Los!" (732, 710). The results: "Weiter" (512, 549).
# The main menu's buttons are found on the screen (see find_button).

# The main menu's column: its buttons' middles from the top of the panel.
menu_button() {
  # $1: 0 "Rennen starten" .. the index of the button; the panel stands in
  # the middle of the screen's left side.
  local top
  top=$(menu_top)
  echo $((top + 148 + $1 * 62))
}
# The top of the main menu's panel: the first row from the top at x = 200
# that is the panel's dark blue.
menu_top() {
  import -window root -crop 1x768+200+0 +repage col.miff 2>/dev/null
  convert col.miff -depth 8 txt:- 2>/dev/null | awk -F'[(,)]' '
    NR > 1 { y = $2 + 0; r = $3 + 0; g = $4 + 0; b = $5 + 0
      if (b > r + 20 && b > g && r < 90 && y > 40) { print y; found = 1; exit } }
    END { if (!found) print 163 }'
}

# ---- The first start: no player files.
"$GAME" -SHOW_VIDEO 0 >game1.out 2>&1 &
GAME_PID=$!
first_frame
shot 00_splash
sleep 4
shot 01_new_profile
wake_pointer
for key in shift+m a x shift+2 shift+r a k e t e shift+2; do
  xdotool key "$key"
  sleep 0.2
done
sleep 0.5
shot 02_name_typed
click 407 479
sleep 2.5
shot 03_profile_list
click 391 562
sleep 2.5
shot 04_main_menu
START_Y=$(menu_button 0)
say "the main menu's first button at y = $START_Y"
click 200 "$START_Y"
sleep 2.5
shot 05_mode_einzelrennen
click 780 579
sleep 2
shot 06_mode_meisterschaft
click 732 710
sleep 2.5
shot 07_car_choice
click 732 710
sleep 2.5
shot 08_track_choice
click 732 710

# The championship: a round on each track.
for round in 1 2; do
  sleep 2
  shot "1${round}_0_loading"
  # The driver holds the throttle from the loading on (the game takes the
  # controls after the countdown) and ends with the round's results; its
  # screenshots are 1x_1_race_00, _01, ...
  if [ "$SHORT" = 1 ]; then LIMIT=300; else LIMIT=700; fi
  drive_round "1${round}_1_race" "$LIMIT"
  sleep 2
  shot "1${round}_2_round_results"
  wake_pointer
  click 512 549
done
sleep 3
shot 20_championship_results
click 512 549
sleep 5
shot 21_back_to_menu
wake_pointer
START_Y=$(menu_button 0)
click 200 "$START_Y"
sleep 2.5
shot 22_mode_choice_balance
click 732 710
sleep 2.5
shot 23_car_choice_balance
click 732 710
sleep 2.5
shot 24_track_choice_records
for _ in 1 2 3; do
  press Escape
  sleep 2
done
shot 25_main_menu
# Escape on the main menu asks whether to quit; Return answers "Ja".
press Escape
sleep 1.5
shot 26_quit_question
press Return
STATUS1=0
wait "$GAME_PID" || STATUS1=$?
GAME_PID=

# ---- The second start in the same folder.
PX=512
PY=384
"$GAME" -SHOW_VIDEO 0 >game2.out 2>&1 &
GAME_PID=$!
first_frame
sleep 4
shot 30_main_menu_again
wake_pointer
START_Y=$(menu_button 0)
click 200 "$START_Y"
sleep 2.5
click 732 710
sleep 2.5
click 732 710
sleep 2.5
shot 31_track_choice_record_kept
for _ in 1 2 3; do
  press Escape
  sleep 2
done
press Escape
sleep 1.5
press Return
STATUS2=0
wait "$GAME_PID" || STATUS2=$?
GAME_PID=

say "the game ended with exit codes $STATUS1 and $STATUS2; screenshots in $PWD"
[ "$STATUS1" -eq 0 ] && [ "$STATUS2" -eq 0 ] || exit 1
for file in profile.prf statistiken.stats; do
  if [ ! -s "$file" ]; then
    say "$file was not written"
    exit 1
  fi
done
MONEY=$(iconv -f UTF-16 -t UTF-8 profile.prf 2>/dev/null | grep -o 'MONEY="[0-9]*"' | head -1 | tr -dc 0-9 || true)
[ -n "$MONEY" ] || MONEY=$(grep -ao 'MONEY="[0-9]*"' profile.prf | head -1 | tr -dc 0-9 || true)
say "the profile's money after the championship: ${MONEY:-none}"
[ -n "$MONEY" ] && [ "$MONEY" -gt 0 ] || exit 1
