#!/bin/sh
# End to end: the real scanimage (through SANE's dll backend) drives the
# staged backend. "list", "options" and "emulator" run against the scanner
# emulator over the network link ("emulator" scans through the real
# driver), "usb" against the emulator on USB through umockdev (the real
# driver too), "relay_users" through the relay-service stand-in (EMULATOR is
# relay_scanner_host and STAGE a stage whose driver has the relay back end);
# the other scan cases run against the scripted driver of fakezv/, which
# serves the emulator's test chart raw or as JPEG.
#   scanimage_e2e.sh STAGE FAKESTAGE EMULATOR CHECKER CASE
set -eu
stage=$1 fakestage=$2 emulator=$3 checker=$4 case=$5
MRZ_SKIP_NAME="backend_scanimage_$case"
# peer_missing WHAT [ROW]: the missing-peer rule (cmake/test_peers.sh).
. "$(dirname "$0")/../../cmake/test_peers.sh"
command -v scanimage >/dev/null || peer_missing "scanimage (sane-utils)"
# saned serves on SANE's own port, the one the net backend of this SANE
# connects to: that case runs in a network namespace of its own, where the
# port is free and only its loopback exists.
if [ "$case" = saned ] && [ -z "${MRZ_IN_NETNS:-}" ]; then
  if ! unshare -n true 2>/dev/null; then
    [ "$(id -u)" -eq 0 ] || skip_test "a network namespace needs root"
    peer_missing "a network namespace (unshare -n)"
  fi
  command -v ip >/dev/null || peer_missing "ip (iproute2)"
  exec unshare -n env MRZ_IN_NETNS=1 sh "$0" "$@"
fi
work=$(mktemp -d /tmp/mrz-e2e-XXXXXX)
# The emulator feeds as fast as the host reads, but where a case sets its
# own pace: the cases test what arrives, not how long a scanner takes.
MRZ_EMU_FEED_RATE=${MRZ_EMU_FEED_RATE:-0}
. "$(dirname "$0")/scanenv.sh"
cleanup() {
  [ -z "${saned_pid:-}" ] || end_saned
  mrz_stop_emulator
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
# The programs that load the backend (scanimage, saned) run with the
# sanitizer's runtime the build names in MRZ_SANITIZER_PRELOAD, through
# wrappers first on PATH (scripts run under the USB testbed find them too);
# every other tool runs without it, which would cost each a twentieth of a
# second.
mkdir "$work/bin"
for program in scanimage saned; do
  real=$(command -v "$program" || echo "/usr/sbin/$program")
  cat >"$work/bin/$program" <<WRAPPER
#!/bin/sh
if [ -n "\${MRZ_SANITIZER_PRELOAD:-}" ]; then
  LD_PRELOAD="\${LD_PRELOAD:+\$LD_PRELOAD:}\$MRZ_SANITIZER_PRELOAD"
  export LD_PRELOAD
fi
exec "$real" "\$@"
WRAPPER
  chmod +x "$work/bin/$program"
done
PATH="$work/bin:$PATH"
# interrupt_when PID FILE PATTERN WHAT: once PATTERN shows in FILE, SIGINT to
# the scanimage PID (Ctrl-C at the terminal), which must then end. Each
# case holds the scan where the pattern shows until the scan is cancelled
# (a held read, a stalled side), so a scanimage that ends has ended through
# the cancel, however long the machine took. The waits end with the event
# they wait for or with scanimage; their bound of ten minutes only keeps a
# hung scanimage from holding the test until its own time limit.
interrupt_when() {
  i=0
  until grep -q "$3" "$2" 2>/dev/null; do
    # A scanimage that is gone already failed on its own: show why.
    kill -0 "$1" 2>/dev/null || { st=0; wait "$1" || st=$?; cat "$work/err" >&2; fail "$4: scanimage ended (status $st) before the interrupt"; }
    i=$((i + 1)); [ $i -lt 30000 ] || { kill -KILL "$1"; fail "$4: the scan hung before it started"; }; sleep 0.02
  done
  kill -INT "$1" 2>/dev/null || { st=0; wait "$1" || st=$?; cat "$work/err" >&2; fail "$4: scanimage ended (status $st) before the interrupt"; }
  i=0
  while kill -0 "$1" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 30000 ] || { kill -KILL "$1"; fail "$4: scanimage hung after SIGINT"; }
    sleep 0.02
  done
  wait "$1" || true
}
# The system Python has PIL (python3-pil); a Python of its own on PATH may not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# check_later ROW MODE RESOLUTION DUPLEX [FIRST [HEIGHT [CHART [REFERENCE]]]]:
# the batch's pages (page-*.pnm) move to a folder of the row's own
# ($work/row-$checked) and are checked with the other rows' in one checker
# run (check_rows, at the end of a table). FIRST is the first page's sheet
# (MRZ_FIRST_SHEET's, or 0) or the list of the pages' sheets, HEIGHT (or
# "-") the height every page must have or each page's, CHART "no" leaves the
# chart's marks out, REFERENCE (or "-") is the row folder of a batch without
# faults whose pages' top rows each page must be (see check_pages.py).
checked=0
check_later() {
  checked=$((checked + 1))
  mkdir "$work/row-$checked"
  mv "$work"/page-*.pnm "$work/row-$checked/" || fail "$1: no pages to check"
  line="$1|$2|$3|$4|${5:-${MRZ_FIRST_SHEET:-0}}|${6:--}|${7:-yes}|${8:--}"
  for page in "$work/row-$checked"/page-*.pnm; do line="$line|$page"; done
  printf '%s\n' "$line" >>"$work/rows"
}
check_rows() {
  "$python" "$checker" --rows "$work/rows" || fail "page check"
}

device="merrow_rz_series:netscan:3A5D:0101"

# A second user beside root: saned's user (nobody, uid 65534), with the home
# $work/other; pages go to $work/pages, which both users write.
other=65534
need_second_user() {
  [ "$(id -u)" -eq 0 ] || skip_test "a second user needs root"
  command -v setpriv >/dev/null || peer_missing setpriv
  chmod 755 "$work"
  mkdir -p "$work/other" "$work/pages"
  chmod 1777 "$work/pages"
}
# as USER COMMAND...: the command as that user ("root" or "other").
as() {
  if [ "$1" = other ]; then
    shift
    setpriv --reuid=$other --regid=$other --clear-groups env HOME="$work/other" "$@"
  else
    shift
    "$@"
  fi
}

# The scripted driver behind the same Pelo.json identity as the emulator;
# a serial number of its own per case, as the backend lets one client at a
# time use a scanner, and cases run side by side.
use_fake() {
  mkdir -p "$work/home/Documents/Pelo"
  cat >"$work/home/Documents/Pelo/Pelo.json" <<JSON
{
    "DeviceType": 0,
    "PID": "0101",
    "ProductName": "MERROW Heron",
    "SerialNo": "FAKE$$",
    "VID": "3A5D",
    "VendorName": "Merrow"
}
JSON
  export HOME="$work/home"
  export SANE_CONFIG_DIR="$fakestage/etc/sane.d"
  export LD_LIBRARY_PATH="$fakestage/lib/sane"
  export MRZ_FAKE_LOG="$work/fake.log"
}

# scan SCRIPT ARGS...: one batch with the scripted driver; status in $status.
scan() {
  MRZ_FAKE_SCRIPT=$1
  export MRZ_FAKE_SCRIPT
  shift
  rm -f "$work"/page-*.pnm "$work/fake.log"
  status=0
  scanimage -d "$device" --batch="$work/page-%d.pnm" --format=pnm "$@" >"$work/out" 2>"$work/err" || status=$?
}

case "$case" in
list)
  mrz_start_emulator "$stage" "$emulator" "$work"
  out=$(scanimage -L 2>"$work/err") || { cat "$work/err" >&2; fail "scanimage -L"; }
  echo "$out"
  echo "$out" | grep -F "device \`$device' is a Merrow Heron Document Scanner" >/dev/null ||
    fail "the emulator's scanner is not listed with its vendor once"
  # A scanner that greets "BUSY" once (another host's moment) is listed, or
  # its absence is named at level 1 with the reason.
  mrz_arm greet-busy
  SANE_DEBUG_MERROW_RZ_SERIES=1 scanimage -L >"$work/list" 2>"$work/err" ||
    { cat "$work/err" >&2; fail "scanimage -L after a busy greeting"; }
  grep -q "EV fault greet-busy on greeting" "$work/exchange.log" || fail "the busy greeting did not fire"
  grep -F "device \`$device'" "$work/list" >/dev/null || grep -q "network scanner .*not listed" "$work/err" ||
    { cat "$work/list" "$work/err" >&2; fail "a scanner busy once is neither listed nor named as left out"; }
  # A name the list does not hold opens nothing, not the scanner Pelo.json
  # names: other IDs, the IDs in other letters, a name that goes on.
  for name in netscan:FFFF:0001 netscan:3a5d:0101 netscan:3A5D:0101:1 netscan:3A5D; do
    rm -f "$work/exchange.log"
    status=0
    scanimage -d "merrow_rz_series:$name" --format=pnm >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -ne 0 ] && grep -q "Invalid argument" "$work/err" ||
      { cat "$work/err" >&2; fail "$name: not refused as an invalid argument (status $status)"; }
    ! grep -q "EV sheet" "$work/exchange.log" 2>/dev/null || fail "$name: a sheet was fed"
  done
  ;;
options)
  mrz_start_emulator "$stage" "$emulator" "$work"
  scanimage -d "$device" -A >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; fail "scanimage -A"; }
  # Every option but the option count and the 13 groups is shown.
  count=$(grep -cE '^ +-' "$work/out")
  [ "$count" -eq 56 ] || fail "$count options shown, not 56"
  # Constraints and defaults derived from the emulator's ability record.
  while IFS= read -r line; do
    grep -F -- "$line" "$work/out" >/dev/null || { cat "$work/out"; fail "no line: $line"; }
  done <<'LINES'
