# The pieces the player scripts (play_gui.sh, play_race.sh, play_game.sh)
# share; sourced, not run. Starts a virtual screen of the window's size on a
# free display number and sets DISPLAY; kills the game (GAME_PID) and the
# screen when the script ends.
#
# The game holds the mouse the way a game does (SDL's relative mode, in its
# warping form): the system pointer is put back in the middle of the window
# after every movement, and the game moves its own pointer by the movement.
# So the pointer is moved by relative steps from where the game's pointer is
# (PX, PY: moveto keeps count).

exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
XVFB_PID=$!
read -r DISPLAY_NUMBER <&3
# The game draws into its window on the virtual screen (the test scripts run
# everything else offscreen).
export DISPLAY=:$DISPLAY_NUMBER SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
GAME_PID=
cleanup() {
  xdotool keyup Up Left Right 2>/dev/null || true
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

shot() { import -window root "$1.png"; }

# The game's pointer starts in the middle of the window.
PX=512
PY=384
# Moves the game's pointer to x, y in steps of at most 180 pixels. Each
# step starts from where the game put the system pointer back (the middle
# of the screen) once it saw the last step; a slow game may not have seen
# it yet, and two steps from the middle must still stay on the screen
# (a step cut at the screen's edge would lose its rest).
moveto() {
  local x=$1 y=$2
  while [ "$PX" -ne "$x" ] || [ "$PY" -ne "$y" ]; do
    local dx=$((x - PX)) dy=$((y - PY))
    [ $dx -gt 180 ] && dx=180
    [ $dx -lt -180 ] && dx=-180
    [ $dy -gt 180 ] && dy=180
    [ $dy -lt -180 ] && dy=-180
    xdotool mousemove_relative -- $dx $dy
    PX=$((PX + dx))
    PY=$((PY + dy))
    sleep 0.25
  done
}
click() {  # click x y
  moveto "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
}
# SDL takes the first movement in relative mode as the start; after every
# change of level (the game takes the mouse up again) a movement there and
# back, and the game's pointer is where it was.
wake_pointer() {
  xdotool mousemove 500 384
  sleep 0.3
  xdotool mousemove 512 384
  sleep 0.3
}
