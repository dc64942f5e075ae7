#!/usr/bin/env python3
"""DoFilter through libLumivex.so against a numpy model of the filters.

The model restates the fixed-point rules independently: kernels grown from
the seeds, border replication, the per-product cut (p*w+2)>>2, the 4096
gains, and the 16-bit YCbCr coefficients. Every case must match byte for
byte. Usage: filter_reference_test.py COLOUR_TOOL LIBLUMIVEX
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

SEED3 = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], np.int64)
SEED5 = np.array([[2, 7, 12, 7, 2], [7, 31, 52, 31, 7], [12, 52, 127, 52, 12],
                  [7, 31, 52, 31, 7], [2, 7, 12, 7, 2]], np.int64)


def kernel(kind, radius):
    n = 2 * radius + 1
    if kind == 1:
        raw = np.ones((n, n), np.int64)
    elif radius == 1:
        raw = SEED3.copy()
    elif radius == 2:
        raw = SEED5.copy()
    else:
        grid = np.zeros((17, 17), np.int64)
        c = radius + 1
        grid[c - 2:c + 3, c - 2:c + 3] = SEED5
        for _ in range(radius - 2):
            new = np.zeros_like(grid)
            for i in range(3):
                for j in range(3):
                    new[1:16, 1:16] += SEED3[i, j] * grid[i:i + 15, j:j + 15]
            while new.max() > 1024:
                new[1:16, 1:16] = (new[1:16, 1:16] + 1) >> 1
            grid = new
        raw = grid[1:1 + n, 1:1 + n]
    return (4096 * raw) // raw.sum()


def smooth(plane, k):
    r = k.shape[0] // 2
    h, w = plane.shape
    padded = np.pad(plane.astype(np.int64), r, mode="edge")
    acc = np.zeros((h, w), np.int64)
    for i in range(k.shape[0]):
        for j in range(k.shape[1]):
            acc += (padded[i:i + h, j:j + w] * k[i, j] + 2) >> 2
    return np.clip((acc + 512) >> 10, 0, 255)


LAYOUT = {0: (0, 1, 2, None), 1: (0, 1, 2, None), 2: (0, 1, 2, 3), 3: (2, 1, 0, None),
          4: (2, 1, 0, 3), 5: (1, 2, 3, 0)}


def to_ycc(px, seq):
    r, g, b, _ = LAYOUT[seq]
    R, G, B = (px[..., i].astype(np.int64) for i in (r, g, b))
    y = (19595 * R + 38469 * G + 7471 * B + 32768) >> 16
    cb = (-11058 * R - 21709 * G + 32768 * B + 8388608 + 32768) >> 16
    cr = (32768 * R - 27439 * G - 5328 * B + 8388608 + 32768) >> 16
    return [np.clip(v, 0, 255) for v in (y, cb, cr)]


def from_ycc(y, cb, cr, out, seq):
    r, g, b, zero = LAYOUT[seq]
    Y = y * 65536
    cb = cb - 128
    cr = cr - 128
    if zero is not None and zero < out.shape[-1]:
        out[..., zero] = 0
    out[..., r] = np.clip((Y + 91881 * cr + 32768) >> 16, 0, 255)
    out[..., g] = np.clip((Y - 22553 * cb - 46801 * cr + 32768) >> 16, 0, 255)
    out[..., b] = np.clip((Y + 116129 * cb + 32768) >> 16, 0, 255)


def rule(kind, s, b, gain, threshold):
    if kind == 1:
        return np.minimum((gain * b + (4096 - gain) * s + 2048) >> 12, 255)
    sharp = np.clip(s + ((gain * (s - b) + 2048) >> 12), 0, 255)
    if kind == 2:
        return sharp
    return np.where(np.abs(s - b) < threshold, s, sharp)


def radius_for(xres, yres):
    avg = (xres + yres) // 2
    cls = ((avg + 199) // 200) * 200
    if cls <= 0:
        cls = 200
    return min(cls // 200 + 2, 7)


def model(region, bits, seq, kind, level, xres, yres):
    """region: (h, w, channels) uint8 -> expected output of the same shape."""
    amount = {1: 6 * level + 10 if level else 0, 2: 25 * level, 3: 80 if level else 0}[kind]
    threshold = 28 - (5 * level) // 3
    if amount == 0:
        return region.copy()
    gain = amount * 4096 // 100
    k = kernel(2, radius_for(xres, yres))
    px = region.astype(np.int64)
    out = region.astype(np.int64).copy()
    if bits == 8:
        return rule(kind, px[..., 0], smooth(px[..., 0], k), gain, threshold)[..., None].astype(np.uint8)
    if seq == 0:
        s = px[..., :3]
        b = np.stack([smooth(s[..., c], k) for c in range(3)], -1)
        filtered = np.stack([rule(kind if kind != 3 else 2, s[..., c], b[..., c], gain, 0) for c in range(3)], -1)
        if kind == 3:
            changes = np.abs(s - b).sum(-1) >= threshold * region.shape[-1]
            filtered = np.where(changes[..., None], filtered, s)
        out[..., :3] = filtered
        return out.astype(np.uint8)
    y, cb, cr = to_ycc(px, seq)
    y2 = rule(kind, y, smooth(y, k), gain, threshold)
    from_ycc(y2, cb, cr, out, seq)
    return out.astype(np.uint8)


# The modes whose pixels the library lays out: black-and-white, gray,
# colour, and colour with a pad byte after or before it.
KNOWN_MODES = (1, 2, 4, 8, 16)


def run_case(tool, folder, rng, case):
    bits, mode, kind, level, xres, yres, width, height, x, y, pad = case
    ch = bits // 8
    bpl = (x + width) * ch + pad
    rows = y + height
    page = rng.integers(0, 256, size=(rows, bpl), dtype=np.uint8)
    # Flat blocks and edges besides noise, so thresholds and clamps are met.
    page[rows // 3:rows // 2, :] = 240
    page[:, : bpl // 4] = page[:, : bpl // 4] // 8
    src = os.path.join(folder, "in.raw")
    dst = os.path.join(folder, "out.raw")
    page.tofile(src)
    if os.path.exists(dst):
        os.remove(dst)
    job = ["filter", src, dst, bits, mode, bpl, x, y, width, height, xres, yres, kind, level]
    tool.stdin.write(" ".join(str(v) for v in job) + "\n")
    tool.stdin.flush()
    answer = tool.stdout.readline().split()
    assert len(answer) == 4, (case, answer or "the tool ended")
    result, status, out_w, out_h = (int(v) for v in answer)
    if mode & 0x7F not in KNOWN_MODES:
        # The record check refuses a mode whose pixels it cannot lay out
        # before the filter reads a byte.
        assert (result, status) == (-4003, -1006), (case, answer)
        assert not os.path.exists(dst) or os.path.getsize(dst) == 0, case
        return True
    assert (result, status, out_w, out_h) == (0, 0, width, height), (case, answer)
    stride = max(bpl, (width * bits + 7) // 8)
    out = np.fromfile(dst, np.uint8).reshape(height, stride)[:, :width * ch].reshape(height, width, ch)
    region = page[y:y + height, x * ch:(x + width) * ch].reshape(height, width, ch)
    seq = {4: 1, 8: 2, 16: 5}.get(mode & 0x7F, 0)
    expected = model(region, bits, seq, kind, min(level, 15), xres, yres)
    if not np.array_equal(out, expected):
        diff = np.argwhere(out != expected)
        first = tuple(diff[0])
        print("MISMATCH", case, "at", first, "got", out[first], "want", expected[first], "count", len(diff))
        return False
    return True


def main():
    tool, library = sys.argv[1:3]
    rng = np.random.default_rng(5)
    cases = [
        # bits, ScanMode, filter, level, xres, yres, width, height, x, y, row padding
        (8, 2, 1, 15, 200, 200, 45, 33, 0, 0, 0),
        (8, 2, 2, 7, 300, 300, 40, 30, 3, 2, 5),
        (8, 2, 3, 15, 600, 600, 37, 29, 0, 1, 3),
        (8, 2, 3, 1, 1200, 1200, 33, 25, 0, 0, 0),
        (8, 2, 1, 3, 0, 0, 20, 20, 0, 0, 0),
        (8, 2, 2, 20, 150, 600, 21, 19, 0, 0, 0),   # level capped at 15
        (24, 4, 1, 9, 300, 300, 36, 28, 2, 3, 7),   # luma, R G B
        (24, 4, 2, 15, 200, 200, 31, 22, 0, 0, 0),
        (24, 4, 3, 12, 400, 400, 30, 24, 1, 1, 1),
        (24, 3, 2, 10, 300, 300, 29, 21, 0, 0, 2),  # a mode of no pixel layout: refused
        (24, 3, 1, 4, 800, 800, 23, 17, 0, 0, 0),
        (32, 8, 2, 8, 300, 300, 27, 20, 1, 2, 4),   # R G B x, fourth byte cleared
        (32, 16, 3, 14, 300, 300, 27, 20, 0, 0, 0), # x R G B
        (32, 8, 1, 0, 300, 300, 27, 20, 0, 0, 0),   # level 0 copies
        (32, 3, 3, 11, 200, 200, 25, 18, 0, 0, 0),  # refused as well
        (32, 0x18, 2, 6, 300, 300, 25, 18, 0, 0, 0),  # both pad-byte bits: refused
        (24, 4 | 0x80, 2, 6, 300, 300, 24, 16, 0, 0, 0),  # bit 7 of ScanMode ignored
        (8, 2, 2, 5, 300, 300, 1, 1, 0, 0, 0),      # one pixel
        (8, 2, 1, 15, 1200, 1200, 3, 40, 0, 0, 0),  # narrower than the kernel
    ]
    failures = 0
    # One tool process, with the library loaded once, runs every case.
    with tempfile.TemporaryDirectory() as folder, \
            subprocess.Popen([tool, library], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as process:
        for case in cases:
            if not run_case(process, folder, rng, case):
                failures += 1
        process.stdin.close()
        if process.wait() != 0:
            print("the tool ended with status %d" % process.returncode)
            failures += 1
    print("%d of %d cases match the model" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