--mode auto|Lineart|Gray|Color [Color]
--resolution auto|75..1200dpi (in steps of 1) [300]
--source auto|ADF Duplex|ADF Front|ADF Back [ADF Duplex]
-x auto|0..215.9mm [215.9]
-y auto|0..355.6mm [355.6]
--center-alignment[=(auto|yes|no)] [yes]
--long-paper-scan[=(auto|yes|no)] [no]
--ultrasonic auto|Disable [Disable] [read-only]
--stop-scanning-after-multifeed-mode auto|Stop|Ask [inactive]
--poweroff-time auto|15..480 (in steps of 1) [inactive]
--brightness auto|-100..100% (in steps of 1) [0]
--serial-number <string> [EMU00001]
--scanner-model-name <string> [Heron]
--device-info <string> [3A5D:0101:1.0.0:1.00]
--cachemode auto|None|Page Number|Memory Size [Memory Size] [advanced]
--color-match-type auto|None|Document|Photo|Mix|sRGB [Document] [advanced]
--prefeed-time auto|0.5..5 [inactive]
--flip-side-rotation auto|Book|Fanfold [Book]
LINES
  # The extra length a multifed sheet may have is what the feeder's length
  # leaves beyond the scan area: none for the default area, which is the
  # whole length, 6.127 inches for an area of 200 mm.
  scanimage -d "$device" --additional-length-detection Enable -A >"$work/out" 2>"$work/err" ||
    { cat "$work/err" >&2; fail "scanimage -A with length detection"; }
  grep -F -- "--additional-length-detection-length auto|0..0 [0] [advanced]" "$work/out" \
    >/dev/null || { grep additional "$work/out"; fail "the extra length of the whole area"; }
  scanimage -d "$device" -y 200 --additional-length-detection Enable -A >"$work/out" 2>"$work/err" ||
    { cat "$work/err" >&2; fail "scanimage -A with length detection"; }
  grep -F -- "--additional-length-detection-length auto|0..6.12666 [0]" "$work/out" >/dev/null ||
    { grep additional "$work/out"; fail "the extra length of a 200 mm area"; }
  # A value outside an option's range is brought to the nearest allowed one
  # and scanimage shows what the backend took; the values the options'
  # units hold (whole millimetres and their tenths, inches, tenths of a
  # second) are taken as they are. Each row: the options set, the rounding
  # scanimage must report (empty: none) and a line the listing must hold
  # (empty: none).
  rounding_rows() {
    while IFS='|' read -r given said shown; do
      # shellcheck disable=SC2086
      scanimage -d "$device" "$@" $given -A >"$work/out" 2>"$work/err" ||
        { cat "$work/err" >&2; fail "$given refused"; }
      if [ -n "$said" ]; then
        grep -qF "rounded value of $said" "$work/err" || { cat "$work/err" >&2; fail "$given: not '$said'"; }
      else
        ! grep -q "rounded value" "$work/err" || { cat "$work/err" >&2; fail "$given reports a rounding"; }
      fi
      [ -z "$shown" ] || grep -qF -- "$shown" "$work/out" || { cat "$work/out"; fail "$given: no line $shown"; }
    done
  }
  rounding_rows --source "ADF Front" --mode Gray <<'VALUES'
--resolution 5000|resolution from 5000 to 1200|
--resolution 10|resolution from 10 to 75|
-x 1000|br-x from 1000 to 215.9|
--brightness 500|brightness from 500 to 100|
--brightness 10.5|brightness from 10.5 to 11|
--contrast -25||--contrast auto|-100..100% (in steps of 1) [-25]
--tl-y -5|tl-y from -5 to 0|
-x 110||
-l 10.5 -x 100.1 -t 3 -y 200||
-t 100 --additional-length-detection Enable --additional-length-detection-length 1.5||--additional-length-detection-length auto|0..3.93999 [1.5]
-t 100 --additional-length-detection Enable --additional-length-detection-length 3.9||
-t 100 --additional-length-detection Enable --additional-length-detection-length 10|additional-length-detection-length from 10 to 3.93999|
VALUES
  scanimage -d "$device" --resolution 5000 -A >"$work/out" 2>/dev/null || fail "scanimage -A after a rounding"
  grep -F -- "--resolution auto|75..1200dpi (in steps of 1) [1200]" "$work/out" >/dev/null ||
    { grep -- "--resolution" "$work/out"; fail "the resolution taken is not the one shown"; }
  mrz_stop_emulator
  # A scanner with pre-feed: its time in tenths of a second.
  mrz_start_emulator "$stage" "$emulator" "$work" --prefeed
  rounding_rows --source "ADF Front" --prefeed=yes <<'VALUES'
--prefeed-time 2||--prefeed-time auto|0.5..5 [2]
--prefeed-time 1.3||--prefeed-time auto|0.5..5 [1.3]
--prefeed-time 0.7||
--prefeed-time 4.9||
--prefeed-time 0.1|prefeed-time from 0.100006 to 0.5|--prefeed-time auto|0.5..5 [0.5]
--prefeed-time 9|prefeed-time from 9 to 5|
VALUES
  mrz_stop_emulator
  # A flatbed scan of the whole glass, A4 as the scanner reports it (2480 x
  # 3508 dots at 300 dpi): scanimage sets the area it read back, which the
  # backend keeps without a rounding to report, and the page holds every
  # dot of the glass at each resolution (whole dots only at 100 dpi; 1200
  # dpi is scanned at 600 and enlarged).
  mrz_start_emulator "$stage" "$emulator" "$work" --flatbed
  while read -r res want; do
    scanimage -d "$device" --source Flatbed --mode Gray --resolution "$res" --format=pnm >"$work/glass.pnm" \
      2>"$work/err" || { cat "$work/err" >&2; fail "flatbed scan at $res dpi"; }
    ! grep -q "rounded value" "$work/err" || { cat "$work/err" >&2; fail "the flatbed scan at $res dpi reports a rounding"; }
    size=$("$python" -c "import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)" "$work/glass.pnm")
    [ "$size" = "$want" ] || fail "the flatbed page at $res dpi is $size, not A4's $want"
  done <<'GLASS'
100 826x1169
300 2480x3508
600 4960x7016
1200 9920x14032
GLASS
  rm -f "$work/glass.pnm"
  scanimage -d "$device" --source Flatbed -A >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; fail "scanimage -A (flatbed)"; }
  for line in "-x auto|0..209.973mm [209.973]" "-y auto|0..297.011mm [297.011]"; do
    grep -F -- "$line" "$work/out" >/dev/null || { grep -- " -[xy] " "$work/out"; fail "the flatbed area is not A4: $line"; }
  done
  ;;
batch)
  use_fake
  # mode resolution source JPEG parts sheets pages [area options]. One row
  # scans the whole 14-inch area; the others the top 100 mm, which holds
  # everything the page check reads (the identity strip and the bars).
  while read -r mode res source jpeg parts sheets expect area; do
    source=$(echo "$source" | tr _ " ")
    # shellcheck disable=SC2086
    scan "sheets=$sheets;jpeg=$jpeg;parts=$parts" --mode "$mode" --resolution "$res" --source "$source" $area
    grep -q "Document feeder out of documents" "$work/err" ||
      { cat "$work/err" >&2; fail "$mode $res $source: the batch did not end with the feeder empty"; }
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq "$expect" ] || { cat "$work/err" >&2; fail "$mode $res $source: $got pages, not $expect"; }
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    check_later "$mode $res $source jpeg=$jpeg" "$mode" "$res" "$duplex"
  done <<'CASES'
Color 300 ADF_Front 1 1 2 2 -y 100
Color 300 ADF_Front 0 1 2 2
Gray 200 ADF_Front 1 1 2 2 -y 100
Gray 150 ADF_Front 0 2 1 1 -y 100
Lineart 300 ADF_Front 0 1 1 1 -y 100
Lineart 200 ADF_Front 1 1 1 1 -y 100
Color 150 ADF_Duplex 1 1 2 4 -y 100
Gray 300 ADF_Duplex 0 1 2 4 -y 100
Color 100 ADF_Duplex 1 2 1 2 -y 100
Gray 1200 ADF_Front 1 1 1 1 -x 60 -y 40
Color 900 ADF_Front 0 1 1 1 -y 40
Gray 75 ADF_Front 0 1 1 1 -y 100
CASES
  check_rows
  ;;
