#!/usr/bin/env bash
# Plays a LAN race as two (or three) players on one machine, each in a real
# window on a virtual screen of its own: the host ("Anna") opens a game, the
# client ("Bert") searches, finds it and asks to join; the host accepts.
# With --three a third player ("Carla") joins the same way. The host starts
# and chooses mode, car and track; its wait names the clients until they
# have chosen their cars too. The race runs on every screen, each player's
# car driven by tools/play_driver (by the screen, with the keyboard) until
# that player's round results show. With --three, Carla's machine dies
# mid-race (killed): the host shows its notice and the others race on to
# the results. A screenshot of every screen is taken after each step, and
# the drivers take one every 10 seconds of the race (the maps).
# With --cheater a cheating player joins after the clients, a raw program
# of ours (build/bin/lan_intruder replay) that calls itself "Anna" with
# "Server" as its car choice's third text: it records the host's car for
# 20 seconds of the race and sends those states as its own car's at 1.5
# times their speed (stamped so), then paces a made-up car along the road
# the host's car drove at 1.5 times the fastest car's top speed, then sends
# everything recorded 8 times as fast, then each of the host's car's states
# at once, some 25 m farther, some at 1e30. Some seconds into the race the
# client's game stands still for 3 seconds (stopped, then continued), as a
# machine that hangs for a moment: the host's states held up meanwhile come
# to it at once.
#
#   tools/play_lan.sh [--short] [--three] [--cheater] [build folder]      (default: build)
#
# --short races one lap, the round ending 15 seconds after the first
# finisher (an archive of its own with that LAN race); the suite runs it so.
# Without it the race is the demo's own (three laps).
#
# Then it checks what the players saw, from their screenshots and logs:
# every player's map showed every other racing car move; every remaining
# player reached its round results; every list of results a client showed
# (its log keeps each list its results screen showed, and what the screen
# said while it waited for the host's list) is the host's: the same cars in
# the same order, each finished or not alike, with times within 0.5 seconds
# of each other, and no list of its own; and the winner is listed as
# finished (with --three, Carla as not finished).
# With --cheater: no results list a name twice, and the cheater's car is not
# listed as finished (by its tag where the results show one, else: of the
# rows named "Anna" only the host's may be finished); no player's log shows
# a real player's car state not taken, not even the client's for the
# host's states held up while it stood still: every line of car states not
# taken names the cheater's ID (which it printed; it calls itself by the
# host's name). It prints each player's results and how many lines of the
# cheater's car states not taken each player logged.
#
# Needs Xvfb, xdotool and ImageMagick's import, and the build's tolvo,
# gobpack, play_driver, run/tolvo_demo.gob (and lan_intruder with --cheater). Everything goes into
# <build folder>/play_lan (play_lan3 with --three, then _cheater with --cheater): the screenshots, and a folder per player with its
# program output. Network traffic stays on loopback: searches go to
# 127.255.255.255. Ends with exit code 0 when every step's screen came and
# the checks hold; 77 when a tool is missing (the suite skips); else 1,
# naming the screen that did not come or the check that failed (and a
# screenshot of every screen, 99_failed.png).
#
# Each step waits for the screen it needs instead of a fixed time, so the
# walk holds on a busy machine: a button is clicked once it shows its marked
# look under the game's pointer, a level by the game's log line.
#
# The game holds the mouse the way a game does (see tools/play_common.sh):
# the pointer is moved by relative steps from where the game's pointer is,
# each step once the game has taken the one before.
set -euo pipefail
SHORT=0
THREE=0
CHEATER=0
while [ $# -gt 0 ]; do
  case "$1" in
    --short) SHORT=1 ;;
    --three) THREE=1 ;;
    --cheater) CHEATER=1 ;;
    *) break ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=${1:-build}
