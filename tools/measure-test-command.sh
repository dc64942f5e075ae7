#!/bin/sh
# Times the test command on a clean clone of a revision: wall, user and
# system time, and how busy the rest of the machine was meanwhile (the CPU
# time that other processes took, in cores), since other builds beside it
# stretch the wall time far more than the CPU time.
#   sh tools/measure-test-command.sh [REVISION [CLONE_DIR [CPU_LIST]]]
# REVISION defaults to HEAD; CPU_LIST (e.g. 0,1) pins the run with taskset.
# The clone is removed afterwards unless KEEP_CLONE=1.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-HEAD}
clone=${2:-$(mktemp -d /tmp/test-command-clone.XXXXXX)}
cpus=${3:-}
rm -rf "$clone"
git clone -q "$repo" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$repo" rev-parse "$rev")"
pin=
if [ -n "$cpus" ]; then pin="taskset -c $cpus"; fi

# Busy jiffies of the whole machine (all but idle and iowait).
busy() { awk '/^cpu /{ print $2 + $3 + $4 + $7 + $8 + $9 }' /proc/stat; }
ticks=$(getconf CLK_TCK)
busy0=$(busy)
status=0
( cd "$clone" && /usr/bin/time -f '%e %U %S' -o "$clone.time" $pin sh tools/test.sh ) > "$clone.log" 2>&1 ||
  status=$?
busy1=$(busy)
# time puts a line of its own before the figures when the command fails.
read -r wall user sys <<EOF
$(tail -n 1 "$clone.time")
EOF
awk -v w="$wall" -v u="$user" -v s="$sys" -v b0="$busy0" -v b1="$busy1" -v t="$ticks" \
    -v rev="$(git -C "$clone" log -1 --format='%h %s' | cut -c1-60)" -v st="$status" -v cpus="${cpus:-all}" 'BEGIN {
  others = ((b1 - b0) / t - u - s) / w
  printf "revision %s\nexit status %d, cpus %s, %d cores here\n", rev, st, cpus, '"$(nproc --all)"'
  printf "wall %d min %d s, user %.1f CPU-min, system %.1f CPU-min, together %.1f CPU-min\n",
         w / 60, w % 60, u / 60, s / 60, (u + s) / 60
  printf "other processes meanwhile: %.1f cores on average\n", others < 0 ? 0 : others
}'
echo "log: $clone.log"
if [ "${KEEP_CLONE:-0}" != 1 ]; then rm -rf "$clone"; fi
exit "$status"
