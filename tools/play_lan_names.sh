#!/usr/bin/env bash
# Plays LAN games' joins under names that look like taken ones, as two
# players on one machine, each in a real window on a virtual screen of its
# own. The host ("Anna") names its game "Emil"; the client starts for the
# first time and types its name "EmiI" (a capital I for the small l), finds
# the game and asks to join: its own game asks nothing, since the host would
# refuse a look-alike of its game's name, and says why on its screen
# ("Beitritt zu „Emil“ nicht möglich: ...") and in its log; the host is never asked, and the
# client's search list still names the game. Then two raw players
# (lan_intruder) ask to join, and the host accepts each: "Emiӏ" with a
# Cyrillic palochka for the l, refused as the host's own name, and "Bert"
# followed by a Braille blank (U+2800, drawn as nothing), refused as a name
# the game cannot show. Then the host opens its game anew as "Anna", where a
# raw player "Emil" joins; the client searches again and asks to join "Anna",
# the host accepts, and its game refuses the join (a look-alike of Emil's
# name, which only the host knows): the client's screen and log say so
# ("„Anna“ hat den Beitritt abgelehnt: ..."), it is back at the search, and
# its list names the game "Anna" again (the host answers its info at the
# port its search comes from now). A screenshot of both windows is taken
# after each step, and the lines of both logs about the joins are shown.
#
#   tools/play_lan_names.sh [build folder]      (default: build)
#
# Needs what tools/play_lan.sh needs. Everything goes into
# <build folder>/play_lan_names. Network traffic stays on loopback: searches
# go to 127.255.255.255. Ends with exit code 0 when every step's screen came,
# the client was told why each time and the host refused the joins; else
# with 1, naming what did not come.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
lan_walk_folders "$BUILD" play_lan_names
# A line that must come into a log.
await_line_in() {  # await_line_in file text "what" seconds
  local deadline=$((SECONDS + $4))
  until grep -aqF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "$3 did not come within $4 seconds"
    sleep 0.2
  done
}
# The text of the first row of the player's search list (white letters, or
# orange ones while chosen, from x 85 at y 195 to 208) is as wide as the
# game's name, not as its address ("127.0.0.1 Port: ..." is three times as
# wide): the list names the game.
row_width() {  # row_width player
  on "$1" import -window root -crop "400x16+70+193" -depth 8 txt:- 2>/dev/null | tr -s '(),:' ' ' |
    awk 'NR > 1 && $3 > 180 && $4 > 110 { if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1 }
         END { print (min == "" ? 0 : max - min) }'
}
await_row_name() {  # await_row_name player name
  local deadline=$((SECONDS + 30)) width
  # (The pointer away from the row: under it the row is orange all over.)
  pointer_to "$1" 270 330
  while :; do
    width=$(row_width "$1")
    [ "$width" -gt 10 ] && [ "$width" -lt 100 ] && return 0
    [ $SECONDS -ge $deadline ] && fail "the $1's search list does not name the game \"$2\" (its first row is $width pixels wide)"
    sleep 0.5
  done
}
# The host's screen never shows the question whether the player may join:
# its "Annehmen" (150, 385) does not come under the pointer.
no_question_on_host() {  # no_question_on_host name
  pointer_to host 150 385
  for _ in $(seq 6); do
    marked host 150 385 && fail "the host was asked whether $1 may join"
    sleep 0.5
  done
}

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
# "EmiI" looks like the game's name: the client's game asks nothing and says
# why (the notice on its screen, its log); it stays at the search, whose
# list still names the game, and the host is never asked.
await_line_in client/logs/Tolvo.log \
  "NetLobby: notice: Beitritt zu „Emil“ nicht möglich: Dein Name „EmiI“ ist vom Namen des Spiels nicht zu unterscheiden" \
  "the client's notice why it does not ask" 30
shot 05_client_told_why_it_does_not_ask
await_row_name client Emil
no_question_on_host "EmiI"
shot 06_client_still_lists_Emil_host_not_asked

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

# The host leaves its game (Escape) and opens it anew as "Anna"; a raw
# player "Emil" joins it and stays.
on host xdotool keydown Escape
sleep 0.4
on host xdotool keyup Escape
press_button host 220 288 "the LAN menu's \"Spiel eröffnen\" after the host left its game"
await_button host 155 410 "the create screen again"
type_keys host BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
  BackSpace BackSpace shift+a n n a
press_button host 155 410 "the create screen's \"Eröffnen\""
await_button host 165 480 "the host's waiting room of \"Anna\""
"$INTRUDER" join "$TOLVO_LAN_UDP_PORT" Emil 300 >emil.txt 2>&1 &
INTRUDERS+=($!)
press_button host 150 385 "the question whether Emil may join"
await_text host 80 180 380 26 "Emil's row in the host's waiting room" 60
shot 09_host_Anna_with_Emil
# The client searches again (Escape to the LAN menu, "Spiel suchen"), finds
# "Anna" and asks; the host accepts.
on client xdotool keydown Escape
sleep 0.4
on client xdotool keyup Escape
press_button client 220 350 "the LAN menu's \"Spiel suchen\" again"
await_button client 270 213 "the game \"Anna\" in the search list" 60
await_row_name client Anna
click_on client 270 213
press_button client 270 495 "the search screen's \"Beitreten\" for \"Anna\""
await_button host 150 385 "the question whether EmiI may join \"Anna\"" 60
shot 10_host_Anna_asked_by_EmiI
press_button host 150 385 "the question's \"Annehmen\""
# The host's game refuses the join ("EmiI" looks like Emil's name): the
# client is told so on its screen and in its log, it is back at the search,
# and its list names the game "Anna" again: the host answered its search
# and info from the new port of its socket.
await_line_in host/logs/mysocket.log "Join refused (name already in use: EmiI)" "the host's refusal of EmiI's join" 60
await_line_in client/logs/Tolvo.log \
  "NetLobby: notice: „Anna“ hat den Beitritt abgelehnt: Dein Name „EmiI“ ist dort schon vergeben" \
  "the client's notice of the host's refusal" 30
shot 11_client_told_the_host_refused
await_button client 270 495 "the client's search after the host's refusal" 60
await_line_in host/logs/mysocket.log "searches again from" "the host's answer to the client's search again" 30
await_row_name client Anna
shot 12_client_lists_Anna_again
echo "play_lan_names: the raw players' reports:"
cat palochka.txt braille.txt emil.txt
echo "play_lan_names: the host's log:"
grep -a "name already in use\|Join refused\|searches again" host/logs/mysocket.log || true
grep -a "NetLobby: lost" host/logs/Tolvo.log || true
echo "play_lan_names: the client's log:"
grep -a "NetLobby" client/logs/Tolvo.log | tail -12 || true
grep -a "Join refused" client/logs/mysocket.log || true
echo "play_lan_names: all steps came; screenshots in $PWD"