emulator)
  # The real driver against the emulator over the network link, one row per
  # batch: the pages the emulator served (checked by check_pages.py) and the
  # status the batch ends with. The emulator offers JPEG transfers: the
  # driver hands the device's JPEG pages to the backend, which decodes them
  # (paired-block duplex cannot carry JPEG sides of different sizes, so for
  # it the emulator offers raw transfers only). Pages of the default 14-inch
  # area are longer than the 11-inch sheets, so each page ends with the
  # device's end of page and the driver's padding. Duplex batches send the
  # sides in alternating blocks (mode 7), as paired blocks (mode 0) and each
  # side whole with an end of file of its own (mode 6: the driver reports
  # the end of file beside the end of page); both sides of every sheet are
  # checked.
  # What scanimage prints for each ending.
  ending_text() {
    case $1 in
    empty) echo "Document feeder out of documents" ;;
    jam) echo "Document feeder jammed" ;;
    cover) echo "Scanner cover is open" ;;
    io) echo "Error during device I/O" ;;
    # The multifeed, passed through as the driver's code in stop mode; in
    # ask mode the same value is the question, which scanimage cannot
    # answer: it cancels, and the paused reader must let it go at once.
    mf | ask) echo "status code -3101" ;;
    sigint) echo "Operation was canceled" ;;
    esac
  }
  # Option sets a row may name.
  row_options() {
    case $1 in
    # Stop is the mode of a scanner that offers no ask mode.
    mfstop) echo "--additional-length-detection Enable --stop-scanning-after-multifeed=yes" ;;
    mfask) echo "--additional-length-detection Enable --stop-scanning-after-multifeed=yes" \
      "--stop-scanning-after-multifeed-mode Ask" ;;
    # Detection on, the scan goes on: the multifed page is kept.
    mfgo) echo "--additional-length-detection Enable --stop-scanning-after-multifeed=no" ;;
    # The same with the ultrasonic sensor of a scanner that reports one.
    usstop) echo "--ultrasonic Enable --stop-scanning-after-multifeed=yes" ;;
    usask) echo "--ultrasonic Enable --stop-scanning-after-multifeed=yes" \
      "--stop-scanning-after-multifeed-mode Ask" ;;
    usgo) echo "--ultrasonic Enable --stop-scanning-after-multifeed=no" ;;
    esac
  }
  # mode resolution source duplex-mode sheets pages ending emulator-fault options
  while read -r mode res source dmode sheets expect ending fault opts; do
    source=$(echo "$source" | tr _ " ")
    row="$mode $res $source $ending"
    unset MRZ_FIRST_SHEET
    offer=
    [ "$source" = "ADF Duplex" ] && [ "$dmode" = 0 ] && offer=--no-jpeg
    set -- $offer --pages "$sheets" --duplex-mode "$dmode"
    [ "$fault" = - ] || set -- "$@" --fault "$fault"
    case $opts in mfask | usask) set -- "$@" --multifeed-ask ;; esac
    case $opts in us*) set -- "$@" --ultrasonic ;; esac
    rm -f "$work/exchange.log"
    mrz_start_emulator "$stage" "$emulator" "$work" "$@"
    rm -f "$work"/page-*.pnm "$work/home/MultiFeed_merrow_rz_series.log"
    # shellcheck disable=SC2046
    set -- -d "$device" --batch="$work/page-%d.pnm" --format=pnm --mode "$mode" --resolution "$res" \
      --source "$source" $(row_options "$opts")
    if [ "$ending" = sigint ]; then
      # SIGINT while the row's fault holds the first page's read (its bytes
      # come one at a time until a release that never comes): scanimage
      # must end through the cancel, the job closed, and the next batch
      # must scan what is left.
      scanimage "$@" >"$work/out" 2>"$work/err" &
      interrupt_when $! "$work/exchange.log" "EV fault" "$row"
      grep -q "$(ending_text sigint)" "$work/err" || { cat "$work/err" >&2; fail "$row: no cancel"; }
      ! grep -q "EV held" "$work/exchange.log" || fail "$row: the held read ended other than by the cancel"
      rm -f "$work"/page-*.pnm
      # The sheet being read when the host went away has left the feeder.
      MRZ_FIRST_SHEET=1
      export MRZ_FIRST_SHEET
      ending=empty
    fi
    status=0
    SANE_DEBUG_MERROW_RZ_SERIES=1 scanimage "$@" >"$work/out" 2>"$work/err" || status=$?
    mrz_stop_emulator
    grep -q "$(ending_text "$ending")" "$work/err" ||
      { cat "$work/err" >&2; fail "$row: the batch did not end with '$(ending_text "$ending")'"; }
    # The ask mode's reader waits up to 60 s for an answer, which scanimage
    # never gives: its cancel must end that wait, not the time.
    ! grep -q "no answer to the multifeed question" "$work/err" || fail "$row: the question was waited out"
    # The multifeed code reaches scanimage as it is: it exits with its low
    # byte (what docs/feeder-and-multifeed.md tells a user to expect).
    case $ending in mf | ask) [ "$status" -eq 227 ] || fail "$row: scanimage exited with $status, not 227" ;; esac
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq "$expect" ] || { cat "$work/err" >&2; fail "$row: $got pages, not $expect"; }
    # A scan that goes on after its multifeed must have met it, and the
    # user's multifeed log names the sheet; a stopped one names it too.
    case $opts in
    mfgo | usgo) grep -q "EV fault multifeed" "$work/exchange.log" || fail "$row: no multifeed met" ;;
    esac
    case $opts in
    mf* | us*)
      sheet=${fault#multifeed@sheet:}
      [ "$(cat "$work/home/MultiFeed_merrow_rz_series.log" 2>/dev/null)" = "Multi-Feed Page Number: ${sheet%%:*}
Multi-Feed Count: 1" ] ||
        { cat "$work/home/MultiFeed_merrow_rz_series.log" >&2 2>/dev/null; fail "$row: the multifeed log does not name sheet ${sheet%%:*} once"; }
      ;;
    esac
    [ "$got" -eq 0 ] && continue
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    check_later "$row" "$mode" "$res" "$duplex"
  done <<'CASES'
Color 150 ADF_Duplex 7 2 4 empty - -
Color 300 ADF_Front 0 1 1 empty - -
Gray 200 ADF_Duplex 0 1 2 empty - -
Gray 150 ADF_Duplex 6 2 4 empty - -
Gray 600 ADF_Front 0 1 1 empty - -
Lineart 300 ADF_Front 0 2 2 empty - -
Lineart 100 ADF_Front 0 1 1 empty - -
Gray 100 ADF_Front 0 3 1 jam jam@sheet:2 -
Gray 100 ADF_Front 0 3 1 cover cover@sheet:2 -
Gray 100 ADF_Front 0 3 0 mf multifeed@sheet:1 mfstop
Gray 100 ADF_Front 0 3 1 ask multifeed@sheet:2 mfask
Gray 100 ADF_Front 0 3 3 empty multifeed@sheet:2 mfgo
Gray 100 ADF_Duplex 0 3 2 mf multifeed@sheet:2 mfstop
Gray 100 ADF_Duplex 7 3 2 ask multifeed@sheet:2 mfask
Gray 100 ADF_Duplex 0 3 6 empty multifeed@sheet:2 mfgo
Color 150 ADF_Duplex 7 3 2 mf multifeed@sheet:2:2 usstop
Gray 100 ADF_Front 0 3 1 ask multifeed@sheet:2 usask
Gray 100 ADF_Duplex 7 3 6 empty multifeed@sheet:2 usgo
Gray 100 ADF_Duplex 6 3 6 empty multifeed@sheet:2 mfgo
Gray 100 ADF_Duplex 6 3 2 mf multifeed@sheet:2 mfstop
Gray 100 ADF_Front 0 3 2 sigint hold@sheet:1 -
CASES
  check_rows
  ;;
feed)
  # A scan takes from the feeder the sheets of the pages the frontend asks
  # for, and at most one more in a batch: a job's first sheet goes page by
  # page, so a one-page scan (-o) takes one sheet whatever the feeder's
  # pace; a batch (--batch-count) then goes on in batch mode, the scanner
  # feeding on while the driver reads up to a sheet ahead, which a frontend
  # that stops leaves taken. Cache mode "None" scans page by page
  # throughout: a counted batch takes its sheets exactly, counted by the
  # frontend or by the backend (cachemode-value with cachemode-use-default
  # off). Each row scans one page, then a batch; the emulator's log counts
  # the sheets fed after each, and the batch's pages must begin with the
  # sheet the one-page scan left.
  # sheets-per-minute pick-ms cache mode resolution source pages sheets-for-them
  fed() { grep -c '^EV sheet [0-9]* fed' "$work/exchange.log" || true; }
  while read -r rate pick cache mode res source pages sheets; do
    source=$(echo "$source" | tr _ " ")
    row="$rate ppm, pick $pick ms, cache $cache, $mode $res $source"
    rm -f "$work/exchange.log" "$work"/page-*.pnm
    mrz_start_emulator "$stage" "$emulator" "$work" --pages 8 --feed-rate "$rate" --pick-time "$pick" --duplex-mode 7
    scanimage -d "$device" --format=pnm --mode "$mode" --resolution "$res" --source "$source" \
      -o "$work/page-1.pnm" 2>"$work/err" || { cat "$work/err" >&2; fail "$row: the one-page scan failed"; }
    got=$(fed)
    [ "$got" -eq 1 ] || { grep '^EV sheet' "$work/exchange.log" >&2; fail "$row: one page fed $got sheets"; }
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    # The chart's identity check knows front-first sheets only.
    chart=$([ "$source" = "ADF Back" ] && echo no || echo yes)
    check_later "$row, one page" "$mode" "$res" "$duplex" 0 - "$chart"
    case $cache in
    default) set -- --batch-count="$pages" ;;
    None) set -- --cachemode None --batch-count="$pages" ;;
    counted) set -- --cachemode None --cachemode-use-default=no --cachemode-value="$pages" ;;
    esac
    scanimage -d "$device" --format=pnm --mode "$mode" --resolution "$res" --source "$source" \
      --batch="$work/page-%d.pnm" "$@" >"$work/out" 2>"$work/err" ||
      { cat "$work/err" >&2; fail "$row: the batch failed"; }
    mrz_stop_emulator
    got=$(($(fed) - 1))
    most=$sheets
    [ "$cache" = default ] && most=$((sheets + 1))
    # The windows the driver sent: a batch's (second feeder flag byte, bit 0)
    # only in the default cache mode's batch, after its first sheet.
    batch=$(awk '/^RX CMD E4/ { want = 1; next } want && /^RX DATA/ { want = 0
                 if (index("13579BDF", substr($3, 128, 1))) n++ } END { print n + 0 }' "$work/exchange.log")
    if [ "$cache" = default ] && [ "$pages" -gt $((duplex + 1)) ]; then
      [ "$batch" -gt 0 ] || fail "$row: no window of a batch"
    else
      [ "$batch" -eq 0 ] || fail "$row: $batch windows of a batch"
    fi
    [ "$got" -ge "$sheets" ] && [ "$got" -le "$most" ] ||
      { grep '^EV sheet' "$work/exchange.log" >&2; fail "$row: $pages pages fed $got sheets, not $sheets to $most"; }
    [ "$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)" -eq "$pages" ] || { cat "$work/err" >&2; fail "$row: pages"; }
    check_later "$row, $pages pages after it" "$mode" "$res" "$duplex" 1 - "$chart"
  done <<'CASES'
0 0 default Gray 100 ADF_Front 3 3
60 0 default Gray 100 ADF_Front 2 2
600 0 default Gray 100 ADF_Front 4 4
0 300 default Gray 100 ADF_Front 3 3
0 0 default Color 300 ADF_Duplex 3 2
60 0 default Color 150 ADF_Duplex 4 2
600 0 default Lineart 200 ADF_Back 2 2
0 0 None Gray 100 ADF_Front 3 3
600 0 None Color 150 ADF_Duplex 4 2
0 0 counted Gray 100 ADF_Front 3 3
CASES
  check_rows
  ;;
