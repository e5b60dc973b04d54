#!/usr/bin/env bash
# Plays the menus as a player, on a virtual display: starts the game on the
# demo archive, watches the main menu slide in, hovers a button, presses one
# and drags off it (no click), opens the options (the main menu slides out,
# the options screen and the help window in), goes back with Escape and in
# again, ticks a check box twice, drags a slider's knob and steps a slider
# with its arrows, scrolls the help text with the bar's arrows, its thumb and
# the mouse wheel, drags the help window, goes back, asks to quit, answers
# "Nein", asks again and answers "Ja". A screenshot is taken after each step.
#
#   tools/play_gui.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick's import, and the build's tolvo and
# run/tolvo_demo.gob (targets tolvo and demo_archive). Everything goes into
# <build folder>/play_gui: the screenshots 00_start_0.png .. 25_*.png, "logs/", the
# program's output and the "config.cfg" it wrote. Ends with exit code 0 when
# the game ended with 0 and wrote "config.cfg".
#
# The game holds the mouse the way a game does (SDL's relative mode, here in
# its warping form): the system pointer is hidden and put back in the middle
# of the window after every movement, and the game moves its own pointer by
# the movement. So the pointer is moved by relative steps from where the
# game's pointer is (moveto keeps count); an absolute xdotool move would
# count from the middle of the window, not from the game's pointer.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
PLAY=$BUILD/play_gui
rm -rf "$PLAY"
mkdir -p "$PLAY/logs"
cp "$BUILD/run/tolvo_demo.gob" data/config.cfg "$PLAY/"
cd "$PLAY"
touch -d '1 hour ago' config.cfg
# A player who has played before: the game opens on the main menu (a first
# start opens the new-profile screen; tools/play_race.sh plays that).
echo '<PROFILE ACTIVE_PROFIL="Spieler"><PROFIL NAME="Spieler"></PROFIL></PROFILE>' >profile.prf

# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
drag() {  # drag x y dx dy: press at x, y, move by dx, dy, let go
  moveto "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  moveto $(($1 + $3)) $(($2 + $4))
  sleep 0.5
}
wheel() {  # wheel up|down notches
  local button=4
  [ "$1" = down ] && button=5
  for _ in $(seq "$2"); do
    xdotool click $button
    sleep 0.2
  done
}

"$GAME" -SHOW_VIDEO 0 >game.out 2>&1 &
GAME_PID=$!
# The first frames: the main menu slides in from the left and fades in
# within a second. A shot takes about a fifth of a second, and on the
# software renderer the first frames take long (the first one over a
# second), so only some of these show the menu on its way.
for _ in $(seq 150); do
  import -window root first.miff 2>/dev/null || true
  LIGHT=$(convert first.miff -scale 10% -format "%[fx:mean>0.05]" info: 2>/dev/null || echo 0)
  [ "$LIGHT" = 1 ] && break
  sleep 0.05
done
mv first.miff 00_start_0.miff
for n in 1 2 3 4 5; do shot 00_start_$n; done
convert 00_start_0.miff 00_start_0.png && rm -f 00_start_0.miff
sleep 2
shot 01_main_menu
# SDL takes the first movement in relative mode as the start.
xdotool mousemove 500 384
sleep 0.3
xdotool mousemove 512 384
sleep 0.3

# Main menu (1024 x 768): the buttons are 250 x 54, centred at x 200, at
# y 311 ("Rennen starten"), 435 ("Optionen") and 559 ("Beenden"; "Steuerung" above it).
# Hovering "Optionen" fades its marked look in (0.12 s), leaving it fades
# it out (0.25 s): shots right after each move, and once it settled.
moveto 200 362
shot 02_hover_fading_in
sleep 1
shot 03_hover_marked
moveto 440 560
shot 04_hover_fading_out
sleep 1
shot 05_unmarked

# A press on "Optionen" dragged off the button and let go: no click.
drag 200 432 300 0
shot 06_pressed_and_dragged_off
xdotool mouseup 1
sleep 1.5
shot 07_released_off_no_click

# "Optionen": the main menu slides out, the options screen and the help
# window slide in.
click 200 362
sleep 0.4
shot 08_to_options
sleep 2
shot 09_options
# Escape brings the main menu back (and does not also ask to quit).
xdotool key Escape
sleep 0.4
shot 10_escape_to_main_menu
sleep 2
shot 11_main_menu_again
click 200 362
sleep 2.5

# The options screen (576 x 560 at 432, 104) and the help window beside it
# (352 x 560 at 16, 104). "Vollbild": the box at 452 .. 482, 192 .. 222. Its
# look cross-fades on each click.
click 467 207
sleep 0.05
shot 12_check_box_fading
sleep 0.6
shot 13_check_box_checked
click 467 207
sleep 0.6
shot 14_check_box_unchecked

# "Auflösung": its knob (on the display mode in use, at 937) dragged 60
# pixels to the left snaps to the nearest display mode's step.
drag 937 207 -60 0
shot 15_knob_dragged
xdotool mouseup 1
sleep 0.5
shot 16_knob_snapped
# "Sichtweite": the right arrow at 975, then the left one at 831, twice.
click 975 283
sleep 0.5
shot 17_arrow_right
click 831 283
sleep 0.4
click 831 283
sleep 0.5
shot 18_arrow_left_twice

# The help window: its text panel (34 .. 354, 182 .. 606) with the bar on
# the right (x 342): the up arrow at the top, the down arrow at the bottom
# (y 592), the track between.
for _ in 1 2 3; do
  click 342 592
  sleep 0.4
done
shot 19_scrolled_by_arrow
# The thumb: from its middle near the track's top down by 100 pixels.
drag 342 270 0 100
xdotool mouseup 1
sleep 0.5
shot 20_scrolled_by_thumb
moveto 110 400
wheel up 4
sleep 0.3
shot 21_scrolled_by_wheel_up
wheel down 2
sleep 0.3
shot 22_scrolled_by_wheel_down
# Dragged by its title: the window follows the pointer.
drag 180 146 80 60
xdotool mouseup 1
sleep 0.5
shot 23_help_window_moved

# Back to the main menu, then "Beenden": the quit question (440 x 210 in the
# middle: "Ja" at 332 .. 492, "Nein" at 532 .. 692, both at 405 .. 459).
xdotool key Escape
sleep 2.5
click 200 548
sleep 1.5
shot 24_quit_question
click 612 432
sleep 1.5
shot 25_nein_back_to_main_menu
click 200 548
sleep 1.5
click 412 432
STATUS=0
wait "$GAME_PID" || STATUS=$?
GAME_PID=
echo "play_gui: the game ended with exit code $STATUS; screenshots in $PWD"
if [ "$STATUS" -ne 0 ]; then exit 1; fi
if [ ! config.cfg -nt tolvo_demo.gob ] || [ "$(head -c 2 config.cfg | od -An -tx1 | tr -d ' ')" != "fffe" ]; then
  echo "play_gui: config.cfg was not written"
  exit 1
fi
