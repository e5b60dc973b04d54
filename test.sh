#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh            normal build, all tests, the whole-game walk, sanitizer pass with short fuzz runs, thread sanitizer
#   TOLVO_QUICK=1 ./test.sh   normal build, tests and the walk only
#   TOLVO_WALK=0 ./test.sh    without the whole-game walk under a virtual display (tools/play_game.sh)
# The last line says how long each step took.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
JOBS=$(nproc)

START=$SECONDS
STEPS=""
step_done() {  # step_done <name> <start>
  STEPS="$STEPS $1 $((SECONDS - $2)) s,"
}
report() {
  echo "test.sh: $((SECONDS - START)) s in all on $JOBS cores:${STEPS%,}"
}
trap report EXIT

t=$SECONDS
cmake --preset default >/dev/null
cmake --build build -j "$JOBS"
step_done "build" "$t"

t=$SECONDS
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300 -LE play
step_done "tests" "$t"
# The ten slowest tests of this run, for the log.
echo "test.sh: the slowest tests (seconds):"
sort -k3 -g -r build/Testing/Temporary/CTestCostData.txt | awk 'NF == 3 && n++ < 10 {printf "  %7.1f  %s\n", $3, $1}'

# The whole game played as a person plays it, on a virtual display
# (tools/play_game.sh --short): about five minutes on two cores, since its
# races run at the software renderer's frame rate and its driver reacts to
# the game's frames. No other test runs beside it; the sanitizer build
# below runs meanwhile at the lowest priority, on what the game leaves idle.
# Its output follows when it is over. TOLVO_WALK=0 leaves it out.
WALK_PID=""
WALK_LOG=build/play_game.log
if [ "${TOLVO_WALK:-1}" != "0" ]; then
  walk_start=$SECONDS
  ctest --test-dir build --output-on-failure -L play >"$WALK_LOG" 2>&1 &
  WALK_PID=$!
fi
walk_done() {
  if [ -z "$WALK_PID" ]; then return 0; fi
  local status=0
  wait "$WALK_PID" || status=$?
  WALK_PID=""
  cat "$WALK_LOG"
  step_done "game walk" "$walk_start"
  return "$status"
}
trap 'if [ -n "$WALK_PID" ]; then kill "$WALK_PID" 2>/dev/null || true; fi; report' EXIT

if [ "${TOLVO_QUICK:-0}" = "1" ]; then
  walk_done
  exit 0
fi

# The readers of outside input again under AddressSanitizer and UBSan: their
# fuzz targets (clang's libFuzzer) over the seeds and then for a few seconds
# each (TOLVO_FUZZ_SECONDS, 2 unless set), and the small test programs
# labelled "input". Only those are built (target tolvo_input_checks), and
# unoptimised (preset "checks"): the instrumented code compiles in half the
# time at -O0, and these checks run nearly as fast.
t=$SECONDS
cmake --preset checks -DTOLVO_FUZZ_SECONDS="${TOLVO_FUZZ_SECONDS:-2}" >/dev/null
nice -n 19 cmake --build build-checks -j "$JOBS" --target tolvo_input_checks
step_done "sanitizer build" "$t"
walk_done
# Tests on the real OpenGL driver stay out of this pass: Mesa's software
# driver keeps a few bytes for the life of the process, which LeakSanitizer
# reports against an unloaded module that no suppression can name.
t=$SECONDS
# (The programs leave those cases out themselves: tolvo_test in cmake/Tolvo.cmake.)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-checks --output-on-failure -j "$JOBS" -L input --timeout 600
step_done "sanitizer tests" "$t"

# The sound tests again under ThreadSanitizer: the audio thread delivers
# cue notifications while the window thread plays, stops and updates cues;
# and the physics layer, whose scenes step on threads of their own.
t=$SECONDS
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTOLVO_TSAN=ON -DTOLVO_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target test_platform_xact3 test_engine_sound test_platform_physx
for test in test_platform_xact3 test_engine_sound test_platform_physx; do
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" "build-tsan/bin/$test"
done
step_done "thread-sanitizer" "$t"
