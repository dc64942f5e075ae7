#!/bin/sh
# bench_feed.sh - how long a batch takes from a feeder that needs its time
# for each sheet: scanimage --batch of N two-sided sheets, A4 colour at
# 300 dpi, through the staged backend of a build and the real driver
# against the project's emulator, once as the backend scans a batch (the
# first sheet page by page, then in batch mode: the scanner feeds on while
# the driver reads up to a sheet ahead) and once page by page throughout
# (cache mode "None": a sheet is picked only when the frontend asks for its
# page). Two feeders: one whose every sheet takes 400 ms to be picked (the
# emulator's --pick-time), one that picks 600 sheets a minute (--feed-rate).
# Printed per set-up: the wall time of the batch, the median of the rounds
# with the lowest and the highest, and the batch mode's time as a ratio to
# the page-by-page time of the same round (the median of the rounds'
# ratios, with the lowest and the highest).
#
# With OTHER_BUILD, a second build's stage scans the same batch with its
# default settings in every round too, against the same emulator (this
# build's), and its time is set against the batch mode's: how a change of
# the backend or the driver moves a batch's time.
#
# The set-ups of a feeder run in rounds, in turn, the odd rounds in the
# reverse order, with the machine's load printed before each round.
#
# usage: sh bench/bench_feed.sh [BUILD_DIR] [SHEETS] [ROUNDS] [OTHER_BUILD]
#   BUILD_DIR    a Release build with its stage (default build/release; build
#                the targets backend_stage and merrow-emulator)
#   SHEETS       sheets per batch (default 20: 40 pages)
#   ROUNDS       rounds (default 3)
#   OTHER_BUILD  a second build with a stage (optional)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
sheets=${2:-20}
rounds=${3:-3}
other=${4:+$(cd "$4" && pwd)}
pages=$((sheets * 2))
emulator=$build/emulator/merrow-emulator
[ -x "$emulator" ] && [ -d "$build/stage" ] || {
  echo "no staged build in $build (build the targets backend_stage and merrow-emulator)" >&2
  exit 2
}
[ -z "$other" ] || [ -d "$other/stage" ] || { echo "no stage in $other" >&2; exit 2; }
work=$(mktemp -d /tmp/mrz-bench-feed-XXXXXX)
. backend/tests/scanenv.sh
trap 'mrz_stop_emulator; rm -rf "$work"' EXIT INT TERM
device="merrow_rz_series:netscan:3A5D:0101"

# run STAGE FEEDER-OPTIONS SCANIMAGE-OPTIONS: prints the batch's wall
# seconds; the emulator's feeder as the options say. Its variables are
# its own: sh has no local ones, and the callers' loops use theirs.
run() {
  run_stage=$1 run_feeder=$2 run_scan=$3
  # shellcheck disable=SC2086
  mrz_start_emulator "$run_stage" "$emulator" "$work/run" --pages "$sheets" --duplex-mode 7 $run_feeder
  rm -f "$work"/out-*.pnm
  # shellcheck disable=SC2086
  /usr/bin/time -o "$work/time" -f "%e" \
    scanimage -d "$device" --source "ADF Duplex" --mode Color --resolution 300 -x 210 -y 297 $run_scan \
      --batch="$work/out-%03d.pnm" --format=pnm >/dev/null 2>"$work/scanimage.err" || true
  mrz_stop_emulator
  mrz_count_pages "$work" "$pages" || return 1
  cat "$work/time"
}

# Numbers, one a line, to "median lowest highest" (the median of an even
# count is the mean of the two middle ones).
spread() {
  sort -g | awk '{ v[NR] = $1 }
    END { printf "%s %s %s\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'
}

# ratio A B: A's time over B's, round by round: "median lowest highest".
ratio() {
  paste -d' ' "$work/$1" "$work/$2" | awk '{ print $1 / $2 }' | spread
}

setups="batch|batch mode after the first sheet|$build/stage|
page|page by page (cache mode None)|$build/stage|--cachemode None"
[ -z "$other" ] || setups="$setups
other|$other, its defaults|$other/stage|"

echo "scanimage --batch, $sheets sheets A4 colour duplex ($pages pages, JPEG transfer) through the real driver" \
  "against the emulator, $rounds rounds; wall time of the batch"
echo "compared: the same batch from the same feeder, the backend in batch mode after the first sheet against"
echo "page by page throughout${other:+, and against the build in $other}"
for feeder in "--pick-time 400 --feed-rate 0|every sheet takes 400 ms to be picked" \
  "--pick-time 0 --feed-rate 600|600 sheets a minute"; do
  options=${feeder%%|*}
  echo "feeder: ${feeder#*|} (emulator $options)"
  rm -f "$work/batch" "$work/page" "$work/other"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    order=$(echo "$setups" | if [ $((round % 2)) -eq 1 ]; then tac; else cat; fi)
    echo "  round $((round + 1)): $(uptime | sed 's/.*load/machine load/')"
    while IFS='|' read -r key label stage scan; do
      run "$stage" "$options" "$scan" </dev/null >>"$work/$key" || exit 1
    done <<EOF
$order
EOF
    round=$((round + 1))
  done
  echo "$setups" | while IFS='|' read -r key label stage scan; do
    spread <"$work/$key" | awk -v label="$label" -v n="$pages" \
      '{ printf "  %-46s %6.2f s (%.2f-%.2f)  %5.0f ms a page\n", label, $1, $2, $3, $1 * 1000 / n }'
  done
  ratio batch page | awk '{ printf "  batch mode / page by page: %.3f (%.3f-%.3f)\n", $1, $2, $3 }'
  [ -z "$other" ] || ratio other batch |
    awk '{ printf "  other build / batch mode:  %.3f (%.3f-%.3f)\n", $1, $2, $3 }'
done
