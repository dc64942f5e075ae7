#!/bin/sh
# Sets up the machine, builds the project and runs the main job.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
echo "Built: $(ls build/release/zvlld/builds/*.so* build/release/lumivex/*.so* 2>/dev/null | tr '\n' ' ')"
