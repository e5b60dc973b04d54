#!/usr/bin/env bash
# Plays a LAN race of two real programs, as tools/play_lan.sh does, with a
# third player on loopback that joins the host, takes part in the car choice
# and the start, but never connects to the other player (build/bin/lan_intruder
# race, a client of raw sockets; a firewall between two players does the same).
# The host ("Anna") accepts the third ("Rudi") first, then the client ("Bert");
# both choose and race, each car driven a while. A screenshot of both windows
# after each step.
#
# Then it reads the figures from the players' logs: the start's line-up, the
# notices shown, the car packets each player refused from the other, and what
# Rudi was told (figures.txt). It checks that the start left Rudi out on both
# players with the notice naming him and that neither refused a car packet of
# the other; PLAY_NO_CHECKS=1 only writes the figures (for a build before the
# fix, to compare).
#
#   tools/play_lan_unreached.sh [build folder]      (default: build)
#
# Needs Xvfb, xdotool and ImageMagick, and the build's tolvo, lan_intruder and
# run/tolvo_demo.gob (targets tolvo, lan_intruder and demo_archive). Everything
# goes into <build folder>/play_lan_unreached. Network traffic stays on
# loopback (searches go to 127.255.255.255), on the ports below. Ends with 0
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
export TOLVO_LAN_UDP_PORT=42871 TOLVO_LAN_TCP_PORT=44871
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
# The host starts and chooses; Bert chooses his car.
press_away host 165 480 "the waiting room's \"Rennen starten\""
await_panel host 370 "the mode choice"
press_button host 620 542 "the mode choice's \"Weiter\""
await_panel host 340 "the car choice"
press_button host 620 542 "the car choice's \"Weiter\""
await_panel host 394 "the track choice"
press_button host 620 542 "the track choice's \"Los!\""
await_panel client 340 "the client's car choice"
press_button client 620 542 "the client's car choice's \"Weiter\""
# The host's start waits for every player to reach every other (at most 5 s).
sleep 6
shot 02_the_start
await_levels host 2 "the race" 300
await_levels client 2 "the race" 300
# The notice naming Rudi shows as the race begins, over the countdown.
shot 03_race_begins
sleep 8
hold host Up 6
shot 04_host_drove
hold client Up 6
shot 05_client_drove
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
kill -0 "$HOST_PID" 2>/dev/null || fail "the host's game ended"
kill -0 "$CLIENT_PID" 2>/dev/null || fail "the client's game ended"
if [ "${PLAY_NO_CHECKS:-0}" != 1 ]; then
  for who in host client; do
    log=$who/logs/Tolvo.log
    grep -q "notice: Rudi f.*hrt nicht mit: keine Verbindung zu allen Spielern" "$log" ||
      fail "the $who showed no notice naming Rudi"
    if grep -q "not taken: a car the sender does not drive\|not taken: an object the sender does not own" "$log"; then
      fail "the $who refused car packets"
    fi
  done
  grep -q "left out of the race" rudi.txt || fail "Rudi was not told he is left out"
fi
echo "play_lan_unreached: all steps came; screenshots and figures in $PWD"
