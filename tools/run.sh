#!/bin/sh
# The main command: sets up the machine, builds what a scan needs and scans.
# With no scanner attached it starts the project's scanner emulator, points a
# private HOME's Documents/Pelo/Pelo.json at it and runs the real scanimage
# (sane-utils) through this backend, installed into a staged tree of the
# build: a duplex batch of pages is written to image files.
#   MRZ_SCAN_DIR   where the pages go (default: scans/ in the repository)
#   MRZ_JOBS       build jobs at once (default: the number of processors)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
sh tools/setup.sh
# Installed (the README's install lines) where Debian's SANE looks:
# /usr/lib/<multiarch>/sane and /etc/sane.d.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
# Only what the scan runs: the driver builds, the image library and the
# backend in their staged tree, and the emulator; the tests, benchmarks and
# tools are built by the test command.
cmake --build build/release -j "${MRZ_JOBS:-$(nproc)}" --target backend_stage merrow-emulator
build/release/emulator/merrow-emulator --self-check

out=${MRZ_SCAN_DIR:-$root/scans}
mkdir -p "$out"
rm -f "$out"/page-*.png
work=$(mktemp -d /tmp/mrz-run-XXXXXX)
. backend/tests/scanenv.sh
trap 'mrz_stop_emulator; rm -rf "$work"' EXIT INT TERM

# Three sheets, both sides, sent in alternating blocks as JPEG: the driver
# hands the device's JPEG pages to the backend.
mrz_start_emulator "$root/build/release/stage" "$root/build/release/emulator/merrow-emulator" "$work" \
  --pages 3 --duplex-mode 7
echo "Scanners this backend lists:"
scanimage -L
device="merrow_rz_series:netscan:3A5D:0101"
status=0
# A batch ends when the feeder is empty: scanimage's last line, "Document
# feeder out of documents", is that normal end, not a failure.
scanimage -d "$device" --source "ADF Duplex" --mode Color --resolution 150 \
  --batch="$out/page-%03d.png" --format=png || status=$?
pages=$(ls "$out"/page-*.png 2>/dev/null | wc -l)
echo "$pages page(s) written to $out (the feeder's end above is the batch's normal end)"
exit $status