PLAY_NEEDS_DRIVER=play_lan
PLAY_OWN_SCREENS=1
# shellcheck source=tools/play_common.sh
source "$SOURCE/tools/play_common.sh"
BIN=$(cd "$BUILD/bin" && pwd)
GAME=$BIN/tolvo
INTRUDER=$BIN/lan_intruder
PLAY=$(cd "$BUILD" && pwd)/play_lan
[ "$THREE" = 1 ] && PLAY=${PLAY}3
[ "$CHEATER" = 1 ] && PLAY=${PLAY}_cheater
PLAYERS=(host client)
[ "$THREE" = 1 ] && PLAYERS=(host client third)
ARCHIVE=$BUILD/run/tolvo_demo.gob
if [ "$SHORT" = 1 ]; then
  # The demo's data with a shorter LAN race: one lap, 15 seconds after the
  # first finisher.
  rm -rf "$PLAY.data"
  mkdir -p "$PLAY.data"
  cp -r data/. "$PLAY.data/"
  rm -f "$PLAY.data/config.cfg"
  sed -i -e '/NAME="LAN_Rennen"/,/\/>/{s/RUNDEN_ANZAHL="[0-9]*"/RUNDEN_ANZAHL="1"/;s/END_ROUND_AFTER="[0-9]*"/END_ROUND_AFTER="15"/}' \
    "$PLAY.data/data/rennmodi.rm"
  "$BIN/gobpack" "$PLAY.short.gob" "$PLAY.data" "$BUILD/effect_cache" >/dev/null
  rm -rf "$PLAY.data"
  ARCHIVE=$PLAY.short.gob
fi
lan_player_folders "$BUILD" "$PLAY" full "$ARCHIVE" "${PLAYERS[@]}"
rm -f "$PLAY.short.gob"
cd "$PLAY"

# A virtual screen of its own for each player (a game holds the pointer of
# its screen the way a game does, so two games do not share one), each on a
# free display number.
declare -A XVFB PID DRIVER
for who in "${PLAYERS[@]}"; do
  exec {fd}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  XVFB[$who]=$!
  read -r number <&$fd
  player "$who" ":$number" 1024 768 "$who/logs/Tolvo.log"
  PID[$who]=
  DRIVER[$who]=
done
# The ports may be set from outside (walks that run at the same time).
export TOLVO_LAN_UDP_PORT=${TOLVO_LAN_UDP_PORT:-32345} TOLVO_LAN_TCP_PORT=${TOLVO_LAN_TCP_PORT:-34321}
CHEAT_PID=
STOPPED=
cleanup() {
  local who
  if [ -n "$CHEAT_PID" ]; then kill "$CHEAT_PID" 2>/dev/null || true; fi
  if [ -n "$STOPPED" ]; then kill -CONT "$STOPPED" 2>/dev/null || true; fi
  for who in "${PLAYERS[@]}"; do
    if [ -n "${DRIVER[$who]}" ]; then kill "${DRIVER[$who]}" 2>/dev/null || true; fi
  done
  for who in "${PLAYERS[@]}"; do
    close_games "${PID[$who]}"
  done
  for who in "${PLAYERS[@]}"; do kill "${XVFB[$who]}" 2>/dev/null || true; done
}
trap cleanup EXIT
# Every screen side by side in one picture.
shot() {
  local who pictures=()
  sleep 0.8
  for who in "${PLAYERS[@]}"; do
    on "$who" import -window root "$who.png" 2>/dev/null || convert -size 1024x768 xc:black "$who.png"
    pictures+=("$who.png")
  done
  convert "${pictures[@]}" +append "$1.png"
  rm -f "${pictures[@]}"
}

