#!/bin/sh
# The blank-page figures on any number of fresh seeds: thin rules, dust,
# blank pages and lines of words drawn on receipts, A6 and A5 pages at 200
# and 300 dpi, cropped and on dark backings (0-60), in gray, colour and
# with an infrared plane, each judged by BlankPageDetection(IR) against
# what was drawn; then a 0.3 mm rule moved one pixel at a time. The tests
# keep a few fixed seeds below 1000, 3016, 3193 and 60064; fresh figures
# take seeds from 10000 to 59999.
#
#   sh tools/blankpage_figures.sh BUILD FIRST COUNT [options]
#
# BUILD is a configured build tree (a release tree runs about thirty times
# faster than the sanitizer tree); the options go to the program (for
# instance --threshold 10, --rule-ends 0 for rules from side to side, or
# --backing 180 255; lumivex/blankpage/tests/blank_figures.cpp lists them).
set -eu
[ $# -ge 3 ] || { echo "usage: $0 BUILD FIRST COUNT [options]" >&2; exit 2; }
build=$1 first=$2 count=$3
shift 3
cmake --build "$build" --target blankpage_figures >/dev/null
figures="$build/lumivex/blankpage/tests/blankpage_figures"
status=0
for kind in rules dust blank words; do
    for form in "" "--backing 0 60" "--backing 0 60 --colour" "--backing 0 60 --ir"; do
        # shellcheck disable=SC2086
        "$figures" --kind "$kind" --seeds "$first" "$count" $form --quiet "$@" || status=1
    done
done
"$figures" --kind sweep --seeds "$first" "$count" --quiet "$@" || status=1
exit $status
