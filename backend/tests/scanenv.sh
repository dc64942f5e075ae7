# scanenv.sh - sourced by the end-to-end tests and the main command: starts
# the scanner emulator with a private HOME whose Pelo.json points at it and
# sets up the environment under which SANE's frontends load the staged
# backend.
#   mrz_start_emulator STAGE EMULATOR WORKDIR [emulator options...]
#   mrz_stop_emulator
#   mrz_count_pages WORKDIR PAGES   the out-*.pnm a batch wrote, PAGES of them
#   MRZ_EMU_FEED_RATE  sheets a minute the emulator picks (unset: its own
#                      default, a real scanner's pace; 0: as fast as read);
#                      an option given to mrz_start_emulator wins
# Afterwards: HOME, SANE_CONFIG_DIR, LD_LIBRARY_PATH, MRZ_EMU_PID, MRZ_EMU_PORT.

mrz_start_emulator() {
  mrz_stage=$1 mrz_emulator=$2 mrz_work=$3
  shift 3
  mkdir -p "$mrz_work/home"
  rm -f "$mrz_work/port"
  "$mrz_emulator" --port 0 --port-file "$mrz_work/port" --log "$mrz_work/exchange.log" \
    --write-pelo "$mrz_work/home" --control "$mrz_work/control" \
    ${MRZ_EMU_FEED_RATE:+--feed-rate "$MRZ_EMU_FEED_RATE"} "$@" >"$mrz_work/emulator.out" 2>&1 &
  MRZ_EMU_PID=$!
  # Until the emulator has written its files or has ended; the bound of ten
  # minutes only guards against an emulator that hangs on its way up.
  i=0
  while [ ! -s "$mrz_work/port" ] || [ ! -f "$mrz_work/home/Documents/Pelo/Pelo.json" ]; do
    i=$((i + 1))
    if [ $i -gt 60000 ] || ! kill -0 "$MRZ_EMU_PID" 2>/dev/null; then
      echo "the emulator did not start" >&2
      cat "$mrz_work/emulator.out" >&2
      return 1
    fi
    sleep 0.01
  done
  MRZ_EMU_PORT=$(cat "$mrz_work/port")
  export HOME="$mrz_work/home"
  export SANE_CONFIG_DIR="$mrz_stage/etc/sane.d"
  export LD_LIBRARY_PATH="$mrz_stage/lib/sane${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
}

mrz_stop_emulator() {
  if [ -n "${MRZ_EMU_PID:-}" ]; then
    kill "$MRZ_EMU_PID" 2>/dev/null || true
    wait "$MRZ_EMU_PID" 2>/dev/null || true
    MRZ_EMU_PID=
  fi
}

# Whether scanimage --batch wrote PAGES pages (out-*.pnm) in WORKDIR; if not,
# says how many and the end of WORKDIR/scanimage.err.
mrz_count_pages() {
  mrz_got=$(ls "$1"/out-*.pnm 2>/dev/null | wc -l)
  if [ "$mrz_got" -ne "$2" ]; then
    echo "scanimage wrote $mrz_got of $2 pages:" >&2
    tail -5 "$1/scanimage.err" >&2
    return 1
  fi
}

# Arms an emulator fault while it runs.
mrz_arm() {
  printf '%s\n' "$1" >"$mrz_work/control.tmp" && mv "$mrz_work/control.tmp" "$mrz_work/control"
}
