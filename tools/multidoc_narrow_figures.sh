#!/bin/sh
# The multi-document crop's narrow-document figures on any number of fresh
# seeds: receipts, tickets and cheques alone on lids from black to the
# lightest gray (199), within 10 degrees of upright, at 200 and 300 dpi,
# each measured (option 20) and cut out (option 0, on lids up to 150)
# against its drawn size and turn. A seed draws the document, its place
# and its lid. The tests keep a few fixed seeds below 100; fresh figures
# take seeds no test uses.
#
#   sh tools/multidoc_narrow_figures.sh BUILD FIRST COUNT [options]
#
# BUILD is a configured build tree; the options go to the program, for
# instance --receipt for the 80 x 250 mm receipt alone or --lids 150,199
# (lumivex/multidoc/tests/narrow_figures.cpp lists them all).
set -eu
[ $# -ge 3 ] || { echo "usage: $0 BUILD FIRST COUNT [options]" >&2; exit 2; }
build=$1 first=$2 count=$3
shift 3
cmake --build "$build" --target multidoc_narrow_figures >/dev/null
figures="$build/lumivex/multidoc/tests/multidoc_narrow_figures"
"$figures" --seeds "$first" "$count" --lids 0,30,60,90,110,128,140,150,165,180,199 "$@"
"$figures" --seeds "$first" "$count" --lids 0,30,60,90,110,128,140,150 --option 0 "$@"
