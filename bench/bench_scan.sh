#!/bin/sh
# bench_scan.sh - the scan path as installed: scanimage --batch of N sheets,
# A4 at 300 dpi, colour, both sides, through the staged backend of a build
# against the project's emulator, the way a user scans. The set-ups: JPEG
# and raw transfer, each with libjpeg-turbo beside the image library and
# without it (the library's own codec), JPEG as installed with every page
# sent to /dev/null (the scan's own work, no file written), the same with
# the AVX2 build of the page copy-out's byte table where the backend picks
# another (MRZ_BYTE_TABLE, see backend/ByteTable.h), and JPEG at 150 and
# 600 dpi; it names the byte table build the backend picks. For each it
# prints scanimage's CPU time (user + system) per page, wall time per page,
# minor page faults per page and peak resident memory, the CPU per page as
# a ratio to a reference measured in the same run (one djpeg decode of the
# same page), and as a ratio to 250 ms, the budget of one core behind a
# duplex scanner at 120 pages per minute; 150 and 600 dpi also as ratios to
# 300 dpi (pixels: 0.25 and 4 times).
#
# The reference page is the front page of a one-sheet scan at 300 dpi
# (JPEG, not timed), coded as the emulator codes the pages it sends: with
# the quantisation tables the driver sent it (read from the emulator's
# exchange log; its own quality 80 when none came), 4:2:0 sampling, by
# cjpeg. The reference set-up runs djpeg on it once per page of a scan
# set-up (to /dev/null), one process each, and counts the CPU of one.
#
# A shared machine's load shifts from one minute to the next, and a run's
# cost depends on what ran just before it, so the set-ups run in rounds:
# every round runs each set-up once, in turn, the odd rounds in the reverse
# order, with the machine's load printed before each round. Printed per
# set-up: the median of its rounds, and the lowest and highest CPU; each
# ratio is the median of the rounds' ratios (a set-up against the
# reference of the same round), with the lowest and highest.
#
# With --against PATH (an earlier libLumivex.so built the same way) it
# runs the scan set-ups that reach the image library (JPEG with
# libjpeg-turbo beside it and with its own codec, raw) through the build's
# stage and through a copy of it holding the earlier library, in turn in
# every round, and prints one table row a set-up as the benchmarks'
# --against does (bench/bench_against.h): the CPU per page new and old
# with the rounds' ratios, instructions where perf can count them, and
# whether the scanned pages of the first round are byte-identical. Each
# is a scanimage process of its own: what the row compares is the whole
# scan's work, the library's part of it included.
#
# usage: sh bench/bench_scan.sh [--against PATH] [BUILD_DIR] [SHEETS] [ROUNDS]
#   BUILD_DIR  a Release build with its stage (default build/release; run
#              sh tools/run.sh once, or build targets backend_stage and
#              merrow-emulator)
#   SHEETS     sheets per run (default 10: 20 pages)
#   ROUNDS     rounds (default 3)
set -eu
against=
if [ "${1:-}" = --against ]; then
  [ -f "${2:-}" ] || { echo "--against needs the path of a libLumivex.so" >&2; exit 2; }
  against=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  shift 2
fi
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

# The stages holding the earlier library: as installed and without
# libjpeg-turbo.
if [ -n "$against" ]; then
  library=lib/sane/merrow_rz_series/libLumivex.so_x64_1.0_merrow_rz_series
  cp -a "$build/stage" "$work/stage-old"
  cp -a "$work/stage-own" "$work/stage-own-old"
  cp "$against" "$work/stage-old/$library"
  cp "$against" "$work/stage-own-old/$library"
fi
# perf counts the scans' instructions where the kernel lets it.
perf=
if [ -n "$against" ] && command -v perf >/dev/null &&
  perf stat -x, -e instructions:u -o "$work/perf" true 2>/dev/null && ! grep -q '<not' "$work/perf"; then
  perf="perf stat -x, -e instructions:u -o $work/perf --"
fi

device="merrow_rz_series:netscan:3A5D:0101"
budget=250

