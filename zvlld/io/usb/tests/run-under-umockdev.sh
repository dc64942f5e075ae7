#!/bin/sh
# Runs a test program under umockdev's preload library. AddressSanitizer
# wants its runtime first among the loaded libraries; the preload comes
# first here, which is harmless, so that check is turned off.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