askmode)
  # The multifeed ask mode answered as the README tells: a frontend of the
  # project's own (scanimage cannot answer) sets the ask-mode status and
  # calls sane_start again. The emulator's second sheet of five is a
  # multifeed, reported either by the read that meets it (the scan stops,
  # the sheet's image does not arrive), by a later read of the sheet (the
  # second, third or fourth: what its reads before brought arrives; a
  # two-sided sheet's reads alternate front and rear blocks) or once the
  # sheet, read out whole, is out (at the release); answer 1 keeps its pages
  # and goes on (a side of which nothing arrived has none to keep, and
  # neither has a JPEG side the multifeed cut off: its decode reports the
  # data cut short, and no page is completed with filler), 2 drops them and
  # goes on, 3 stops after the first sheet. Through the real
  # driver, JPEG and raw, one- and two-sided; the pages must come from the
  # sheets and sides the answer leaves, each as tall as what arrived of it
  # and with the scanner's rows: those of the same scan without the
  # multifeed (made once per setting), no line padded or lost. The user's
  # multifeed log names the sheet once.
  [ -n "${MRZ_SANE_FRONTEND:-}" ] || peer_missing "SANE's library (for a frontend of our own)"
  # ask_batch ANSWER EMULATOR-OPTIONS...: a batch of the frontend with
  # $mode, $res, $source and $detect against a fresh emulator; pages in
  # $work/page-*.pnm, its output in $work/out.
  ask_batch() {
    given=$1
    shift
    rm -f "$work/exchange.log" "$work"/page-*.pnm "$work/home/MultiFeed_merrow_rz_series.log"
    mrz_start_emulator "$stage" "$emulator" "$work" "$@"
    status=0
    "$MRZ_SANE_FRONTEND" "$device" "$work/page" "$given" mode="$mode" resolution="$res" source="$source" \
      "$detect" stop-scanning-after-multifeed=1 stop-scanning-after-multifeed-mode=Ask \
      >"$work/out" 2>"$work/err" || status=$?
    mrz_stop_emulator
    [ "$status" -eq 0 ] || { cat "$work/out" "$work/err" >&2; fail "$row: the frontend ended with $status"; }
  }
  # Each setting's batch without the multifeed: "SETTING|ROW-FOLDER".
  : >"$work/references"
  # mode source duplex-mode transfer detection report answer pages sheets heights [resolution]
  while read -r mode source dmode transfer detection report answer expect sheets heights res; do
    res=${res:-100}
    source=$(echo "$source" | tr _ " ")
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    case $report in
    second-read) fault=multifeed@sheet:2:2 ;;
    third-read) fault=multifeed@sheet:2:3 ;;
    fourth-read) fault=multifeed@sheet:2:4 ;;
    *) fault=multifeed@sheet:2 ;;
    esac
    set -- --pages 5 --multifeed-ask --duplex-mode "$dmode"
    [ "$report" = release ] && set -- "$@" --multifeed-at-release
    [ "$transfer" = raw ] && set -- "$@" --no-jpeg
    if [ "$detection" = ultrasonic ]; then
      set -- "$@" --ultrasonic
      detect="ultrasonic=Enable"
    else
      detect="additional-length-detection=Enable"
    fi
    setting="$mode $source $dmode $transfer $res"
    reference=$(sed -n "s/^$setting|//p" "$work/references")
    if [ -z "$reference" ]; then
      row="$setting, no multifeed"
      ask_batch 1 "$@"
      sides=$((5 * (duplex + 1)))
      grep -qx "pages $sides questions 0 end Document feeder out of documents" "$work/out" ||
        { cat "$work/out" "$work/err" >&2; fail "$row: not $sides pages without a question"; }
      check_later "$row" "$mode" "$res" "$duplex" 0 $((14 * res))
      reference=$work/row-$checked
      echo "$setting|$reference" >>"$work/references"
    fi
    row="$mode $res $source $transfer $detection, multifeed at the $report, answer $answer"
    ask_batch "$answer" "$@" --fault "$fault"
    grep -qx "pages $expect questions 1 end Document feeder out of documents" "$work/out" ||
      { cat "$work/out" "$work/err" >&2; fail "$row: not $expect pages after one question and an empty feeder"; }
    [ "$(cat "$work/home/MultiFeed_merrow_rz_series.log" 2>/dev/null)" = "Multi-Feed Page Number: 2
Multi-Feed Count: 1" ] ||
      { cat "$work/home/MultiFeed_merrow_rz_series.log" >&2 2>/dev/null; fail "$row: the multifeed log does not name sheet 2 once"; }
    check_later "$row" "$mode" "$res" "$duplex" "$sheets" "$heights" yes "$reference"
  done <<'CASES'
Gray ADF_Front 0 jpeg length release 1 5 0,1,2,3,4 1400x5
Gray ADF_Front 0 jpeg length release 2 4 0,2,3,4 1400x4
Gray ADF_Front 0 jpeg length release 3 1 0 1400
Color ADF_Front 0 raw length release 1 5 0,1,2,3,4 1400x5
Color ADF_Front 0 raw length release 2 4 0,2,3,4 1400x4
Color ADF_Front 0 raw length release 3 1 0 1400
Gray ADF_Front 0 raw ultrasonic release 1 5 0,1,2,3,4 1400x5
Gray ADF_Duplex 7 jpeg length release 1 10 0,1,2,3,4 1400x10
Gray ADF_Duplex 7 jpeg length release 2 8 0,2,3,4 1400x8
Gray ADF_Duplex 7 jpeg length release 3 2 0 1400x2
Color ADF_Duplex 0 raw length release 2 8 0,2,3,4 1400x8
Gray ADF_Duplex 6 jpeg ultrasonic release 2 8 0,2,3,4 1400x8
Gray ADF_Front 0 jpeg length read 1 4 0,2,3,4 1400x4
Gray ADF_Front 0 jpeg length read 2 4 0,2,3,4 1400x4
Gray ADF_Front 0 jpeg length read 3 1 0 1400
Color ADF_Front 0 raw length read 1 4 0,2,3,4 1400x4
Color ADF_Front 0 raw length read 2 4 0,2,3,4 1400x4
Gray ADF_Duplex 7 jpeg length read 1 8 0,2,3,4 1400x8
Gray ADF_Duplex 7 jpeg length read 2 8 0,2,3,4 1400x8
Gray ADF_Duplex 7 jpeg length read 3 2 0 1400x2
Color ADF_Duplex 0 raw length read 1 8 0,2,3,4 1400x8
Color ADF_Duplex 0 raw length read 2 8 0,2,3,4 1400x8
Color ADF_Duplex 0 raw length read 3 2 0 1400x2
Color ADF_Front 0 raw length third-read 1 5 0,1,2,3,4 1400,204,1400x3
Gray ADF_Front 0 raw ultrasonic third-read 2 4 0,2,3,4 1400x4
Color ADF_Front 0 raw length third-read 3 1 0 1400
Color ADF_Duplex 0 raw length second-read 1 9 0,1f,2,3,4 1400x2,102,1400x6
Color ADF_Duplex 0 raw length second-read 2 8 0,2,3,4 1400x8
Color ADF_Duplex 0 raw length third-read 1 10 0,1,2,3,4 1400x2,102,102,1400x6
Color ADF_Duplex 0 raw length fourth-read 1 10 0,1,2,3,4 1400x2,204,102,1400x6
Gray ADF_Duplex 0 raw ultrasonic second-read 1 9 0,1f,2,3,4 1400x2,102,1400x6
Gray ADF_Duplex 0 raw ultrasonic third-read 1 10 0,1,2,3,4 1400x2,102,102,1400x6
Gray ADF_Duplex 0 raw ultrasonic fourth-read 1 10 0,1,2,3,4 1400x2,204,102,1400x6
Gray ADF_Duplex 0 raw ultrasonic fourth-read 3 2 0 1400x2
Gray ADF_Duplex 7 raw length fourth-read 1 10 0,1,2,3,4 1400x2,204,102,1400x6
Gray ADF_Duplex 0 jpeg ultrasonic second-read 1 9 0,1f,2,3,4 1400x9
Color ADF_Duplex 0 jpeg ultrasonic second-read 1 8 0,2,3,4 2100x8 150
Color ADF_Duplex 0 jpeg ultrasonic third-read 1 8 0,2,3,4 2100x8 150
Color ADF_Duplex 0 jpeg ultrasonic fourth-read 1 9 0,1f,2,3,4 2100x9 150
Color ADF_Duplex 7 jpeg ultrasonic second-read 1 8 0,2,3,4 2100x8 150
Color ADF_Duplex 7 jpeg ultrasonic third-read 1 8 0,2,3,4 2100x8 150
Color ADF_Duplex 7 jpeg ultrasonic fourth-read 1 9 0,1f,2,3,4 2100x9 150
CASES
  check_rows
  ;;
optionfault)
  # A device call of an option fails (the NVRAM write of powersaving-time
  # refused with a sense code or cut off with the connection, or the media
  # check of get-adf-status refused): the option answers an I/O error, the
  # scan that follows delivers its pages whole, and the frontend's cancel
  # and close return. The driver once kept that failure as the job's own
  # status and so never cancelled the reader that waited for the next page
  # call: the job's stop waited for a page close without end. The frontend
  # of the project's own (scanimage takes no option that may fail and scans
  # on) runs under a ten-minute guard only: it returns, or the case fails.
  [ -n "${MRZ_SANE_FRONTEND:-}" ] || peer_missing "SANE's library (for a frontend of our own)"
  # fault call mode source sides
  while read -r fault call mode source sides; do
    source=$(echo "$source" | tr _ " ")
    row="$fault before $call, $mode $source"
    case $call in
    powersaving-time) calls="powersaving=Enable +$work/control=$fault ?powersaving-time=77" ;;
    *) calls="+$work/control=$fault <$call" ;;
    esac
    rm -f "$work"/page-*.pnm
    mrz_start_emulator "$stage" "$emulator" "$work" --pages 2
    status=0
    # shellcheck disable=SC2086
    timeout 600 "$MRZ_SANE_FRONTEND" "$device" "$work/page" 1 $calls mode="$mode" resolution=100 \
      source="$source" >"$work/out" 2>"$work/err" || status=$?
    mrz_stop_emulator
    [ "$status" -ne 124 ] || fail "$row: the frontend did not return within ten minutes"
    [ "$status" -eq 0 ] || { cat "$work/out" "$work/err" >&2; fail "$row: the frontend ended with $status"; }
    grep -q "^[gs]et $call: Error during device I/O$" "$work/out" ||
      { cat "$work/out" >&2; fail "$row: the option did not answer an I/O error"; }
    grep -qx "pages $((2 * sides)) questions 0 end Document feeder out of documents" "$work/out" ||
      { cat "$work/out" "$work/err" >&2; fail "$row: not $((2 * sides)) pages and an empty feeder"; }
    check_later "$row" "$mode" 100 "$((sides - 1))"
  done <<'CASES'
