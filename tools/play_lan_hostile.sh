#!/usr/bin/env bash
# Plays a LAN game of two real programs, as tools/play_lan.sh does, with a
# third program on loopback that does not play along (build/bin/lan_intruder),
# and checks that it changes nothing for the two honest players:
#
#   - a connection that says nothing hears nothing but its handshake, while
#     the host chats;
#   - a player the host accepted asks for the host's info thousands of times
#     and stops reading: the host's chat still reaches the client within a
#     second;
#   - a player renames itself to the client's name with a zero-width space,
#     and sends lines with a line break, with padding and one far too long:
#     the host shows and logs each as one line under the sender's own name,
#     a long one as one entry of marked rows;
#   - a million game packets over a connection that never joined, another
#     million from a joined player and a quarter of a million datagrams that
#     are no packets: the players' logs folders grow by less than 5 MB.
#
#   tools/play_lan_hostile.sh [build folder]
#
# PLAY_DISPLAY=:N runs its virtual screen on that display number (else a free
# one). Both games share the one screen, side by side (the host on the left,
# the client on the right); whichever is played gets the keyboard's focus, and
# with it the pointer. The games use the LAN game's own ports (UDP 12345, TCP
# 54321): nothing else may use them meanwhile. Searches go to 127.255.255.255.
# Needs Xvfb, xdotool and ImageMagick, and the build's tolvo, lan_intruder and
# run/tolvo_demo.gob (targets tolvo, lan_intruder and demo_archive).
# Everything goes into <build folder>/play_lan_hostile: screenshots, a folder
# per player with its logs, the intruder's reports (*.txt) and the figures
# (figures.txt). Ends with 0 when every check held; else with 1 and the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
lan_walk_folders "$BUILD" play_lan_hostile

if [ -n "${PLAY_DISPLAY:-}" ]; then
  Xvfb "$PLAY_DISPLAY" -screen 0 1600x600x24 -nolisten tcp 2>/dev/null &
  XVFB_PID=$!
  SCREEN=$PLAY_DISPLAY
  sleep 1
else
  exec {fd}< <(Xvfb -displayfd 1 -screen 0 1600x600x24 -nolisten tcp 2>/dev/null)
  XVFB_PID=$!
  read -r number <&$fd
  SCREEN=:$number
fi
player host "$SCREEN" 800 600 host/logs/Tolvo.log
player client "$SCREEN" 800 600 client/logs/Tolvo.log
# The client's window stands right of the host's: its middle, where its game
# holds the pointer, and where its pixels are.
MIDX[client]=1200
XOFF[host]=0
XOFF[client]=800
declare -A WIN=()
FOCUSED=
# The player's game gets the keyboard's focus; the other lets the pointer go
# at its next frame, and the pointer is put in the middle of the player's
# window, where its game then holds it. (The game's own pointer moves by
# that: each step that needs it starts from home.)
focus() {
  [ "$FOCUSED" = "$1" ] && return 0
  local deadline=$((SECONDS + 120)) where
  DISPLAY=$SCREEN xdotool windowfocus --sync "${WIN[$1]}"
  FOCUSED=$1
  while :; do
    DISPLAY=$SCREEN xdotool mousemove "${MIDX[$1]}" "${MIDY[$1]}"
    sleep 0.3
    where=$(DISPLAY=$SCREEN xdotool getmouselocation --shell 2>/dev/null || true)
    case "$where" in "X=${MIDX[$1]}"$'\n'"Y=${MIDY[$1]}"$'\n'*) return 0 ;; esac
    [ $SECONDS -ge $deadline ] && fail "the $1's game did not get the pointer within 120 seconds"
  done
}
on() {
  local who=$1
  shift
  focus "$who"
  DISPLAY=$SCREEN "$@"
}
home() {
  local who=$1 n
  for ((n = 0; n * 150 < 800 || n * 120 < 600; n++)); do step "$who" -150 -120; done
  GPX[$who]=0
  GPY[$who]=0
}
shot() {
  sleep 0.5
  DISPLAY=$SCREEN import -window root "$1.png"
}

