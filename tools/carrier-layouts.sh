#!/bin/sh
# Type-6 carrier sheets drawn from fresh seeds, each cut out through the
# built libLumivex and measured against its document (the layouts of the
# turned-sheet tests, lumivex/carrier/tests/carrier_layouts.cpp): five a
# seed, top-aligned and not, every backing level from 0 to 230, documents
# 0.5 inch long up to the sleeve's nominal length. A layout is whole when
# it comes out within max(0.04 inch, 1 %) of its document a side (less the
# crop's insets), refused when the crop answers that it could not measure
# the document (status -1024, the sheet), failed on another error, and
# wrong otherwise (a wrong size given with success). A refusal is right for
# a document under the output's least size (0.8 inch a side after the
# insets, within 0.02 inch: "small"). Prints the first wrong layouts, then
# the counts by kind, backing, length, width and resolution.
#
#   sh tools/carrier-layouts.sh              # 300 seeds from a random one
#   sh tools/carrier-layouts.sh 1000 77000   # 1000 seeds from 77000 on
#
# LAYOUT_BUILD names the build folder (default build/asan, configured as
# tools/test.sh configures it), LAYOUT_JOBS the programs run at once
# (default 3), LAYOUT_LIBRARY another libLumivex.so to cut with (an earlier
# release's, for the table before a change); every line goes to
# <build>/carrier-layouts.tsv.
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
  [ "$n" -gt 0 ] && "$program" "$from" "$n" ${LAYOUT_LIBRARY:+"$LAYOUT_LIBRARY"} >"$work/$j.tsv" &
  j=$((j + 1))
done
wait
cat "$work"/*.tsv | awk -F '\t' 'NR == 1 || $1 != "seed"' >"$out"

echo "seeds $first to $((first + count - 1)) ($out)${LAYOUT_LIBRARY:+, library $LAYOUT_LIBRARY}"
awk -F '\t' '
  NR == 1 { next }
  # 71-89 lie about the printed ground of the header (80), 195-205 about
  # the level of the sleeve (200).
  function band(b) {
    return b <= 35 ? "0-35" : b <= 70 ? "36-70" : b <= 89 ? "71-89" : b <= 125 ? "90-125" : \
           b <= 160 ? "126-160" : b <= 194 ? "161-194" : b <= 205 ? "195-205" : "206-230"
  }
  function wide(w) {
    return w < 0.86 ? "0.5-0.86" : w < 1.05 ? "0.86-1.05" : w < 1.3 ? "1.05-1.3" : w < 2.0 ? "1.3-2.0" : "2.0-3.4"
  }
  function long(l) { return l < 0.88 ? "0.5-0.88" : l < 1.2 ? "0.88-1.2" : l < 3.7 ? "1.2-3.7" : "3.7-4.07" }
  function count(key) {
    all[key]++
    if ($18 == "WRONG") wrong[key]++
    if ($18 == "failed") failed[key]++
    if ($18 == "refused" && small) refusedSmall[key]++
    if ($18 == "refused" && !small) refused[key]++
  }
  {
    if ($18 == "WRONG" && ++shown <= 40)
      print "WRONG  seed " $1 " (" $2 "): " $3 " dpi, backing " $5 ", turn " $6 ", " $7 " x " $10 \
            " inch at " $8 ", " $9 " turned " $11 ": " $12 " x " $13 ", differences " $14 " and " $15 \
            ", result " $16 "/" $17
    top = $2 !~ /not top-aligned/
    small = $7 - 0.04 < 0.82 || $10 - 0.06 < 0.82
    count("kind " $2); count("dpi " $3); count("width " wide($7)); count("all")
    count((top ? "top-aligned" : "not top-aligned") ", backing " band($5))
    count((top ? "top-aligned" : "not top-aligned") ", length " long($10))
    count(top ? "all top-aligned" : "all not top-aligned")
  }
  END {
    if (shown > 40) print "... and " shown - 40 " more wrong layouts"
    n = split("kind anywhere|kind narrow|kind beside a side|kind light backing|kind every backing|" \
              "kind every backing, narrow|kind every backing, beside|kind short|kind not top-aligned|" \
              "kind not top-aligned, every backing|kind sleeve, top-aligned|kind sleeve, top-aligned to the bottom|" \
              "kind sleeve, not top-aligned|kind sleeve, not top-aligned at the bottom|dpi 150|dpi 200|dpi 300|" \
              "width 0.5-0.86|width 0.86-1.05|width 1.05-1.3|width 1.3-2.0|width 2.0-3.4", keys, "|")
    nb = split("0-35|36-70|71-89|90-125|126-160|161-194|195-205|206-230", bands, "|")
    nl = split("0.5-0.88|0.88-1.2|1.2-3.7|3.7-4.07", lengths, "|")
    split("top-aligned|not top-aligned", sides, "|")
    for (s = 1; s <= 2; s++) {
      for (k = 1; k <= nb; k++) keys[++n] = sides[s] ", backing " bands[k]
      for (k = 1; k <= nl; k++) keys[++n] = sides[s] ", length " lengths[k]
    }
    keys[++n] = "all top-aligned"; keys[++n] = "all not top-aligned"; keys[++n] = "all"
    printf "%-44s %7s %7s %7s %7s %7s\n", "", "layouts", "wrong", "refused", "small", "failed"
    printf "%-44s %7s %7s %7s %7s %7s\n", "", "", "", "", "refused", ""
    for (i = 1; i <= n; i++)
      printf "%-44s %7d %7d %7d %7d %7d\n", keys[i], all[keys[i]], wrong[keys[i]], refused[keys[i]], \
             refusedSmall[keys[i]], failed[keys[i]]
  }' "$out"