sense:2400@type:105 powersaving-time Gray ADF_Front 1
drop@type:105 powersaving-time Gray ADF_Front 1
sense:2400@type:105 powersaving-time Color ADF_Duplex 2
drop@type:105 powersaving-time Color ADF_Duplex 2
sense:2400@op:E8 get-adf-status Gray ADF_Front 1
sense:2400@op:E8 get-adf-status Color ADF_Duplex 2
CASES
  check_rows
  ;;
setauto)
  # Every option that offers "auto" (SANE_CAP_AUTOMATIC) and is settable
  # (but the geometry, which scanimage takes as numbers only) takes it
  # through scanimage, out of the installed set-automatically
  # file: mode and resolution changed first come back to that file's
  # values, and a page scanned with every option on auto is the chart.
  mrz_start_emulator "$stage" "$emulator" "$work" --pages 1
  scanimage -d "$device" -A >"$work/options" 2>"$work/err" || { cat "$work/err" >&2; fail "scanimage -A"; }
  autos=$(sed -n 's/^ *\(--[a-z0-9-]*\|-[a-z]\)[[ ].*auto|.*/\1/p' "$work/options" |
    while read -r name; do
      line=$(grep -E -- "^ +$name[[ ]" "$work/options")
      case $line in *"[inactive]"* | *"[read-only]"*) continue ;; esac
      # scanimage reads its geometry options (-l -t -x -y) as numbers only.
      case $name in --*) echo "$name=auto" ;; esac
    done)
  count=$(echo "$autos" | grep -c auto)
  [ "$count" -ge 10 ] || { cat "$work/options"; fail "only $count options offer auto"; }
  # shellcheck disable=SC2086
  scanimage -d "$device" --mode Gray --resolution 150 $autos -A >"$work/after" 2>"$work/err" ||
    { cat "$work/err" >&2; fail "setting every option to auto"; }
  grep -q "failed\|Invalid argument" "$work/err" && { cat "$work/err" >&2; fail "an option refused auto"; }
  grep -qE -- "--mode .*\[Color\]" "$work/after" || { cat "$work/after"; fail "mode did not take its auto value"; }
  grep -qE -- "--resolution .*\[300\]" "$work/after" || { cat "$work/after"; fail "resolution did not take its auto value"; }
  rm -f "$work"/page-*.pnm
  # shellcheck disable=SC2086
  scanimage -d "$device" $autos --source "ADF Front" --batch="$work/page-%d.pnm" --format=pnm \
    >"$work/out" 2>"$work/err" || true
  mrz_stop_emulator
  [ "$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)" -eq 1 ] || { cat "$work/err" >&2; fail "no page scanned on auto"; }
  "$python" "$checker" Color 300 0 "$work"/page-1.pnm || fail "page check of the scan on auto"
  ;;
granularity)
  # A scanner whose JPEG line granularity is 8 or 16 codes its pages in
  # whole groups of lines: where the page's height is not a multiple, the
  # driver pads the window and the stream carries the padding lines. The
  # frontend must get the height it was told, with the chart's pages
  # intact, for every feeder source and both JPEG modes; raw modes and a
  # granularity of 1 have nothing to pad. The default 14-inch area gives
  # 14 x resolution lines; -y 100 at 150 dpi gives 590.
  # granularity mode resolution source duplex-mode sheets pages lines [area]
  while read -r gran mode res source dmode sheets expect lines area; do
    source=$(echo "$source" | tr _ " ")
    row="granularity $gran: $mode $res $source $area"
    mrz_start_emulator "$stage" "$emulator" "$work" --jpeg-line-granularity "$gran" --pages "$sheets" \
      --duplex-mode "$dmode"
    rm -f "$work"/page-*.pnm
    status=0
    # shellcheck disable=SC2086
    scanimage -d "$device" --batch="$work/page-%d.pnm" --format=pnm --mode "$mode" --resolution "$res" \
      --source "$source" $area >"$work/out" 2>"$work/err" || status=$?
    mrz_stop_emulator
    grep -q "Document feeder out of documents" "$work/err" ||
      { cat "$work/err" >&2; fail "$row: the batch did not end with the feeder empty"; }
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq "$expect" ] || { cat "$work/err" >&2; fail "$row: $got pages, not $expect"; }
    # Every page whole (PIL refuses a file shorter than its header says)
    # and as tall as the frontend was told; the chart's identity check
    # knows front-first sheets only.
    chart=$([ "$source" = "ADF Back" ] && echo no || echo yes)
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    check_later "$row" "$mode" "$res" "$duplex" 0 "$lines" "$chart"
  done <<'CASES'
8 Gray 150 ADF_Front 0 1 1 2100
8 Color 150 ADF_Back 0 1 1 2100
8 Color 150 ADF_Duplex 7 1 2 2100
16 Gray 100 ADF_Duplex 6 1 2 1400
16 Color 300 ADF_Front 0 1 1 4200
8 Gray 75 ADF_Front 0 1 1 1050
8 Color 150 ADF_Front 0 1 1 590 -y 100
16 Lineart 150 ADF_Front 0 1 1 2100
1 Gray 150 ADF_Front 0 1 1 2100
CASES
  check_rows
  ;;
busy)
  # A second client of a scanner in use: over the network link (the real
  # driver against the emulator) and on USB (umockdev), the second
  # scanimage is refused with "Device busy" at once, the scanner stays
  # listed, and the first client's batch goes on to the end with every
  # page whole. A held read of the second sheet (its bytes come slowly, each
  # within the driver's patience) keeps the first batch running for as long
  # as the second client takes, however slow the machine: the release
  # through the emulator's control file lets the read go on.
  # second_client WHAT LOGFILE CONTROL: once the first batch (pid in $first)
  # meets its slow answer, a listing and a second scan run beside it. In a
  # file of its own, for the shell under the USB testbed too.
  cat >"$work/busy-funcs.sh" <<'FUNCS'
fail() { echo "FAIL: $*" >&2; exit 1; }
second_client() {
  # However long the first batch takes to get there: it either reaches the
  # held sheet or ends.
  until grep -q "EV fault" "$2" 2>/dev/null; do
    kill -0 "$first" 2>/dev/null || fail "$1: the first batch ended before its second sheet"; sleep 0.02
  done
  scanimage -L >"$work/list" 2>&1 || true
  status=0
  scanimage -d "$device" --mode Gray --resolution 100 --format=pnm >"$work/second.pnm" 2>"$work/second.err" ||
    status=$?
  kill -0 "$first" 2>/dev/null || fail "$1: the first batch ended before the second client was refused"
  # The first batch goes on at once.
  printf 'release\n' >"$3.tmp" && mv "$3.tmp" "$3"
  [ "$status" -ne 0 ] && grep -q "Device busy" "$work/second.err" ||
    { cat "$work/second.err" >&2; fail "$1: the second client was not told 'Device busy' (status $status)"; }
  grep -F "device \`$device'" "$work/list" >/dev/null || { cat "$work/list" >&2; fail "$1: the scanner in use is not listed"; }
}
FUNCS
  . "$work/busy-funcs.sh"
  first_batch_whole() {
    # (Released, not waited out: else the case only takes longer.)
    grep -q "EV held answer released" "$work/exchange.log" || fail "$1: the held answer was not released"
    grep -q "Document feeder out of documents" "$work/err" ||
      { cat "$work/err" >&2; fail "$1: the first batch did not end with the feeder empty"; }
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq 3 ] || { cat "$work/err" >&2; fail "$1: $got pages in the first batch, not 3"; }
    "$python" "$checker" Gray 150 0 "$work"/page-*.pnm || fail "$1: page check of the first batch"
  }
  mrz_start_emulator "$stage" "$emulator" "$work" --pages 3 --fault "hold@sheet:2"
  rm -f "$work"/page-*.pnm
  scanimage -d "$device" --batch="$work/page-%d.pnm" --format=pnm --mode Gray --resolution 150 \
    --source "ADF Front" >"$work/out" 2>"$work/err" &
  first=$!
  second_client network "$work/exchange.log" "$work/control"
  wait "$first" || true
  mrz_stop_emulator
  first_batch_whole network
  if [ -n "${MRZ_USB_HOST:-}" ] && command -v umockdev-wrapper >/dev/null; then
    # Both clients under one testbed; the device name is the one listed.
    cat >"$work/usb-busy.sh" <<'RUN'
work=$1 checker=$2
. "$3"
scanimage -L >"$work/usb-list" 2>&1 || exit 10
device=$(sed -n "s/^device \`\(merrow_rz_series:libusb:[0-9]*:[0-9]*\)'.*/\1/p" "$work/usb-list" | head -n 1)
[ -n "$device" ] || exit 11
scanimage -d "$device" --batch="$work/page-%d.pnm" --format=pnm --mode Gray --resolution 150 \
  --source "ADF Front" >"$work/out" 2>"$work/err" &
