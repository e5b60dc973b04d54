#!/usr/bin/env bash
# Plays a LAN game as two players on one machine, in two real windows on the
# virtual display :13: the host ("Anna") opens a game, the client ("Bert")
# searches, finds it and asks to join; the host accepts. Each types a chat
# line, which shows on both under its sender's name and is gone 30 seconds
# later. The host starts, both choose their cars, the race runs on both and
# each sees the other's car drive. Then the client is killed mid-race: the
# host shows its notice and races on. A screenshot of both windows is taken
# after each step.
#
#   tools/play_lan.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick's import, and the build's tolvo and
# run/tolvo_demo.gob (targets tolvo and demo_archive). Everything goes into
# <build folder>/play_lan: the screenshots, and a folder per player with its
# program output. Network traffic stays on loopback: searches go to
# 127.255.255.255. Ends with exit code 0 when the host ended with 0.
#
# The game holds the mouse the way a game does (see tools/play_gui.sh): the
# pointer is moved by relative steps from where the game's pointer is, in
# the window that has the input focus.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
PLAY=$BUILD/play_lan
rm -rf "$PLAY"
for player in host client; do
  mkdir -p "$PLAY/$player/logs"
  cp "$BUILD/run/tolvo_demo.gob" "$PLAY/$player/"
  sed -e 's/SIZE_X="1024" SIZE_Y="768"/SIZE_X="800" SIZE_Y="600"/' \
      -e 's/RES_X="1024" RES_Y="768"/RES_X="800" RES_Y="600"/' data/config.cfg >"$PLAY/$player/config.cfg"
done
printf '<PROFILE ACTIVE_PROFIL="Anna"><PROFIL NAME="Anna"></PROFIL></PROFILE>\n' >"$PLAY/host/profile.prf"
printf '<PROFILE ACTIVE_PROFIL="Bert"><PROFIL NAME="Bert"></PROFIL></PROFILE>\n' >"$PLAY/client/profile.prf"
cd "$PLAY"

# Display :13, wide enough for both windows side by side.
Xvfb :13 -screen 0 1600x600x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=:13 SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
export TOLVO_LAN_BROADCAST=127.255.255.255 TOLVO_LAN_ADDRESS=127.0.0.1
export TOLVO_LAN_UDP_PORT=32345 TOLVO_LAN_TCP_PORT=34321
HOST_PID=
CLIENT_PID=
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  [ -n "$CLIENT_PID" ] && kill -9 "$CLIENT_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done

export DISPLAY=:13
# Both windows on the screen for the picture.
shot() {
  xdotool windowmap "${WIN[host]}" 2>/dev/null || true
  xdotool windowmap "${WIN[client]}" 2>/dev/null || true
  sleep 0.8
  import -window root "$1.png"
  FOCUSED=
}

