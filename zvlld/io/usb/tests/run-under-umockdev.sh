#!/bin/sh
# Runs a test program under umockdev's preload library. AddressSanitizer
# wants its runtime first among the loaded libraries; the preload comes
# first here, which is harmless, so that check is turned off. Under
# ThreadSanitizer, races inside umockdev and GLib (not instrumented) are
# left out. ThreadSanitizer does not symbolize here: its symbolizer reads
# /proc/self/exe through readlink, which umockdev's preload intercepts with
# dlsym, and dlsym's free inside the report can deadlock the runtime, so a
# suppressed race in umockdev would hang the program instead of being left
# out. Reports still fail the test; they name modules and offsets
# (addr2line, or a rerun with symbolize=1, turns them into lines).
here=$(dirname "$0")
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/umockdev.tsan.supp:symbolize=0"
export ASAN_OPTIONS TSAN_OPTIONS
exec umockdev-wrapper "$@"
