#!/bin/sh
# Makes the seed corpora of the fuzz targets: JPEG streams by cjpeg (gray and
# colour, subsampled, restart intervals, progressive, one with an EXIF
# block, three without their end-of-image marker) and crafted frame and DNL
# layouts of them (fuzz/jpeg_frames.py),
# the network device file as the scanner emulator writes it, driver
# sessions recorded against the emulator's device core, and a small settings
# file. Nothing binary is kept in the tree.
#
#   sh fuzz/make-seeds.sh <seed folder> <fuzz build folder>
set -eu
seeds=$1
build=$2
emulator=$build/emulator/merrow-emulator
work=$(mktemp -d)
emu_pid=""
cleanup() {
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$seeds"
mkdir -p "$seeds/fuzz_json_reader" "$seeds/fuzz_pelo_device" "$seeds/fuzz_ini_reader" \
         "$seeds/fuzz_jpeg_decoder_own" "$seeds/fuzz_jpeg_decoder_libjpeg" "$seeds/fuzz_device_replies" "$seeds/fuzz_jpeg_crop_strips" \
         "$seeds/fuzz_backend_files" "$seeds/fuzz_crop_series" "$seeds/fuzz_omr_template" \
         "$seeds/fuzz_zone_model" "$seeds/fuzz_form_lines" "$seeds/fuzz_image_exports" "$seeds/fuzz_page_readers" \
         "$seeds/fuzz_g4_tiff_readback" "$seeds/fuzz_magnification"
"$build/fuzz/fuzz_device_seeds" "$seeds/fuzz_device_replies" >/dev/null

# The device file of an emulated scanner: started on a free port, stopped
# (by its process id) once the file is there or the emulator has ended (ten
# minutes only guard against one that hangs on its way up).
"$emulator" --port 0 --port-file "$work/port" --write-pelo "$work/home" >/dev/null 2>&1 &
emu_pid=$!
pelo=$work/home/Documents/Pelo/Pelo.json
i=0
while [ ! -s "$pelo" ] && [ $i -lt 30000 ] && kill -0 "$emu_pid" 2>/dev/null; do sleep 0.02; i=$((i + 1)); done
kill "$emu_pid" 2>/dev/null || true
wait "$emu_pid" 2>/dev/null || true
emu_pid=""
[ -s "$pelo" ] || { echo "make-seeds: the emulator wrote no Pelo.json" >&2; exit 1; }
cp "$pelo" "$seeds/fuzz_pelo_device/pelo.json"
# The backend's readers take a first byte that picks the file kind
# (fuzz/backend_files.cpp): 0 the device file, 1 the device list, 2 a
# settings file, 3 the scale-image file.
{ printf '\000'; cat "$pelo"; } >"$seeds/fuzz_backend_files/pelo.json"
{ printf '\001'; cat "$(dirname "$0")/../backend/conf/DeviceList_merrow_rz_series.conf"; } >"$seeds/fuzz_backend_files/devicelist.conf"
printf '\002[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\nOPT_RESOLUTION=600\nOPT_SOURCE=ADF Front\nOPT_TL_X=12.5\n' >"$seeds/fuzz_backend_files/settings.ini"
printf '\003[1]\nTargetXValue=2\nTargetYValue=3\nXscale=1\nYscale=1\n' >"$seeds/fuzz_backend_files/scale.ini"
printf '# vendor product series marks\n0xA001 0x0001 1\n0xA001 0x0003 2 CornerTopOff SideRangeChr\na001 0002 6 CsGroup2 # bare hex\n' \
  >"$seeds/fuzz_crop_series/series.tbl"
# A small ruled page for FormLinesRemoval (fuzz/form_lines.cpp): 200 x 200
# at 302 dpi, a frame of 3-pixel rules and a rule across it.
python3 - "$seeds/fuzz_form_lines/table.bin" <<'PY'
import sys
w = h = 200
stride = (w + 7) // 8
rows = [bytearray(b"\xff" * stride) for _ in range(h)]
def black(x, y):
    rows[y][x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
for t in range(3):
    for i in range(10, 190):
        for y in (10 + t, 100 + t, 187 + t):
            black(i, y)
        for x in (10 + t, 187 + t):
            black(x, i)
header = bytes([0, w - 1, 0, h - 1, 0, 84, 1, 0xFF])
open(sys.argv[1], "wb").write(header + b"".join(rows))
PY
# Pages for the page readers (fuzz/page_readers.cpp): the provider takes
# the reader, the sizes, for the orientation reader the 1-bit page and the
# turn, the row padding and the hostile-record pick from the input's end.
# Each reader on a gray page with padded rows, the orientation reader on a
# turned 1-bit page too, and each reader once with a hostile record.
python3 - "$seeds/fuzz_page_readers" <<'PY'
import sys
folder = sys.argv[1]
def seed(name, reader, padding, pick, bilevel=0, turn=0):
    choices = [pick, padding] + ([turn, bilevel] if reader == 2 else [])
    tail = [0x90, 0x70, 0x03, 0x02] + choices + [0x80, 0x01, 0x90, 0x02, 0x01, reader]
    open(f"{folder}/{name}.bin", "wb").write(bytes(range(7, 250, 9)) + bytes(tail))
for r in (0, 1, 2):
    seed(f"reader{r}", r, 13, 200)
    seed(f"reader{r}-hostile", r, 0, 1)
seed("reader2-bilevel-turned", 2, 64, 200, 1, 1)
PY
# The JSON reader sees the text as the driver gives it, line ends removed.
tr -d '\r\n' <"$pelo" >"$seeds/fuzz_json_reader/pelo.json"
printf '[1,-2.5e3,"a\\"b",true,false,null,{"k":[{}]}]' >"$seeds/fuzz_json_reader/mixed.json"

# An OMR template as the writer lays it out: pick points, full size, one
# range with two marks, four sort points.
printf '[\n{\n"pick point":\n[\n{\n"x0":"1",\n"y0":"2",\n"x1":"9",\n"y1":"9",\n"x":"5",\n"y":"5",\n"number":"40"\n}\n],\n"full size":\n[\n{\n"width":"64",\n"height":"48"\n}\n],\n"mark":\n[\n{\n"range":\n{\n"x0":"0",\n"y0":"0",\n"x1":"63",\n"y1":"47"\n},\n"pos":\n{\n"x0":"10",\n"y0":"10",\n"x1":"17",\n"y1":"17",\n"centre x":"13",\n"centre y":"13"\n},\n"pos":\n{\n"x0":"50",\n"y0":"30",\n"x1":"57",\n"y1":"37",\n"centre x":"53",\n"centre y":"33"\n}}\n]\n},\n{\n"sort":[\n{"x":"13","y":"13"},\n{"x":"53","y":"13"},\n{"x":"13","y":"33"},\n{"x":"53","y":"33"}\n]\n}\n]\n' \
  >"$seeds/fuzz_omr_template/form.json"

printf '[Lumivex]\nDebugMode=3\nLevel=0x1F\nFolder=/tmp/lv\n\n[01013A5D]\nModelSeries=Heron\nFolder = x\n\n[Heron]\nLVLoadLibJpegWithDefaultName=1\n' \
  >"$seeds/fuzz_ini_reader/lumivex.ini"
# Every value type of the keys the library reads, a model read through its
# series and one read from its own section, CR LF line ends, and a key met
# before any section.
printf 'DEBUGIMAGE=1\r\n[Lumivex]\r\nDEBUGLEVEL=0x80000003\r\nDEBUGANALYSIS=-2\r\nDEBUGPATH=/tmp/lv dumps\r\n' \
  >"$seeds/fuzz_ini_reader/debug.ini"
printf '[01013A5D]\nAutoPercent=+90\nCDCBGLumDiff=12\nKeepShadow=1\nPageMode=x7\nUseBackgroundLum=0\nExtraAdjCropCompensation=-3\n[ModelSeries]\nHeron=1\n' \
  >"$seeds/fuzz_ini_reader/model.ini"
printf '[Lumivex]\nModelSeries=Heron\n[Heron]\nShadowAdjCropRear_Left=4\nLVLoadLibJpegWithDefaultName=0\n[01013A5D]\nModelSeries=Heron\n' \
  >"$seeds/fuzz_ini_reader/series.ini"

# Image records (fuzz/image_exports.cpp, fuzz/g4_tiff_readback.cpp read
# their choices from the input's end and the pixels from its front): inputs
# the size of a small page whose last bytes vary, so the seeds reach every
# export and depth; gray pages with bars for the Group 4 read-back.
python3 - "$seeds/fuzz_image_exports" "$seeds/fuzz_g4_tiff_readback" <<'PY'
import sys
exports_dir, g4_dir = sys.argv[1], sys.argv[2]
for first in range(0, 256, 9):
    for depth in range(4):
        body = bytes(((x * 37) ^ (x >> 3)) & 0xFF for x in range(2400)) + bytes(205)
        body += bytes([4, 0, 0, 128, 2, 30, 40, 0, 0, 1, depth * 85, first])
        open(f"{exports_dir}/e{first:03d}-{depth}.bin", "wb").write(body)
# The same calls with a hostile record (kind 1, one row each) and with an
# output buffer of the caller's own (kind 2): the kind and the row are the
# choices read after the region's.
for first in range(0, 256, 9):
    for kind, row in ((1, first % 8), (2, 0)):
        body = bytes(((x * 37) ^ (x >> 3)) & 0xFF for x in range(2400)) + bytes(205)
        body += bytes([row, kind, 4, 0, 0, 128, 2, 30, 40, 0, 0, 1, 85, first])
        open(f"{exports_dir}/e{first:03d}-kind{kind}.bin", "wb").write(body)
for mode in (0, 1):
    page = bytes(255 if (x // 7 + x // 90) % 3 else 20 for x in range(90 * 40))
    open(f"{g4_dir}/page{mode}.bin", "wb").write(page + bytes([10, 128, mode, 40, 90]))
PY

# Inputs that once found a fault, kept as hex text (fuzz/regressions/<target>/):
# each target replays its own as seeds.
python3 - "$(dirname "$0")/regressions" "$seeds" <<'PY'
import glob, os, sys
regressions, seeds = sys.argv[1], sys.argv[2]
for path in sorted(glob.glob(f"{regressions}/*/*.hex")):
    target = os.path.basename(os.path.dirname(path))
    name = os.path.basename(path)[:-4]
    os.makedirs(f"{seeds}/{target}", exist_ok=True)
    open(f"{seeds}/{target}/{name}.bin", "wb").write(bytes.fromhex(open(path).read()))
PY

# A zone model file: fifteen small networks (convolution, pooling, dense
# softmax of the group's classes), weights a fixed pattern, not trained.
python3 - "$seeds/fuzz_zone_model/tiny.model" <<'PY'
import math, struct, sys
out = b""
for i in range(15):
    classes = 38 if i < 5 else 12 if i < 10 else 28
    out += b"cnn" + struct.pack("<ii", 0, 3)
    out += struct.pack("<13i", 0x1000, 16, 16, 1, 256, 16, 16, 2, 512, 2, 3, 3, 2)
    out += struct.pack("<20d", *[math.sin(k * 7 + i) * 0.1 for k in range(20)])
    out += struct.pack("<12i", 0x2000, 16, 16, 2, 512, 8, 8, 2, 128, 1, 2, 2)
    out += struct.pack("<10i", 0x4000, 0, 0, 0, 128, classes, 1, 1, classes, 4)
    n = 128 * classes + classes
    out += struct.pack("<%dd" % n, *[math.sin(k * 7 + i + 2) * 0.1 for k in range(n)])
    out += struct.pack("<%di" % classes, *range(classes))
open(sys.argv[1], "wb").write(out)
PY

# JPEG seeds: each stream once per call kind (first byte: EXIF, strips,
# layout and strip height; see fuzz/JpegDecodeRun.h).
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def image(name, w, h, channels):
    kind = b"P5" if channels == 1 else b"P6"
    pixels = bytes(((x * 7 + y * 13 + c * 50) & 0xFF) for y in range(h) for x in range(w) for c in range(channels))
    with open(f"{work}/{name}", "wb") as f:
        f.write(kind + b"\n%d %d\n255\n" % (w, h) + pixels)
image("gray.pgm", 24, 40, 1)
image("colour.ppm", 33, 50, 3)
PY
n=0
for args in "gray.pgm -quality 75" "gray.pgm -restart 1 -optimize" "colour.ppm -quality 90" \
            "colour.ppm -sample 2x2 -quality 50" "colour.ppm -sample 2x1 -restart 2" "colour.ppm -progressive"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  set -- $args
  input=$1
  shift
  cjpeg "$@" "$work/$input" >"$work/seed$n.jpg"
done
# An EXIF block (Software and Artist) after SOI.
python3 - "$work/seed3.jpg" "$work/seed7.jpg" <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
soft, artist = b"MerrowScan\0", b"Someone\0"
ifd_start = 8
entries = 2
data_at = ifd_start + 2 + entries * 12 + 4
tiff = b"II*\0" + struct.pack("<I", ifd_start) + struct.pack("<H", entries)
tiff += struct.pack("<HHII", 0x0131, 2, len(soft), data_at)
tiff += struct.pack("<HHII", 0x013B, 2, len(artist), data_at + len(soft))
tiff += struct.pack("<I", 0) + soft + artist
app1 = b"Exif\0\0" + tiff
open(dst, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
PY
# Whole coded data without the end-of-image marker (a whole page to both
# decoders): gray with restart intervals, colour 4:2:0 and colour 4:2:2
# with restart intervals.
for n in 2 4 5; do
  head -c -2 "$work/seed$n.jpg" >"$work/seed$n-no-eoi.jpg"
done
# Frame headers and DNL segments in the layouts a decoder must still read
# as one image of one height (fuzz/jpeg_frames.py), gray and colour.
python3 "$(dirname "$0")/jpeg_frames.py" "$work/seed1.jpg" "$work" seed-gray
python3 "$(dirname "$0")/jpeg_frames.py" "$work/seed4.jpg" "$work" seed-colour 6 65535 10000
for jpg in "$work"/seed*.jpg; do
  base=$(basename "$jpg" .jpg)
  for mode in 00 01 02 03 16 37; do
    for t in fuzz_jpeg_decoder_own fuzz_jpeg_decoder_libjpeg; do
      { printf "\\$(printf '%03o' "0x$mode")"; cat "$jpg"; } >"$seeds/$t/$base-$mode.jpg"
    done
  done
done

# Pages of JPEG strips for the crop exports (layout in fuzz/jpeg_crop_strips.cpp):
# 64 x 16 strips, gray and colour, as a scanner sends them.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for channels, name in ((1, "gstrip.pgm"), (3, "cstrip.ppm")):
    kind = b"P5" if channels == 1 else b"P6"
    px = bytes(((x * 5 + y * 9 + c * 70) & 0xFF) for y in range(16) for x in range(64) for c in range(channels))
    open(f"{work}/{name}", "wb").write(kind + b"\n64 16\n255\n" + px)
PY
cjpeg -quality 85 "$work/gstrip.pgm" >"$work/gstrip.jpg"
cjpeg -quality 85 "$work/cstrip.ppm" >"$work/cstrip.jpg"
# The crafted layouts of the strips, with heights the target accepts.
mkdir -p "$work/frames"
python3 "$(dirname "$0")/jpeg_frames.py" "$work/gstrip.jpg" "$work/frames" gstrip 6 4000
python3 "$(dirname "$0")/jpeg_frames.py" "$work/cstrip.jpg" "$work/frames" cstrip 6 4000
python3 - "$work" "$seeds/fuzz_jpeg_crop_strips" <<'PY'
import glob, os, struct, sys
work, out = sys.argv[1], sys.argv[2]
def page(mode, strips):
    return bytes([mode]) + struct.pack("<HH", 63, 47) + b"".join(struct.pack("<H", len(s)) + s for s in strips)
for mode, strip in ((0, "gstrip.jpg"), (1, "gstrip.jpg"), (4, "gstrip.jpg"), (2, "cstrip.jpg"), (6, "cstrip.jpg")):
    s = open(f"{work}/{strip}", "rb").read()
    open(f"{out}/page-{mode}.bin", "wb").write(page(mode, [s] * 3))
# A plain strip, then two crafted ones: gray, and colour with JPEG output.
for crafted in sorted(glob.glob(f"{work}/frames/*.jpg")):
    name = os.path.basename(crafted)[:-4]
    mode, plain = (0, "gstrip.jpg") if name.startswith("gstrip") else (6, "cstrip.jpg")
    c = open(crafted, "rb").read()
    open(f"{out}/{name}.bin", "wb").write(page(mode, [open(f"{work}/{plain}", "rb").read(), c, c]))
PY
# Magnification pages (fuzz/magnification.cpp: the pixels lead, the block
# data's numbers come from the end): paper with text strokes and rules, the
# numbers' bytes drawn from a fixed seed.
python3 - "$seeds/fuzz_magnification" <<'PY'
import random, sys
out = sys.argv[1]
rng = random.Random(7)
for n in range(6):
    side = 480
    px = bytearray([240]) * (side * side)
    for _ in range(60):  # strokes 1 to 3 pixels wide, a few rows tall
        x, y, w, h = rng.randrange(side), rng.randrange(side), rng.randint(1, 3), rng.randint(6, 30)
        for yy in range(y, min(side, y + h)):
            for xx in range(x, min(side, x + w)):
                px[yy * side + xx] = 20
    for _ in range(n):  # rules across
        y = rng.randrange(side)
        px[y * side:(y + 1) * side] = bytes([20]) * side
    open(f"{out}/page-{n}.bin", "wb").write(bytes(px) + bytes(rng.randrange(256) for _ in range(48)))
PY
