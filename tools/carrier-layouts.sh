#!/bin/sh
# Type-6 carrier sheets drawn from fresh seeds, each cut out through the
# built libLumivex and measured against its document (the layouts of the
# turned-sheet property test, lumivex/carrier/tests/carrier_layouts.cpp).
# Prints the wrong layouts, then the counts by kind, resolution, backing
# (every level from 0 to 230 is drawn) and document width, and the
# largest differences in 1/100 inch.
#
#   sh tools/carrier-layouts.sh              # 300 seeds from a random one
#   sh tools/carrier-layouts.sh 1000 77000   # 1000 seeds from 77000 on
#
# LAYOUT_BUILD names the build folder (default build/asan, configured as
# tools/test.sh configures it), LAYOUT_JOBS the programs run at once
# (default 3); every line goes to <build>/carrier-layouts.tsv.
set -eu
cd "$(dirname "$0")/.."
count=${1:-300}
first=${2:-$(od -An -N3 -tu4 /dev/urandom | tr -d ' ')}
build=${LAYOUT_BUILD:-build/asan}
jobs=${LAYOUT_JOBS:-3}
cmake --build "$build" -j "$jobs" --target carrier_layouts Lumivex >/dev/null
program=$build/lumivex/carrier/tests/carrier_layouts
out=$build/carrier-layouts.tsv
work=$(mktemp -d /tmp/carrier-layouts-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

# The seeds split into one run of consecutive seeds per job.
share=$(( (count + jobs - 1) / jobs ))
j=0
while [ "$j" -lt "$jobs" ]; do
  from=$((first + j * share))
  n=$((count - j * share))
  [ "$n" -gt "$share" ] && n=$share
  [ "$n" -gt 0 ] && "$program" "$from" "$n" >"$work/$j.tsv" &
  j=$((j + 1))
done
wait
cat "$work"/*.tsv | awk -F '\t' 'NR == 1 || $1 != "seed"' >"$out"

echo "seeds $first to $((first + count - 1)) ($out)"
awk -F '\t' '
  NR == 1 { next }
  # 71-89 lie about the printed ground of the header (80), 195-205 about
  # the level of the sleeve (200).
  function band(b) {
    return b <= 35 ? "0-35" : b <= 70 ? "36-70" : b <= 89 ? "71-89" : b <= 125 ? "90-125" : \
           b <= 160 ? "126-160" : b <= 194 ? "161-194" : b <= 205 ? "195-205" : "206-230"
  }
  function wide(w) { return w < 1.3 ? "1.05-1.3" : w < 2.0 ? "1.3-2.0" : "2.0-3.4" }
  function abs(v) { return v < 0 ? -v : v }
  function count(key, bad) { all[key]++; if (bad) wrong[key]++ }
  {
    bad = $18 != "whole"
    top = $2 !~ /not top-aligned/
    # The documents not top-aligned on every backing fail on whole bands
    # (README): only their counts are printed.
    if (bad && $2 != "not top-aligned, every backing")
      print "WRONG  seed " $1 " (" $2 "): " $3 " dpi, backing " $5 ", turn " $6 ", " $7 " x " $10 \
            " inch at " $8 ", " $9 " turned " $11 ": " $12 " x " $13 ", differences " $14 " and " $15 \
            ", result " $16 "/" $17
    count("kind " $2, bad); count("dpi " $3, bad); count("width " wide($7), bad); count("all", bad)
    count((top ? "top-aligned" : "not top-aligned") ", backing " band($5), bad)
    if (top) count("all top-aligned", bad)
    if ($10 < 1.2) count("short, backing " band($5), bad)
    dw = abs($14) * 100 / $3; dl = abs($15) * 100 / $3
    if (top && $10 >= 1.2) { if (dw > maxw) maxw = dw; if (dl > maxl) maxl = dl }
  }
  END {
    n = split("kind anywhere|kind narrow|kind beside a side|kind light backing|kind every backing|" \
              "kind every backing, narrow|kind every backing, beside|kind short|kind not top-aligned|" \
              "kind not top-aligned, every backing|dpi 150|dpi 200|dpi 300|width 1.05-1.3|width 1.3-2.0|" \
              "width 2.0-3.4", keys, "|")
    nb = split("0-35|36-70|71-89|90-125|126-160|161-194|195-205|206-230", bands, "|")
    for (k = 1; k <= nb; k++) keys[++n] = "top-aligned, backing " bands[k]
    keys[++n] = "short, backing 71-89"; keys[++n] = "short, backing 195-205"
    for (k = 1; k <= nb; k++) keys[++n] = "not top-aligned, backing " bands[k]
    keys[++n] = "all top-aligned"; keys[++n] = "all"
    for (i = 1; i <= n; i++) printf "%-38s %5d layouts, %4d wrong\n", keys[i], all[keys[i]], wrong[keys[i]]
    printf "largest differences of top-aligned documents 1.2 inches long and more: width %.1f, length %.1f " \
           "(1/100 inch)\n", maxw, maxl
  }' "$out"