# run STAGE RESOLUTION SINK TABLE EMULATOR-OPTIONS...: prints "cpu_ms wall_ms
# faults rss_kb" per page (RSS for the whole run). TABLE names the byte
# table build of the copy-out (empty: the backend's pick). The scan area is
# A4 (210 x 297 mm); the default area is the largest the feeder takes, a
# third more pixels. SINK "file" writes the pages into files, "null" sends them to
# /dev/null: scanimage writes each page to its name with ".part" added and
# then renames it, so each such name is made a link to /dev/null first.
run() {
  stage=$1 resolution=$2 sink=$3 table=$4
  shift 4
  mrz_start_emulator "$stage" "$emulator" "$work/run" --pages "$sheets" --duplex-mode 7 "$@"
  rm -f "$work/out"-*.pnm "$work/out"-*.pnm.part
  if [ "$sink" = null ]; then
    i=1
    while [ "$i" -le "$pages" ]; do
      ln -s /dev/null "$work/out-$(printf %03d "$i").pnm.part"
      i=$((i + 1))
    done
  fi
  # shellcheck disable=SC2086 # perf's words
  /usr/bin/time -o "$work/time" -f "%U %S %e %R %M" $perf \
    env ${table:+MRZ_BYTE_TABLE=$table} scanimage -d "$device" --source "ADF Duplex" --mode Color \
      --resolution "$resolution" -x 210 -y 297 --batch="$work/out-%03d.pnm" --format=pnm \
      >/dev/null 2>"$work/scanimage.err" || true
  mrz_stop_emulator
  mrz_count_pages "$work" "$pages" || return 1
  if [ "$sink" = null ] && [ ! -L "$work/out-001.pnm" ]; then
    echo "this scanimage writes its pages without a .part name: they cannot go to /dev/null" >&2
    return 1
  fi
  read -r user sys wall faults rss <"$work/time"
  if [ -n "$perf" ]; then
    awk -F, -v n="$pages" '$3 ~ /^instructions/ { printf "%.0f\n", $1 / n }' "$work/perf" >"$work/instructions"
  fi
  awk -v u="$user" -v s="$sys" -v w="$wall" -v f="$faults" -v r="$rss" -v n="$pages" \
    'BEGIN { printf "%.1f %.1f %.0f %d\n", (u + s) * 1000 / n, w * 1000 / n, f / n, r }'
}

# The reference page: the front page of a one-sheet scan, coded as the
# emulator codes what it sends (see the top).
reference_page() {
  mrz_start_emulator "$build/stage" "$emulator" "$work/ref" --pages 1 --duplex-mode 7
  SANE_DEBUG_MERROW_RZ_SERIES=3 scanimage -d "$device" --source "ADF Duplex" --mode Color --resolution 300 -x 210 -y 297 \
    --batch="$work/ref-%03d.pnm" --format=pnm >/dev/null 2>"$work/scanimage.err" || true
  mrz_stop_emulator
  [ -s "$work/ref-001.pnm" ] || {
    echo "the reference scan wrote no page:" >&2
    tail -5 "$work/scanimage.err" >&2
    return 1
  }
  # The last JPEG-table send of the exchange: 4 bytes of header, then the
  # luminance and chrominance tables, 64 steps each in natural order.
  awk '/RX CMD AA5A31008B/ { want = 1; next } want && $1 == "RX" && $2 == "DATA" { hex = $3; want = 0 }
       END { if (length(hex) == 264) for (i = 0; i < 128; ++i)
               printf "%d%s", ("0x" substr(hex, 9 + 2 * i, 2)) + 0, (i % 8 == 7) ? "\n" : " " }' \
    "$work/ref/exchange.log" >"$work/tables.txt"
  if [ "$(wc -w <"$work/tables.txt")" -eq 128 ]; then
    reference_coding="the driver's tables"
    cjpeg -qtables "$work/tables.txt" -qslots 0,1,1 -sample 2x2 -outfile "$work/page.jpg" "$work/ref-001.pnm"
  else
    reference_coding="quality 80"
    cjpeg -quality 80 -sample 2x2 -outfile "$work/page.jpg" "$work/ref-001.pnm"
  fi
  rm -f "$work"/ref-*.pnm
  copy_out=$(sed -n 's/.*Page copy-out byte table: //p' "$work/scanimage.err" | head -n 1)
}

