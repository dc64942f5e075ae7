#!/bin/sh
# test_peers.sh - the rule of lumivex/tests/test_peers.h for the shell.
#
# Sourced, it defines peer_missing WHAT [ROW]: a test peer (a program, a
# library, a facility of the system) is missing. The test command installs
# every peer and sets MRZ_REQUIRE_TEST_PEERS: there the test fails.
# Elsewhere the test is skipped (status 77), or with ROW only that row is
# left out, saying which peer is missing.
#
# Run as `sh test_peers.sh WHAT`, it is the test that stands, under its own
# name, for one that was not registered because its peer was not found at
# configure time (cmake/TestPeers.cmake), so that it does not vanish from
# the run.
# skip_test WHY: the test is skipped (status 77), saying why, here and in
# the file MRZ_SKIPPED_CASES names, where the test command lists every
# skipped case of its run (a GoogleTest case does the same through
# cmake/skipped_cases.cpp). The line names the test as MRZ_SKIP_NAME says
# (the caller's file name when unset).
skip_test() {
  echo "SKIP: $1"
  if [ -n "${MRZ_SKIPPED_CASES:-}" ]; then
    printf '%s: %s\n' "${MRZ_SKIP_NAME:-$(basename "$0")}" "$1" >>"$MRZ_SKIPPED_CASES"
  fi
  exit 77
}
peer_missing() {
  if [ -n "${MRZ_REQUIRE_TEST_PEERS:-}" ]; then
    echo "FAIL: test peer missing: $1 (MRZ_REQUIRE_TEST_PEERS is set)" >&2
    exit 1
  fi
  if [ $# -gt 1 ]; then
    echo "test peer missing: $1: $2 is left out"
    return
  fi
  skip_test "test peer missing: $1"
}
if [ "$(basename "$0")" = test_peers.sh ] && [ $# -gt 0 ]; then
  : "${MRZ_SKIP_NAME:=test_peers.sh}"
  peer_missing "$1"
fi
