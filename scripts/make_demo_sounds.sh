#!/usr/bin/env bash
# Rebuilds the demo's sound banks in data/data/Sounds/Common from the
# description tools/sounds/demo.banks and synthesised waves (the same bytes
# on every run). Needs a built tree: ./scripts/make_demo_sounds.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
WAVES=$(mktemp -d)
trap 'rm -rf "$WAVES"' EXIT
"$BUILD/bin/make_soundbanks" synth "$WAVES"
"$BUILD/bin/make_soundbanks" build tools/sounds/demo.banks "$WAVES" data/data/Sounds/Common
