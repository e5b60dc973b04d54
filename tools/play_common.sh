# shellcheck shell=bash
# The pieces the player scripts (play_gui.sh, play_race.sh, play_game.sh,
# play_lan.sh) share; sourced, not run. Starts a virtual screen of the
# window's size on a free display number and sets DISPLAY; kills the game
# (GAME_PID) and the screen when the script ends. A script with screens of
# its own (the LAN walks) sets PLAY_OWN_SCREENS=1 before and takes only the
# helpers.
#
# The game holds the mouse the way a game does (SDL's relative mode, in its
# warping form): the system pointer is put back in the middle of the window
# after every movement, and the game moves its own pointer by the movement.
# So the pointer is moved by relative steps from where the game's pointer is
# (PX, PY: moveto keeps count; the waiting steps below keep their own).

# A walk that drives races sets PLAY_NEEDS_DRIVER to its name and BUILD to its
# build folder before: it is skipped (exit 77) without the virtual screen's
# tools or the build's play_driver, before a screen starts.
if [ -n "${PLAY_NEEDS_DRIVER:-}" ]; then
  for tool in Xvfb xdotool import convert; do
    if ! command -v "$tool" >/dev/null; then
      echo "$PLAY_NEEDS_DRIVER: $tool is missing; skipped"
      exit 77
    fi
  done
  if [ ! -x "$BUILD/bin/play_driver" ]; then
    echo "$PLAY_NEEDS_DRIVER: play_driver was not built (X11's test extension missing); skipped"
    exit 77
  fi
fi

