#!/bin/sh
# bench_scan.sh - the scan path as installed: scanimage --batch of N sheets,
# A4 at 300 dpi, colour, both sides, through the staged backend of a build
# against the project's emulator, the way a user scans. The set-ups: JPEG
# and raw transfer, each with libjpeg-turbo beside the image library and
# without it (the library's own codec), and JPEG as installed at 150 and
# 600 dpi. For each it prints scanimage's CPU time (user + system) per page,
# wall time per page, minor page faults per page and peak resident memory,
# and the CPU per page as a ratio to 250 ms, the budget of one core behind a
# duplex scanner at 120 pages per minute; 150 and 600 dpi also as ratios to
# 300 dpi (pixels: 0.25 and 4 times).
#
# A shared machine's load shifts from one minute to the next, and a run's
# cost depends on what ran just before it, so the set-ups run in rounds:
# every round runs each set-up once, in turn, the odd rounds in the reverse
# order, with the machine's load printed before each round. Printed per
# set-up: the median of its rounds, and the lowest and highest CPU.
#
# usage: sh bench/bench_scan.sh [BUILD_DIR] [SHEETS] [ROUNDS]
#   BUILD_DIR  a Release build with its stage (default build/release; run
#              sh tools/run.sh once, or build targets backend_stage and
#              merrow-emulator)
#   SHEETS     sheets per run (default 10: 20 pages)
#   ROUNDS     rounds (default 3)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/release}" && pwd)
sheets=${2:-10}
rounds=${3:-3}
pages=$((sheets * 2))
emulator=$build/emulator/merrow-emulator
[ -x "$emulator" ] && [ -d "$build/stage" ] || {
  echo "no staged build in $build (build the targets backend_stage and merrow-emulator)" >&2
  exit 2
}
work=$(mktemp -d /tmp/mrz-bench-scan-XXXXXX)
# The emulator feeds as fast as scanimage reads: wall time is the host's.
MRZ_EMU_FEED_RATE=0
. backend/tests/scanenv.sh
trap 'mrz_stop_emulator; rm -rf "$work"' EXIT INT TERM

# A second stage without libjpeg-turbo beside the library: it falls back to
# its own codec.
cp -a "$build/stage" "$work/stage-own"
rm -f "$work/stage-own/lib/sane/merrow_rz_series/libjpeg-turbo.so" \
      "$work/stage-own/lib/sane/merrow_rz_series/libjpeg.so.62"

device="merrow_rz_series:netscan:3A5D:0101"
budget=250

# run STAGE RESOLUTION EMULATOR-OPTIONS...: prints "cpu_ms wall_ms faults rss_kb"
# per page (RSS for the whole run). The scan area is A4 (210 x 297 mm); the
# default area is the largest the feeder takes, a third more pixels.
run() {
  stage=$1 resolution=$2
  shift 2
  mrz_start_emulator "$stage" "$emulator" "$work/run" --pages "$sheets" --duplex-mode 7 "$@"
  rm -f "$work/out"-*.pnm
  /usr/bin/time -o "$work/time" -f "%U %S %e %R %M" \
    scanimage -d "$device" --source "ADF Duplex" --mode Color --resolution "$resolution" -x 210 -y 297 \
      --batch="$work/out-%03d.pnm" --format=pnm >/dev/null 2>"$work/scanimage.err" || true
  mrz_stop_emulator
  got=$(ls "$work"/out-*.pnm 2>/dev/null | wc -l)
  if [ "$got" -ne "$pages" ]; then
    echo "scanimage wrote $got of $pages pages:" >&2
    tail -5 "$work/scanimage.err" >&2
    return 1
  fi
  read -r user sys wall faults rss <"$work/time"
  awk -v u="$user" -v s="$sys" -v w="$wall" -v f="$faults" -v r="$rss" -v n="$pages" \
    'BEGIN { printf "%.1f %.1f %.0f %d\n", (u + s) * 1000 / n, w * 1000 / n, f / n, r }'
}

# The set-ups: label, stage, resolution, emulator options.
setups="jpeg300|300 dpi jpeg, with libjpeg-turbo|$build/stage|300|
jpeg300own|300 dpi jpeg, own codec|$work/stage-own|300|
raw300|300 dpi raw, with libjpeg-turbo|$build/stage|300|--no-jpeg
raw300own|300 dpi raw, own codec|$work/stage-own|300|--no-jpeg
jpeg150|150 dpi jpeg, with libjpeg-turbo|$build/stage|150|
jpeg600|600 dpi jpeg, with libjpeg-turbo|$build/stage|600|"

echo "scanimage --batch, $sheets sheets A4 colour duplex ($pages pages) against the emulator, $rounds rounds"
round=0
while [ "$round" -lt "$rounds" ]; do
  order=$(echo "$setups" | if [ $((round % 2)) -eq 1 ]; then tac; else cat; fi)
  echo "round $((round + 1)): $(uptime | sed 's/.*load/machine load/')"
  while IFS='|' read -r key label stage resolution options; do
    # shellcheck disable=SC2086
    line=$(run "$stage" "$resolution" $options </dev/null) || exit 1
    echo "$line" >>"$work/$key"
  done <<EOF
$order
EOF
  round=$((round + 1))
done

# The median of a set-up's rounds (each column apart): "cpu wall faults rss",
# then the lowest and the highest CPU.
median() {
  for column in 1 2 3 4; do
    cut -d' ' -f"$column" "$work/$1" | sort -g | awk '{ v[NR] = $1 } END { printf "%s ", v[int((NR + 1) / 2)] }'
  done
  cut -d' ' -f1 "$work/$1" | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s\n", v[1], v[NR] }'
}

# report LABEL "cpu wall faults rss low high"
report() {
  echo "$2" | awk -v label="$1" -v b="$budget" \
    '{ printf "  %-34s %7.1f ms CPU (%.1f-%.1f)  %7.1f ms wall  %6d faults  %5.0f MB peak RSS  %5.2f of budget\n",
       label, $1, $5, $6, $2, $3, $4 / 1024, $1 / b }'
}

echo "per page, the median of $rounds rounds (CPU lowest-highest):"
echo "$setups" | while IFS='|' read -r key label stage resolution options; do
  report "$label" "$(median "$key")"
done
echo "cost against resolution (JPEG, with libjpeg-turbo; pixels 0.25x, 1x, 4x of 300 dpi):"
base=$(median jpeg300)
for resolution in 150 600; do
  echo "$(median "jpeg$resolution") $base" |
    awk -v r="$resolution" '{ printf "  %-34s %7.2f times the CPU of 300 dpi\n", r " dpi / 300 dpi", $1 / $7 }'
done
echo "raw transfer, with libjpeg-turbo / own codec: $(echo "$(median raw300) $(median raw300own)" |
  awk '{ printf "%.2f", $1 / $7 }') times the CPU"
