#!/bin/sh
# bench_scan.sh - the scan path as installed: scanimage --batch of N sheets,
# A4 at 300 dpi, colour, both sides, through the staged backend of a build
# against the project's emulator, the way a user scans. Four runs, one after
# the other on the same machine: JPEG and raw transfer, each with
# libjpeg-turbo beside the image library and without it (the library's own
# codec). For each it prints scanimage's CPU time (user + system) per page,
# wall time per page, minor page faults per page and peak resident memory,
# and the CPU per page as a ratio to 250 ms, the budget of one core behind a
# duplex scanner at 120 pages per minute. Then the same for 150 and 600 dpi
# (JPEG, as installed), as ratios to 300 dpi (pixels: 0.25 and 4 times).
#
# usage: sh bench/bench_scan.sh [BUILD_DIR] [SHEETS]
#   BUILD_DIR  a Release build with its stage (default build/release; run
#              sh tools/run.sh once, or build targets backend_stage and
#              merrow-emulator)
#   SHEETS     sheets per run (default 10: 20 pages)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/release}" && pwd)
sheets=${2:-10}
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

# report LABEL "cpu wall faults rss"
report() {
  echo "$2" | awk -v label="$1" -v b="$budget" \
    '{ printf "  %-34s %7.1f ms CPU  %7.1f ms wall  %6d faults  %5.0f MB peak RSS  %5.2f of budget\n",
       label, $1, $2, $3, $4 / 1024, $1 / b }'
}

echo "scanimage --batch, $sheets sheets A4 colour duplex ($pages pages) against the emulator, per page:"
uptime | sed 's/.*load/machine load/'
for transfer in jpeg raw; do
  extra=""
  [ "$transfer" = raw ] && extra="--no-jpeg"
  # shellcheck disable=SC2086
  report "300 dpi $transfer, with libjpeg-turbo" "$(run "$build/stage" 300 $extra)"
  # shellcheck disable=SC2086
  report "300 dpi $transfer, own codec" "$(run "$work/stage-own" 300 $extra)"
done

echo "cost against resolution (JPEG, with libjpeg-turbo; pixels 0.25x, 1x, 4x of 300 dpi):"
base=$(run "$build/stage" 300)
for resolution in 150 600; do
  line=$(run "$build/stage" "$resolution")
  report "$resolution dpi" "$line"
  echo "$line $base" | awk -v r="$resolution" '{ printf "  %-34s %7.2f times the CPU of 300 dpi\n", r " dpi / 300 dpi", $1 / $5 }'
done