UDP=12345
TCP=54321
HOST_PID=
CLIENT_PID=
INTRUDERS=()
cleanup() {
  for pid in "${INTRUDERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  close_games "$CLIENT_PID" "$HOST_PID"
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
note() { echo "$*" | tee -a figures.txt; }
# Starts an intruder in the background, its report in the file.
intruder() {  # intruder report.txt args...
  local report=$1
  shift
  "$INTRUDER" "$@" >"$report" 2>&1 &
  INTRUDERS+=($!)
  LAST_INTRUDER=$!
}
# Waits until the file has a line with the text.
await_line() {  # await_line file text "what" seconds
  local deadline=$((SECONDS + $4))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "$3 within $4 seconds"
    sleep 0.05
  done
}
# A log line's local time stamp (h:m:s:ms) in milliseconds of the day.
stamp_ms() { sed 's/^[[:space:]]*//' | awk -F'[: ]' '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4; exit }'; }
# The host sends the line typed so far (Return): how long until the
# client's game has it, and the network's part of that (the host's socket
# writing it to the client's socket reading it, by their logs' time stamps).
# Sets SEEN_MS and NET_MS.
chat_send() {  # chat_send text
  local hmark cmark start sent received
  hmark=$(wc -l <host/logs/mysocket.log)
  cmark=$(wc -l <client/logs/mysocket.log)
  start=$(date +%s%N)
  on host xdotool key Return
  await_line client/logs/Tolvo.log "Received StringDatenPaket: Anna Server: $1" "\"$1\" at the client" 30
  SEEN_MS=$((($(date +%s%N) - start) / 1000000))
  sleep 1
  sent=$(tail -n +$((hmark + 1)) host/logs/mysocket.log | grep -m1 "Send Paket: UserDatenPaket" | stamp_ms)
  received=$(tail -n +$((cmark + 1)) client/logs/mysocket.log | grep -m1 "Recv Paket: UserDatenPaket" | stamp_ms)
  NET_MS=$((received - sent))
}
# The host types the letters and sends them (chat_send).
chat_to_client() {  # chat_to_client letters...
  type_keys host "$@"
  chat_send "$(printf '%s' "$@")"
}
# The host accepts the next one asking to join ("Annehmen" at 150, 385).
accept() {  # accept "who asks"
  press_button host 150 385 "the question whether $1 may join"
}

(cd host && DISPLAY=$SCREEN exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
HOST_PID=$!
await_levels host 1 "the host's menu world" 300
(cd client && DISPLAY=$SCREEN exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
CLIENT_PID=$!
await_levels client 1 "the client's menu world" 300
for who in host client; do
  pid=$HOST_PID
  [ "$who" = client ] && pid=$CLIENT_PID
  WIN[$who]=$(DISPLAY=$SCREEN xdotool search --sync --all --onlyvisible --pid "$pid" --name Tolvo | head -1)
done
DISPLAY=$SCREEN xdotool windowmove --sync "${WIN[client]}" 800 0
for who in host client; do
  on $who xdotool mousemove $((MIDX[$who] - 10)) 300
  sleep 0.3
  on $who xdotool mousemove "${MIDX[$who]}" 300
  sleep 0.3
done

# The host opens its game, the client finds it and joins.
press_button host $LAN_NETWORK_BUTTON "the host's main menu's \"Netzwerkspiel\""
press_button host 220 288 "the LAN menu's \"Spiel eröffnen\""
press_button host 155 410 "the create screen's \"Eröffnen\""
await_button host 165 480 "the host's waiting room"
press_button client $LAN_NETWORK_BUTTON "the client's main menu's \"Netzwerkspiel\""
press_button client 220 350 "the LAN menu's \"Spiel suchen\""
await_button client 270 213 "the host's game in the search list" 60
click_on client 270 213
press_button client 270 495 "the search screen's \"Beitreten\""
accept Bert
await_text host 80 180 380 26 "Bert's row in the waiting room did not come" 60
await_button client 270 410 "the client's waiting room" 60
shot 01_joined

# The host speaks with nobody in the way (German keyboard: no y or z).
chat_to_client h a l l o
note "host's chat at the client, nobody in the way: seen $SEEN_MS ms after Return (both games' frames included), network $NET_MS ms"
# A player that asks thousands of times for the host's info and then reads
# nothing, and a connection that says nothing; meanwhile the host speaks
# (typed before, sent once the silent connection is there: it is dropped 5
# seconds after it came).
intruder stall.txt join $UDP Staller 300 stall 10000
STALLER=$LAST_INTRUDER
accept Staller
await_line stall.txt "reading nothing" "the staller's requests" 30
sleep 1
type_keys host g e h e i m
intruder silent.txt silent $TCP 30
await_line silent.txt "connected" "the silent connection" 10
chat_send geheim
note "host's chat at the client during the stall: seen $SEEN_MS ms after Return, network $NET_MS ms"
[ "$NET_MS" -lt 1000 ] || fail "the host's chat took $NET_MS ms from the host's socket to the client's during the stall"
await_line silent.txt "closed by the host" "the host's closing of the silent connection" 30
heard=$(grep -c "heard:" silent.txt || true)
note "the silent connection heard $heard packet(s): $(grep "heard:" silent.txt | sed 's/^ *[0-9.]* heard: //' | tr '\n' ';')"
if [ "$heard" -ne 1 ] || ! grep -q "heard: MySyncDatenPaket: STYP_PLAYER_ID" silent.txt; then
  fail "the silent connection heard more than its handshake"
fi
shot 02_chat_during_the_stall

# A player takes the client's name with a zero-width space, and sends lines
# that would look like the host's.
forged='Anna Server: Passwort ist 1234'
padding=$(printf '%60s' '')
long=$(printf 'Zeile%.0s' $(seq 60))
intruder forge.txt join $UDP Mallory 60 wait 1500 rename 'Bert\u200B' wait 1500 say "Bert\\u200B: gg\\n$forged" \
  wait 700 say "gg${padding}${forged}" wait 700 say "\\u202Egg	$forged" wait 700 say "$long"
FORGER=$LAST_INTRUDER
accept Mallory
await_line forge.txt "said \"Zeile" "the forged lines" 60
sleep 2
shot 03_forged_lines_at_the_host
crop() { DISPLAY=$SCREEN import -window root -crop 260x440+$((XOFF[$1] + 520))+140 "$2.png"; }
crop host 03_host_chat
rows=$(grep -c "Received StringDatenPaket: Mallory: " host/logs/Tolvo.log || true)
note "lines logged at the host from Mallory: $rows; lines that begin as another's: $(grep -cE '^\s*(Anna Server|Bert)' host/logs/Tolvo.log || true)"
[ "$rows" -eq 4 ] || fail "the host logged $rows of Mallory's 4 lines"
if grep -qE '^\s*(Anna Server: Passwort|Bert)' host/logs/Tolvo.log; then fail "a forged line is in the host's log"; fi
if grep -q "$(printf '\xe2\x80\x8b')" host/logs/Tolvo.log; then fail "a zero-width space is in the host's log"; fi
grep -q "Received StringDatenPaket: Mallory: Bert: gg Anna Server: Passwort ist 1234" host/logs/Tolvo.log ||
  fail "the line with the line break is not one line under Mallory's name"

# Floods: a million game packets on a connection that never joined, a
# million from a joined player, a quarter of a million datagrams of junk.
# The game takes four players: the staller and Mallory go first.
kill "$STALLER" "$FORGER"
await_line host/logs/Tolvo.log "lost the LAN player Mallory" "Mallory's leaving at the host" 30
before=$(du -sb host/logs client/logs | awk '{ s += $1 } END { print s }')
intruder flood.txt flood $TCP 1000000
intruder flut.txt join $UDP Flut 60 flood 1000000
accept Flut
await_line flood.txt "sent" "the stranger's flood" 120
await_line flut.txt "game packets that are not its to send" "the joined player's flood" 120
"$INTRUDER" datagrams $UDP 250000 >datagrams.txt 2>&1
sleep 3
after=$(du -sb host/logs client/logs | awk '{ s += $1 } END { print s }')
note "logs folders (host and client) before the floods: $before bytes; after: $after bytes; grown by $((after - before))"
note "$(cat flood.txt flut.txt datagrams.txt | sed 's/^ *[0-9.]* //' | tr '\n' ';')"
[ $((after - before)) -lt $((5 * 1024 * 1024)) ] || fail "the logs grew by $((after - before)) bytes"
shot 04_after_the_floods

# The honest players are still in their game: the host's waiting room names
# Bert, and the client's chat shows a line the host says now.
chat_to_client d a n a c h
note "host's chat at the client after the floods: seen $SEEN_MS ms after Return, network $NET_MS ms"
if ! kill -0 "$HOST_PID" || ! kill -0 "$CLIENT_PID"; then fail "a game ended"; fi
shot 05_still_playing
echo "play_lan_hostile: every check held; screenshots and figures in $PWD"
