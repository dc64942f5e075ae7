#!/bin/sh
# End to end: the real scanimage (through SANE's dll backend) drives the
# staged backend, which drives the driver over the network link to the
# scanner emulator.
#   scanimage_e2e.sh STAGE EMULATOR CHECKER CASE
# CASE: list | batch | jam | cover | cancel
set -eu
stage=$1 emulator=$2 checker=$3 case=$4
work=$(mktemp -d /tmp/mrz-e2e-XXXXXX)
. "$(dirname "$0")/scanenv.sh"
cleanup() { mrz_stop_emulator; rm -rf "$work"; }
trap cleanup EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

device="merrow_rz_series:netscan:3A5D:0101"

case "$case" in
list)
  mrz_start_emulator "$stage" "$emulator" "$work"
  out=$(scanimage -L 2>"$work/err") || { cat "$work/err" >&2; fail "scanimage -L"; }
  echo "$out"
  echo "$out" | grep -F "device \`$device' is a Merrow MERROW Heron Document Scanner" >/dev/null ||
    fail "the emulator's scanner is not listed"
  ;;
batch)
  # mode, resolution, source, pages in the feeder, pages expected
  while read -r mode res source pages expect; do
    source=$(echo "$source" | tr _ " ")
    mrz_start_emulator "$stage" "$emulator" "$work" --pages "$pages" --duplex-mode 7
    rm -f "$work"/page-*.pnm
    status=0
    scanimage -d "$device" --mode "$mode" --resolution "$res" --source "$source" \
      --batch="$work/page-%d.pnm" --format=pnm >"$work/out" 2>"$work/err" || status=$?
    mrz_stop_emulator
    grep -q "Document feeder out of documents" "$work/err" ||
      { cat "$work/err" >&2; fail "$mode $res $source: the batch did not end with the feeder empty"; }
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq "$expect" ] || { cat "$work/err" >&2; fail "$mode $res $source: $got pages, not $expect"; }
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    python3 "$checker" "$mode" "$res" "$duplex" "$work"/page-*.pnm || fail "$mode $res $source: page check"
  done <<CASES
Color 300 ADF_Front 2 2
Gray 200 ADF_Front 1 1
Lineart 300 ADF_Front 1 1
Color 150 ADF_Duplex 2 4
Gray 600 ADF_Duplex 1 2
CASES
  ;;
jam | cover)
  fault=$([ "$case" = jam ] && echo "jam@image" || echo "cover@image")
  expected=$([ "$case" = jam ] && echo "Document feeder jammed" || echo "Scanner cover is open")
  mrz_start_emulator "$stage" "$emulator" "$work" --pages 3 --fault "$fault"
  status=0
  scanimage -d "$device" --mode Gray --resolution 150 --batch="$work/page-%d.pnm" >"$work/out" 2>"$work/err" ||
    status=$?
  grep -q "$expected" "$work/err" || { cat "$work/err" >&2; fail "$case: no '$expected'"; }
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS $case"
