#!/bin/sh
# Sets up the machine, then builds and runs every test: the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests
# (label "threads") once more under ThreadSanitizer, and finally every fuzz
# target for a bounded time (tools/fuzz.sh; FUZZ_SECONDS, here 20 by default:
# on two cores the fifteen targets get 12 s each, 96 s in all).
# Every stage runs even when an earlier one failed (a stage whose tree did
# not configure is left out and counted as failed): the end of the output
# lists the failed stages and tests, and every test case that skipped and
# why; the command exits non-zero when any stage failed.
set -u
cd "$(dirname "$0")/.."
sh tools/setup.sh || exit
# The setup installs every test peer (programs, Python modules, fonts): here
# a test that finds one missing fails rather than skips (a skip reads as a
# pass). On a partial machine, outside this command, it skips and says why.
MRZ_REQUIRE_TEST_PEERS=1
export MRZ_REQUIRE_TEST_PEERS
jobs=$(nproc)
# Sanitizer builds optimise lightly and keep line tables only: reports still
# name file and line, and the suite builds in far less time. The test
# programs' own sources are not optimised at all: they are mostly the
# testing frameworks' macros, slow to optimise and quick to run. Nor do
# they carry line tables (a sixth less time to compile them, and smaller
# links): a failed check names its own file and line, and a sanitizer's
# report still names the test's function and the library's lines.
light='-O1 -g1 -DNDEBUG'
tests='-DMRZ_TEST_COMPILE_OPTIONS=-O0;-g0'
# Most test programs that link the whole image library link one shared
# build of its objects instead, linked once: each of some sixty static links
# of it took two to three times the CPU time of the program's link against
# the shared build (MRZ_TEST_SHARED_LUMIVEX in cmake/Testing.cmake).
shared='-DMRZ_TEST_SHARED_LUMIVEX=ON'
# The image library's parts, the driver's layers, the backend's core and the
# emulator compile as unity sources, eight files in one (MRZ_LIBRARY_UNITY,
# cmake/LibraryUnity.cmake): the headers and inline functions their files
# share are parsed, instrumented and optimised once a batch. The same code
# under the same checks, in a seventh to a quarter less CPU time: some 145
# CPU-s of the two builds on a busy machine.
unity='-DMRZ_LIBRARY_UNITY=ON'
# Under AddressSanitizer the test programs' own code also leaves out the
# undefined-behaviour checks, which took a third of its compile time: they
# guard the library, the driver and the backend, which keep them; the
# programs' reads of what those return keep the address checks.
asan_test_options="$tests;-fno-sanitize=undefined"
# lld links the sanitized programs, with their debug lines, several times
# faster than the default linker. One thread per link: the build already
# runs a step per core, and lld's own threads only added a third to each
# link's CPU time.
lld='-fuse-ld=lld -Wl,--threads=1'
# The AddressSanitizer tree's programs are linked at a fixed address: the
# fuzzers' coverage tables in the library's objects would otherwise take a
# relocation per entry (8 of a test program's 30 MB), which each link
# writes and each start applies: a tenth less CPU time per link.
asan_lld="$lld -no-pie"
# The compilers and the linker ask for transparent huge pages for their
# heaps, where the kernel gives them on request ("madvise"): a fifth less
# CPU time per compile, with two fifths of the page faults. The programs under
# test keep the sanitizers' own allocators.
tunables=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1
mkdir -p build
# Each GoogleTest program appends its skipped cases here
# (cmake/skipped_cases.cpp).
MRZ_SKIPPED_CASES=$PWD/build/skipped-cases.txt
export MRZ_SKIPPED_CASES
rm -f "$MRZ_SKIPPED_CASES"
failed=""
# failed STAGE STATUS: notes a failed stage for the summary at the end.
failed() { failed="$failed
  $1 (exit status $2)"; }
# ctest_failed TREE: the tests of the last run in TREE that failed.
ctest_failed() { sed 's/^[0-9]*:/    /' "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || :; }
# The tests and the fuzz targets run with TMPDIR at a folder of this run's
# own: each keeps its files in a scratch folder of its own under it and
# removes that when it ends, so the folder is empty at the end. What is
# left there is named and fails the run; the folder goes with the command.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/mrz-test-XXXXXX") || exit

# clang builds the AddressSanitizer tree in about half the time gcc takes.
# The same tree carries libFuzzer's coverage instrumentation and the fuzz
# targets, so the fuzzing at the end builds nothing more; in it a compiler
# warning is an error. It leaves out the comparison tracing, which slows
# every test by a quarter and matters little in a short fuzzing run.
asan_configured=0
GLIBC_TUNABLES=$tunables CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$light" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$light" "$shared" "$unity" \
      -DMRZ_SANITIZE=address,undefined -DMRZ_FUZZ=ON -DMRZ_FUZZ_TRACE_CMP=OFF -DMRZ_WERROR=ON "$asan_test_options" \
      -DCMAKE_EXE_LINKER_FLAGS="$asan_lld" -DCMAKE_SHARED_LINKER_FLAGS="$lld" -DCMAKE_MODULE_LINKER_FLAGS="$lld" ||
  asan_configured=$?

# The ThreadSanitizer tree is built by clang too, with its precompiled
# headers: about a quarter less CPU time than gcc took without them (gcc's
# are hundreds of megabytes each and cost more to read back than they save),
# and its tests run in about half the time. Its programs carry the static
# runtime (see cmake/ProjectOptions.cmake).
# It is configured and built meanwhile at the lowest
# priority, so it takes only what the AddressSanitizer build and test run
# leave idle (a link or a precompiled header everything waits for, test
# programs waiting on sockets, the last long programs) and slows neither.
# It runs in a session of its own, ended with the script; its output
# follows the AddressSanitizer tests. A new session is also a scheduling
# group of its own where the kernel groups by session (autogroup): the
# group's niceness is lowered too, or it would get an equal share. Both
# builds go on past a step that fails (-k 0): the tests that did build
# still run.
GLIBC_TUNABLES=$tunables setsid nice -n 19 sh -c '
  if [ -e /proc/self/autogroup ]; then echo 19 > /proc/self/autogroup; fi
  CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$1" \
        -DMRZ_SANITIZE=thread "$2" "$5" "$6" \
        -DCMAKE_EXE_LINKER_FLAGS="$3" -DCMAKE_SHARED_LINKER_FLAGS="$3" -DCMAKE_MODULE_LINKER_FLAGS="$3" &&
  cmake --build build/tsan -j "$4" --target threaded_tests -- -k 0' \
  tsan-build "$light" "$tests" "$lld" "$jobs" "$shared" "$unity" > build/tsan-build.log 2>&1 &
tsan_build=$!
trap 'kill -- -$tsan_build 2>/dev/null || :; rm -rf "$run_tmp"' EXIT
trap 'exit 1' INT TERM

asan_tests=0
if [ "$asan_configured" -eq 0 ]; then
  asan_built=0
  GLIBC_TUNABLES=$tunables cmake --build build/asan -j "$jobs" -- -k 0 || asan_built=$?
  [ "$asan_built" -eq 0 ] || failed "AddressSanitizer build" "$asan_built"
  # One test more than there are cores: a few tests spend most of their time
  # waiting (a device's time-out, a scanner's pace, a peer that never
  # answers: 10 s and more with under 2 s of CPU each), and while one of them
  # holds a slot its core would be left to the ThreadSanitizer build, or idle.
  TMPDIR=$run_tmp ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$((jobs + 1))" || asan_tests=$?
  [ "$asan_tests" -eq 0 ] || failed "AddressSanitizer tests" "$asan_tests"
else
  failed "AddressSanitizer configure" "$asan_configured"
fi
# The ThreadSanitizer build gave way to the AddressSanitizer build and
# tests; what is left of it now runs at the command's own priority, or on a
# machine busy with other work it would wait behind all of it. (Only a
# privileged user may raise a priority: elsewhere it stays as it was.)
renice -n "$(nice)" -g "$tsan_build" >/dev/null 2>&1 || :
if [ -e "/proc/$tsan_build/autogroup" ]; then echo "$(nice)" 2>/dev/null > "/proc/$tsan_build/autogroup" || :; fi
tsan_built=0
wait "$tsan_build" || tsan_built=$?
cat build/tsan-build.log
tsan_tests=0
if [ -f build/tsan/CTestTestfile.cmake ]; then
  [ "$tsan_built" -eq 0 ] || failed "ThreadSanitizer build" "$tsan_built"
  TMPDIR=$run_tmp TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$((jobs + 1))" -L threads --no-tests=ignore ||
    tsan_tests=$?
  [ "$tsan_tests" -eq 0 ] || failed "ThreadSanitizer tests" "$tsan_tests"
else
  failed "ThreadSanitizer configure" "$tsan_built"
fi

if [ "$asan_configured" -eq 0 ]; then
  fuzzed=0
  TMPDIR=$run_tmp FUZZ_BUILD=build/asan FUZZ_SECONDS=${FUZZ_SECONDS:-20} sh tools/fuzz.sh || fuzzed=$?
  [ "$fuzzed" -eq 0 ] || failed "fuzzing" "$fuzzed"
fi

left=$(ls -A "$run_tmp")
[ -z "$left" ] || failed "files left in TMPDIR by the tests or fuzz targets" 1

echo
if [ -s "$MRZ_SKIPPED_CASES" ]; then
  echo "Skipped test cases ($(sort -u "$MRZ_SKIPPED_CASES" | wc -l)), each with its reason:"
  sort -u "$MRZ_SKIPPED_CASES" | sed 's/^/  /'
else
  echo "No test case skipped."
fi
if [ -z "$failed" ]; then
  echo "Every stage passed."
  exit 0
fi
echo "Failed stages:$failed"
if [ "$asan_tests" -ne 0 ]; then
  echo "  AddressSanitizer tests that failed:"
  ctest_failed build/asan
fi
if [ "$tsan_tests" -ne 0 ]; then
  echo "  ThreadSanitizer tests that failed:"
  ctest_failed build/tsan
fi
if [ -n "$left" ]; then
  echo "  Left in TMPDIR:"
  printf '%s\n' "$left" | sed 's/^/    /'
fi
exit 1
