#!/bin/sh
# run_all.sh - every benchmark of docs/benchmarks.md, run once, one after
# the other, into one log: its figures and those of docs/limits.md come from one
# run on one machine. It builds nothing; build the Release tree first:
#
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/release --target bench_jpeg bench_primitives \
#     bench_bilevel bench_threshold bench_colour bench_cropdeskew \
#     bench_recognition bench_zone_reader bench_punch_holes \
#     bench_colour_registration bench_carrier bench_formlines \
#     bench_multidoc bench_backend bench_pipeline bench_orientation \
#     backend_stage merrow-emulator
#
# Each benchmark runs with the rounds docs/benchmarks.md gives it, or its
# own default where the page gives none. The machine's load is written
# before the first benchmark, before each one and after the last: the
# figures are only as good as the machine was quiet.
#
# usage: sh bench/run_all.sh [BUILD_DIR] [LOG]
#   BUILD_DIR  a Release build (default build/release)
#   LOG        the log (default BUILD_DIR/bench/run_all.log, replaced)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
log=${2:-$build/bench/run_all.log}

# One line per benchmark: its program and its arguments, in the order of
# docs/benchmarks.md; bench_feed.sh and bench_scan.sh run last.
benchmarks='bench_jpeg 7
bench_primitives 7
bench_bilevel
bench_threshold 5
bench_colour
bench_cropdeskew
bench_recognition
bench_zone_reader
bench_punch_holes
bench_colour_registration
bench_carrier
bench_formlines
bench_multidoc
bench_backend
bench_pipeline
bench_orientation'

# Everything must be there before the first benchmark runs: a run that
# stops half way is no one run.
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ "$type" != Release ]; then
  echo "$build is not a Release build (build type '${type:-none}')" >&2
  exit 2
fi
missing=
for name in $(echo "$benchmarks" | cut -d' ' -f1); do
  [ -x "$build/bench/$name" ] || missing="$missing $name"
done
[ -x "$build/emulator/merrow-emulator" ] || missing="$missing merrow-emulator"
[ -d "$build/stage" ] || missing="$missing backend_stage"
if [ -n "$missing" ]; then
  echo "not built in $build:$missing" >&2
  exit 2
fi

# say TEXT: a line on the screen and in the log.
say() {
  echo "$*"
  echo "$*" >>"$log"
}
load() {
  read -r one five fifteen _ </proc/loadavg
  say "machine load $1: $one $five $fifteen (1, 5 and 15 min) on $(nproc) cores"
}
# run NAME COMMAND...: one benchmark, its output and errors into the log.
failed=
run() {
  name=$1
  shift
  say ""
  say "=== $name: $*"
  load "before $name"
  start=$(date +%s)
  if "$@" </dev/null >>"$log" 2>&1; then
    say "=== $name: done in $(($(date +%s) - start)) s"
  else
    say "=== $name: FAILED (status $?) after $(($(date +%s) - start)) s"
    failed="$failed $name"
  fi
}

mkdir -p "$(dirname "$log")"
: >"$log"
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || commit="$commit with local changes"
say "run_all.sh: every benchmark of docs/benchmarks.md, once; $build at $commit, $(date -u '+%Y-%m-%d %H:%M UTC')"
load "before the first benchmark"
while read -r name args; do
  # shellcheck disable=SC2086 # the arguments are words
  run "$name" "$build/bench/$name" $args
done <<EOF
$benchmarks
EOF
run bench_feed.sh sh bench/bench_feed.sh "$build"
run bench_scan.sh sh bench/bench_scan.sh "$build"
say ""
load "after the last benchmark"
say "log: $log"
if [ -n "$failed" ]; then
  say "failed:$failed"
  exit 1
fi
