#!/usr/bin/env bash
# Plays a LAN race of two real programs, as tools/play_lan.sh does, with a
# third player on loopback that joins the host, takes part in the car choice
# and the start, but never connects to the other player and says so
# (build/bin/lan_intruder race, a client of raw sockets; a firewall between
# two players does the same). The host ("Anna") accepts the third ("Rudi")
# first, then the client ("Bert"), and starts: the start waits, the host's
# waiting room names the two ("Rudi und Bert erreichen sich nicht"); the host
# chooses Rudi's row and removes him ("Entfernen"); the start goes on, both
# choose and race, each car driven a while. A screenshot of both windows
# after each step.
#
# Then it reads the figures from the players' logs: the notices shown, the
# start's line-up, the car packets each player refused from the other, and
# what Rudi heard (figures.txt). It checks that the host's lobby named Rudi
# and Bert, that Rudi heard nothing of the race once removed (the host closed
# his connection) and that neither player refused a car packet of the other;
# PLAY_NO_CHECKS=1 only writes the figures (for a build before the fix, to
# compare).
#
#   tools/play_lan_unreached.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick, and the build's tolvo, lan_intruder and
# run/tolvo_demo.gob (targets tolvo, lan_intruder and demo_archive). Everything
# goes into <build folder>/play_lan_unreached. Network traffic stays on
# loopback (searches go to 127.255.255.255), on the ports below (or those of
# TOLVO_LAN_UDP_PORT and TOLVO_LAN_TCP_PORT when set). Ends with 0
# when every step's screen came and every check held; else with 1 and the
# reason (and 99_failed.png).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
lan_walk_folders "$BUILD" play_lan_unreached
lan_own_screens
export TOLVO_LAN_UDP_PORT=${TOLVO_LAN_UDP_PORT:-42871} TOLVO_LAN_TCP_PORT=${TOLVO_LAN_TCP_PORT:-44871}
RUDI_PID=
cleanup() {
  [ -n "$RUDI_PID" ] && kill "$RUDI_PID" 2>/dev/null || true
  lan_close
}
trap cleanup EXIT
shot() { lan_shot "$1"; }
note() { echo "$*" | tee -a figures.txt; }
await_line() {  # await_line file text "what" seconds
  local deadline=$((SECONDS + $4))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "$3 within $4 seconds"
    sleep 0.2
  done
}

lan_start_games
await_button host $LAN_NETWORK_BUTTON "the main menu"
await_button client $LAN_NETWORK_BUTTON "the main menu"
# The host opens its game (as in play_lan.sh).
press_button host $LAN_NETWORK_BUTTON "the main menu's \"Netzwerkspiel\""
await_button host 220 288 "the LAN menu"
press_button host 220 288 "the LAN menu's \"Spiel eröffnen\""
await_button host 155 410 "the create screen"
press_button host 155 410 "the create screen's \"Eröffnen\""
await_button host 165 480 "the host's waiting room"
# Rudi asks first and is accepted.
"$INTRUDER" race "$TOLVO_LAN_UDP_PORT" Rudi 900 >rudi.txt 2>&1 &
RUDI_PID=$!
await_button host 150 385 "the question whether Rudi may join" 60
press_button host 150 385 "the question's \"Annehmen\""
await_line rudi.txt "joined as" "Rudi's join" 60
# Then Bert.
press_button client $LAN_NETWORK_BUTTON "the client's main menu's \"Netzwerkspiel\""
await_button client 220 350 "the LAN menu"
press_button client 220 350 "the LAN menu's \"Spiel suchen\""
await_button client 270 213 "the host's game in the search list" 60
click_on client 270 213
press_button client 270 495 "the search screen's \"Beitreten\""
await_button host 150 385 "the question whether Bert may join" 60
press_button host 150 385 "the question's \"Annehmen\""
await_button client 270 410 "the client's waiting room" 60
sleep 2
shot 01_both_wait_rudi_joined
# The host starts: the start waits, and its waiting room names the two
# that do not reach each other. The host chooses Rudi's row (the first, at
# 200, 193) and removes him ("Entfernen" at 165, 413).
press_button host 165 480 "the waiting room's \"Rennen starten\""
await_line host/logs/Tolvo.log "erreichen sich nicht" "the waiting room naming Rudi and Bert" 30
sleep 1
shot 02_the_host_names_rudi_and_bert
click_on host 200 193
sleep 0.5
press_button host 165 413 "the waiting room's \"Entfernen\""
await_line rudi.txt "the host closed the connection" "Rudi's removal" 30
# The start goes on; the host and Bert choose.
await_panel host 370 "the mode choice"
press_button host 620 542 "the mode choice's \"Weiter\""
await_panel host 340 "the car choice"
press_button host 620 542 "the car choice's \"Weiter\""
await_panel host 394 "the track choice"
press_button host 620 542 "the track choice's \"Los!\""
await_panel client 340 "the client's car choice"
press_button client 620 542 "the client's car choice's \"Weiter\""
sleep 2
shot 03_the_start
await_levels host 2 "the race" 300
await_levels client 2 "the race" 300
shot 04_race_begins
sleep 8
hold host Up 6
shot 05_host_drove
hold client Up 6
shot 06_client_drove
sleep 2

# The figures.
: >figures.txt
for who in host client; do
  log=$who/logs/Tolvo.log
  note "$who: line-up: $(grep -h "start line-up" "$log" | sed 's/^ *[0-9:]* *//' | head -1)"
  note "$who: notice: $(grep -h "NetLobby: notice" "$log" | sed 's/^.*notice: //' | tr '\n' ';')"
  note "$who: car packets refused: $(grep -c "not taken: a car the sender does not drive\|not taken: an object the sender does not own" "$log" || true) lines; all refusals: $(grep -c "not taken" "$log" || true) lines"
  note "$who: cars without a player: $(grep -c "no car for" "$log" || true); $(grep -h "stays empty" "$log" | sed 's/^.*NetLobby: //' | tr '\n' ';')"
done
note "Rudi: $(sed 's/^ *[0-9.]* //' rudi.txt | grep -v "heard game packet" | tr '\n' ';')"
note "Rudi heard game packets of types: $(grep -o "heard game packet [0-9]*" rudi.txt | awk '{print $4}' | sort -n | uniq -c | tr -s ' ' | tr '\n' ';')"
kill -0 "$HOST_PID" 2>/dev/null || fail "the host's game ended"
kill -0 "$CLIENT_PID" 2>/dev/null || fail "the client's game ended"
if [ "${PLAY_NO_CHECKS:-0}" != 1 ]; then
  grep -q "notice: Rudi und Bert erreichen sich nicht" host/logs/Tolvo.log ||
    fail "the host's waiting room did not name Rudi and Bert"
  for who in host client; do
    log=$who/logs/Tolvo.log
    if grep -q "not taken: a car the sender does not drive\|not taken: an object the sender does not own" "$log"; then
      fail "the $who refused car packets"
    fi
  done
  grep -q "the host closed the connection" rudi.txt || fail "the host did not end Rudi's connection"
  # Once removed he hears no start, start parameters, time or car states.
  if grep -qE "heard game packet (2|3|4|6|10|14)$" rudi.txt; then fail "Rudi heard the race"; fi
fi
echo "play_lan_unreached: all steps came; screenshots and figures in $PWD"
