#!/usr/bin/env bash
# Plays a LAN game's join under a name that looks like a taken one, as two
# players on one machine, each in a real window on a virtual screen of its
# own. The host ("Anna") names its game "Emil"; the client starts for the
# first time and types its name "EmiI" (a capital I for the small l), finds
# the game and asks to join; the host sees the question and accepts. The host
# refuses the join as under a taken name: its waiting room lists nobody, and
# the client's game goes back to the search. Then two raw players
# (lan_intruder) ask to join, and the host accepts each: "Emiӏ" with a
# Cyrillic palochka for the l, refused as the host's own name, and "Bert"
# followed by a Braille blank (U+2800, drawn as nothing), refused as a name
# the game cannot show. A screenshot of both windows is taken after each
# step, and the lines of both logs about the joins are shown.
#
#   tools/play_lan_names.sh [build folder]      (default: build)
#
# Needs what tools/play_lan.sh needs. Everything goes into
# <build folder>/play_lan_names. Network traffic stays on loopback: searches
# go to 127.255.255.255. Ends with exit code 0 when every step's screen came
# and the host refused the join; else with 1, naming what did not come.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
lan_walk_folders "$BUILD" play_lan_names
# The client starts for the first time: it is asked for its name.
rm client/profile.prf

lan_own_screens
export TOLVO_LAN_UDP_PORT=${TOLVO_LAN_UDP_PORT:-32355} TOLVO_LAN_TCP_PORT=${TOLVO_LAN_TCP_PORT:-34331}
shot() { lan_shot "$1"; }
lan_start_games

# The client's first start (800 x 600): the new profile's "OK" at 295, 394;
# the profile list's "OK" at 390, 477.
await_button client 295 394 "the new profile" 120
type_keys client shift+e m i shift+i
shot 01_client_types_EmiI
press_away client 295 394 "the new profile's \"OK\""
await_button client 390 477 "the profile list"
shot 02_client_profile_list
# (The sand of the world behind it can look like a marked button there: the
# list's going is seen by the main menu's coming.)
press_button client 390 477 "the profile list's \"OK\""

# Main menus: "Netzwerkspiel" at LAN_NETWORK_BUTTON; the LAN menu: "Spiel eröffnen" at
# 220, 288, "Spiel suchen" at 220, 350.
await_button host $LAN_NETWORK_BUTTON "the main menu"
await_button client $LAN_NETWORK_BUTTON "the main menu"
press_button host $LAN_NETWORK_BUTTON "the main menu's \"Netzwerkspiel\""
press_button client $LAN_NETWORK_BUTTON "the main menu's \"Netzwerkspiel\""
await_button client 220 350 "the LAN menu"
press_button host 220 288 "the LAN menu's \"Spiel eröffnen\""
# The create screen: the game's name proposed as "Anna Server" (11
# characters), typed anew; "Eröffnen" at 155, 410.
await_button host 155 410 "the create screen"
type_keys host BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
  BackSpace shift+e m i l
shot 03_host_names_its_game_Emil
press_button host 155 410 "the create screen's \"Eröffnen\""
await_button host 165 480 "the host's waiting room"
# The search: the first row at 270, 213; "Beitreten" at 270, 495.
press_button client 220 350 "the LAN menu's \"Spiel suchen\""
await_button client 270 213 "the host's game in the search list" 60
shot 04_client_found_Emil
click_on client 270 213
press_button client 270 495 "the search screen's \"Beitreten\""
# The host is asked whether "EmiI" may join: "Annehmen" at 150, 385.
await_button host 150 385 "the question whether EmiI may join" 60
shot 05_host_asked_by_EmiI
press_button host 150 385 "the question's \"Annehmen\""

# The host refuses the join for its name: the line in its socket's log.
deadline=$((SECONDS + 60))
until grep -aq "name already in use" host/logs/mysocket.log 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "the host did not refuse the join of \"EmiI\" within 60 seconds"
  sleep 0.5
done
# The host's waiting room lists nobody (its first row at 80, 180); the
# client is back at the search ("Beitreten" at 270, 495).
await_button host 165 480 "the host's waiting room after the refusal" 60
await_text host 80 180 380 26 "the host's waiting room still lists a player" 30 gone
await_button client 270 495 "the client's search after the refusal" 60
shot 06_refused_host_lists_nobody_client_searches_again

# Raw players ask to join under look-alike names; the host accepts each
# question and refuses each join for its name.
INTRUDERS=()
trap 'for pid in "${INTRUDERS[@]}"; do kill "$pid" 2>/dev/null || true; done; lan_close' EXIT
raw_join() {  # raw_join report name "refusal in the host's log" shot
  "$INTRUDER" join "$TOLVO_LAN_UDP_PORT" "$2" 60 >"$1" 2>&1 &
  INTRUDERS+=($!)
  await_button host 150 385 "the question whether $1 may join" 60
  shot "$4_asked"
  press_button host 150 385 "the question's \"Annehmen\""
  local deadline=$((SECONDS + 60))
  until grep -aqF -- "$3" host/logs/mysocket.log 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "the host did not refuse the join of $1 within 60 seconds"
    sleep 0.5
  done
  await_button host 165 480 "the host's waiting room after refusing $1" 60
  await_text host 80 180 380 26 "the host's waiting room still lists a player" 30 gone
  shot "$4_refused"
}
raw_join palochka.txt 'Emi\u04CF' "Join refused (name already in use: Emiӏ)" 07_raw_Emi_palochka
raw_join braille.txt 'Bert\u2800' "Join refused (name the game cannot show: Bert⠀)" 08_raw_Bert_braille_blank
echo "play_lan_names: the raw players' reports:"
cat palochka.txt braille.txt
echo "play_lan_names: the host's log:"
grep -a "name already in use\|Join refused" host/logs/mysocket.log || true
grep -a "NetLobby: lost" host/logs/Tolvo.log || true
echo "play_lan_names: the client's log:"
grep -a "NetLobby" client/logs/Tolvo.log | tail -5 || true
echo "play_lan_names: all steps came; screenshots in $PWD"