# Starts a player's game in its folder, on its screen.
start() {
  (cd "$1" && DISPLAY=${DISP[$1]} exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
  PID[$1]=$!
}

CLIENTS=("${PLAYERS[@]:1}")
for who in "${PLAYERS[@]}"; do start "$who"; done
# Every game loads the menu world (the software renderer takes its time, the
# more on a busy machine).
for who in "${PLAYERS[@]}"; do await_levels "$who" 1 "the menu world" 300; done
# SDL takes the first movement in relative mode as the start.
for who in "${PLAYERS[@]}"; do
  on "$who" xdotool mousemove 500 384
  sleep 0.3
  on "$who" xdotool mousemove 512 384
  sleep 0.3
done
# Coordinates at 1024 x 768. Main menu: "Netzwerkspiel" at 200, 486.
for who in "${PLAYERS[@]}"; do await_button "$who" 200 486 "the main menu"; done
shot 01_main_menus
for who in "${PLAYERS[@]}"; do press_button "$who" 200 486 "the main menu's \"Netzwerkspiel\""; done
# "Spiel eröffnen" at 220, 372; "Spiel suchen" at 220, 434.
for who in "${CLIENTS[@]}"; do await_button "$who" 220 434 "the LAN menu"; done
shot 02_lan_menus
press_button host 220 372 "the LAN menu's \"Spiel eröffnen\""
# The create screen: "Eröffnen" at 155, 494.
await_button host 155 494 "the create screen"
press_button host 155 494 "the create screen's \"Eröffnen\""
# The host's waiting room: "Rennen starten" at 165, 564.
await_button host 165 564 "the host's waiting room"
# Each client in turn: the search screen's first row at 270, 297 (a button
# of its own once a game was found), "Beitreten" at 270, 579; the host's
# question "Annehmen" at 150, 469; the client's waiting room "Verlassen" at
# 270, 494.
for who in "${CLIENTS[@]}"; do
  press_button "$who" 220 434 "the LAN menu's \"Spiel suchen\""
  await_button "$who" 270 297 "the host's game in the search list" 60
  click_on "$who" 270 297
  press_button "$who" 270 579 "the search screen's \"Beitreten\""
  await_button host 150 469 "the question whether the $who may join" 60
  press_button host 150 469 "the question's \"Annehmen\""
  await_button "$who" 270 494 "the $who's waiting room" 60
done
if [ "$CHEATER" = 1 ]; then
  [ -x "$INTRUDER" ] || fail "lan_intruder was not built"
  "$INTRUDER" replay "$TOLVO_LAN_UDP_PORT" Anna Server 2400 >cheater.txt 2>&1 &
  CHEAT_PID=$!
  await_button host 150 469 "the question whether the cheater may join" 60
  press_button host 150 469 "the question's \"Annehmen\" for the cheater"
  deadline=$((SECONDS + 60))
  until grep -q "joined" cheater.txt; do
    [ $SECONDS -ge $deadline ] && fail "the cheater did not join: $(cat cheater.txt)"
    sleep 0.2
  done
fi
shot 03_all_wait

# The host starts, then "Weiter" (732, 710) through mode, car and track; the
# clients choose their cars after the host. The choices are known by the top
# edge of their panels (640 wide, at the bottom: the mode's at 538, the car's
# at 508, the track's at 562).
press_away host 165 564 "the waiting room's \"Rennen starten\""
await_panel host 538 "the mode choice" 242
shot 04_mode_choice
press_button host 732 710 "the mode choice's \"Weiter\""
await_panel host 508 "the car choice" 242
press_button host 732 710 "the car choice's \"Weiter\""
await_panel host 562 "the track choice" 242
await_panel host 112 "the track choice's time of day" 200
press_button host 732 710 "the track choice's \"Los!\""
for who in "${CLIENTS[@]}"; do
  await_panel "$who" 512 "the $who's car choice" 242
  press_button "$who" 732 710 "the $who's car choice's \"Weiter\""
done
for who in "${PLAYERS[@]}"; do await_levels "$who" 2 "the race" 300; done
shot 05_race_loaded

# Every player's car driven by the screen until its round results show (a
# screenshot every 10 seconds: the race with its map), at most LIMIT seconds
# (a loaded machine runs the games at a few frames a second).
LIMIT=$([ "$SHORT" = 1 ] && echo 900 || echo 1800)
# The players set off one after the other, some seconds apart, as players
# do: the cars drive apart, and no car hides under another's square on a map
# (the player's own square, the largest, covers what lies below it). Each
# driver also reads its game's log: no key before the race has loaded.
for who in "${PLAYERS[@]}"; do
  DISPLAY=${DISP[$who]} "$BIN/play_driver" drive "$LIMIT" "race_$who" 10 "${GLOG[$who]}" 2 >"$who/driver.out" 2>&1 &
  DRIVER[$who]=$!
  sleep 6
done
if [ "$CHEATER" = 1 ]; then
  # The client's game stands still for 3 seconds some seconds after the
  # drivers set off, well before anyone's lap is over (a lap takes a minute
  # at the least): the host's states sent meanwhile wait in its socket and
  # come at once when it goes on; it takes them by the host's clock.
  sleep 8
  STOPPED=${PID[client]}
  kill -STOP "$STOPPED"
  echo "play_lan: the client's game stopped for 3 seconds ($SECONDS s into the walk)"
  sleep 3
  kill -CONT "$STOPPED"
  STOPPED=
  kill -0 "${PID[client]}" 2>/dev/null || fail "the client's game did not go on after it was stopped"
  echo "play_lan: the client's game goes on"
fi
if [ "$THREE" = 1 ]; then
  # Carla's machine dies mid-race, well before anyone's lap is over (a lap
  # takes a minute of race time at the least, and the race's clock runs no
  # faster than the wall's); the host shows its notice, the others race on.
  sleep "$([ "$SHORT" = 1 ] && echo 25 || echo 60)"
  kill "${DRIVER[third]}" 2>/dev/null || true
  wait "${DRIVER[third]}" || true
  DRIVER[third]=
  kill -9 "${PID[third]}"
  wait "${PID[third]}" 2>/dev/null || true
  PID[third]=
  sleep 2
  shot 06_third_lost
fi
for who in "${PLAYERS[@]}"; do
  [ -n "${DRIVER[$who]}" ] || continue
  status=0
  wait "${DRIVER[$who]}" || status=$?
  DRIVER[$who]=
  [ "$status" -eq 0 ] || fail "the $who's round results did not come while it drove (the driver ended with $status)"
done
# The last results come from the host: every screen shows them.
sleep 5
shot 07_results

# ---- What the players saw.
RACERS=(host client)
# The map's squares: the player's own car in light red, every other car in
# light blue; the other cars' squares moved on the map over the race.
map_other_cars() {  # map_other_cars picture: the middle of the blue squares' pixels, or nothing
  convert "$1" -crop 300x330+0+438 -depth 8 txt:- 2>/dev/null | tr -s '(),:' ' ' |
    awk 'NR > 1 && $3 > 100 && $3 < 160 && $4 > 100 && $4 < 160 && $5 > 220 { x += $1; y += $2; n++ }
         END { if (n >= 12) printf "%d %d\n", x / n, y / n }'
}
for who in "${RACERS[@]}"; do
  places=$(for picture in race_"$who"_*.png; do map_other_cars "$picture"; done | sort -u | wc -l)
  echo "play_lan: the $who's map showed the other cars at $places places"
  [ "$places" -ge 2 ] || fail "the $who's map did not show the other cars move"
done
# The results each player showed last (its log keeps them, one line each).
last_results() {  # last_results player
  awk '/RaceResults: round results:/ { n = 0; delete line; next }
       /^RaceResults:   / { sub(/^RaceResults:   /, ""); line[++n] = $0 }
       END { for (i = 1; i <= n; i++) print line[i] }' "$1/logs/Tolvo.log"
}
for who in "${RACERS[@]}"; do
  echo "play_lan: the $who's results:"
  last_results "$who" | sed 's/^/    /'
done
# Same names in the same order, finished alike, times within 0.5 seconds.
to_seconds() { awk '{ if (match($0, /[0-9]+:[0-9][0-9],[0-9][0-9]$/)) { t = substr($0, RSTART); split(t, a, /[:,]/);
                        printf "%s|%.2f\n", substr($0, 1, RSTART - 1), a[1] * 60 + a[2] + a[3] / 100 }
                      else printf "%s|-\n", $0 }'; }
