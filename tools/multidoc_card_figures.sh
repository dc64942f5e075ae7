#!/bin/sh
# The multi-document crop's card figures on any number of fresh seeds: ID
# cards (85.6 x 54 mm) laid by hand within 15 degrees of upright, 2 to 4 to
# a page, at 200 and 300 dpi, each measured against its drawn size; once
# with the cards 5 to 12 mm apart and once 3 to 5 mm apart. A seed draws the
# layout, the same at both resolutions. The tests keep a few fixed seeds
# below 200; fresh figures take seeds no test uses.
#
#   sh tools/multidoc_card_figures.sh BUILD FIRST COUNT [options]
#
# BUILD is a configured build tree (a release tree measures about ten
# times faster than the sanitizer tree); the options go to the program, for
# instance --backing 40 for a lighter lid, --option 0 for cut-outs, or
# --quiet for the counts alone (lumivex/multidoc/tests/card_figures.cpp
# lists them all).
set -eu
[ $# -ge 3 ] || { echo "usage: $0 BUILD FIRST COUNT [options]" >&2; exit 2; }
build=$1 first=$2 count=$3
shift 3
cmake --build "$build" --target multidoc_card_figures >/dev/null
figures="$build/lumivex/multidoc/tests/multidoc_card_figures"
"$figures" --seeds "$first" "$count" --gaps 5 12 "$@"
"$figures" --seeds "$first" "$count" --gaps 3 5 "$@"
