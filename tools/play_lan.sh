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
# 127.255.255.255.
#
# Each step waits for the screen it needs instead of a fixed time, so the
# walk holds on a busy machine: a button is clicked once it shows its marked
# look under the game's pointer, text is awaited in its region, a level by
# the game's log line. Ends with exit code 0 when every step's screen came;
# else with 1, naming the screen that did not come (and a screenshot of both
# screens, 99_failed.png).
#
# The game holds the mouse the way a game does (see tools/play_common.sh):
# the pointer is moved by relative steps from where the game's pointer is,
# each step once the game has taken the one before.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
GAME=$(cd "$BUILD/bin" && pwd)/tolvo
PLAY=$BUILD/play_lan
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
lan_player_folders "$BUILD" "$PLAY"
cd "$PLAY"

lan_own_screens
export SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
export TOLVO_LAN_BROADCAST=127.255.255.255 TOLVO_LAN_ADDRESS=127.0.0.1
export TOLVO_LAN_UDP_PORT=32345 TOLVO_LAN_TCP_PORT=34321
shot() { lan_shot "$1"; }
lan_start_games
# Main menu (800 x 600): "Netzwerkspiel" at LAN_NETWORK_BUTTON.
await_button host $LAN_NETWORK_BUTTON "the main menu"
await_button client $LAN_NETWORK_BUTTON "the main menu"
shot 01_main_menus

press_button host $LAN_NETWORK_BUTTON "the main menu's \"Netzwerkspiel\""
press_button client $LAN_NETWORK_BUTTON "the main menu's \"Netzwerkspiel\""
# "Spiel eröffnen" at 220, 288; "Spiel suchen" at 220, 350.
await_button client 220 350 "the LAN menu"
shot 02_lan_menus
press_button host 220 288 "the LAN menu's \"Spiel eröffnen\""
# The create screen (440 x 330): "Eröffnen" at 155, 410.
await_button host 155 410 "the create screen"
shot 03_host_names_its_game
press_button host 155 410 "the create screen's \"Eröffnen\""
# The host's waiting room (460 x 470): "Rennen starten" at 165, 480.
await_button host 165 480 "the host's waiting room"
press_button client 220 350 "the LAN menu's \"Spiel suchen\""
# The search screen (460 x 450): the first row at 270, 213 (a button of
# its own once a game was found); "Beitreten" at 270, 495.
await_button client 270 213 "the host's game in the search list" 60
shot 04_client_found_the_host
click_on client 270 213
press_button client 270 495 "the search screen's \"Beitreten\""
# The question (460 x 290, on the left beside the chat): "Annehmen" at 150, 385.
await_button host 150 385 "the question whether Bert may join" 60
shot 05_host_asked_with_the_client_name
press_button host 150 385 "the question's \"Annehmen\""
# The host's waiting room names Bert in its first row; the client's waiting
# room (460 x 330) has "Verlassen" at 270, 410.
await_text host 80 180 380 26 "Bert's row in the waiting room did not come" 60
await_button client 270 410 "the client's waiting room" 60
shot 06_both_wait
# A chat line each (German keyboard: no y or z), shown in the chat panel on
# the right (its rows from 540, 182).
type_keys host h a l l o Return
await_text host 545 185 210 110 "the host's chat line did not show" 30
await_text client 545 185 210 110 "the host's chat line did not show" 30
type_keys client s e r v u s Return
sleep 2
shot 07_chat_on_both
# The lines are gone 30 seconds after they came.
await_text host 545 185 210 110 "the chat lines were not gone" 45 gone
await_text client 545 185 210 110 "the chat lines were not gone" 45 gone
shot 08_chat_gone_after_30_seconds

# The host starts, then "Weiter" (620, 542) through mode, car and track; the
# client chooses its car after the host, whose wait names it meanwhile. The
# three choices share the place of "Weiter": each is known by the top edge of
# its panel (640 wide, at the bottom: the mode's at 370, the car's at 340, the
# track's at 394).
press_away host 165 480 "the waiting room's \"Rennen starten\""
await_panel host 370 "the mode choice"
shot 09_mode_choice
press_button host 620 542 "the mode choice's \"Weiter\""
await_panel host 340 "the car choice"
press_button host 620 542 "the car choice's \"Weiter\""
await_panel host 394 "the track choice"
press_button host 620 542 "the track choice's \"Los!\""
# The host's race waits for Bert's car choice and names him.
sleep 4
shot 09c_host_waits_for_bert
await_panel client 340 "the client's car choice"
press_button client 620 542 "the client's car choice's \"Weiter\""
await_levels host 2 "the race" 300
await_levels client 2 "the race" 300
# The countdown runs before the cars may go.
sleep 8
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
kill -0 "$HOST_PID" 2>/dev/null || fail "the host's game ended with the client"
kill "$HOST_PID"
wait "$HOST_PID" || true
HOST_PID=
echo "play_lan: all steps came; screenshots in $PWD"
