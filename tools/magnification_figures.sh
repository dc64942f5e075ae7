#!/bin/sh
# The magnification figures on any number of fresh seeds: a block chart
# proofread at a drawn scale (0.97 to 1.03 across and down, or --scale LO
# HI), a page of lines, thin rules or text rows (--layout rules|thin|text)
# scanned at the same scale and corrected with the data written, once per
# resolution (150, 200, 300, 400, 600 dpi); for every page the scale left,
# the line furthest from its place and the lines lost or doubled, then the
# ranges. With --layout photo|halftone the page holds a picture, and only
# how many pages are corrected and how many refused is counted. The tests keep seeds 11 to 15; fresh figures
# take seeds from 1000 on. With --digest each seed prints a digest of its answers and corrected pages: the
# outputs of two builds meant to answer alike (a change for speed) are compared with diff.
#
#   sh tools/magnification_figures.sh BUILD FIRST COUNT [options]
#
# BUILD is a configured build tree; the options go to the program
# (lumivex/repair/geometry/tests/magnification_figures.cpp lists them).
set -eu
[ $# -ge 3 ] || { echo "usage: $0 BUILD FIRST COUNT [options]" >&2; exit 2; }
build=$1 first=$2 count=$3
shift 3
cmake --build "$build" --target magnification_figures >/dev/null
figures="$build/lumivex/repair/geometry/tests/magnification_figures"
status=0
for dpi in 150 200 300 400 600; do
    printf '%s dpi: ' "$dpi"
    "$figures" --seeds "$first" "$count" --dpi "$dpi" --quiet "$@" || status=1
done
exit $status
