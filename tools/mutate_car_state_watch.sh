#!/usr/bin/env bash
# Mutation run of the LAN car-state judge (lan::CarStateWatch,
# game/app/lan/CarStateWatch.h/.cpp): which changes of its margins and rules
# do its tests notice?
#
#   tools/mutate_car_state_watch.sh [--fast] [--cheat] [-j N] [--only TEXT]... [--keep] [--list] [ROOT]
#
# The mutations:
#   - every margin of the header (each `inline constexpr` lan::kCar* and
#     lan::kTrackMargin* constant, read from CarStateWatch.h as it is now)
#     at 0.7, 0.9, 1.1 and 1.3 times its value, named e.g. kCarPathSlack*0.9;
#   - every rule of CarStateWatch.cpp removed or weakened, one at a time, as
#     tools/car_state_watch_mutants.txt lists them (each an exact text to find
#     and its replacement; that file says how to write one).
# A mutation whose text is not found exactly once in the file is STALE: the
# code moved on, and its line in the list needs writing again.
#
# Stage 1, every mutation: the mutated judge and tests/game/app/
# test_game_lan_judge.cpp compiled with g++ and GoogleTest in a temporary
# folder of its own (-j N at a time; the real files are only read), then run.
# Stage 2, only the mutations stage 1 did not kill (--fast skips it): the
# CMake target test_game_lan_car_states (a 90-s computer-driven race through
# the judge), built and run in copies of the source tree side by side,
# ROOT/build-mutants/1, 2, ... (up to four; .git and the build folders left
# out, synced at each run), each built in its own build/ by the default
# preset; with --cheat then test_game_lan_cheat (two games in child
# processes with a cheater, about 75 s, needs OpenGL through
# SDL_VIDEODRIVER=offscreen) for what survived that, one at a time. A
# mutation is written into a copy and the copy's file put back after it and
# when the script ends or is interrupted; the checkout itself is never
# written. The copies' first build takes a minute or two through ccache.
#
# Time on 8 cores (-j 8), all 194 mutations, 88 of them left for stage 2:
# stage 1 about two and a half minutes; stage 2 about 20 s for each four
# survivors (a mutation's build recompiles the judge's batch of game_app),
# about seven minutes, down to a minute and a half when ccache has seen the
# same mutations before. --cheat adds about 85 s per survivor.
#
# The result: a table, one row per mutation in the list's order:
#   MUTATION   its name
#   VALUE/WHAT the value used (and the header's) or what the mutation does
#   VERDICT    KILLED      a test failed (or crashed, or ran out of time)
#              SURVIVED    every test run passed: no test holds this margin
#                          or rule (at that side); RAN says which stages ran
#              NO-COMPILE  the mutated judge did not compile (no verdict)
#              STALE       the text to find is not there once (no verdict)
#   RAN        the stages that ran: 1 (judge), 2 (car states), 3 (cheat)
#   TESTS      the failing tests, by program (judge:, car_states:, cheat:)
# and a summary line. A margin that survives at one side has no test at that
# side of it: no honest case at its edge (it was tightened) or no cheat just
# beyond it (loosened). Which side *0.7 is depends on the margin: a smaller
# speed, factor, slack, reach, lead or rate tightens; a smaller heal window,
# jump step, gap, reset interval, window length, freshness or inside-bound
# loosens. Survivors are information, not failure: the script ends with 0
# when it ran, 1 on bad usage, 2 when it could not run (no compiler, or the
# unmutated judge fails its own tests).
#
# Options:
#   --fast       stage 1 only
#   --cheat      stage 2 runs test_game_lan_cheat too
#   -j N         mutations compiled at a time in stage 1, build jobs in stage 2
#                (default: the number of cores)
#   --only TEXT  only mutations whose name contains TEXT (more than one: any)
#   --keep       keep the temporary folder (each mutation's source, compile
#                and test output) and print where it is
#   --list       list the mutations (STALE ones marked) and end
#   ROOT         the source tree (default: the checkout this script is in)
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=""
fast=0
cheat=0
njobs=$(nproc 2>/dev/null || echo 2)
keep=0
list=0
only=()

usage() {
  sed -n '2,/^set -uo/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 1
}

