#!/usr/bin/env bash
# Plays a whole race as a new player, on a virtual display: the first start
# without player files (the splash with its bar, the new-profile screen), a
# name typed with quotes, the profile list, the main menu, "Rennen starten",
# the race mode ("Weiter"), the car ("Weiter"), the track ("Los!"), the
# loading screen, the countdown, the race with the throttle held (the race
# ends for the player when every other car finished and the mode's time
# after the first finisher ran out), the round results, the mode results,
# the choice screens again with the prize in the balance, and "Beenden",
# "Ja". Then a second start in the same folder: the main menu straight away,
# and on the track choice the records panel with the lap record. A
# screenshot is taken of each screen.
#
#   tools/play_race.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick's import, and the build's tolvo and
# run/tolvo_demo.gob (targets tolvo and demo_archive). Everything goes into
# <build folder>/play_race: the screenshots, "logs/", the program's output
# (game1.out, game2.out) and the player files the game wrote. Ends with exit
# code 0 when both runs ended with 0 and the player files were written.
#
# The pointer is moved by relative steps, since the game holds the mouse in
# relative mode (see docs/gui.md); each step waits for the screen it needs
# (tools/play_common.sh) and the walk ends with 1, naming the screen, when
# one never comes.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
PLAY=$(cd "$BUILD" && pwd)/play_race
rm -rf "$PLAY"
mkdir -p "$PLAY/logs"
cp "$BUILD/run/tolvo_demo.gob" data/config.cfg "$PLAY/"
cd "$PLAY"

# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
say() { echo "play_race: $*"; }
# Holds the throttle through the race until the round's results show (the
# game writes them to its log as it shows them), a screenshot as the
# throttle goes down, 20 seconds later and every 30 seconds after; fails
# when the results do not come within the limit.
race_to_results() {  # race_to_results seconds
  local deadline=$((SECONDS + $1)) since=$SECONDS shots=0 before
  before=$(results_shown game)
  xdotool keydown Up
  shot 10_race_start
  while [ "$(results_shown game)" -le "$before" ]; do
    if [ $((SECONDS - since)) -ge $((20 + 30 * shots)) ]; then
      if [ "$shots" = 0 ]; then shot 11_racing; else shot "12_racing_$shots"; fi
      shots=$((shots + 1))
    fi
    if [ $SECONDS -ge $deadline ]; then
      xdotool keyup Up
      fail "the round's results did not come within $1 seconds"
    fi
    sleep 1
  done
  xdotool keyup Up
  say "the race took $((SECONDS - since)) seconds from the throttle to the results"
}
# The main menu's "Beenden" and the quit question's "Ja"; waits until the
# game ended (GAME_STATUS). The game goes at the click on "Ja": no pass of
# its input is awaited after it.
quit_by_menu() {  # quit_by_menu shot-of-question
  press_button game 200 "$(menu_button 5)" "the main menu's \"Beenden\""
  await_button game 412 432 "the quit question's \"Ja\""
  if [ -n "$1" ]; then shot "$1"; fi
  xdotool mousedown 1 mouseup 1
  await_end "\"Ja\""
}

# Coordinates at 1024 x 768 (the menus' in tools/play_common.sh). New
# profile: "OK" (407, 479). Profile list: "OK" (391, 562). The track
# choice's "Los!" (732, 710). The results: "Weiter" (512, 549).
player game "" 1024 768 logs/Tolvo.log

# ---- The first start: no player files.
"$GAME" -SHOW_VIDEO 0 >game1.out 2>&1 &
GAME_PID=$!
first_frame 00_splash
# The new profile comes once the menu world is loaded.
await_levels game 1 "the menu world" 300
await_button game 407 479 "the new profile's \"OK\"" 300
shot 01_new_profile
# J, o, e, r, g, a quote (Shift+2 on the German layout), B, l, i, t, z (the
# key y of a US layout), a quote.
type_keys game shift+j o e r g shift+2 shift+b l i t y shift+2
shot 02_name_typed
press_away game 407 479 "the new profile's \"OK\""
await_button game 391 562 "the profile list's \"OK\""
shot 03_profile_list
press_away game 391 562 "the profile list's \"OK\""
await_menu "the main menu"
shot 04_main_menu
to_track_choice 05_mode_choice 06_car_choice
shot 07_track_choice
# "Los!": the loading screen comes at the click (the game takes no input
# while it loads, so no pass of it is awaited).
await_button game 732 710 "the track choice's \"Los!\""
xdotool mousedown 1 mouseup 1
DEADLINE=$((SECONDS + 30))
while marked game 732 710; do
  [ $SECONDS -ge $DEADLINE ] && fail "the click on the track choice's \"Los!\" was not taken"
  sleep 0.2
done
# The loading screen, then the countdown and the race: the throttle is held
# from the end of the countdown's shots on (the game takes the controls after
# the countdown). The race ends for the player when every other car finished
# and the mode's time after the first finisher ran out: two laps of the
# computer cars, minutes, the longer the slower the game runs.
shot 08_loading
await_levels game 2 "the race's track" 300
for n in 1 2 3 4 5 6 7 8; do
  shot "09_countdown_$n"
  sleep 1
done
race_to_results 1200
await_button game 512 549 "the round's results"
shot 13_round_results
press_away game 512 549 "the round's results' \"Weiter\""
await_button game 512 549 "the mode's results"
shot 14_mode_results
press_away game 512 549 "the mode's results' \"Weiter\""
await_menu "the main menu after the race" 300
shot 15_back_to_menu
to_track_choice 16_mode_choice_balance 17_car_choice_balance
shot 18_track_choice_records
back_to_menu 19_main_menu
quit_by_menu 20_quit_question
STATUS1=$GAME_STATUS

# ---- The second start in the same folder (the game begins its log anew;
# the first start's is kept beside it).
mv logs/Tolvo.log logs/Tolvo.first.log
player game "" 1024 768 logs/Tolvo.log
"$GAME" -SHOW_VIDEO 0 >game2.out 2>&1 &
GAME_PID=$!
first_frame 21_second_start
await_levels game 1 "the menu world of the second start" 300
await_menu "the main menu of the second start"
shot 22_main_menu_again
to_track_choice "" ""
shot 23_track_choice_record_kept
back_to_menu ""
quit_by_menu ""
STATUS2=$GAME_STATUS

echo "play_race: the game ended with exit codes $STATUS1 and $STATUS2; screenshots in $PWD"
[ "$STATUS1" -eq 0 ] && [ "$STATUS2" -eq 0 ] || exit 1
for file in profile.prf statistiken.stats; do
  if [ ! -s "$file" ]; then
    echo "play_race: $file was not written"
    exit 1
  fi
done