# reference: prints "cpu_ms wall_ms faults rss_kb" of one djpeg decode of
# the reference page, from as many decodes (one process each) as a scan
# set-up has pages.
reference() {
  /usr/bin/time -o "$work/time" -f "%U %S %e %R %M" \
    sh -c 'i=0; while [ "$i" -lt "$1" ]; do djpeg -outfile /dev/null "$2"; i=$((i + 1)); done' \
    sh "$pages" "$work/page.jpg"
  read -r user sys wall faults rss <"$work/time"
  awk -v u="$user" -v s="$sys" -v w="$wall" -v f="$faults" -v r="$rss" -v n="$pages" \
    'BEGIN { printf "%.1f %.1f %.0f %d\n", (u + s) * 1000 / n, w * 1000 / n, f / n, r }'
}

# Numbers, one a line, to "median lowest highest" (the median of an even
# count is the mean of the two middle ones).
spread() {
  sort -g | awk '{ v[NR] = $1 }
    END { printf "%s %s %s\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'
}

# The CPU of set-up A over set-up B round by round: "median lowest highest".
ratio() {
  paste -d' ' "$work/$1" "$work/$2" | awk '{ print $1 / $5 }' | spread
}

if [ -n "$against" ]; then
  setups="jpeg300|300 dpi jpeg, with libjpeg-turbo|$build/stage|300|file||
jpeg300old||$work/stage-old|300|file||
jpeg300own|300 dpi jpeg, own codec|$work/stage-own|300|file||
jpeg300ownold||$work/stage-own-old|300|file||
raw300|300 dpi raw, with libjpeg-turbo|$build/stage|300|file||--no-jpeg
raw300old||$work/stage-old|300|file||--no-jpeg"
  echo "against: bench_scan.sh new $build/stage, old $against, $rounds rounds of $sheets sheets (A4 colour duplex," \
    "$pages pages) alternating scan by scan, CPU ms of scanimage per page;"
  if [ -n "$perf" ]; then
    echo "against: instructions: user space, counted by perf stat"
  else
    echo "against: instructions: not readable here (perf stat cannot count instructions:u)"
  fi
  echo "against: machine load (1 min) $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    order=$(echo "$setups" | if [ $((round % 2)) -eq 1 ]; then tac; else cat; fi)
    while IFS='|' read -r key label stage resolution sink table options; do
      # shellcheck disable=SC2086
      line=$(run "$stage" "$resolution" "$sink" "$table" $options </dev/null) || exit 1
      echo "$line" >>"$work/$key"
      [ -z "$perf" ] || cat "$work/instructions" >>"$work/$key.instructions"
      [ "$round" -gt 0 ] || (cd "$work" && md5sum out-*.pnm) >"$work/$key.sums"
    done <<EOF
$order
EOF
    round=$((round + 1))
  done
  shown() { cut -d' ' -f1 "$work/$1" | spread | awk '{ printf "%.1f (%.1f-%.1f)", $1, $2, $3 }'; }
  echo "| benchmark | case | new ms | old ms | new/old time | new/old instructions | outputs |"
  echo "|---|---|---|---|---|---|---|"
  echo "$setups" | while IFS='|' read -r key label _; do
    [ -n "$label" ] || continue
    counted="not readable here"
    if [ -n "$perf" ]; then
      counted=$(paste -d' ' "$work/$key.instructions" "$work/${key}old.instructions" | awk '{ print $1 / $2 }' |
        spread | awk '{ printf "%.3f", $1 }')
    fi
    differ=$(paste -d' ' "$work/$key.sums" "$work/${key}old.sums" | awk '$1 != $3' | wc -l)
    if [ "$differ" -eq 0 ]; then
      outputs="identical ($pages pages)"
    else
      outputs="$differ of $pages pages differ"
    fi
    echo "| bench_scan.sh | $label | $(shown "$key") | $(shown "${key}old") |" \
      "$(ratio "$key" "${key}old" | awk '{ printf "%.3f (%.3f-%.3f)", $1, $2, $3 }') | $counted | $outputs |"
  done
  exit 0
fi

reference_page
# The set-ups: label, stage, resolution, sink, byte table build, emulator
# options; "djpeg" is the reference.
setups="jpeg300|300 dpi jpeg, with libjpeg-turbo|$build/stage|300|file||
jpeg300null|300 dpi jpeg, pages to /dev/null|$build/stage|300|null||"
if [ "$copy_out" != "AVX2 byte shuffles" ] && grep -qw avx2 /proc/cpuinfo; then
  setups="$setups
jpeg300nullavx2|300 dpi jpeg, /dev/null, AVX2 copy-out|$build/stage|300|null|avx2|"
fi
setups="$setups
jpeg300own|300 dpi jpeg, own codec|$work/stage-own|300|file||
raw300|300 dpi raw, with libjpeg-turbo|$build/stage|300|file||--no-jpeg
raw300own|300 dpi raw, own codec|$work/stage-own|300|file||--no-jpeg
jpeg150|150 dpi jpeg, with libjpeg-turbo|$build/stage|150|file||
jpeg600|600 dpi jpeg, with libjpeg-turbo|$build/stage|600|file||
djpeg|djpeg decode of the page (reference)|||||"

echo "scanimage --batch, $sheets sheets A4 colour duplex ($pages pages) against the emulator, $rounds rounds"
echo "reference: djpeg of the front page of a 300 dpi scan, coded by cjpeg with $reference_coding, 4:2:0" \
  "($(wc -c <"$work/page.jpg") bytes), one process per decode, CPU of one decode"
echo "page copy-out byte table the backend picks: ${copy_out:-not named (a backend before it said)}"
echo "the scans count scanimage's whole process (backend, driver, image library, the JPEG decode, the" \
  "page written as PNM); the reference decodes one page into a PPM thrown away"
round=0
while [ "$round" -lt "$rounds" ]; do
  order=$(echo "$setups" | if [ $((round % 2)) -eq 1 ]; then tac; else cat; fi)
  echo "round $((round + 1)): $(uptime | sed 's/.*load/machine load/')"
  while IFS='|' read -r key label stage resolution sink table options; do
    if [ "$key" = djpeg ]; then
      line=$(reference </dev/null)
    else
      # shellcheck disable=SC2086
      line=$(run "$stage" "$resolution" "$sink" "$table" $options </dev/null) || exit 1
    fi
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
    printf "%s " "$(cut -d' ' -f"$column" "$work/$1" | spread | cut -d' ' -f1)"
  done
  cut -d' ' -f1 "$work/$1" | spread | cut -d' ' -f2,3
}

