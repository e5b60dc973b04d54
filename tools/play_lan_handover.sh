#!/usr/bin/env bash
# Plays a LAN lobby as three players on one machine, each in a real window on a
# virtual screen of its own, with connections that never say who they are
# (build/bin/lan_intruder idle) and a host that leaves:
#   1. "Anna" opens a game; 4 idle connections are kept open to it while
#      "Bert" searches, finds the game and joins;
#   2. 1000 idle connections (each reopened as the host closes it) while
#      "Carl" searches, finds the game and joins;
#   3. the flood stops; Anna leaves her waiting room (Escape): Bert, the first
#      to join, hosts the game from then on: his waiting room lists Carl,
#      Carl's names Bert;
#   4. Anna searches again, finds Bert's game and joins it;
#   5. Anna leaves it again: Bert and Carl both show "Ein Mitspieler hat das
#      Spiel verlassen.".
# With PLAY_KILL_HOST=1 Anna's game is killed in step 3 instead (no goodbye):
# Bert and Carl both show "Der Spielleiter ist nicht mehr erreichbar", Bert,
# the first to join, hosts the game; in step 4 Anna's game is started anew,
# searches, finds Bert's game and joins it.
# A screenshot of the three screens side by side after each step; the figures
# (search and join times from the games' socket logs, the intruder's counts)
# in figures.txt.
#
#   tools/play_lan_handover.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick, and the build's tolvo, lan_intruder and
# run/tolvo_demo.gob (targets tolvo, lan_intruder and demo_archive).
# Everything goes into <build folder>/play_lan_handover (play_lan_handover_kill
# with PLAY_KILL_HOST=1). Network traffic stays on loopback: searches go to
# 127.255.255.255, on the ports below (or those of TOLVO_LAN_UDP_PORT and
# TOLVO_LAN_TCP_PORT when set). Ends with 0 when every step's
# screen came; else with 1, naming the screen that did not come.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
KILL=${PLAY_KILL_HOST:-0}
lan_walk_folders "$BUILD" "play_lan_handover$([ "$KILL" = 1 ] && echo _kill)"
# The third player: a folder like the client's, with a profile of its own.
cp -r client carl
printf '<PROFILE ACTIVE_PROFIL="Carl"><PROFIL NAME="Carl"></PROFIL></PROFILE>\n' >carl/profile.prf

declare -A PID
for who in host client carl; do
  exec {fd}< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null)
  XVFB[$who]=$!
  read -r number <&$fd
  player $who ":$number" 800 600 $who/logs/Tolvo.log
done
export TOLVO_LAN_UDP_PORT=${TOLVO_LAN_UDP_PORT:-32445} TOLVO_LAN_TCP_PORT=${TOLVO_LAN_TCP_PORT:-34421}
INTRUDERS=()
cleanup() {
  for pid in "${INTRUDERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  close_games "${PID[carl]:-}" "${PID[client]:-}" "${PID[host]:-}"
  kill "${XVFB[host]}" "${XVFB[client]}" "${XVFB[carl]}" 2>/dev/null || true
}
trap cleanup EXIT
# The three screens side by side in one picture.
shot() {
  local w
  sleep 0.8
  for w in host client carl; do on $w import -window root $w.png; done
  convert host.png client.png carl.png +append "$1.png"
  rm -f host.png client.png carl.png
}
note() { echo "$*" | tee -a figures.txt; }
# The time stamp (ms of the day) of the first line after line `from` of the
# socket log that holds the text.
stamp_after() {  # stamp_after player from text
  tail -n +$(($2 + 1)) "$1/logs/mysocket.log" | grep -m1 -F -- "$3" | sed 's/^[[:space:]]*//' |
    awk -F'[: ]' '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4; exit }'
}
lines() { wc -l <"$1/logs/mysocket.log" 2>/dev/null || echo 0; }
await_log() {  # await_log player from text "what" seconds
  local deadline=$((SECONDS + $5))
  until tail -n +$(($2 + 1)) "$1/logs/mysocket.log" 2>/dev/null | grep -qF -- "$3"; do
    [ $SECONDS -ge $deadline ] && fail "$4 within $5 seconds"
    sleep 0.1
  done
}

await_line_in() {  # await_line_in file text "what" seconds
  local deadline=$((SECONDS + $4))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "$3 within $4 seconds"
    sleep 0.1
  done
}