# Starts a player's game in its folder; prints the id of its new window.
start() {
  local before
  before=$(xdotool search --onlyvisible --name '^Tolvo$' 2>/dev/null | sort || true)
  (cd "$1" && exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
  echo $! >"$1/pid"
  for _ in $(seq 600); do
    local now new
    now=$(xdotool search --onlyvisible --name '^Tolvo$' 2>/dev/null | sort || true)
    new=$(comm -13 <(echo "$before") <(echo "$now") | head -n 1)
    if [ -n "$new" ]; then
      echo "$new"
      return
    fi
    sleep 0.1
  done
  echo "no window for $1" >&2
  exit 1
}

# The game's pointer of each window starts in its middle.
declare -A PX=([host]=400 [client]=400)
declare -A PY=([host]=300 [client]=300)
declare -A WIN
declare -A LEFT=([host]=0 [client]=800)
declare -A OTHER=([host]=client [client]=host)
FOCUSED=
focus() {
  [ "$FOCUSED" = "$1" ] && return
  # A game holds the pointer while its window has the input (there is no
  # window manager to take it away): the other window is taken off the
  # screen meanwhile (its game goes on). The system pointer goes to the
  # middle of the player's window (where the game puts it back after each
  # movement), then the window takes the keys.
  xdotool windowunmap "${WIN[${OTHER[$1]}]}"
  sleep 0.3
  xdotool mousemove $((LEFT[$1] + 400)) 300
  sleep 0.2
  xdotool windowfocus "${WIN[$1]}" 2>/dev/null || true
  sleep 0.3
  # The game takes the first movement as the start.
  xdotool mousemove_relative -- 1 1
  sleep 0.2
  xdotool mousemove_relative -- -1 -1
  sleep 0.2
  FOCUSED=$1
}
# Moves the game's pointer of the player to x, y of its window.
moveto() {
  local who=$1 x=$2 y=$3
  while [ "${PX[$who]}" -ne "$x" ] || [ "${PY[$who]}" -ne "$y" ]; do
    local dx=$((x - PX[$who])) dy=$((y - PY[$who]))
    [ $dx -gt 150 ] && dx=150
    [ $dx -lt -150 ] && dx=-150
    [ $dy -gt 120 ] && dy=120
    [ $dy -lt -120 ] && dy=-120
    xdotool mousemove_relative -- $dx $dy
    PX[$who]=$((PX[$who] + dx))
    PY[$who]=$((PY[$who] + dy))
    # Two games share the software renderer: a frame takes a while, and the
    # game must have taken the step (and put the pointer back) before the
    # next one.
    sleep 0.8
  done
}
click() {  # click player x y
  focus "$1"
  moveto "$1" "$2" "$3"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
  sleep 0.3
}
key() {  # key player keys...
  focus "$1"
  shift
  xdotool key --delay 120 "$@"
}

WIN[host]=$(start host)
xdotool windowmove "${WIN[host]}" 0 0
HOST_PID=$(cat host/pid)
WIN[client]=$(start client)
xdotool windowmove "${WIN[client]}" 800 0
CLIENT_PID=$(cat client/pid)
# Both load the menu world (the software renderer takes its time).
sleep 25
shot 01_main_menus
# SDL takes the first movement in relative mode as the start.
for who in host client; do
  focus $who
  xdotool mousemove_relative -- 1 1
  sleep 0.2
  xdotool mousemove_relative -- -1 -1
  sleep 0.2
done
shot 01_ready

# Main menu (800 x 600): "Netzwerkspiel" at 200, 475.
click host 200 475
click client 200 475
sleep 2
shot 02_lan_menus
# "Spiel eröffnen" at 220, 288; "Spiel suchen" at 220, 350.
click host 220 288
sleep 2
shot 03_host_names_its_game
# The create screen (440 x 330): "Eröffnen" at 155, 410.
click host 155 410
sleep 2
click client 220 350
sleep 4
shot 04_client_found_the_host
# The search screen (460 x 450): the first row at 270, 213; "Beitreten" at 270, 495.
click client 270 213
sleep 1
click client 270 495
sleep 4
shot 05_host_asked_with_the_client_name
# The question (460 x 290, in the middle): "Annehmen" at 285, 417.
click host 285 417
sleep 4
shot 06_both_wait
# A chat line each (German keyboard: no y or z).
key host h a l l o Return
sleep 2
key client s e r v u s Return
sleep 2
shot 07_chat_on_both
sleep 31
shot 08_chat_gone_after_30_seconds

# The host starts (waiting room 460 x 470: "Rennen starten" at 165, 480),
# then "Weiter" (Return) through mode, car and track; the client chooses its
# car with Return.
click host 165 480
sleep 3
shot 09_car_choice
key host Return
sleep 2
key host Return
sleep 2
key client Return
sleep 2
key host Return
sleep 40
shot 10_race_loaded
# The host drives, then the client: each sees the other's car move.
focus host
xdotool keydown Up
sleep 6
xdotool keyup Up
shot 11_host_drove
focus client
xdotool keydown Up
sleep 6
xdotool keyup Up
shot 12_client_drove

# The client's machine dies mid-race: the host shows its notice and races on.
kill -9 "$CLIENT_PID"
CLIENT_PID=
sleep 2
shot 13_host_notice_client_lost
focus host
xdotool keydown Up
sleep 4
xdotool keyup Up
shot 14_host_races_on
kill "$HOST_PID"
wait "$HOST_PID" || true
HOST_PID=
echo "screenshots in $PWD"