while (($#)); do
  case $1 in
    --fast) fast=1 ;;
    --cheat) cheat=1 ;;
    -j)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage
      njobs=$2
      shift
      ;;
    -j*)
      [[ ${1#-j} =~ ^[1-9][0-9]*$ ]] || usage
      njobs=${1#-j}
      ;;
    --only)
      [[ -n ${2:-} ]] || usage
      only+=("$2")
      shift
      ;;
    --keep) keep=1 ;;
    --list) list=1 ;;
    -h | --help) usage ;;
    -*) echo "unknown option: $1" >&2 && usage ;;
    *)
      [[ -z $root ]] || usage
      root=$1
      ;;
  esac
  shift
done
if ((fast && cheat)); then
  echo "--fast and --cheat exclude each other" >&2
  usage
fi
[[ -n $root ]] || root=$(cd "$here/.." && pwd)
root=$(cd "$root" 2>/dev/null && pwd) || {
  echo "no such folder: $root" >&2
  exit 1
}
rel_h=game/app/lan/CarStateWatch.h
rel_cpp=game/app/lan/CarStateWatch.cpp
rel_test=tests/game/app/test_game_lan_judge.cpp
list_file=$here/car_state_watch_mutants.txt
for f in "$rel_h" "$rel_cpp" "$rel_test"; do
  [[ -f $root/$f ]] || {
    echo "$root has no $f" >&2
    exit 1
  }
done
[[ -f $list_file ]] || {
  echo "no $list_file" >&2
  exit 1
}

start_time=$SECONDS

# --- The mutations ----------------------------------------------------------

names=() files=() whats=() finds=() repls=()

add_mutant() {  # add_mutant <name> <h|cpp> <what> <find> <repl>
  names+=("$1") files+=("$2") whats+=("$3") finds+=("$4") repls+=("$5")
}

# A number times a factor, as a C++ literal of the same kind (a float's f).
scaled() {  # scaled <number> <factor> <suffix>
  awk -v v="$1" -v f="$2" -v s="$3" 'BEGIN {
    r = sprintf("%.6g", v * f)
    if (r !~ /[.e]/) r = r ".0"
    print r s
  }'
}

factors=(0.7 0.9 1.1 1.3)
scalar_re='^inline constexpr (float|double) (k(Car|TrackMargin)[A-Za-z0-9_]+) = ([0-9][0-9.eE+-]*)(f?);'
array_re='^inline constexpr std::array<(float|double), ([0-9]+)> (kCar[A-Za-z0-9_]+)\{([^}]*)\};'
while IFS= read -r line; do
  if [[ $line =~ $scalar_re ]]; then
    decl=${BASH_REMATCH[0]} type=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
    value=${BASH_REMATCH[4]} suffix=${BASH_REMATCH[5]}
    for f in "${factors[@]}"; do
      new=$(scaled "$value" "$f" "$suffix")
      add_mutant "$name*$f" h "$new (was $value$suffix)" "$decl" "inline constexpr $type $name = $new;"
    done
  elif [[ $line =~ $array_re ]]; then
    decl=${BASH_REMATCH[0]} type=${BASH_REMATCH[1]} size=${BASH_REMATCH[2]} name=${BASH_REMATCH[3]}
    values=${BASH_REMATCH[4]}
    for f in "${factors[@]}"; do
      new=""
      IFS=',' read -ra elements <<<"$values"
      for v in "${elements[@]}"; do
        v=${v// /}
        suffix=""
        [[ $v == *f ]] && suffix=f && v=${v%f}
        new+="${new:+, }$(scaled "$v" "$f" "$suffix")"
      done
      add_mutant "$name*$f" h "{$new} (was {$values})" "$decl" "inline constexpr std::array<$type, $size> $name{$new};"
    done
  fi
done <"$root/$rel_h"

# The rules, from the list.
read_list() {
  local line n=0 name="" file="" what="" find="" repl="" has_find=0 has_repl=0
  while IFS= read -r line || [[ -n $line ]]; do
    n=$((n + 1))
    case $line in
      '#'* | '') [[ -z $name ]] && continue ;;
    esac
    case $line in
      "mutant "*) name=${line#mutant } file="" what="" find="" repl="" has_find=0 has_repl=0 ;;
      "file "*) file=${line#file } ;;
      "what "*) what=${line#what } ;;
      find | "find "*)
        local text=${line#find}
        text=${text# }
        if ((has_find)); then find+=$'\n'$text; else find=$text; fi
        has_find=1
        ;;
      repl | "repl "*)
        local text=${line#repl}
        text=${text# }
        if ((has_repl)); then repl+=$'\n'$text; else repl=$text; fi
        has_repl=1
        ;;
      end)
        if [[ -z $name || ! $file =~ ^(h|cpp)$ || $has_find == 0 ]]; then
          echo "$list_file:$n: a mutation needs a name, file h or cpp and a find line" >&2
          exit 1
        fi
        add_mutant "$name" "$file" "$what" "$find" "$repl"
        name=""
        ;;
      *)
        echo "$list_file:$n: not understood: $line" >&2
        exit 1
        ;;
    esac
  done <"$list_file"
  if [[ -n $name ]]; then
    echo "$list_file: the mutation $name has no end line" >&2
    exit 1
  fi
}
read_list

