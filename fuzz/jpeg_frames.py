#!/usr/bin/env python3
"""Crafted frame and line-count layouts of a baseline JPEG stream, for the
seed corpora of the JPEG decoder and crop targets (fuzz/make-seeds.sh).

From one baseline stream without restart markers of its own (cjpeg's), the
header segments, frame header, scan header and coded data are put together
again in layouts a decoder must read as one image of one height: a second
frame after the first scan, two frames before it, DNL segments where the
frame gives its height (after the scan and before it), frames without a
height whose DNL follows the scan, and an image with a scan after its first
(as a progressive image, or one coded component by component, has); and
frames without a height whose DNL is missing, says 0 or is cut short,
images of no lines that a reader or writer must refuse.

    python3 fuzz/jpeg_frames.py <stream.jpg> <folder> <prefix> [small] [large] [wide]

writes <folder>/<prefix>-<layout>.jpg for every layout; `small` and `large`
are the two heights put in the crafted headers (default 6 and 47798). With
`wide`, one more layout has a second frame `wide` pixels wide and `large`
lines high: an image of hundreds of megabytes announced behind a small one.
"""
import struct
import sys


def parts(stream):
    """Header segments (without SOF and SOS), SOF, SOS and coded data."""
    pos, tables, frame, scan = 2, b"", None, None
    while scan is None:
        marker = stream[pos + 1]
        length = struct.unpack(">H", stream[pos + 2:pos + 4])[0]
        segment = stream[pos:pos + 2 + length]
        if marker == 0xC0:
            frame = segment
        elif marker == 0xDA:
            scan = segment
        else:
            tables += segment
        pos += 2 + length
    end = stream.rfind(b"\xff\xd9")
    return tables, frame, scan, stream[pos:end]


def frame_of_size(frame, height, width=None):
    size = struct.pack(">H", height) + (frame[7:9] if width is None else struct.pack(">H", width))
    return frame[:5] + size + frame[9:]


def line_count(height):
    return b"\xff\xdc\x00\x04" + struct.pack(">H", height)


def layouts(stream, small, large, wide):
    tables, frame, scan, data = parts(stream)
    height = struct.unpack(">H", frame[5:7])[0]
    first = scan + data

    def sof(h, w=None):
        return frame_of_size(frame, h, w)

    found = {
        # A DNL ends the first scan, then a second frame and scan follow.
        "dnl-then-second-frame": sof(small) + first + line_count(small) + sof(large) + first,
        "no-height-dnl-then-second-frame": sof(0) + first + line_count(small) + sof(large) + first,
        "second-frame-after-scan": sof(small) + first + sof(large) + first,
        "two-frames-before-scan": sof(small) + sof(large) + first,
        "both-frames-by-dnl": sof(0) + first + line_count(small) + sof(0) + first + line_count(large),
        # The frame leaves its height to the DNL after the scan.
        "no-height-dnl": sof(0) + first + line_count(height),
        # An image of no lines: the frame leaves its height to a DNL that
        # is missing, says 0 or is cut short (the stream ends in it).
        "no-height-no-dnl": sof(0) + first,
        "no-height-dnl-zero": sof(0) + first + line_count(0),
        "no-height-dnl-cut": sof(0) + first + line_count(0)[:4],
        # A later scan follows the first.
        "second-scan": sof(height) + first + first,
        # The frame gives its height; a DNL says otherwise.
        "dnl-before-scan": sof(height) + line_count(small) + first,
        "dnl-after-sized-frame": sof(height) + first + line_count(small),
    }
    if wide:
        found["dnl-then-wide-frame"] = sof(small) + first + line_count(small) + sof(large, wide) + first
    return found, tables


def main():
    source, folder, prefix = sys.argv[1:4]
    small = int(sys.argv[4]) if len(sys.argv) > 4 else 6
    large = int(sys.argv[5]) if len(sys.argv) > 5 else 47798
    wide = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    stream = open(source, "rb").read()
    found, tables = layouts(stream, small, large, wide)
    for name, body in found.items():
        end = b"" if name.endswith("-cut") else b"\xff\xd9"
        with open(f"{folder}/{prefix}-{name}.jpg", "wb") as out:
            out.write(b"\xff\xd8" + tables + body + end)


if __name__ == "__main__":
    main()
