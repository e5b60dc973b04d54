#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on the demo data.
#
#   ./run.sh [game arguments...]     e.g. ./run.sh -SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1
#
# The game runs in build/run (TOLVO_BUILD_DIR names another build folder):
# the demo data, which the build packs into "tolvo_demo.gob", the intro video
# "intro.wmv" (made by the build too), "config.cfg"
# (the demo's one on the first run, afterwards the one the game saved) and
# "logs/" for the log files. Without a display it runs on SDL's
# offscreen video driver; stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

BUILD_DIR=${TOLVO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the game and its packed data; ./test.sh builds the tests, tools and
# benchmarks in the same folder.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tolvo demo_archive

# The build packs data/ into $RUN_DIR/tolvo_demo.gob, makes $RUN_DIR/intro.wmv and
# $RUN_DIR/logs.
RUN_DIR=$BUILD_DIR/run
mkdir -p "$RUN_DIR/logs"

if [ ! -f "$RUN_DIR/config.cfg" ] && [ -f data/config.cfg ]; then
  cp data/config.cfg "$RUN_DIR/config.cfg"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  echo "run.sh: no display, running headless (SDL_VIDEODRIVER=$SDL_VIDEODRIVER); stop with Ctrl+C."
fi

TOLVO_BIN=$(cd "$BUILD_DIR/bin" && pwd)/tolvo
cd "$RUN_DIR"
exec "$TOLVO_BIN" "$@"