if [ -z "${PLAY_OWN_SCREENS:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  XVFB_PID=$!
  read -r DISPLAY_NUMBER <&3
  # The game draws into its window on the virtual screen (the test scripts run
  # everything else offscreen).
  export DISPLAY=:$DISPLAY_NUMBER SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
  GAME_PID=
  cleanup() {
    xdotool keyup Up Left Right 2>/dev/null || true
    [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
    kill "$XVFB_PID" 2>/dev/null || true
  }
  trap cleanup EXIT
else
  # The games draw into their windows on the script's own screens, also when
  # the caller (the test run) has everything else drawn offscreen.
  export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy SDL_MOUSE_RELATIVE_MODE_WARP=1
  # The LAN walks keep their traffic on loopback: searches go to
  # 127.255.255.255.
  export TOLVO_LAN_BROADCAST=127.255.255.255 TOLVO_LAN_ADDRESS=127.0.0.1
fi

shot() { import -window root "$1.png"; }

# The LAN walks' players (play_lan.sh, play_lan_hostile.sh,
# play_lan_names.sh), run from the
# checkout's root: a folder each under the walk's folder (made anew) with the
# demo archive (or the given one), the settings at 800 x 600 (or the window
# size of "full": 1024 x 768, at the lowest qualities, as play_game.sh plays)
# and a profile of its own: "Anna" hosts, "Bert" joins, and "Carla" as a
# third player when the players name her folder.
lan_player_folders() {  # lan_player_folders build-folder walk-folder [full [archive [players...]]]
  local build=$1 play=$2 size=${3:-} archive=${4:-$1/run/tolvo_demo.gob} player
  shift $(($# < 4 ? $# : 4))
  local players=("$@")
  [ ${#players[@]} -gt 0 ] || players=(host client)
  rm -rf "$play"
  for player in "${players[@]}"; do
    mkdir -p "$play/$player/logs"
    cp "$archive" "$play/$player/tolvo_demo.gob"
    if [ "$size" = full ]; then
      sed -e 's/SHADOW="[0-9]"/SHADOW="0"/' -e 's/WATER="[0-9]"/WATER="0"/' -e 's/POSTEFFECTS="[0-9]"/POSTEFFECTS="4"/' \
        data/config.cfg >"$play/$player/config.cfg"
    else
      sed -e 's/SIZE_X="1024" SIZE_Y="768"/SIZE_X="800" SIZE_Y="600"/' \
          -e 's/RES_X="1024" RES_Y="768"/RES_X="800" RES_Y="600"/' data/config.cfg >"$play/$player/config.cfg"
    fi
  done
  printf '<PROFILE ACTIVE_PROFIL="Anna"><PROFIL NAME="Anna"></PROFIL></PROFILE>\n' >"$play/host/profile.prf"
  printf '<PROFILE ACTIVE_PROFIL="Bert"><PROFIL NAME="Bert"></PROFIL></PROFILE>\n' >"$play/client/profile.prf"
  if [ -d "$play/third" ]; then
    printf '<PROFILE ACTIVE_PROFIL="Carla"><PROFIL NAME="Carla"></PROFIL></PROFILE>\n' >"$play/third/profile.prf"
  fi
}

# A LAN walk's start, from the checkout's root: GAME and INTRUDER (the
# build's tolvo and lan_intruder), the players' folders under
# <build folder>/<name> made anew (lan_player_folders) and that folder the
# working one.
lan_walk_folders() {  # lan_walk_folders build-folder name
  GAME=$(cd "$1/bin" && pwd)/tolvo
  INTRUDER=$(cd "$1/bin" && pwd)/lan_intruder
  lan_player_folders "$1" "$1/$2"
  cd "$1/$2"
}

# The main menu's "Netzwerkspiel" at 800 x 600 (the menu grows and shrinks
# with the screen's height): where the LAN walks press it.
LAN_NETWORK_BUTTON="200 381"

# Both LAN players on virtual screens of their own (play_lan.sh,
# play_lan_names.sh; a game holds the pointer of its screen the way a game
# does, so two games do not share one), each 800 x 600 on a free display
# number: the games started in their folders (HOST_PID, CLIENT_PID), both
# screens side by side in one screenshot, and when the walk ends the games
# closed, then the screens (a game whose screen went first may never end).
declare -A XVFB=()
HOST_PID=
CLIENT_PID=
lan_own_screens() {
  local who fd number
  for who in host client; do
    exec {fd}< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null)
    XVFB[$who]=$!
    read -r number <&"$fd"
    player $who ":$number" 800 600 $who/logs/Tolvo.log
  done
  trap lan_close EXIT
}
lan_close() {
  close_games "$CLIENT_PID" "$HOST_PID"
  kill "${XVFB[host]:-}" "${XVFB[client]:-}" 2>/dev/null || true
}
# Asks the games (process ids; empty ones are skipped) to close, and kills
# one that is still there ten seconds later.
close_games() {  # close_games pid...
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
  done
}
lan_shot() {  # lan_shot name: both screens side by side in name.png
  sleep 0.8
  on host import -window root host.png
  on client import -window root client.png
  convert host.png client.png +append "$1.png"
  rm -f host.png client.png
}
# Starts both games (GAME), each in its folder on its screen, and waits until
# both have loaded the menu world (the software renderer takes its time, the
# more on a busy machine); SDL takes the first movement in relative mode as
# the start.
lan_start_games() {
  local who
  (cd host && DISPLAY=${DISP[host]} exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
  HOST_PID=$!
  (cd client && DISPLAY=${DISP[client]} exec "$GAME" -SHOW_VIDEO 0 >game.out 2>&1) &
  CLIENT_PID=$!
  await_levels host 1 "the menu world" 300
  await_levels client 1 "the menu world" 300
  for who in host client; do
    on $who xdotool mousemove 390 300
    sleep 0.3
    on $who xdotool mousemove 400 300
    sleep 0.3
  done
}

# The game's pointer starts in the middle of the window.
PX=512
PY=384
# Moves the game's pointer to x, y in steps of at most 180 pixels. Each
# step starts from where the game put the system pointer back (the middle
# of the screen) once it saw the last step; a slow game may not have seen
# it yet, and two steps from the middle must still stay on the screen
# (a step cut at the screen's edge would lose its rest).
moveto() {
  local x=$1 y=$2
  while [ "$PX" -ne "$x" ] || [ "$PY" -ne "$y" ]; do
    local dx=$((x - PX)) dy=$((y - PY))
    [ $dx -gt 180 ] && dx=180
    [ $dx -lt -180 ] && dx=-180
    [ $dy -gt 180 ] && dy=180
    [ $dy -lt -180 ] && dy=-180
    xdotool mousemove_relative -- $dx $dy
    PX=$((PX + dx))
    PY=$((PY + dy))
    sleep 0.25
  done
}
click() {  # click x y
  moveto "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
}
# SDL takes the first movement in relative mode as the start; after every
# change of level (the game takes the mouse up again) a movement there and
# back, and the game's pointer is where it was.
wake_pointer() {
  xdotool mousemove 500 384
  sleep 0.3
  xdotool mousemove 512 384
  sleep 0.3
}

# ---- Steps that wait for the screen they need.
#
# The helpers below do not trust a fixed time: each pointer movement waits
# until the game has taken it, a button is clicked once it shows its marked
# look under the game's pointer, text is awaited in its region, a panel by
# its edge, a level and a round's results by the game's log lines (never by
# the look of the world behind: the sky's colours change with the time of
# day). A screen that never comes ends the walk with exit code 1, a line
# naming it and a screenshot 99_failed.png (the script's own shot). They address a player's screen by a name:
#
#   player NAME DISPLAY WIDTH HEIGHT LOG    (DISPLAY empty: the one above)
#
# and keep the game's pointer of each player (GPX, GPY) counted from the top
# left corner, where home puts it.
declare -A DISP=() MIDX=() MIDY=() GLOG=() GPX=() GPY=() XOFF=()
PLAY_NAME=$(basename "$0" .sh)
player() {
  DISP[$1]=$2
  MIDX[$1]=$(($3 / 2))
  MIDY[$1]=$(($4 / 2))
  GLOG[$1]=$5
  GPX[$1]=${MIDX[$1]}
  GPY[$1]=${MIDY[$1]}
}
# Runs a command on the player's screen.
on() {
  local who=$1
  shift
  DISPLAY=${DISP[$who]:-${DISPLAY:-}} "$@"
}
# Ends the walk: a screenshot and the reason.
fail() {
  shot 99_failed 2>/dev/null || true
  echo "$PLAY_NAME: $* (screen in $PWD/99_failed.png)" >&2
  exit 1
}
# The game holds the pointer in the middle of its window: after each movement
# it takes, it puts the system pointer back there. Waits until the player's
# game has taken the last movement, so that the next one is not counted
# twice (a busy machine runs the game slowly).
settle() {  # settle player [seconds]
  local who=$1 limit=${2:-120} deadline where
  deadline=$((SECONDS + limit))
  while :; do
    where=$(on "$who" xdotool getmouselocation --shell 2>/dev/null || true)
    case "$where" in "X=${MIDX[$who]}"$'\n'"Y=${MIDY[$who]}"$'\n'*) return 0 ;; esac
    [ $SECONDS -ge $deadline ] && fail "the $who's game has not taken the pointer's movement for $limit seconds"
    sleep 0.05
  done
}
step() {  # step player dx dy: one movement, taken by the game
  on "$1" xdotool mousemove_relative -- "$2" "$3"
  settle "$1"
}
# Moves the game's pointer of the player to x, y of its screen, in steps
# small enough that two from the middle stay on the screen.
pointer_to() {  # pointer_to player x y
  local who=$1 x=$2 y=$3
  while [ "${GPX[$who]}" -ne "$x" ] || [ "${GPY[$who]}" -ne "$y" ]; do
    local dx=$((x - GPX[$who])) dy=$((y - GPY[$who]))
    [ $dx -gt 150 ] && dx=150
    [ $dx -lt -150 ] && dx=-150
    [ $dy -gt 120 ] && dy=120
    [ $dy -lt -120 ] && dy=-120
    step "$who" $dx $dy
    GPX[$who]=$((GPX[$who] + dx))
    GPY[$who]=$((GPY[$who] + dy))
  done
}
# Pushes the game's pointer into the top left corner, where the game holds
# it: from there its place is known whatever the game made of earlier
# movements (the first one after a level was loaded starts the count).
home() {  # home player
  local who=$1 n
  for ((n = 0; n * 150 < 2 * MIDX[$who] || n * 120 < 2 * MIDY[$who]; n++)); do step "$who" -150 -120; done
  GPX[$who]=0
  GPY[$who]=0
}
# Waits until the player's game has run an input pass after everything sent
# so far.
frame() {  # frame player
  step "$1" 1 0
  step "$1" -1 0
}
# A click: the press and the release at once (the game reads the mouse's
# buffered events, so both come in order however slowly it runs; a release
# long after the press, as a frame of a busy machine takes, is no click).
click_on() {  # click_on player x y
  pointer_to "$1" "$2" "$3"
  on "$1" xdotool mousedown 1 mouseup 1
  frame "$1"
}
type_keys() {  # type_keys player keys...
  local who=$1
  shift
  on "$who" xdotool key --delay 120 "$@"
  frame "$who"
}
# Holds a key down on the player's screen for that many seconds.
hold() {  # hold player key seconds
  on "$1" xdotool keydown "$2"
  sleep "$3"
  on "$1" xdotool keyup "$2"
}

# How many pixels of the region (x y width height) of the player's screen
# are of the marked button's orange, or light as a text's letters. (XOFF:
# where a player's window stands on a screen it shares, from the left.)
count_pixels() {  # count_pixels player orange|white x y w h
  local test='$3 > 190 && $4 > 110 && $4 < 190 && $5 < 90'
  [ "$2" = white ] && test='$3 > 180 && $4 > 180 && $5 > 180'
  local pixels
  pixels=$(on "$1" import -window root -crop "${5}x${6}+$(($3 + ${XOFF[$1]:-0}))+${4}" -depth 8 txt:- 2>/dev/null || true)
  printf '%s\n' "$pixels" | tr -s '(),:' ' ' | awk "NR > 1 && $test { n++ } END { print n + 0 }"
}
# Whether the button at x, y (its middle) shows its marked look: the orange
# of its left part.
marked() {  # marked player x y
  [ "$(count_pixels "$1" orange $(($2 - 50)) $(($3 - 15)) 30 7)" -ge 30 ]
}
# Waits until the player's screen has a button at x, y under the game's
# pointer: the button shows its marked look (the pointer is put there again
# on every try, since a screen that slides in marks a button only when the
# pointer moves; the look fades in, the slower the busier the machine).
# Fails with the screen's name when it does not come.
await_button() {  # await_button player x y "what" [seconds]
  local who=$1 x=$2 y=$3 what=$4 limit=${5:-90} deadline n
  deadline=$((SECONDS + limit))
  while :; do
    home "$who"
    pointer_to "$who" "$x" "$y"
    for ((n = 0; n < 12; n++)); do
      if marked "$who" "$x" "$y"; then
        sleep 0.4
        marked "$who" "$x" "$y" && return 0
      fi
      sleep 0.3
    done
    [ $SECONDS -ge $deadline ] && fail "$what did not come on the $who's screen within $limit seconds"
  done
}
# A button that must be there, clicked. What the click brings is awaited by
# the next step.
press_button() {  # press_button player x y "what the button is"
  await_button "$1" "$2" "$3" "$4"
  click_on "$1" "$2" "$3"
}
# A button whose screen goes away when it is clicked (the next screen may
# have a button at the same place): its marked look must go, else the click
# was not taken.
press_away() {  # press_away player x y "what the button is"
  local who=$1 x=$2 y=$3 deadline
  press_button "$@"
  deadline=$((SECONDS + 30))
  while marked "$who" "$x" "$y"; do
    [ $SECONDS -ge $deadline ] && fail "the click on $4 of the $who's screen was not taken"
    sleep 0.2
  done
}
# Waits until the player's screen shows a choice panel whose top edge (the
# orange border, looked at left of the panel's centred title) is at y.
await_panel() {  # await_panel player y "what" [x]
  local who=$1 y=$2 what=$3 x=${4:-130} deadline
  deadline=$((SECONDS + 90))
  until [ "$(count_pixels "$who" orange "$x" $((y - 4)) 40 9)" -ge 20 ]; do
    [ $SECONDS -ge $deadline ] && fail "$what did not come on the $who's screen within 90 seconds"
    sleep 0.3
  done
}
# Waits until a region of the player's screen shows text (white letters), or
# with "gone" until it shows none.
await_text() {  # await_text player x y w h "what" seconds [gone]
  local who=$1 what=$6 limit=$7 gone=${8:-} deadline n
  deadline=$((SECONDS + limit))
  while :; do
    n=$(count_pixels "$who" white "$2" "$3" "$4" "$5")
    if [ -z "$gone" ]; then [ "$n" -ge 10 ] && return 0; else [ "$n" -lt 3 ] && return 0; fi
    [ $SECONDS -ge $deadline ] && fail "$what on the $who's screen within $limit seconds"
    sleep 0.5
  done
}
# How many lines of the player's game log hold the text.
log_lines() {  # log_lines player text
  local n
  n=$(grep -c -F -- "$2" "${GLOG[$1]}" 2>/dev/null || true)
  echo "${n:-0}"
}
# How many levels the player's game has loaded so far.
levels_loaded() {  # levels_loaded player
  log_lines "$1" 'm_loadstatus = LOAD_FINISHED'
}
# How many round results the player's game has shown so far: it writes each
# to its log as it shows it.
results_shown() {  # results_shown player
  log_lines "$1" 'RaceResults: round results:'
}
# Waits until the player's game has loaded that many levels (the menu world
# is the first, each race one more).
await_levels() {  # await_levels player count "what" seconds
  local deadline=$((SECONDS + $4))
  while [ "$(levels_loaded "$1")" -lt "$2" ]; do
    [ $SECONDS -ge $deadline ] && fail "$3 was not loaded by the $1's game within $4 seconds"
    sleep 1
  done
}

# ---- The single player's walk through the menus (play_game.sh,
# play_race.sh): the player "game" on the screen above, the game GAME_PID.
#
# Coordinates at 1024 x 768. Main menu: "Rennen starten" (200, 362 less the
# panel's shift), "Beenden" five buttons below it. The choice screens (their
# panels 640 wide in the middle, at the bottom; each known by its panel's
# top edge: the mode's at 538, the car's at 508, the track's at 562):
# "Weiter" / "Los!" (732, 710). The quit question: "Ja" (412, 432).

# A region's look, to see it change.
region_sum() {  # region_sum x y w h
  import -window root -crop "${3}x${4}+${1}+${2}" -depth 8 rgb:- 2>/dev/null | md5sum
}
await_change() {  # await_change "before" x y w h "what"
  local deadline=$((SECONDS + 30))
  while [ "$(region_sum "$2" "$3" "$4" "$5")" = "$1" ]; do
    [ $SECONDS -ge $deadline ] && fail "$6 did not come within 30 seconds"
    sleep 0.3
  done
}
# Presses a key for a moment: the game reads the keys' state once a frame,
# and a slow game (a few frames a second) misses a tap shorter than that.
press() {
  xdotool keydown "$1"
  sleep 0.4
  xdotool keyup "$1"
}
# Waits until the screen is no longer black (the game's first frame), at
# most a minute. With a name, keeps that first frame as NAME_0.png and three
# screenshots right after it (NAME_1 .. NAME_3).
first_frame() {  # first_frame [name]
  local deadline=$((SECONDS + 60)) light
  while [ $SECONDS -lt $deadline ]; do
    import -window root first.miff 2>/dev/null || true
    light=$(convert first.miff -scale 10% -format "%[fx:mean>0.02]" info: 2>/dev/null || echo 0)
    [ "$light" = 1 ] && break
    sleep 0.05
  done
  if [ -n "${1:-}" ]; then
    convert first.miff "${1}_0.png" 2>/dev/null || true
    for n in 1 2 3; do shot "${1}_$n"; done
  fi
  rm -f first.miff
}
# The main menu's column: its buttons' middles from the top of the panel.
menu_button() {
  # $1: 0 "Rennen starten" .. 5 "Beenden", the index of the button; the
  # panel stands in the middle of the screen's left side.
  local top
  top=$(menu_top)
  echo $((top + 148 + $1 * 62))
}
# The top of the main menu's panel (the top row of its orange border) on the
# screen: the first row below y = 40 where the border's orange stands at
# x = 130, 200 and 270 at once with the panel's dark blue 14 rows below each,
# told by where that blue begins (13 rows below the top). The sky has no such
# straight edge at any hour of the menu world's day (its blue by day and at
# night, its red in the evening). 163 when no panel shows.
menu_top() {
  import -window root -crop 141x768+130+0 +repage col.miff 2>/dev/null
  local x
  for x in 0 70 140; do convert col.miff -crop 1x768+$x+0 +repage -depth 8 txt:- 2>/dev/null; done | awk -F'[(,)]' '
    /^#/ { column++; next }
    { y = $2 + 0; r = $3 + 0; g = $4 + 0; b = $5 + 0
      orange[column, y] = r > 140 && g > 100 && g < r && b < 80
      blue[column, y] = r < 45 && g < 50 && b > 40 && b < 70 && b > r + 15 }
    END {
      for (y = 41; y < 750; y++) {
        edge = 1
        for (c = 1; c <= 3; c++) if (!orange[c, y] || !blue[c, y + 14]) edge = 0
        if (!edge) continue
        # The border fades into the sky above it: its top is told by where
        # the blue of the panel begins, 13 rows lower, which no sky changes.
        for (inner = y; !blue[2, inner]; inner++) {}
        print inner - 13
        exit
      }
      print 163
    }'
}
# Waits until the main menu shows "Rennen starten" marked under the game's
# pointer (the panel slides in: its place is looked up on every try); sets
# START_Y.
await_menu() {  # await_menu "what" [seconds]
  local limit=${2:-90} deadline n
  deadline=$((SECONDS + limit))
  while :; do
    START_Y=$(menu_button 0)
    home game
    pointer_to game 200 "$START_Y"
    # The marked look fades in.
    for ((n = 0; n < 12; n++)); do
      if marked game 200 "$START_Y"; then
        sleep 0.4
        [ "$(menu_button 0)" = "$START_Y" ] && marked game 200 "$START_Y" && return 0
        break
      fi
      sleep 0.3
    done
    [ $SECONDS -ge $deadline ] && fail "$1 did not come within $limit seconds"
  done
}
# The main menu's "Rennen starten" through the mode and the car choice to
# the track choice, taking what is chosen ("Weiter").
to_track_choice() {  # to_track_choice shot-of-mode shot-of-car
  press_away game 200 "$START_Y" "the main menu's \"Rennen starten\""
  await_panel game 538 "the mode choice" 242
  if [ -n "$1" ]; then shot "$1"; fi
  press_button game 732 710 "the mode choice's \"Weiter\""
  await_panel game 508 "the car choice" 242
  if [ -n "$2" ]; then shot "$2"; fi
  press_button game 732 710 "the car choice's \"Weiter\""
  await_panel game 562 "the track choice" 242
  # The leaving car choice's panel crosses that edge on its way out: the time
  # of day panel, which only the track choice has, shows it is there.
  await_panel game 112 "the track choice's time of day" 200
}
# Escape from the track choice back through the car and the mode choice to
# the main menu (START_Y set again).
back_to_menu() {  # back_to_menu shot-of-menu
  press Escape
  await_panel game 508 "the car choice after Escape" 242
  press Escape
  await_panel game 538 "the mode choice after Escape" 242
  press Escape
  await_menu "the main menu after Escape"
  if [ -n "$1" ]; then shot "$1"; fi
}
# Waits until the game ended, at most a minute; sets GAME_STATUS.
# shellcheck disable=SC2034 # read by the scripts
await_end() {  # await_end "after what"
  local deadline=$((SECONDS + 60))
  while kill -0 "$GAME_PID" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "the game did not end within 60 seconds after $1"
    sleep 0.5
  done
  GAME_STATUS=0
  wait "$GAME_PID" || GAME_STATUS=$?
  GAME_PID=
}