last_results host | to_seconds >host.results
[ -s host.results ] || fail "the host showed no results"
head -1 host.results | grep -q '|-$' && fail "the host lists its winner as not finished"
if [ "$THREE" = 1 ]; then
  grep -q '^[0-9]*\. *Carla .*|-$' host.results || fail "the host does not list Carla, lost mid-race, as not finished"
fi
if [ "$CHEATER" = 1 ]; then
  echo "play_lan: the cheater's report:"
  sed 's/^/    /' cheater.txt
  grep -q "replaying" cheater.txt || fail "the cheater never replayed a recording"
  grep -q "pacing a made-up car" cheater.txt || fail "the cheater never paced a made-up car"
  cheat_id=$(sed -n 's/.*), ID \([0-9]*\)$/\1/p' cheater.txt | tail -1)
  [ -n "$cheat_id" ] || fail "the cheater did not print its ID"
  for who in "${RACERS[@]}"; do
    [ -s "$who.results" ] || last_results "$who" | to_seconds >"$who.results"
    twice=$(cut -d'|' -f1 "$who.results" | sed 's/^ *[0-9]*\. *//; s/ *$//' | sort | uniq -d)
    [ -z "$twice" ] || fail "the $who's results list a name twice: $twice"
    if [ -n "$cheat_id" ] && grep -q "ID ${cheat_id}[^0-9]" "$who.results"; then
      grep "ID ${cheat_id}[^0-9]" "$who.results" | grep -q '|-$' || fail "the $who's results list the cheater as finished"
    else
      annas=$(grep -c '^ *[0-9]*\. *Anna[^|]*|[0-9]' "$who.results" || true)
      [ "$annas" -le 1 ] || fail "the $who's results list the cheater's car as finished"
    fi
    # Real players' cars are never dropped: only the cheater's states are,
    # told by its ID (it calls itself by the host's name).
    grep -F "NetRace: car states of" "$who/logs/Tolvo.log" >"$who.drops" || true
    grep -F "⟨ID $cheat_id⟩ not taken: " "$who.drops" >"$who.cheater_drops" || true
    echo "play_lan: the $who logged $(wc -l <"$who.cheater_drops") lines of the cheater's car states not taken" \
      "($(sed -n 's/.* not taken: \([0-9]*\) since .*/\1/p' "$who.cheater_drops" | awk '{ n += $1 } END { print n + 0 }') states)"
  done
  for who in "${RACERS[@]}"; do
    if grep -vF "⟨ID $cheat_id⟩ not taken: " "$who.drops" | grep -q .; then
      fail "the $who logged car states not taken that are not the cheater's (ID $cheat_id):" \
        "$(grep -vF "⟨ID $cheat_id⟩ not taken: " "$who.drops" | head -3)"
    fi
  done
