#!/bin/sh
# The blank-page figures on any number of fresh seeds: blank sheets (plain,
# mottled, with dust, with the shadow of an edge) and sheets with content
# (thin rules, rules from side to side within 30 mm of the top or bottom,
# lines of words, pencil notes, page numbers, stamps) on receipts, A6, A5
# and A4 pages at 200 and 300 dpi, cropped and on backings (0-60, 61-120,
# 121-179, 180-209, 210-255), in gray, and on dark backings in colour and
# with an infrared plane, each judged by BlankPageDetection(IR) against
# what was drawn; then a 0.3 mm rule moved one pixel at a time. The tests
# keep a few fixed seeds below 1000, 3016, 3193, 60064, 63005, 63317,
# 63353, 67013, 67110, 67120, 69016 and 69058; fresh figures take seeds
# from 10000 to 59999.
#
#   sh tools/blankpage_figures.sh BUILD FIRST COUNT [--notes] [options]
#
# With --notes it draws the pencil-note set instead: two handwritten words
# in pencil, and the empty sheets (plain, mottled, with dust), cropped and
# on every backing above, each in gray, in colour and in gray with an
# infrared plane.
# BUILD is a configured build tree (a release tree runs about thirty times
# faster than the sanitizer tree); the options go to the program (for
# instance --threshold 10, --library PATH to judge with another build's
# libLumivex, or --dpi 300; lumivex/blankpage/tests/blank_figures.cpp
# lists them).
set -eu
[ $# -ge 3 ] || { echo "usage: $0 BUILD FIRST COUNT [options]" >&2; exit 2; }
build=$1 first=$2 count=$3
shift 3
cmake --build "$build" --target blankpage_figures >/dev/null
figures="$build/lumivex/blankpage/tests/blankpage_figures"
status=0
if [ "${1:-}" = --notes ]; then
    shift
    for kind in pencil blank texture dust; do
        for form in "" "--backing 0 60" "--backing 61 120" "--backing 121 179" "--backing 180 209" \
            "--backing 210 255"; do
            for plane in "" --colour --ir; do
                # shellcheck disable=SC2086
                "$figures" --kind "$kind" --seeds "$first" "$count" $form $plane --quiet "$@" || status=1
            done
        done
    done
    exit $status
fi
for kind in blank texture dust shadow rules words pencil pagenumber stamp; do
    for form in "" "--backing 0 60" "--backing 0 60 --colour" "--backing 0 60 --ir" "--backing 61 120" \
        "--backing 121 179" "--backing 180 209" "--backing 210 255"; do
        # shellcheck disable=SC2086
        "$figures" --kind "$kind" --seeds "$first" "$count" $form --quiet "$@" || status=1
    done
done
for form in "" "--backing 210 255"; do
    # shellcheck disable=SC2086
    "$figures" --kind rules --near 30 --seeds "$first" "$count" $form --quiet "$@" || status=1
done
"$figures" --kind sweep --seeds "$first" "$count" --quiet "$@" || status=1
exit $status