# report KEY LABEL: the set-up's medians, and its CPU against the
# reference of each round and against the budget.
report() {
  echo "$(median "$1") $(ratio "$1" djpeg)" | awk -v label="$2" -v b="$budget" \
    '{ printf "  %-38s %7.1f ms CPU (%.1f-%.1f)  %7.1f ms wall  %6d faults  %5.0f MB peak RSS  %6.2f x djpeg (%.2f-%.2f)  %5.2f of budget\n",
       label, $1, $5, $6, $2, $3, $4 / 1024, $7, $8, $9, $1 / b }'
}

echo "per page, the median of $rounds rounds (CPU lowest-highest); x djpeg: the rounds' ratios to the reference:"
echo "$setups" | while IFS='|' read -r key label _; do
  report "$key" "$label"
done
echo "cost against resolution (JPEG, with libjpeg-turbo; pixels 0.25x, 1x, 4x of 300 dpi), the rounds' ratios:"
for resolution in 150 600; do
  ratio "jpeg$resolution" jpeg300 |
    awk -v r="$resolution" '{ printf "  %-38s %7.2f (%.2f-%.2f) times the CPU of 300 dpi\n", r " dpi / 300 dpi", $1, $2, $3 }'
done
echo "raw transfer, with libjpeg-turbo / own codec: $(ratio raw300 raw300own |
  awk '{ printf "%.2f (%.2f-%.2f)", $1, $2, $3 }') times the CPU"