# The mutations chosen by --only.
chosen=()
for i in "${!names[@]}"; do
  if ((${#only[@]} == 0)); then
    chosen+=("$i")
    continue
  fi
  for o in "${only[@]}"; do
    if [[ ${names[$i]} == *"$o"* ]]; then
      chosen+=("$i")
      break
    fi
  done
done
if ((${#chosen[@]} == 0)); then
  echo "no mutation's name contains: ${only[*]}" >&2
  exit 1
fi

rel_of() {  # rel_of <h|cpp>
  if [[ $1 == h ]]; then echo "$rel_h"; else echo "$rel_cpp"; fi
}

# How often the text occurs in the file.
occurrences() {  # occurrences <file> <text>
  local content rest
  IFS= read -r -d '' content <"$1"
  rest=${content//"$2"/}
  echo $(((${#content} - ${#rest}) / ${#2}))
}

# Writes the mutated file; 1 when the text is not there exactly once.
mutate() {  # mutate <index> <original> <out>
  local content
  IFS= read -r -d '' content <"$2"
  [[ $(occurrences "$2" "${finds[$1]}") == 1 ]] || return 1
  printf '%s' "${content/"${finds[$1]}"/"${repls[$1]}"}" >"$3"
}

if ((list)); then
  for i in "${chosen[@]}"; do
    stale=""
    [[ $(occurrences "$root/$(rel_of "${files[$i]}")" "${finds[$i]}") == 1 ]] || stale="STALE  "
    printf '%-40s %s%s\n' "${names[$i]}" "$stale" "${whats[$i]}"
  done
  exit 0
fi

# --- Running a test program ---------------------------------------------------

# From a test program's output: the failing tests, "crashed in X" or
# "timed out in X"; nothing when it passed.
failures() {  # failures <log> <exit code>
  local log=$1 rc=$2 failed last
  failed=$(grep -aoE '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$log" | awk '{print $NF}' | sort -u |
    paste -sd ' ' -)
  if [[ -n $failed ]]; then
    echo "$failed"
  elif ((rc != 0)); then
    last=$(grep -aoE '^\[ RUN      \] [A-Za-z0-9_/.]+' "$log" | tail -n 1 | awk '{print $NF}')
    if ((rc == 124)); then
      echo "timed-out-in:${last:-start}"
    else
      echo "ended-with-$rc-in:${last:-start}"
    fi
  elif ! grep -aq '^\[  PASSED  \]' "$log"; then
    echo "no-result"
  fi
}

# --- Stage 1: the judge's own tests, compiled directly ----------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/car_state_mutants.XXXXXX")
mirror=$root/build-mutants
children=()
copies=()
# The judge's files of a copy as the checkout has them (written anew).
restore_copy() {  # restore_copy <copy>
  if [[ -d $1/game/app/lan && -f $work/base/$rel_h ]]; then
    cp "$work/base/$rel_h" "$1/$rel_h" 2>/dev/null
    cp "$work/base/$rel_cpp" "$1/$rel_cpp" 2>/dev/null
  fi
}
# shellcheck disable=SC2317  # run by the trap below
cleanup() {
  local pid copy
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for copy in "${copies[@]}"; do restore_copy "$copy"; done
  if ((keep)); then
    echo "kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM HUP

cxx=${CXX:-g++}
command -v "$cxx" >/dev/null || {
  echo "no C++ compiler ($cxx)" >&2
  exit 2
}
mkdir -p "$work/base/game/app/lan"
cp "$root/$rel_h" "$work/base/$rel_h"
cp "$root/$rel_cpp" "$work/base/$rel_cpp"
test_flags=(-std=c++20 -O0 -w)
judge_flags=(-std=c++20 -O1 -w)
link_libs=(-lgtest -lgtest_main -pthread)

# Builds and runs the judge's tests in a folder holding the judge's two
# files (game/app/lan/...); the test object is made there unless given.
# Writes <dir>/verdict: "built <failures>" or "nocompile".
stage1_in() {  # stage1_in <dir> [<test object>]
  local dir=$1 test_o=${2:-$1/test.o} rc
  if [[ ! -f $test_o ]]; then
    "$cxx" "${test_flags[@]}" -I "$dir" -I "$root" -c "$root/$rel_test" -o "$test_o" >"$dir/compile.log" 2>&1 ||
      { echo nocompile >"$dir/verdict" && return; }
  fi
  if ! "$cxx" "${judge_flags[@]}" -I "$dir" -I "$root" -c "$dir/$rel_cpp" -o "$dir/judge.o" >>"$dir/compile.log" 2>&1 ||
    ! "$cxx" "$test_o" "$dir/judge.o" "${link_libs[@]}" -o "$dir/test_game_lan_judge" >>"$dir/compile.log" 2>&1; then
    echo nocompile >"$dir/verdict"
    return
  fi
  # (The shell's word of a crash goes to the folder too.)
  (cd "$dir" && timeout 300 ./test_game_lan_judge >test.log 2>&1) 2>>"$dir/test.log"
  rc=$?
  echo "built $(failures "$dir/test.log" $rc)" >"$dir/verdict"
}

echo "stage 1: the unmutated judge and its tests ($root)" >&2
stage1_in "$work/base"
base=$(<"$work/base/verdict")
if [[ $base != "built " ]]; then
  echo "the unmutated judge does not pass test_game_lan_judge ($base; GoogleTest missing? ./scripts/deps.sh);" \
    "see $work/base/*.log" >&2
  keep=1
  exit 2
fi

verdict=() ran=() failing=()
for i in "${chosen[@]}"; do
  verdict[i]="" ran[i]="" failing[i]=""
done

echo "stage 1: ${#chosen[@]} mutations, $njobs at a time" >&2
stage1_start=$SECONDS
for i in "${chosen[@]}"; do
  dir=$work/m$i
  mkdir -p "$dir/game/app/lan"
  cp "$work/base/$rel_h" "$dir/$rel_h"
  cp "$work/base/$rel_cpp" "$dir/$rel_cpp"
  rel=$(rel_of "${files[$i]}")
  if ! mutate "$i" "$work/base/$rel" "$dir/$rel"; then
    verdict[i]=STALE
    continue
  fi
  while (($(jobs -rp | wc -l) >= njobs)); do wait -n; done
  if [[ ${files[$i]} == h ]]; then
    stage1_in "$dir" &
  else
    stage1_in "$dir" "$work/base/test.o" &
  fi
  children+=($!)
done
wait
children=()
for i in "${chosen[@]}"; do
  [[ -z ${verdict[$i]} ]] || continue
  v=$(<"$work/m$i/verdict")
  if [[ $v == nocompile ]]; then
    verdict[i]=NO-COMPILE
    failing[i]=$(grep -m1 -aE 'error' "$work/m$i/compile.log" | sed 's/^.*error: //' | cut -c1-80)
  else
    ran[i]=1
    v=${v#built }
    if [[ -n $v ]]; then
      verdict[i]=KILLED
      failing[i]="judge: $v"
    else
      verdict[i]=SURVIVED
    fi
  fi
done
stage1_time=$((SECONDS - stage1_start))
echo "stage 1: ${stage1_time} s" >&2

# --- Stage 2: the race through the judge (and the cheater), CMake build -----

stage2_time=0
survivors=()
for i in "${chosen[@]}"; do [[ ${verdict[$i]} == SURVIVED ]] && survivors+=("$i"); done
stage2_note=""

# A copy of the source tree, ROOT/build-mutants/<k>: the checkout's files as
# they are now (their times kept, so a build redoes only what changed), .git
# and the build folders left out; its own build folder, build/, kept.
sync_copy() {  # sync_copy <copy>
  local copy=$1
  mkdir -p "$copy"
  find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./.cache --exclude=./data/FXCache -cf - . |
    tar -C "$copy" -xf -
  # The judge's files written anew: newer than anything built from them (a
  # mutation built before may still be in the objects).
  restore_copy "$copy"
}
# Builds targets in a copy; the log says why not.
build_in() {  # build_in <copy> <jobs> <log> <targets...>
  local copy=$1 j=$2 log=$3
  shift 3
  if [[ ! -f $copy/build/build.ninja && ! -f $copy/build/Makefile ]]; then
    (cd "$copy" && cmake --preset default) >"$log" 2>&1 || return 1
  fi
  cmake --build "$copy/build" -j "$j" --target "$@" >>"$log" 2>&1
}
# Runs a test program of a copy's build through CTest; prints its failing
# tests (nothing when it passed).
test_in() {  # test_in <copy> <target> <log>
  local copy=$1 t=$2 log=$3 rc f
  ctest --test-dir "$copy/build" -R "^$t\$" -V --timeout 600 2>&1 | sed -E 's/^[0-9]+: //' >"$log"
  rc=${PIPESTATUS[0]}
  f=$(failures "$log" "$rc")
  if grep -aq '^\[  SKIPPED \]' "$log"; then f+="${f:+ }(skipped)"; fi
  echo "$f"
}
# One mutation through one target in a copy: writes <out>: "nobuild <why>"
# or "ran <failing tests>".
stage2_one() {  # stage2_one <index> <copy> <jobs> <target> <out>
  local i=$1 copy=$2 j=$3 t=$4 out=$5 rel f
  rel=$(rel_of "${files[$i]}")
  restore_copy "$copy"
  if ! mutate "$i" "$work/base/$rel" "$copy/$rel"; then
    echo "nobuild stale" >"$out"
  elif ! build_in "$copy" "$j" "$out.build.log" "$t"; then
    echo "nobuild $(grep -m1 -aE 'error' "$out.build.log" | sed 's/^.*error: //' | cut -c1-70)" >"$out"
  else
    f=$(test_in "$copy" "$t" "$out.test.log")
    echo "ran $f" >"$out"
  fi
  restore_copy "$copy"
}
# Takes a stage-2 result into the table's row.
take_stage2() {  # take_stage2 <index> <result file> <program name> <stage>
  local i=$1 r
  r=$(<"$2")
  if [[ $r == nobuild* ]]; then
    verdict[i]=NO-COMPILE
    failing[i]="stage $4: ${r#nobuild }"
    return
  fi
  r=${r#ran}
  r=${r# }
  ran[i]+=",$4"
  if [[ -n $r ]]; then
    verdict[i]=KILLED
    failing[i]="$3: $r"
  fi
}

if ((!fast && ${#survivors[@]} > 0)); then
  stage2_start=$SECONDS
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  # Copies side by side: a mutation's build is mostly one compiler at a time.
  ncopies=$((njobs / 2))
  ((ncopies > 4)) && ncopies=4
  ((ncopies > ${#survivors[@]})) && ncopies=${#survivors[@]}
  ((ncopies < 1)) && ncopies=1
  copy_jobs=$((njobs / ncopies))
  ((copy_jobs < 1)) && copy_jobs=1
  first_targets=(test_game_lan_car_states)
  ((cheat)) && first_targets+=(test_game_lan_cheat)
  echo "stage 2: ${#survivors[@]} survivors through test_game_lan_car_states$( ((cheat)) && echo ' and test_game_lan_cheat')" \
    "in $ncopies copies ($mirror/1 to $ncopies)" >&2
  for ((k = 1; k <= ncopies; k++)); do
    copies+=("$mirror/$k")
    (sync_copy "$mirror/$k" && build_in "$mirror/$k" "$copy_jobs" "$work/build$k.log" "${first_targets[@]}") &
    children+=($!)
  done
  ok=1
  for ((k = 1; k <= ncopies; k++)); do
    wait "${children[$((k - 1))]}" || {
      stage2_note="stage 2 not run: the unmutated copy $mirror/$k did not build (see $work/build$k.log)"
      keep=1
      ok=0
    }
  done
  children=()
  if ((ok)); then
    base2=$(test_in "$mirror/1" test_game_lan_car_states "$work/base/car_states.log")
    if ((cheat)); then
      c=$(test_in "$mirror/1" test_game_lan_cheat "$work/base/cheat.log")
      [[ -z $c ]] || base2+="${base2:+; }cheat: $c"
    fi
    if [[ -n $base2 ]]; then
      stage2_note="stage 2 not run: the unmutated judge fails in the CMake build ($base2; see $work/base/*.log)"
      keep=1
      ok=0
    fi
  fi
  if ((ok)); then
    # test_game_lan_car_states: each copy takes every ncopies-th survivor.
    for ((k = 1; k <= ncopies; k++)); do
      (
        n=0
        for i in "${survivors[@]}"; do
          n=$((n + 1))
          (((n - 1) % ncopies == k - 1)) || continue
          echo "stage 2: $n/${#survivors[@]} ${names[$i]}" >&2
          stage2_one "$i" "$mirror/$k" "$copy_jobs" test_game_lan_car_states "$work/m$i/car_states"
        done
      ) &
      children+=($!)
    done
    wait
    children=()
    for i in "${survivors[@]}"; do take_stage2 "$i" "$work/m$i/car_states" car_states 2; done
    # test_game_lan_cheat: one at a time (it runs two games on the network).
    if ((cheat)); then
      left=()
      for i in "${survivors[@]}"; do [[ ${verdict[$i]} == SURVIVED ]] && left+=("$i"); done
      n=0
      for i in "${left[@]}"; do
        n=$((n + 1))
        echo "stage 2, cheat: $n/${#left[@]} ${names[$i]}" >&2
        stage2_one "$i" "$mirror/1" "$njobs" test_game_lan_cheat "$work/m$i/cheat"
        take_stage2 "$i" "$work/m$i/cheat" cheat 3
      done
    fi
  fi
  stage2_time=$((SECONDS - stage2_start))
  echo "stage 2: ${stage2_time} s" >&2
fi

# --- The table ----------------------------------------------------------------

w_name=8 w_what=10
for i in "${chosen[@]}"; do
  ((${#names[$i]} > w_name)) && w_name=${#names[$i]}
  ((${#whats[$i]} > w_what)) && w_what=${#whats[$i]}
done
row() { printf "%-${w_name}s  %-${w_what}s  %-10s  %-5s  %s\n" "$@"; }
row MUTATION VALUE/WHAT VERDICT RAN TESTS
killed=0 survived=0 stale=0 nocompile=0 killed1=0 killed2=0 killed3=0
for i in "${chosen[@]}"; do
  row "${names[$i]}" "${whats[$i]}" "${verdict[$i]}" "${ran[$i]:--}" "${failing[$i]}"
  case ${verdict[$i]} in
    KILLED)
      killed=$((killed + 1))
      case ${failing[$i]} in
        judge:*) killed1=$((killed1 + 1)) ;;
        car_states:*) killed2=$((killed2 + 1)) ;;
        *) killed3=$((killed3 + 1)) ;;
      esac
      ;;
    SURVIVED) survived=$((survived + 1)) ;;
    STALE) stale=$((stale + 1)) ;;
    NO-COMPILE) nocompile=$((nocompile + 1)) ;;
  esac
done
[[ -z $stage2_note ]] || echo "$stage2_note"
stages="stage 1 ${stage1_time} s"
if ((fast)); then
  stages+=", stage 2 skipped (--fast)"
elif ((${#survivors[@]} > 0)); then
  stages+=", stage 2 ${stage2_time} s"
fi
echo "${#chosen[@]} mutations: $killed killed (stage 1 $killed1, car states $killed2, cheat $killed3)," \
  "$survived survived, $stale stale, $nocompile not compiled" \
  "($stages; $((SECONDS - start_time)) s in all)"
exit 0