first=$!
second_client usb "$work/exchange.log" "$work/usb-control"
wait "$first" || true
RUN
    mkdir -p "$work/home"
    export HOME="$work/home"
    export SANE_CONFIG_DIR="$stage/etc/sane.d"
    export LD_LIBRARY_PATH="$stage/lib/sane${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    rm -f "$work"/page-*.pnm "$work/exchange.log"
    printf 'hold@sheet:2\n' >"$work/usb-control"
    status=0
    sh "$MRZ_UMOCKDEV_RUN" "$MRZ_USB_HOST" --pages 3 --log "$work/exchange.log" --control "$work/usb-control" \
      --serial "BUSY$$" -- \
      sh "$work/usb-busy.sh" "$work" "$checker" "$work/busy-funcs.sh" </dev/null || status=$?
    [ "$status" -ne 77 ] || peer_missing "umockdev's preload library"
    [ "$status" -eq 0 ] || fail "usb: status $status"
    first_batch_whole usb
  else
    peer_missing "umockdev (or the emulator's USB part)" "the USB row"
  fi
  ;;
users)
  # Two users contend for one scanner: a desktop user (root here) and
  # saned's user (nobody, uid 65534), each with a home of its own. The
  # scanner serves one client at a time whatever its user: the second one
  # is told "Device busy" while the first scans (held at its second sheet
  # until then, as in "busy"), and the first batch goes on to its end with
  # every page whole. Both orders.
  need_second_user
  mkdir -p "$work/other/Documents/Pelo"
  for first in root other; do
    second=$([ "$first" = root ] && echo other || echo root)
    row="$first first, $second second"
    rm -f "$work/exchange.log" "$work"/pages/page-*.pnm
    mrz_start_emulator "$stage" "$emulator" "$work" --pages 3 --fault "hold@sheet:2"
    cp "$HOME/Documents/Pelo/Pelo.json" "$work/other/Documents/Pelo/Pelo.json"
    chown -R "$other:$other" "$work/other"
    as "$first" scanimage -d "$device" --batch="$work/pages/page-%d.pnm" --format=pnm --mode Gray \
      --resolution 150 --source "ADF Front" >"$work/out" 2>"$work/err" &
    batch=$!
    until grep -q "EV fault" "$work/exchange.log" 2>/dev/null; do
      kill -0 "$batch" 2>/dev/null || fail "$row: the first batch ended before its second sheet"; sleep 0.02
    done
    status=0
    as "$second" scanimage -d "$device" --mode Gray --resolution 100 --format=pnm >"$work/second.pnm" \
      2>"$work/second.err" || status=$?
    kill -0 "$batch" 2>/dev/null || fail "$row: the first batch ended before the second user was refused"
    mrz_arm release
    wait "$batch" || true
    mrz_stop_emulator
    [ "$status" -ne 0 ] && grep -q "Device busy" "$work/second.err" ||
      { cat "$work/second.err" >&2; fail "$row: the second user was not told 'Device busy' (status $status)"; }
    grep -q "Document feeder out of documents" "$work/err" ||
      { cat "$work/err" >&2; fail "$row: the first batch did not end with the feeder empty"; }
    [ "$(ls "$work"/pages/page-*.pnm 2>/dev/null | wc -l)" -eq 3 ] || { cat "$work/err" >&2; fail "$row: pages"; }
    "$python" "$checker" Gray 150 0 "$work"/pages/page-*.pnm || fail "$row: page check"
  done
  ;;
traps)
  # Traps on the way to a first scan, each with the debug log's line that
  # says what is wrong: the shipped defaults match what the scanner offers,
  # a last-used settings file that cannot be rewritten is named, an area
  # beyond the glass is called empty, with HOME unset the log says where
  # the network scanner's Pelo.json was looked for, and a Pelo.json that is
  # empty or no JSON is named.
  export SANE_DEBUG_MERROW_RZ_SERIES=2
  mrz_start_emulator "$stage" "$emulator" "$work" --flatbed
  scanimage -d "$device" -A >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; fail "scanimage -A"; }
  ! grep "Settings file: .* skipped" "$work/err" >&2 || fail "the shipped defaults hold values the scanner does not offer"
  grep -F -- "--powersaving auto|Disable|Enable [Enable]" "$work/out" >/dev/null ||
    { grep -- "--powersaving" "$work/out"; fail "power saving is not offered and on"; }
  # A last-used settings file its user may read but not write (root writes
  # any file: the row runs as nobody then).
  chmod 755 "$work"
  ro="$work/ro"
  mkdir -p "$ro/Documents/Pelo"
  cp "$HOME/Documents/Pelo/Pelo.json" "$ro/Documents/Pelo/Pelo.json"
  printf '[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\n' >"$ro/OptLastTime_merrow_rz_series.ini"
  chmod 444 "$ro/OptLastTime_merrow_rz_series.ini"
  as_reader=
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null && as_reader="setpriv --reuid=65534 --regid=65534 --clear-groups"
    chown -R 65534:65534 "$ro"
  fi
  if [ "$(id -u)" -ne 0 ] || [ -n "$as_reader" ]; then
    # shellcheck disable=SC2086
    $as_reader env HOME="$ro" scanimage -d "$device" -A >"$work/out" 2>"$work/err" ||
      { cat "$work/err" >&2; fail "scanimage -A with a read-only last-used file"; }
    grep -F "Failed to open the INI file. $ro/OptLastTime_merrow_rz_series.ini: Permission denied" "$work/err" \
      >/dev/null || { cat "$work/err" >&2; fail "the read-only settings file is not named"; }
    grep -F -- "--mode auto|Lineart|Gray|Color [Gray]" "$work/out" >/dev/null || fail "the read-only file was not read"
  else
    peer_missing setpriv "the read-only settings row"
  fi
  # The left edge beyond the glass: scanimage takes the glass's edge, and
  # the area is empty.
  status=0
  scanimage -d "$device" --source Flatbed -l 300 --format=pnm >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -ne 0 ] && grep -q "Invalid argument" "$work/err" ||
    { cat "$work/err" >&2; fail "an area beyond the glass was not refused (status $status)"; }
  grep -q "the scan area is empty at 300 dpi: 209.973 to 209.973 mm across" "$work/err" ||
    { cat "$work/err" >&2; fail "the log does not say the area is empty"; }
  # HOME unset: the password entry's folder is the home folder (where this
  # run has no Pelo.json; a machine whose has one leaves the row out).
  export SANE_DEBUG_MERROW_RZ_SERIES=1
  passwd_home=$(getent passwd "$(id -u)" | cut -d: -f6)
  if [ -n "$passwd_home" ] && [ ! -e "$passwd_home/Documents/Pelo/Pelo.json" ]; then
    env -u HOME scanimage -L >"$work/list" 2>"$work/err" || { cat "$work/err" >&2; fail "scanimage -L without HOME"; }
    ! grep -q "netscan" "$work/list" || fail "without HOME a network scanner is listed"
    for line in "HOME is unset: the home folder is $passwd_home, the password entry's" \
      "no network scanner: $passwd_home/Documents/Pelo/Pelo.json cannot be read (No such file or directory)"; do
      grep -qF "$line" "$work/err" || { cat "$work/err" >&2; fail "without HOME, no log line: $line"; }
    done
    status=0
    env -u HOME scanimage -d "$device" -A >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -ne 0 ] && grep -q "Invalid argument" "$work/err" ||
      { cat "$work/err" >&2; fail "without HOME the open was not refused (status $status)"; }
    grep -qF "no network scanner: $passwd_home/Documents/Pelo/Pelo.json" "$work/err" ||
      { cat "$work/err" >&2; fail "without HOME the open does not say why"; }
  else
    echo "the password entry's home holds a Pelo.json (or there is none): the row without HOME is left out"
  fi
  # A Pelo.json that gives no scanner: the listing leaves the network
  # scanner out, and the log at level 1 says why.
  pelo_home="$work/pelo"
  mkdir -p "$pelo_home/Documents/Pelo"
  pelo_row() { # WHAT TEXT LINE
    printf '%s' "$2" >"$pelo_home/Documents/Pelo/Pelo.json"
    HOME="$pelo_home" SANE_DEBUG_MERROW_RZ_SERIES=1 scanimage -L >"$work/list" 2>"$work/err" ||
      { cat "$work/err" >&2; fail "scanimage -L with a Pelo.json $1"; }
    ! grep -q "netscan" "$work/list" || fail "a Pelo.json $1 lists a network scanner"
    grep -qF "no network scanner: $pelo_home/Documents/Pelo/Pelo.json $3" "$work/err" ||
      { cat "$work/err" >&2; fail "a Pelo.json $1 is not named"; }
  }
  pelo_row "that is empty" "" "is empty"
  pelo_row "that is no JSON" "ProductName: Heron" "is not JSON (no object in braces)"
  mrz_stop_emulator
  ;;
relay_users)
  # Two users scan one scanner in turn through the relay service: a desktop
  # user (root here) and saned's user (nobody), each with a home and a relay
  # service of its own (EMULATOR is relay_scanner_host: the stand-in, as
  # that user, keyed by that user's Pelo.json, for the one scan; STAGE's
  # Heron driver reaches scanners through the relay service only). The
  # service leaves the channels' lock files to its clients: the first
  # user's client makes them in /tmp and they stay there, and the second
  # user's client locks the same files. Both orders.
  need_second_user
  chown "$other:$other" "$work/other"
  mkdir -p "$work/home" "$work/logs"
  chmod 1777 "$work/logs"
  export HOME="$work/home"
  export SANE_CONFIG_DIR="$stage/etc/sane.d"
  export LD_LIBRARY_PATH="$stage/lib/sane${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  # The lock files carry the machine's names: none from before a row, none
  # left after the case.
  locks=/tmp/.PeloServicelockfile_
  cleanup() { rm -f "$locks"*; rm -rf "$work"; }
  for first in other root; do
    second=$([ "$first" = root ] && echo other || echo root)
    owner=$([ "$first" = root ] && echo 0 || echo $other)
    rm -f "$locks"*
    for user in $first $second; do
      row="$first first, $second second: $user"
      home=$([ "$user" = root ] && echo "$work/home" || echo "$work/other")
      rm -f "$work"/pages/page-*.pnm
      status=0
      as "$user" "$emulator" --write-pelo "$home" --pages 2 --log "$work/logs/$user.log" -- \
        scanimage -d "$device" --batch="$work/pages/page-%d.pnm" --format=pnm --mode Gray --resolution 150 \
        --source "ADF Front" >"$work/out" 2>"$work/err" || status=$?
      grep -q "Document feeder out of documents" "$work/err" ||
        { cat "$work/err" >&2; fail "$row: the batch did not end with the feeder empty (status $status)"; }
      [ "$(ls "$work"/pages/page-*.pnm 2>/dev/null | wc -l)" -eq 2 ] || { cat "$work/err" >&2; fail "$row: pages"; }
      "$python" "$checker" Gray 150 0 "$work"/pages/page-*.pnm || fail "$row: page check"
      [ "$(stat -c %u "$locks"* | grep -cx "$owner")" -eq 5 ] ||
        { ls -ln "$locks"* >&2; fail "$row: the five lock files are not the ones the first user's client made"; }
    done
  done
  ;;
