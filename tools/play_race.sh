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
# relative mode (see tools/play_gui.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
PLAY=$BUILD/play_race
rm -rf "$PLAY"
mkdir -p "$PLAY/logs"
cp "$BUILD/run/tolvo_demo.gob" data/config.cfg "$PLAY/"
cd "$PLAY"

# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
# The game's first frames: shots as fast as they come until the screen is
# no longer black, a few more after it.
first_frames() {
  local name=$1
  for _ in $(seq 200); do
    import -window root first.miff 2>/dev/null || true
    LIGHT=$(convert first.miff -scale 10% -format "%[fx:mean>0.02]" info: 2>/dev/null || echo 0)
    [ "$LIGHT" = 1 ] && break
    sleep 0.05
  done
  convert first.miff "${name}_0.png" && rm -f first.miff
  for n in 1 2 3; do shot "${name}_$n"; done
}

# Coordinates at 1024 x 768. New profile: "OK" (407, 479). Profile list:
# "OK" (391, 562). Main menu: "Rennen starten" (200, 238), "Beenden"
# (200, 548); the quit question's "Ja" (412, 432). The choice screens:
# "Weiter" / "Los!" (732, 710). The results: "Weiter" (512, 549).

# ---- The first start: no player files.
"$GAME" -SHOW_VIDEO 0 >game1.out 2>&1 &
GAME_PID=$!
first_frames 00_splash
sleep 3
shot 01_new_profile
wake_pointer
# J, o, e, r, g, a quote (Shift+2 on the German layout), B, l, i, t, z (the
# key y of a US layout), a quote.
for key in shift+j o e r g shift+2 shift+b l i t y shift+2; do
  xdotool key "$key"
  sleep 0.25
done
sleep 0.5
shot 02_name_typed
click 407 479
sleep 2.5
shot 03_profile_list
click 391 562
sleep 2.5
shot 04_main_menu
click 200 238
sleep 2.5
shot 05_mode_choice
click 732 710
sleep 2.5
shot 06_car_choice
click 732 710
sleep 2.5
shot 07_track_choice
click 732 710
# The loading screen, then the countdown (its three seconds) and the race:
# the throttle is held from the end of the loading on.
sleep 1
shot 08_loading
for n in 1 2 3 4 5 6 7 8; do
  sleep 1
  shot 09_countdown_$n
done
xdotool keydown Up
sleep 5
shot 10_race_start
sleep 20
shot 11_racing
# Two laps of the computer cars take about two minutes, the round closes
# 20 seconds after the first finisher.
sleep 60
shot 12_racing_1
sleep 60
shot 12_racing_2
sleep 20
xdotool keyup Up
sleep 3
shot 13_round_results
wake_pointer
click 512 549
sleep 2.5
shot 14_mode_results
click 512 549
sleep 4
shot 15_back_to_menu
wake_pointer
click 200 238
sleep 2.5
shot 16_mode_choice_balance
click 732 710
sleep 2.5
shot 17_car_choice_balance
click 732 710
sleep 2.5
shot 18_track_choice_records
# Back to the main menu with Escape, then quit.
for _ in 1 2 3; do
  xdotool key Escape
  sleep 2
done
shot 19_main_menu
click 200 548
sleep 1.5
shot 20_quit_question
click 412 432
STATUS1=0
wait "$GAME_PID" || STATUS1=$?
GAME_PID=

# ---- The second start in the same folder.
PX=512
PY=384
"$GAME" -SHOW_VIDEO 0 >game2.out 2>&1 &
GAME_PID=$!
first_frames 21_second_start
sleep 3
shot 22_main_menu_again
xdotool mousemove 500 384
sleep 0.3
xdotool mousemove 512 384
sleep 0.3
click 200 238
sleep 2.5
click 732 710
sleep 2.5
click 732 710
sleep 2.5
shot 23_track_choice_record_kept
for _ in 1 2 3; do
  xdotool key Escape
  sleep 2
done
click 200 548
sleep 1.5
click 412 432
STATUS2=0
wait "$GAME_PID" || STATUS2=$?
GAME_PID=

echo "play_race: the game ended with exit codes $STATUS1 and $STATUS2; screenshots in $PWD"
[ "$STATUS1" -eq 0 ] && [ "$STATUS2" -eq 0 ] || exit 1
for file in profile.prf statistiken.stats; do
  if [ ! -s "$file" ]; then
    echo "play_race: $file was not written"
    exit 1
  fi
done
