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
# cars, the round ending when every car finished or 10 seconds after the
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
# relative mode (see docs/gui.md); each step waits for the screen it needs
# and the walk ends with 1, naming the screen, when one never comes.
set -euo pipefail
SHORT=0
if [ "${1:-}" = "--short" ]; then
  SHORT=1
  shift
fi
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_NEEDS_DRIVER=play_game
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
BIN=$(cd "$BUILD/bin" && pwd)
GAME=$BIN/tolvo
PLAY=$(cd "$BUILD" && pwd)/play_game
rm -rf "$PLAY"
mkdir -p "$PLAY/logs"
# The lowest qualities, as a player on a small machine sets them (the post
# effects run opposite: 4 is the fewest, 0 all of them): the races
# run at the frame rate's pace (a slow frame loses game time).
sed -e 's/SHADOW="[0-9]"/SHADOW="0"/' -e 's/WATER="[0-9]"/WATER="0"/' -e 's/POSTEFFECTS="[0-9]"/POSTEFFECTS="4"/' \
  data/config.cfg >"$PLAY/config.cfg"
if [ "$SHORT" = 1 ]; then
  # The demo's data with shorter race modes: one lap, two computer cars, 10
  # seconds after the first finisher.
  mkdir -p "$PLAY/data"
  cp -r data/. "$PLAY/data/"
  rm -f "$PLAY/data/config.cfg"
  sed -i -e 's/RUNDEN_ANZAHL="[0-9]*"/RUNDEN_ANZAHL="1"/g' \
    -e 's/ANZAHL_WAGEN="[1-9][0-9]*"/ANZAHL_WAGEN="2"/g' \
    -e 's/END_ROUND_AFTER="[0-9][0-9]*"/END_ROUND_AFTER="10"/g' "$PLAY/data/data/rennmodi.rm"
  # With the effects compiled ahead, as the build's archive holds them.
  "$BIN/gobpack" "$PLAY/tolvo_demo.gob" "$PLAY/data" "$BUILD/effect_cache" >/dev/null
  rm -rf "$PLAY/data"
else
  cp "$BUILD/run/tolvo_demo.gob" "$PLAY/"
fi
cd "$PLAY"

say() { echo "play_game: $*"; }
# Drives the player's car until the round's results show (the game writes
# them to its log) or the time is up (tools/play_driver.cpp: steered towards
# the direction arrow and the road ahead, slower where a bend comes, put back
# on the road when lost), a screenshot every 20 seconds.
drive_round() {
  local status=0
  "$BIN/play_driver" drive "$2" "$1" 20 logs/Tolvo.log || status=$?
  [ "$status" -eq 0 ] || say "round $1: the driver ended with $status"
}

# Coordinates at 1024 x 768. New profile: "OK" (407, 479). Profile list:
# "OK" (391, 562). Main menu: "Rennen starten" (200, 362 less the panel's
# shift). The choice screens (their panels 640 wide in the middle, at the
# bottom; each known by its panel's top edge: the mode's at 538, the car's
# at 508, the track's at 562; a championship has no track choice): previous (244, 579), next (780, 579),
# "Weiter" / "Los!" (732, 710). The results: "Weiter" (512, 549). The quit
# question: "Ja" (412, 432).
#
# Each step waits for the screen it needs (tools/play_common.sh): a button
# is clicked once it shows its marked look under the game's pointer, a
# choice screen is known by its panel's edge, a level by the game's log.
# A screen that never comes ends the walk with 1, naming it (and a
# screenshot 99_failed.png).
player game "" 1024 768 logs/Tolvo.log

# Back from the track choice to the main menu, then Escape there and "Ja"
# (Return) to quit; waits until the game ended (GAME_STATUS).
back_and_quit() {  # back_and_quit shot-of-menu shot-of-question
  back_to_menu "$1"
  # Escape on the main menu asks whether to quit; Return answers "Ja".
  press Escape
  await_button game 412 432 "the quit question"
  if [ -n "$2" ]; then shot "$2"; fi
  press Return
  await_end "\"Ja\""
}

# ---- The first start: no player files.
"$GAME" -SHOW_VIDEO 0 >game1.out 2>&1 &
GAME_PID=$!
first_frame ""
shot 00_splash
# The new profile comes once the menu world is loaded.
await_levels game 1 "the menu world" 300
await_button game 407 479 "the new profile's \"OK\"" 300
shot 01_new_profile
type_keys game shift+m a x shift+2 shift+r a k e t e shift+2
shot 02_name_typed
press_away game 407 479 "the new profile's \"OK\""
await_button game 391 562 "the profile list's \"OK\""
shot 03_profile_list
press_away game 391 562 "the profile list's \"OK\""
await_menu "the main menu"
shot 04_main_menu
say "the main menu's first button at y = $START_Y"
press_away game 200 "$START_Y" "the main menu's \"Rennen starten\""
await_panel game 538 "the mode choice" 242
shot 05_mode_einzelrennen
# The mode's name between the arrows changes with "next".
BEFORE=$(region_sum 300 555 424 50)
click_on game 780 579
await_change "$BEFORE" 300 555 424 50 "the next mode (\"Meisterschaft\")"
sleep 0.5
shot 06_mode_meisterschaft
press_button game 732 710 "the mode choice's \"Weiter\""
await_panel game 508 "the car choice" 242
shot 07_car_choice
# The championship's tracks are its own: the car choice's "Weiter" starts
# its first round.
press_away game 732 710 "the car choice's \"Weiter\""

# The championship: a round on each track.
for round in 1 2; do
  shot "1${round}_0_loading"
  # The driver holds the throttle from the loading on (the game takes the
  # controls after the countdown) and ends with the round's results; its
  # screenshots are 1x_1_race_00, _01, ...
  if [ "$SHORT" = 1 ]; then LIMIT=300; else LIMIT=700; fi
  drive_round "1${round}_1_race" "$LIMIT"
  await_button game 512 549 "round $round's results"
  shot "1${round}_2_round_results"
  press_away game 512 549 "round $round's results' \"Weiter\""
done
await_button game 512 549 "the championship's results"
shot 20_championship_results
press_away game 512 549 "the championship's results' \"Weiter\""
await_menu "the main menu after the championship" 300
shot 21_back_to_menu
to_track_choice 22_mode_choice_balance 23_car_choice_balance
shot 24_track_choice_records
back_and_quit 25_main_menu 26_quit_question
STATUS1=$GAME_STATUS

# ---- The second start in the same folder (the game begins its log anew;
# the first start's is kept beside it).
mv logs/Tolvo.log logs/Tolvo.first.log
player game "" 1024 768 logs/Tolvo.log
"$GAME" -SHOW_VIDEO 0 >game2.out 2>&1 &
GAME_PID=$!
first_frame ""
await_levels game 1 "the menu world of the second start" 300
await_menu "the main menu of the second start"
shot 30_main_menu_again
to_track_choice "" ""
shot 31_track_choice_record_kept
back_and_quit "" ""
STATUS2=$GAME_STATUS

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