statuses)
  # Statuses a user can act on, each with the backend's log line that says
  # why (debug level 1): a network scanner that is switched off, one that
  # connects but never greets, one that serves another host, and a stall in
  # the middle of a batch. Every driver code in the log carries its text.
  export SANE_DEBUG_MERROW_RZ_SERIES=1
  pelo="$work/home/Documents/Pelo/Pelo.json"
  # expect ROW TEXT LOGLINE [ERRFILE]: the last scan (or the one whose
  # output is ERRFILE) ended with TEXT and logged LOGLINE.
  expect() {
    err=${4:-$work/err}
    grep -q "$2" "$err" || { cat "$err" >&2; fail "$1: scanimage did not say '$2'"; }
    grep -q "$3" "$err" || { cat "$err" >&2; fail "$1: no log line '$3'"; }
  }
  one_scan() {
    status=0
    scanimage -d "$device" --mode Gray --resolution 100 --format=pnm "$@" >"$work/one.pnm" 2>"$work/err" ||
      status=$?
    [ "$status" -ne 0 ] || fail "a scan that had to fail ended with status 0"
  }
  # Switched off: the emulator's port with nothing behind it.
  mrz_start_emulator "$stage" "$emulator" "$work"
  mrz_stop_emulator
  one_scan
  expect "switched off" "Error during device I/O" "connection refused"
  grep -qE 'driver status -[0-9]+ "[^"]+"' "$work/err" || fail "switched off: the driver's code has no text in the log"
  # Connects, never greets. The scan waits out the backend's patience, so
  # it runs beside the rows that follow, with a home of its own.
  "$python" - "$work/silent.port" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
# Until the case stops it, or its work folder is gone (ten minutes only
# guard against a case that ended without either).
work = os.path.dirname(sys.argv[1])
end = time.time() + 600
s.settimeout(0.1)
while os.path.isdir(work) and time.time() < end:
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass
PY
  silent=$!
  i=0
  until [ -s "$work/silent.port" ]; do
    kill -0 "$silent" 2>/dev/null || fail "the silent peer ended before it listened"
    i=$((i + 1)); [ $i -lt 30000 ] || fail "the silent peer hung before it listened"; sleep 0.02
  done
  mkdir -p "$work/silent/Documents/Pelo"
  sed "s/\"ScSiPort\": [0-9]*/\"ScSiPort\": $(cat "$work/silent.port")/" "$pelo" \
    >"$work/silent/Documents/Pelo/Pelo.json"
  (
    status=0
    HOME="$work/silent" scanimage -d "$device" --mode Gray --resolution 100 --format=pnm >"$work/silent.pnm" \
      2>"$work/silent.err" || status=$?
    echo "$status" >"$work/silent.status"
  ) &
  silent_scan=$!
  # Serving another host: that host holds its connection while we try.
  mrz_start_emulator "$stage" "$emulator" "$work" --pages 2
  "$python" - "$MRZ_EMU_PORT" "$work/held" <<'PY' &
import os, socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.recv(27)
open(sys.argv[2], "w").close()
# Held until the case stops it, or its work folder is gone (ten minutes
# only guard against a case that ended without either).
end = time.time() + 600
while os.path.isdir(os.path.dirname(sys.argv[2])) and time.time() < end:
    time.sleep(0.05)
PY
  other=$!
  i=0
  until [ -f "$work/held" ]; do
    kill -0 "$other" 2>/dev/null || fail "the other host ended before it connected"
    i=$((i + 1)); [ $i -lt 30000 ] || fail "the other host hung before it connected"; sleep 0.02
  done
  scanimage -L >"$work/list" 2>/dev/null || true
  one_scan
  kill "$other" 2>/dev/null || true
  wait "$other" 2>/dev/null || true
  expect "busy" "Device busy" "in use by another host"
  grep -F "device \`$device'" "$work/list" >/dev/null || { cat "$work/list" >&2; fail "busy: the scanner is not listed"; }
  mrz_stop_emulator
  # A stall on the second sheet: the first page is kept, the batch ends with
  # an I/O error, and the log says how long the scanner was silent. The
  # scanner answers only when the driver has given up and left (or after
  # ten minutes, a guard against a hang), whatever the driver's patience
  # took on a busy machine.
  mrz_start_emulator "$stage" "$emulator" "$work" --pages 3 --fault "slow:600000@sheet:2"
  rm -f "$work"/page-*.pnm
  status=0
  scanimage -d "$device" --batch="$work/page-%d.pnm" --format=pnm --mode Gray --resolution 100 \
    --source "ADF Front" >"$work/out" 2>"$work/err" || status=$?
  mrz_stop_emulator
  expect "stall" "Error during device I/O" "no answer from the scanner for [0-9]* s"
  [ "$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)" -eq 1 ] || fail "stall: the page before it was not kept"
  "$python" "$checker" Gray 100 0 "$work"/page-1.pnm || fail "stall: page check"
  wait "$silent_scan"
  kill "$silent" 2>/dev/null || true
  wait "$silent" 2>/dev/null || true
  [ "$(cat "$work/silent.status")" -ne 0 ] || fail "silent: a scan that had to fail ended with status 0"
  expect "silent" "Error during device I/O" "no answer for 3 s" "$work/silent.err"
  ;;
usb)
  # The emulated scanner on USB, presented by umockdev to the libusb of
  # scanimage (the backend's listing and the real driver's transfers): it
  # is listed, and each row's batch scans the emulator's pages, simplex and
  # duplex (both sides of every sheet checked).
  [ -n "${MRZ_USB_HOST:-}" ] && command -v umockdev-wrapper >/dev/null ||
    peer_missing "umockdev (umockdev-wrapper, or the emulator's USB part)"
  mkdir -p "$work/home"
  export HOME="$work/home"
  export SANE_CONFIG_DIR="$stage/etc/sane.d"
  export LD_LIBRARY_PATH="$stage/lib/sane${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  # One shell under the testbed lists the scanner, then scans with the name
  # it was listed under. The backend's lock on a USB scanner is named by its
  # serial number and held machine-wide: each run's scanner has its own, so
  # that runs of these tests side by side (other build trees) do not find
  # each other's scanner busy.
  cat >"$work/usb-run.sh" <<'RUN'
work=$1 mode=$2 res=$3 source=$4
scanimage -L >"$work/list" 2>"$work/list.err" || exit 10
device=$(sed -n "s/^device \`\(merrow_rz_series:libusb:[0-9]*:[0-9]*\)'.*/\1/p" "$work/list" | head -n 1)
[ -n "$device" ] || exit 11
scanimage -d "$device" --batch="$work/page-%d.pnm" --format=pnm --mode "$mode" --resolution "$res" \
  --source "$source" >"$work/out" 2>"$work/err"
echo "scan status $?" >>"$work/err"
RUN
  # mode resolution source duplex-mode sheets pages
  while read -r mode res source dmode sheets expect; do
    source=$(echo "$source" | tr _ " ")
    row="USB $mode $res $source"
    rm -f "$work"/page-*.pnm "$work/list"
    status=0
    sh "$MRZ_UMOCKDEV_RUN" "$MRZ_USB_HOST" --pages "$sheets" --duplex-mode "$dmode" --log "$work/exchange.log" \
      --serial "USB$$" -- sh "$work/usb-run.sh" "$work" "$mode" "$res" "$source" </dev/null || status=$?
    [ "$status" -ne 77 ] || peer_missing "umockdev's preload library"
    cat "$work/list"
    [ "$status" -ne 10 ] && [ "$status" -ne 11 ] ||
      { cat "$work/list.err" >&2; fail "$row: scanimage -L did not list the USB scanner (status $status)"; }
    grep -E "^device \`merrow_rz_series:libusb:[0-9]{3}:[0-9]{3}' is a .*Heron" "$work/list" >/dev/null ||
      fail "$row: the USB scanner is listed under another name"
    grep -q "Document feeder out of documents" "$work/err" ||
      { cat "$work/err" >&2; fail "$row: the batch did not end with the feeder empty"; }
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq "$expect" ] || { cat "$work/err" >&2; fail "$row: $got pages, not $expect"; }
    duplex=$([ "$source" = "ADF Duplex" ] && echo 1 || echo 0)
    "$python" "$checker" "$mode" "$res" "$duplex" "$work"/page-*.pnm || fail "$row: page check"
  done <<'CASES'
Gray 150 ADF_Front 0 2 2
Color 150 ADF_Duplex 7 2 4
CASES
  # A scanner of the family whose product ID the device list does not know
  # is left out of the listing, and the debug log says so.
  status=0
  sh "$MRZ_UMOCKDEV_RUN" "$MRZ_USB_HOST" --pid 0999 -- \
    env SANE_DEBUG_MERROW_RZ_SERIES=1 scanimage -L >"$work/list" 2>"$work/list.err" </dev/null || status=$?
  [ "$status" -eq 0 ] || { cat "$work/list.err" >&2; fail "scanimage -L with an unknown product ID (status $status)"; }
  ! grep -q "merrow_rz_series:libusb" "$work/list" || fail "a scanner the device list does not know is listed"
  grep -E "USB device 3A5D:0999 \(bus [0-9]{3}, device [0-9]{3}\) is not in DeviceList_merrow_rz_series.conf" \
    "$work/list.err" >/dev/null || { cat "$work/list.err" >&2; fail "the unknown product ID is not named at debug level 1"; }
  ;;
