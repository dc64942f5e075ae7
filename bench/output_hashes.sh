#!/bin/sh
# output_hashes.sh - what the library made in every benchmark, as hashes:
# each benchmark runs once with its fewest rounds (the page-set ones on a
# small set), and only its "output" lines are printed, each after the
# benchmark's name, sorted. Two trees that make the same outputs print the
# same lines:
#
#   sh bench/output_hashes.sh build/release >before.txt
#   sh bench/output_hashes.sh ../other/build/release >after.txt
#   diff before.txt after.txt
#
# It builds nothing; build the targets run_all.sh names first. A benchmark
# that is missing or fails prints a line saying so, and the script then
# ends with status 1.
#
# usage: sh bench/output_hashes.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)

# One line per benchmark: its program and its arguments.
benchmarks='bench_jpeg 1
bench_primitives 1
bench_bilevel 1
bench_threshold 1
bench_colour 1
bench_cropdeskew --rounds 1 --no-unpaper
bench_recognition 1
bench_zone_reader 10
bench_punch_holes 1
bench_colour_registration 1
bench_carrier --runs 1
bench_formlines 1
bench_multidoc 1 1
bench_backend 2 1
bench_pipeline 1 1
bench_orientation 24 2 1000'

out=$(mktemp)
lines=$(mktemp)
trap 'rm -f "$out" "$lines"' EXIT
failed=0
while read -r name args; do
  if [ ! -x "$build/bench/$name" ]; then
    echo "$name: not built in $build" >>"$lines"
    failed=1
    continue
  fi
  # shellcheck disable=SC2086 # the arguments are words
  if "$build/bench/$name" $args </dev/null >"$out" 2>/dev/null; then
    sed -n "s/^output /$name: output /p" "$out" >>"$lines"
  else
    echo "$name: FAILED (status $?)" >>"$lines"
    failed=1
  fi
done <<EOF
$benchmarks
EOF
LC_ALL=C sort "$lines"
exit $failed
