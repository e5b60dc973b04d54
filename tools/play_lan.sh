#!/usr/bin/env bash
# Plays a LAN game as two players on one machine, each in a real window on a
# virtual screen of its own: the host ("Anna") opens a game, the client ("Bert")
# searches, finds it and asks to join; the host accepts. Each types a chat
# line, which shows on both under its sender's name and is gone 30 seconds
# later. The host starts and chooses; its wait names the client until the
# client has chosen its car too. The race runs on both and each sees the
# other's car drive. Then the client is killed mid-race: the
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
# The game holds the mouse the way a game does (see tools/play_common.sh):
# the pointer is moved by relative steps from where the game's pointer is.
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

# A virtual screen of its own for each player (a game holds the pointer of
# its screen the way a game does, so two games do not share one), each on a
# free display number.
declare -A DISP XVFB
for who in host client; do
  exec {fd}< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null)
  XVFB[$who]=$!
  read -r number <&$fd
  DISP[$who]=:$number
done
export SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
export TOLVO_LAN_BROADCAST=127.255.255.255 TOLVO_LAN_ADDRESS=127.0.0.1
export TOLVO_LAN_UDP_PORT=32345 TOLVO_LAN_TCP_PORT=34321
HOST_PID=
CLIENT_PID=
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  [ -n "$CLIENT_PID" ] && kill -9 "$CLIENT_PID" 2>/dev/null || true
  kill "${XVFB[host]}" "${XVFB[client]}" 2>/dev/null || true
}
trap cleanup EXIT
# Runs a command on the player's screen.
on() {
  local who=$1
  shift
  DISPLAY=${DISP[$who]} "$@"
}

# Both screens side by side in one picture.
shot() {
  sleep 0.8
  on host import -window root host.png
  on client import -window root client.png
  convert host.png client.png +append "$1.png"
  rm -f host.png client.png
}

# Starts a player's game in its folder, on its screen.
start() {
  (cd "$1" && DISPLAY=${DISP[$1]} exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
  echo $! >"$1/pid"
}

# The game's pointer of each screen starts in its middle.
declare -A PX=([host]=400 [client]=400)
declare -A PY=([host]=300 [client]=300)
# Moves the game's pointer of the player to x, y of its screen.
moveto() {
  local who=$1 x=$2 y=$3
  while [ "${PX[$who]}" -ne "$x" ] || [ "${PY[$who]}" -ne "$y" ]; do
    local dx=$((x - PX[$who])) dy=$((y - PY[$who]))
    [ $dx -gt 150 ] && dx=150
    [ $dx -lt -150 ] && dx=-150
    [ $dy -gt 120 ] && dy=120
    [ $dy -lt -120 ] && dy=-120
    on "$who" xdotool mousemove_relative -- $dx $dy
    PX[$who]=$((PX[$who] + dx))
    PY[$who]=$((PY[$who] + dy))
    # Two games share the software renderer: a frame takes a while, and the
    # game must have taken the step (and put the pointer back) before the
    # next one.
    sleep 0.5
  done
}
click() {  # click player x y
  moveto "$1" "$2" "$3"
  sleep 0.3
  on "$1" xdotool mousedown 1
  # (a click is a release within half a second of the press)
  sleep 0.15
  on "$1" xdotool mouseup 1
  sleep 0.4
}
key() {  # key player keys...
  local who=$1
  shift
  on "$who" xdotool key --delay 120 "$@"
}
# Holds a key down on the player's screen for that many seconds.
hold() {  # hold player key seconds
  on "$1" xdotool keydown "$2"
  sleep "$3"
  on "$1" xdotool keyup "$2"
}

start host
HOST_PID=$(cat host/pid)
start client
CLIENT_PID=$(cat client/pid)
# Both load the menu world (the software renderer takes its time, the more
# on a busy machine).
sleep 40
shot 01_main_menus
# SDL takes the first movement in relative mode as the start.
for who in host client; do
  on $who xdotool mousemove 390 300
  sleep 0.3
  on $who xdotool mousemove 400 300
  sleep 0.3
done
sleep 3
shot 01_ready

# Main menu (800 x 600): "Netzwerkspiel" at 200, 402.
click host 200 402
click client 200 402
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
# The question (460 x 290, on the left beside the chat): "Annehmen" at 150, 385.
click host 150 385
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
# car with Return after the host, whose wait names it meanwhile.
click host 165 480
sleep 3
shot 09_car_choice
key host Return
sleep 2
key host Return
sleep 2
key host Return
# The host's race waits for Bert's car choice and names him.
sleep 6
shot 09c_host_waits_for_bert
key client Return
sleep 40
shot 10_race_loaded
# The host drives, then the client: each sees the other's car move.
hold host Up 6
shot 11_host_drove
hold client Up 6
shot 12_client_drove

# The client's machine dies mid-race: the host shows its notice and races on.
kill -9 "$CLIENT_PID"
CLIENT_PID=
sleep 2
shot 13_host_notice_client_lost
hold host Up 4
shot 14_host_races_on
kill "$HOST_PID"
wait "$HOST_PID" || true
HOST_PID=
echo "screenshots in $PWD"