lastused)
  # The user's last-used settings file: an empty, a partial or a damaged one
  # changes what it gives and nothing else, so every scan works; the file
  # the close writes gives the same page back at the next scan.
  mrz_start_emulator "$stage" "$emulator" "$work" --pages 12
  last="$HOME/OptLastTime_merrow_rz_series.ini"
  # content|options|mode and size of the page
  while IFS='|' read -r content options expect; do
    printf "$content" >"$last"
    for run in first again; do
      status=0
      # shellcheck disable=SC2086
      scanimage -d "$device" --source "ADF Front" --format=pnm $options >"$work/page.pnm" 2>"$work/err" ||
        status=$?
      [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "'$content' ($run): status $status"; }
      got=$("$python" -c "import sys; from PIL import Image; im = Image.open(sys.argv[1]); print('%s %dx%d' % (im.mode, *im.size))" "$work/page.pnm")
      [ "$got" = "$expect" ] || fail "'$content' ($run): a page $got, not $expect"
    done
  done <<'FILES'
|--resolution 100|RGB 850x1400
[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\n|--resolution 100|L 850x1400
[SANE_DEFAULT_SETTING]\nOPT_RESOLUTION=100\nOPT_BR_X=10000\nOPT_BR_Y=abc\n|--mode Gray|L 393x1400
[SANE_DEFAULT_SETTING]\nOPT_RESOLUTION=5000\nOPT_BR_X=-3\nOPT_TL_Y=99999999999\nOPT_MODE=Grey\n|--resolution 100|RGB 850x1400
[SANE_DEFAULT_SETTING]\r\nOPT_MODE=Gray\r\nOPT_TL_X=20000\r\nOPT_BR_X=1000\r\n|--resolution 100|RGB 850x1400
FILES
  grep -q "^OPT_BR_X=21590$" "$last" || { cat "$last" >&2; fail "the whole width is not kept as 215.90 mm"; }
  ;;
homefiles)
  use_fake
  # The files the backend keeps in the home folder: the multifeed logs are
  # created for their user only, and a link planted in a file's place (the
  # logs, the last-used settings) is not written through.
  target="$work/elsewhere"
  : >"$target"
  ln -s "$target" "$HOME/MultiFeed_merrow_rz_series.log"
  ln -s "$target" "$HOME/OptLastTime_merrow_rz_series.ini"
  scan "sheets=2;mfmessage=1" --mode Gray --resolution 100 --source "ADF Front"
  [ "$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)" -eq 2 ] || { cat "$work/err" >&2; fail "home files: pages"; }
  [ ! -s "$target" ] || { cat "$target" >&2; fail "a file was written through a link in the home folder"; }
  results="$HOME/Additional_Scan_Result.log"
  grep -q "MultiFeedPageNumber : 1" "$results" 2>/dev/null || fail "the multifeed was not logged"
  [ "$(stat -c %a "$results")" = 600 ] || fail "the multifeed log is readable by others ($(stat -c %a "$results"))"
  ;;
faults)
  use_fake
  # script expected-message pages-before
  while IFS='|' read -r script message before; do
    scan "$script" --mode Gray --resolution 100 --source "ADF Front"
    grep -q "$message" "$work/err" || { cat "$work/err" >&2; fail "$script: no '$message'"; }
    got=$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)
    [ "$got" -eq "$before" ] || fail "$script: $got pages before the fault, not $before"
    # The job was closed in the driver.
    grep -q "ZVStopJob" "$work/fake.log" || fail "$script: the job was not ended"
  done <<'CASES'
sheets=3;jam=2|Document feeder jammed|1
sheets=3;cover=2|Scanner cover is open|1
sheets=3;multifeed=1|status code -3101|0
sheets=0|Document feeder out of documents|0
sheets=3;jpeg=0;oversize=1|Error during device I/O|0
CASES
  ;;
cancel)
  use_fake
  # A side that stalls half way: SIGINT must end scanimage promptly.
  MRZ_FAKE_SCRIPT="sheets=3;stall=1"
  export MRZ_FAKE_SCRIPT
  scanimage -d "$device" --mode Gray --resolution 100 --batch="$work/page-%d.pnm" >"$work/out" 2>"$work/err" &
  interrupt_when $! "$work/fake.log" "ZVStartScan" cancel
  grep -q "ZVStopJob" "$work/fake.log" || fail "the job was not ended after the cancel"
  # The next scan works.
  scan "sheets=1" --mode Gray --resolution 100 --source "ADF Front"
  [ "$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)" -eq 1 ] || { cat "$work/err" >&2; fail "no scan after the cancel"; }
  ;;
saned)
  use_fake
  # The backend behind saned; scanimage reaches it through SANE's net
  # backend on localhost, as users of a shared scanner do.
  ip link set lo up
  cp -r "$fakestage/etc/sane.d" "$work/server"
  printf '127.0.0.1\nlocalhost\n' >"$work/server/saned.conf"
  # Each side waits, as on a scanner, until the second client that comes
  # meanwhile was told the scanner is busy (its release file, however long
  # that takes), and the first one's pages stay whole.
  MRZ_FAKE_SCRIPT="sheets=2;jpeg=1;hold=1"
  MRZ_FAKE_RELEASE="$work/released"
  export MRZ_FAKE_SCRIPT MRZ_FAKE_RELEASE
  saned=$(command -v saned || echo /usr/sbin/saned)
  [ -x "$saned" ] || peer_missing "saned (sane-utils)"
  # saned forks a child for each connection, which outlives a listener that
  # is stopped alone. So saned runs in a session of its own, ended whole
  # below, and carries a mark in its environment that its children inherit,
  # by which the case finds anything of it left, in the session or not.
  mark="MRZ_SANED_OF=$work"
  # The listener and every child: killed, until none of the session is left
  # (the orphans' zombies go to the system's reaper).
  end_saned() {
    # Before its setsid the listener has no group of its own to end.
    kill -KILL "-$saned_pid" 2>/dev/null || kill -KILL "$saned_pid" 2>/dev/null || true
    wait "$saned_pid" 2>/dev/null || true
    while [ -n "$(ps -o pid= -s "$saned_pid")" ]; do sleep 0.02; done
    saned_pid=
  }
  SANE_CONFIG_DIR="$work/server" env "$mark" setsid "$saned" -l -e -d 1 >"$work/saned.out" 2>&1 &
  saned_pid=$!
  # env and setsid exec in turn: the session is saned's own once setsid has
  # run (ten minutes only guard against a hang).
  i=0
  until [ "$(ps -o sid= -p "$saned_pid" | tr -d ' ')" = "$saned_pid" ]; do
    kill -0 "$saned_pid" 2>/dev/null || { cat "$work/saned.out" >&2; fail "saned ended before it had a session of its own"; }
    i=$((i + 1)); [ $i -lt 30000 ] || fail "saned did not get a session of its own"
    sleep 0.02
  done
  i=0
  # Until saned listens or has ended (ten minutes only guard against a hang).
  until "$python" -c "import socket,sys; socket.create_connection(('127.0.0.1', 6566), 1)" 2>/dev/null; do
    kill -0 "$saned_pid" 2>/dev/null || { cat "$work/saned.out" >&2; fail "saned ended before it listened"; }
    i=$((i + 1)); [ $i -lt 30000 ] || { cat "$work/saned.out" >&2; fail "saned hung before it listened"; }
    sleep 0.02
  done
  mkdir -p "$work/client"
  echo net >"$work/client/dll.conf"
  printf 'connect_timeout = 10\n127.0.0.1\n' >"$work/client/net.conf"
  status=0
  (
    unset LD_LIBRARY_PATH LD_PRELOAD MRZ_SANITIZER_PRELOAD
    SANE_CONFIG_DIR="$work/client" scanimage -L >"$work/list" 2>&1
    SANE_CONFIG_DIR="$work/client" scanimage -d "net:127.0.0.1:$device" --mode Color --resolution 100 \
      --source "ADF Duplex" --batch="$work/page-%d.pnm" --format=pnm >"$work/out" 2>"$work/err" &
    first=$!
    i=0
    until grep -q "ZVStartScan" "$work/fake.log" 2>/dev/null; do
      kill -0 "$first" 2>/dev/null || exit 20
      i=$((i + 1)); [ $i -lt 30000 ] || exit 20; sleep 0.02
    done
    SANE_CONFIG_DIR="$work/client" scanimage -d "net:127.0.0.1:$device" --mode Gray --resolution 100 \
      --format=pnm >"$work/second.pnm" 2>"$work/second.err" && exit 21
    kill -0 "$first" 2>/dev/null || exit 22
    : >"$MRZ_FAKE_RELEASE"
    wait "$first" || true
  ) || status=$?
  end_saned
  left=$(grep -l -a -F -x -z "$mark" /proc/[0-9]*/environ 2>/dev/null || true)
  [ -z "$left" ] || { ps -o pid,sid,args -p "$(echo "$left" | tr -dc '0-9\n' | paste -s -d,)" >&2; fail "saned left processes behind"; }
  grep -F "net:127.0.0.1:$device" "$work/list" >/dev/null || { cat "$work/list" "$work/saned.out" >&2; fail "not listed through net"; }
  case $status in
  20) fail "the first client through saned did not start scanning" ;;
  21) fail "a second client through saned scanned the scanner in use" ;;
  22) fail "the first client through saned ended before the second one was refused" ;;
  esac
  grep -q "Device busy" "$work/second.err" ||
    { cat "$work/second.err" "$work/saned.out" >&2; fail "the second client through saned was not told 'Device busy'"; }
  [ "$(ls "$work"/page-*.pnm 2>/dev/null | wc -l)" -eq 4 ] || { cat "$work/err" "$work/saned.out" >&2; fail "pages through net"; }
  "$python" "$checker" Color 100 1 "$work"/page-*.pnm || fail "page check through net"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS $case"