fi
# Every list a player's results screen showed, in order: the files
# <player>.list<n> (n from 1), one row each; their number.
split_results() {  # split_results player
  rm -f "$1".list*
  awk -v out="$1.list" '/RaceResults: round results:/ { n++; printf "" >(out n); next }
       /^RaceResults:   / && n { sub(/^RaceResults:   /, ""); print >>(out n) }
       END { print n + 0 }' "$1/logs/Tolvo.log"
}
same_as_host() {  # same_as_host rows-file: the rows are the host's
  paste -d '#' host.results "$1" | awk -F'#' '
    { split($1, a, "|"); split($2, b, "|")
      if (a[1] != b[1] || (a[2] == "-") != (b[2] == "-") || (a[2] != "-" && (a[2] - b[2] > 0.5 || b[2] - a[2] > 0.5))) bad = 1 }
    END { if (NR == 0) bad = 1; exit bad }' && [ "$(wc -l <"$1")" -eq "$(wc -l <host.results)" ]
}
for who in "${RACERS[@]:1}"; do
  last_results "$who" | to_seconds >"$who.results"
  same_as_host "$who.results" || fail "the $who's results differ from the host's"
  # Not only the last: every list it showed was the host's.
  lists=$(split_results "$who")
  [ "$lists" -ge 1 ] || fail "the $who showed no results"
  for n in $(seq 1 "$lists"); do
    to_seconds <"$who.list$n" >"$who.list$n.rows"
    same_as_host "$who.list$n.rows" ||
      fail "the $who's results screen showed a list that is not the host's (list $n of $lists):" \
        "$(tr '\n' '/' <"$who.list$n")"
  done
  # While it waited, its screen said so (and showed nothing of its own).
  waited=$(grep -c "RaceResults: the screen says: " "$who/logs/Tolvo.log" || true)
  if grep "RaceResults: the screen says: " "$who/logs/Tolvo.log" | grep -vq "Warte auf das Ergebnis des Spielleiters"; then
    fail "the $who's results screen said something else while it waited"
  fi
  echo "play_lan: the $who's results screen showed $lists list(s), each the host's; it said $waited time(s) that it waits"
done
echo "play_lan: every player reached the same results; screenshots in $PWD"
