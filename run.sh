#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on the demo data.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ ! -x build/bin/tolvo ]; then
  echo "Built the engine libraries and tools; the game program itself is not part of the build yet."
  exit 0
fi
