#!/bin/sh
# Builds the libFuzzer targets (fuzz/) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, makes their seed corpora, and runs every target
# for a bounded time, several at once. Prints executions and findings per
# target; fails on any crash, sanitizer report, leak or timeout.
#
#   sh tools/fuzz.sh                        # 45 s per target (see below)
#   FUZZ_SECONDS=600 sh tools/fuzz.sh       # ten minutes per target
#
# The whole step takes the wall time that nine targets of FUZZ_SECONDS took
# at FUZZ_JOBS at a time: when more targets run in more rounds, each gets
# its share of that time (at least 10 s, time enough to replay every seed
# and corpus file and mutate on).
#   sh tools/fuzz.sh fuzz_json_reader ...   # only these targets
#
# FUZZ_JOBS sets how many targets run at once (default: the CPU count),
# FUZZ_BUILD the build folder (default: build/fuzz; tools/test.sh passes its
# own AddressSanitizer tree, which it configures for fuzzing too).
# What a target finds is kept in <build>/fuzz/runs/<target>/ (crash-*,
# leak-*, timeout-*, with the log); the corpus it grows is kept in
# <build>/fuzz/corpus/<target>/ for the next run.
set -eu
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build/fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

if [ "${1:-}" = "--one" ]; then
  # One target (called through xargs below).
  t=$2
  seconds=$3
  out=$build/fuzz/runs/$t
  # A target's dictionary, when it has one: fuzz/<target without fuzz_>.dict.
  dict=fuzz/${t#fuzz_}.dict
  dictarg=""
  if [ -f "$dict" ]; then dictarg=-dict=$dict; fi
  rm -rf "$out"
  mkdir -p "$out" "$build/fuzz/corpus/$t"
  rc=0
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $dictarg \
      -print_final_stats=1 -artifact_prefix="$out/" \
      "$build/fuzz/corpus/$t" "$build/fuzz/seeds/$t" >"$out/log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log")
  findings=$(find "$out" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
  echo "$t: ${execs:-0} executions, $findings findings, exit status $rc"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$execs" ]; then
    tail -n 60 "$out/log"
    exit 1
  fi
  exit 0
fi

# A build folder already configured for fuzzing (the test run's clang
# AddressSanitizer tree) is used as it is; otherwise one is made, with light
# optimisation and line tables only, as in the test builds: the targets run
# as many inputs, and their reports still name file and line.
if ! grep -qs '^MRZ_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  light='-O1 -g1 -DNDEBUG'
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$light" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$light" \
        -DMRZ_SANITIZE=address,undefined -DMRZ_FUZZ=ON
fi
cmake --build "$build" -j "$jobs" --target fuzz_targets merrow-emulator
sh fuzz/make-seeds.sh "$build/fuzz/seeds" "$build"

if [ "$#" -gt 0 ]; then
  targets=$*
else
  targets=$(cat "$build/fuzz/targets.txt")
fi
base=${FUZZ_SECONDS:-45}
# shellcheck disable=SC2086
count=$(printf '%s\n' $targets | grep -c .)
rounds=$(( (count + jobs - 1) / jobs ))
budget=$(( base * ((9 + jobs - 1) / jobs) ))
seconds=$(( budget / rounds ))
if [ "$seconds" -gt "$base" ]; then seconds=$base; fi
if [ "$seconds" -lt 10 ] && [ "$base" -ge 10 ]; then seconds=10; fi
echo "fuzzing $count targets for ${seconds} s each, $jobs at a time"
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$jobs" -I '{}' sh tools/fuzz.sh --one '{}' "$seconds"