start() {
  (cd "$1" && DISPLAY=${DISP[$1]} exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
  PID[$1]=$!
}
for who in host client carl; do start $who; done
for who in host client carl; do await_levels $who 1 "the menu world" 400; done
for who in host client carl; do
  on $who xdotool mousemove 390 300
  sleep 0.3
  on $who xdotool mousemove 400 300
  sleep 0.3
done
# Main menu (800 x 600): "Netzwerkspiel" (LAN_NETWORK_BUTTON); the LAN menu: "Spiel
# eröffnen" at 220, 288, "Spiel suchen" at 220, 350; the create screen:
# "Eröffnen" at 155, 410; the host's waiting room: "Rennen starten" at 165,
# 480, its client rows from 80, 180 (26 high); the search screen: the first
# row at 270, 213, "Beitreten" at 270, 495; the question: "Annehmen" at 150,
# 385; the client's waiting room: "Verlassen" at 270, 410.
# shellcheck disable=SC2086
for who in host client carl; do press_button "$who" $LAN_NETWORK_BUTTON "the main menu's \"Netzwerkspiel\""; done
await_button client 220 350 "the LAN menu"
await_button carl 220 350 "the LAN menu"
press_button host 220 288 "the LAN menu's \"Spiel eröffnen\""
press_button host 155 410 "the create screen's \"Eröffnen\""
await_button host 165 480 "the host's waiting room"

# A player searches and joins while the intruder keeps connections open;
# the search and the join timed by the joining game's socket log.
search_and_join() {  # search_and_join player name shot-number "what the flood is"
  local who=$1 name=$2 from sent found accepted joined
  from=$(lines "$who")
  press_button "$who" 220 350 "the LAN menu's \"Spiel suchen\""
  await_log "$who" "$from" "Recv Paket: ConnectionDatenPaket: CTYP_SERVER_FOUND" "$name's search answered" 120
  sent=$(stamp_after "$who" "$from" "Send Paket: ConnectionDatenPaket: CTYP_SEARCH_SERVER")
  found=$(stamp_after "$who" "$from" "Recv Paket: ConnectionDatenPaket: CTYP_SERVER_FOUND")
  await_button "$who" 270 213 "the host's game in $name's search list" 120
  shot "$3_${name}_found_the_game"
  click_on "$who" 270 213
  press_button "$who" 270 495 "$name's \"Beitreten\""
  press_button host 150 385 "the question whether $name may join"
  await_log "$who" "$from" "Recv Paket: MySyncDatenPaket: STYP_PLAYER_INFO_SERVER" "$name's join" 120
  accepted=$(stamp_after "$who" "$from" "Recv Paket: ConnectionDatenPaket: CTYP_CONNECT_ACCEPT")
  joined=$(stamp_after "$who" "$from" "Recv Paket: MySyncDatenPaket: STYP_PLAYER_INFO_SERVER")
  await_button "$who" 270 410 "$name's waiting room" 120
  note "$name: search answered $((found - sent)) ms after it went out; joined $((joined - accepted)) ms after the host's accept came (the host's TCP port under $4)"
}

# The intruder keeps that many idle connections open to the host's game
# port (its report in the file) while the player searches and joins.
join_under_idle_connections() {  # join_under_idle_connections count report player name shot-number
  local flood
  "$INTRUDER" idle "$TOLVO_LAN_TCP_PORT" "$1" 240 >"$2" 2>&1 &
  flood=$!
  INTRUDERS+=("$flood")
  sleep 5
  search_and_join "$3" "$4" "$5" "$1 idle connections, each reopened when closed"
  if [ "$4" = Carl ]; then
    await_text host 80 218 380 24 "Carl's row in the host's waiting room" 60
    shot 03_three_in_the_lobby_during_the_flood
  fi
  kill "$flood" 2>/dev/null || true
  wait "$flood" 2>/dev/null || true
  note "$1 idle connections: $(grep 'idle connections open' "$2" | tail -1 | sed 's/^ *\([0-9.]*\) /after \1 s: /')"
}
join_under_idle_connections 4 idle4.txt client Bert 01
join_under_idle_connections 1000 idle1000.txt carl Carl 02

# Anna leaves her waiting room (or her game is killed): Bert hosts the game
# from then on.
from=$(lines client)
left=$(date +%s%N)
if [ "$KILL" = 1 ]; then
  kill -9 "${PID[host]}"
  wait "${PID[host]}" 2>/dev/null || true
  how="Anna's game was killed"
  await_line_in client/logs/Tolvo.log "notice: Der Spielleiter ist nicht mehr erreichbar" "Bert's notice" 60
  await_line_in carl/logs/Tolvo.log "notice: Der Spielleiter ist nicht mehr erreichbar" "Carl's notice" 60
  # The notice shows for 5 s: both screens now.
  shot 04a_the_notice_after_annas_game_was_killed
else
  on host xdotool keydown Escape
  sleep 0.4
  on host xdotool keyup Escape
  how="Anna's Escape"
fi
await_line_in client/logs/Tolvo.log "this player hosts the LAN game now" "Bert's hand-over" 60
await_button client 165 480 "Bert's own waiting room as the new host" 120
await_text client 80 180 380 26 "Carl's row in Bert's waiting room" 60
note "Bert's waiting room as the host came $((($(date +%s%N) - left) / 1000000)) ms after $how (screen polls included)"
await_button carl 270 410 "Carl's waiting room after the hand-over" 60
shot 04_bert_hosts_after_anna_left
grep -aF "NetLobby:" client/logs/Tolvo.log | grep -iE "host" | tail -3 | sed 's/^ */Bert: /' | tee -a figures.txt || true
grep -aF "NetLobby:" carl/logs/Tolvo.log | grep -iE "host" | tail -3 | sed 's/^ */Carl: /' | tee -a figures.txt || true
for who in client carl; do
  grep -aF "NetLobby: notice" $who/logs/Tolvo.log | sed "s/^ */$who: /" | tee -a figures.txt || true
done
if [ "$KILL" = 1 ]; then
  # Anna's game anew, to the LAN menu.
  mv host/logs/Tolvo.log host/logs/Tolvo_killed.log 2>/dev/null || true
  start host
  await_levels host 1 "the menu world" 400
  on host xdotool mousemove 390 300
  sleep 0.3
  on host xdotool mousemove 400 300
  # shellcheck disable=SC2086
  press_button host $LAN_NETWORK_BUTTON "Anna's new game's \"Netzwerkspiel\""
fi

# Anna searches again: Bert's game is found, and she joins it.
await_button host 220 350 "Anna's LAN menu after leaving"
search_and_join_new_host() {
  local from sent found
  from=$(lines host)
  press_button host 220 350 "Anna's \"Spiel suchen\""
  await_log host "$from" "Recv Paket: ConnectionDatenPaket: CTYP_SERVER_FOUND" "Anna's search for Bert's game answered" 120
  sent=$(stamp_after host "$from" "Send Paket: ConnectionDatenPaket: CTYP_SEARCH_SERVER")
  found=$(stamp_after host "$from" "Recv Paket: ConnectionDatenPaket: CTYP_SERVER_FOUND")
  await_button host 270 213 "Bert's game in Anna's search list" 120
  shot 05_anna_finds_berts_game
  click_on host 270 213
  press_button host 270 495 "Anna's \"Beitreten\""
  press_button client 150 385 "Bert's question whether Anna may join"
  await_button host 270 410 "Anna's waiting room in Bert's game" 120
  await_text client 80 218 380 24 "Anna's row in Bert's waiting room" 60
  note "Anna: Bert's game found $((found - sent)) ms after her search went out; joined"
}
search_and_join_new_host
shot 06_anna_joined_berts_game

# Anna leaves Bert's game (Escape in her waiting room): the host Bert and
# the client Carl both show that a player left.
from_bert=$(grep -acF "notice: Ein Mitspieler hat das Spiel verlassen." client/logs/Tolvo.log || true)
from_carl=$(grep -acF "notice: Ein Mitspieler hat das Spiel verlassen." carl/logs/Tolvo.log || true)
on host xdotool keydown Escape
sleep 0.4
on host xdotool keyup Escape
await_count() {  # await_count file text count "what" seconds
  local deadline=$((SECONDS + $5))
  until [ "$(grep -acF -- "$2" "$1" 2>/dev/null || true)" -gt "$3" ]; do
    [ $SECONDS -ge $deadline ] && fail "$4 within $5 seconds"
    sleep 0.1
  done
}
await_count client/logs/Tolvo.log "notice: Ein Mitspieler hat das Spiel verlassen." "$from_bert" "Bert's notice that Anna left" 30
await_count carl/logs/Tolvo.log "notice: Ein Mitspieler hat das Spiel verlassen." "$from_carl" "Carl's notice that Anna left" 30
shot 07_anna_left_berts_game
echo "play_lan_handover: all steps came; screenshots and figures in $PWD"
