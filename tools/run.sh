#!/bin/sh
# Sets up the machine, builds the project and runs the main job: a scanner
# session against the project's scanner emulator (no scanner is attached to
# the machines this runs on).
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
build/release/emulator/merrow-emulator --self-check
