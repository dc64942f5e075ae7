#!/bin/sh
# compare-release.sh - every family benchmark of this tree against the image
# library of an earlier commit, into one table. It builds that commit's
# libLumivex in Release beside the tree (a git worktree under build/, its
# library target only, with the compiler of the tree's build), then runs
# each benchmark with --against (bench/bench_against.h; bench_scan.sh takes
# the same option), each loading both libraries and calling them in turn
# on the same pages. The table gives per export the median CPU time new
# and old with the rounds' range, the rounds' ratios, instructions new/old
# where perf counters are readable, and whether the outputs are
# byte-identical (or how they differ); its head names both commits, the
# host's processor and vector extensions, the load and the date.
#
# It is a developer's tool: it prints figures and gives no verdict. Build
# the tree's Release benchmarks first (the targets run_all.sh names,
# bench_magnification, which runs only against another library, and
# backend_stage and merrow-emulator for the scan).
#
# usage: sh tools/compare-release.sh COMMIT [BUILD_DIR] [LOG]
#   COMMIT     the earlier commit (a release)
#   BUILD_DIR  this tree's Release build (default build/release)
#   LOG        the table and every benchmark's output (default
#              BUILD_DIR/compare-COMMIT.md, replaced)
# COMPARE_LIBRARY=PATH takes an earlier libLumivex.so built elsewhere
# instead of building one (it must be that commit's, built the same way);
# J sets the build's parallel jobs (default: the CPU count). The worktree
# and its build stay for the next run against the same commit;
# `git worktree remove --force build/compare-SHORT` takes them away.
set -eu
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || {
  echo "usage: sh tools/compare-release.sh COMMIT [BUILD_DIR] [LOG]" >&2
  exit 2
}
commit=$(git rev-parse --verify "$1^{commit}")
short=$(git rev-parse --short=8 "$commit")
build=$(cd "${2:-build/release}" && pwd)
log=${3:-$build/compare-$short.md}
cache=$build/CMakeCache.txt
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$cache" 2>/dev/null || true)
if [ "$type" != Release ]; then
  echo "$build is not a Release build (build type '${type:-none}')" >&2
  exit 2
fi
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }

# The earlier library: built in a worktree of the commit under build/, as
# the tree is built (same compilers, launcher and linker flags), library
# target only.
library=${COMPARE_LIBRARY:-}
if [ -z "$library" ]; then
  tree=$PWD/build/compare-$short
  [ -d "$tree" ] || git worktree add --detach "$tree" "$commit" >/dev/null
  if [ ! -f "$tree/build/release/build.ninja" ]; then
    cmake -S "$tree" -B "$tree/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER="$(setting CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(setting CMAKE_CXX_COMPILER)" \
      -DCMAKE_C_COMPILER_LAUNCHER="$(setting CMAKE_C_COMPILER_LAUNCHER)" \
      -DCMAKE_CXX_COMPILER_LAUNCHER="$(setting CMAKE_CXX_COMPILER_LAUNCHER)" \
      -DCMAKE_SHARED_LINKER_FLAGS="$(setting CMAKE_SHARED_LINKER_FLAGS)" >/dev/null
  fi
  cmake --build "$tree/build/release" -j "${J:-$(nproc)}" --target Lumivex
  library=$(find "$tree/build/release" -name libLumivex.so -type f | head -n 1)
fi
[ -f "$library" ] || {
  echo "no libLumivex.so of $short (${library:-not built})" >&2
  exit 2
}

# One line per benchmark: its program and its arguments (rounds, and the
# smaller page sets of the set benchmarks). bench_memory keeps its own
# report (resident memory, a process per library) and is added below the
# table.
benchmarks='bench_jpeg 5
bench_bilevel 9
bench_blankpage
bench_threshold 7
bench_colour 5
bench_cropdeskew --rounds 7 --no-unpaper
bench_recognition 5
bench_zone_reader 20
bench_punch_holes 7
bench_colour_registration 7
bench_magnification 5
bench_carrier
bench_formlines 5
bench_multidoc 7 0
bench_orientation 24 4
bench_orientation_documents'

say() {
  echo "$*"
  echo "$*" >>"$log"
}
mkdir -p "$(dirname "$log")"
: >"$log"
rm -f "$log.runs"
out=$(mktemp)
rows=$(mktemp)
notes=$(mktemp)
trap 'rm -f "$out" "$rows" "$notes"' EXIT
new=$(git rev-parse --short=8 HEAD)
git diff --quiet HEAD || new="$new with local changes"
cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1) (family $(sed -n \
  's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -n 1), model $(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo |
  head -n 1))"
vectors=$(for flag in avx512f avx512bw avx512vl avx2 sse4_2 sse4_1; do
  grep -qw "$flag" /proc/cpuinfo && printf '%s ' "$flag"
done)
compiler="$(basename "$(setting CMAKE_CXX_COMPILER)") $(setting CMAKE_CXX_FLAGS_RELEASE)"
load() { cut -d' ' -f1-3 /proc/loadavg; }

say "# libLumivex $new against $short"
say ""
say "- new: $new, $build ($compiler)"
say "- old: $commit, $library"
say "- host: $cpu, $(nproc) cores; vector extensions: ${vectors:-none named}"
say "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); load (1, 5, 15 min) before: $(load)"
failed=
# collect NAME COMMAND...: one benchmark's --against run; its rows into the
# table, its head lines into the notes, its whole output into the log.
collect() {
  name=$1
  shift
  echo "running $name --against ..." >&2
  if "$@" </dev/null >"$out" 2>&1; then
    grep '^| [a-z]' "$out" | grep -v '^| benchmark |' >>"$rows" || true
  else
    echo "- $name: FAILED (status $?)" >>"$notes"
    failed="$failed $name"
  fi
  sed -n 's/^against: //p' "$out" | sed "s/^/- $name: /" >>"$notes"
  { echo; echo "## $*"; cat "$out"; } >>"$log.runs"
}
while read -r name args; do
  program=$build/bench/$name
  if [ ! -x "$program" ]; then
    echo "- $name: not built in $build" >>"$notes"
  elif ! grep -q -- '--against' "$program"; then
    echo "- $name: takes no --against yet" >>"$notes"
  else
    # shellcheck disable=SC2086 # the arguments are words
    collect "$name" "$program" $args --against "$library"
  fi
done <<EOF
$benchmarks
EOF
if [ -x "$build/emulator/merrow-emulator" ] && [ -d "$build/stage" ]; then
  collect bench_scan.sh sh bench/bench_scan.sh --against "$library" "$build" 5 3
else
  echo "- bench_scan.sh: no staged build in $build" >>"$notes"
fi
say "- load after: $(load)"
say ""
say "| benchmark | case | new ms | old ms | new/old time | new/old instructions | outputs |"
say "|---|---|---|---|---|---|---|"
tee -a "$log" <"$rows"
say ""
say "Per benchmark (libraries, rounds, counters, load at its start):"
tee -a "$log" <"$notes"
if [ -x "$build/bench/bench_memory" ]; then
  say ""
  say "Memory held after scans (bench_memory --against, a process per library):"
  say '```'
  "$build/bench/bench_memory" --against "$library" 2>&1 | tee -a "$log" || failed="$failed bench_memory"
  say '```'
fi
if [ -f "$log.runs" ]; then
  cat "$log.runs" >>"$log"
  rm -f "$log.runs"
fi
echo "log: $log" >&2
if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
