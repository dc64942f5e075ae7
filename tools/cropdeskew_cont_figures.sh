#!/bin/sh
# The strip-wise crop's figures on any number of fresh seeds: runs of two
# documents (2.5 to 8 by 2.5 to 11 inches, turned within 5 degrees) fed
# through DeskewCropCont and GetDeskewCropContImage as images cut where a
# caller may cut them, at 200 and 300 dpi, each image's answer judged
# against what it holds: the first image ending inside the first document,
# in the backing between the two, between its bottom corners, and holding
# both; every run ends with a leftover of backing alone. Then whole pages
# of two documents and of one, each through DeskewCrop (sheet-fed) and
# DeskewCropOnlyDetectAngle. A seed draws the layout, the same at both
# resolutions. The tests keep a few fixed seeds below 100; fresh figures
# take seeds no test uses.
#
#   sh tools/cropdeskew_cont_figures.sh BUILD FIRST COUNT [options]
#
# BUILD is a configured build tree; the options go to the program, for
# instance --backing 128 for a gray backing, --library PATH for another
# build of libLumivex, or --quiet for the counts alone
# (lumivex/cropdeskew/tests/cont_figures.cpp lists them all).
set -eu
[ $# -ge 3 ] || { echo "usage: $0 BUILD FIRST COUNT [options]" >&2; exit 2; }
build=$1 first=$2 count=$3
shift 3
cmake --build "$build" --target cropdeskew_cont_figures Lumivex >/dev/null
figures="$build/lumivex/cropdeskew/tests/cropdeskew_cont_figures"
for cut in inside gap corner pair; do
    "$figures" --seeds "$first" "$count" --cut "$cut" "$@"
done
for documents in 2 1; do
    "$figures" --seeds "$first" "$count" --page "$documents" "$@"
done
