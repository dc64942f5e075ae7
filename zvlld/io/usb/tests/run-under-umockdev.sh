#!/bin/sh
# Runs a test program under umockdev's preload library. AddressSanitizer
# wants its runtime first among the loaded libraries; the preload comes
# first here, which is harmless, so that check is turned off. Under
# ThreadSanitizer, races inside umockdev and GLib (not instrumented) are
# left out.
here=$(dirname "$0")
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/umockdev.tsan.supp"
export ASAN_OPTIONS TSAN_OPTIONS
exec umockdev-wrapper "$@"
