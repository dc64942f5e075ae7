#!/usr/bin/env python3
"""Property tests of the shared primitives on random images, against
numpy formulations of their rounding rules and against OpenCV.

Usage: reference_test.py PATH_TO_primitives_tool
"""
import os
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

TOOL = None
RNG = np.random.default_rng(20261213)


class Batch:
    """Commands for one run of the tool: add() queues a job and returns a
    handle; run() executes them all; result(handle) reads an output."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.lines = []

    def add(self, op, image, *args):
        k = len(self.lines)
        src = os.path.join(self.folder.name, "in%d.raw" % k)
        dst = os.path.join(self.folder.name, "out%d.raw" % k)
        np.ascontiguousarray(image).tofile(src)
        self.lines.append(" ".join([op, src, dst] + [str(a) for a in args]))
        return dst

    def run(self):
        script = os.path.join(self.folder.name, "jobs.txt")
        with open(script, "w") as f:
            f.write("\n".join(self.lines) + "\n")
        subprocess.run([TOOL, "--batch", script], check=True)

    @staticmethod
    def result(handle, dtype=np.uint8, shape=None):
        out = np.fromfile(handle, dtype=dtype)
        return out if shape is None else out.reshape(shape)

    @staticmethod
    def records(handle):
        with open(handle + ".txt") as f:
            return [list(map(int, line.split())) for line in f if line.strip()]


def axis_positions(n, m, method, nearest_rule_limit=None):
    """(index, fraction) per output index along one axis of LVScaling."""
    j = np.arange(m, dtype=np.int64)
    q, r = np.divmod(j * n, m)
    if m == n:
        return j, np.zeros(m, np.int64)
    big = (n - 1) * m // n
    if method == 1:
        idx = -((-j * n) // m) if m < n else q
        return idx, np.zeros(m, np.int64)
    if method == 2:
        idx = np.where(r >= (m + 1) // 2, q + 1, q)
        if m > n:
            limit = big if nearest_rule_limit is None else nearest_rule_limit
            idx = np.where(j > limit, n - 1, idx)
        return idx, np.zeros(m, np.int64)
    f = r * 2048 // m
    if m > n:
        last = j >= max(big, 1)
        q = np.where(last, n - 1, q)
        f = np.where(last, 0, f)
    q[0], f[0] = 0, 0
    return q, f


def reference_scale(src, ow, oh, method):
    """numpy form of LVScaling on an (h, w, c) array."""
    sh, sw = src.shape[:2]
    rule = None
    if method == 2 and oh > sh and ow != sw:
        rule = max((sh - 1) * oh // sh - 1, 0)
    ys, fy = axis_positions(sh, oh, method, rule)
    xs, fx = axis_positions(sw, ow, method)
    if method in (1, 2):
        return src[ys][:, xs]
    s = src.astype(np.int64)
    yn = np.minimum(ys + 1, sh - 1)
    xn = np.minimum(xs + 1, sw - 1)
    wy = fy[:, None, None]
    wx = fx[None, :, None]
    top = s[ys][:, xs] * (2048 - wy) + s[yn][:, xs] * wy
    right = s[ys][:, xn] * (2048 - wy) + s[yn][:, xn] * wy
    return ((top * (2048 - wx) + right * wx) >> 22).astype(np.uint8)


def padded_scale_job(batch, src, ow, oh, method, bpp):
    """Queues LVScaling of an (h, w, c) array with padded source rows (the
    padding must never reach a pixel)."""
    sh, sw = src.shape[:2]
    c = bpp // 8
    mode = 2 if c == 1 else 4
    sbpl = sw * c + 3
    padded = np.full((sh, sbpl), 0xEE, np.uint8)
    padded[:, :sw * c] = src.reshape(sh, sw * c)
    return batch.add("scale", padded, sw, sh, sbpl, mode, ow, oh, ow * c, mode, bpp, method), (oh, ow, c)


class Conversions(unittest.TestCase):
    def test_colour_to_gray_both_weightings(self):
        batch = Batch()
        jobs = []
        for h, w in [(1, 1), (7, 13), (64, 100)]:
            rgb = RNG.integers(0, 256, (h, w, 3), dtype=np.uint8)
            jobs.append((rgb, batch.add("workgray", rgb, w, h), batch.add("packedgray", rgb, w, h)))
        batch.run()
        for rgb, work_out, packed_out in jobs:
            h, w = rgb.shape[:2]
            r, g, b = (rgb[..., k].astype(np.uint32) for k in range(3))
            work = batch.result(work_out, shape=(h, w))
            np.testing.assert_array_equal(work, ((19595 * r + 38470 * g + 7471 * b) >> 16).astype(np.uint8))
            # OpenCV rounds the same luminance weights; ours truncate.
            opencv = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY).astype(int)
            self.assertLessEqual(np.abs(opencv - work.astype(int)).max(), 1)
            packed = batch.result(packed_out, shape=(h, w))
            np.testing.assert_array_equal(packed, ((10 * r + 19 * g + 3 * b) >> 5).astype(np.uint8))


class Resampling(unittest.TestCase):
    def test_every_method_follows_its_rule(self):
        sizes = [(1, 1, 5, 3), (9, 7, 4, 3), (4, 3, 9, 10), (37, 23, 12, 40), (13, 40, 31, 9), (50, 50, 7, 7)]
        batch = Batch()
        jobs = []
        for sw, sh, ow, oh in sizes:
            for bpp in (8, 24):
                src = RNG.integers(0, 256, (sh, sw, bpp // 8), dtype=np.uint8)
                for method in (1, 2, 3):
                    jobs.append((src, ow, oh, method, bpp) + padded_scale_job(batch, src, ow, oh, method, bpp))
        batch.run()
        for src, ow, oh, method, bpp, handle, shape in jobs:
            with self.subTest(size=src.shape, out=(ow, oh), bpp=bpp, method=method):
                np.testing.assert_array_equal(batch.result(handle, shape=shape), reference_scale(src, ow, oh, method))

    def test_against_opencv(self):
        batch = Batch()
        # Integer enlargement: selection is OpenCV's nearest neighbour.
        nearest_src = RNG.integers(0, 256, (21, 17, 3), dtype=np.uint8)
        nearest = padded_scale_job(batch, nearest_src, 17 * 3, 21 * 2, 1, 24)
        linear = []
        for sw, sh, ow, oh in [(120, 90, 50, 31), (2480, 40, 413, 7)]:
            src = RNG.integers(0, 256, (sh, sw, 1), dtype=np.uint8)
            linear.append((src, ow, oh) + padded_scale_job(batch, src, ow, oh, 3, 8))
        batch.run()
        theirs = cv2.resize(nearest_src, (17 * 3, 21 * 2), interpolation=cv2.INTER_NEAREST)
        np.testing.assert_array_equal(batch.result(nearest[0], shape=nearest[1]), theirs)
        # Shrinking bilinearly: OpenCV's warp with the same mapping j * n / m
        # (positions in 1/32 pixel, so up to 255/64 off on noise, plus
        # rounding) stays within 5 levels.
        for src, ow, oh, handle, shape in linear:
            sh, sw = src.shape[:2]
            ours = batch.result(handle, shape=shape)[..., 0]
            matrix = np.array([[sw / ow, 0, 0], [0, sh / oh, 0]], np.float64)
            theirs = cv2.warpAffine(src[..., 0], matrix, (ow, oh), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                                    borderMode=cv2.BORDER_REPLICATE)
            self.assertLessEqual(np.abs(theirs.astype(int) - ours.astype(int)).max(), 5)


class Morphology(unittest.TestCase):
    def test_rectangular_windows_match_opencv(self):
        batch = Batch()
        jobs = []
        for w, h, hx, hy in [(31, 17, 1, 1), (64, 48, 2, 3), (20, 90, 0, 5), (9, 9, 6, 1)]:
            for density in (0.2, 0.8):
                plane = np.where(RNG.random((h, w)) < density, 255, 0).astype(np.uint8)
                for op, reference in (("erode", cv2.erode), ("dilate", cv2.dilate)):
                    jobs.append((plane, hx, hy, density, op, reference, batch.add(op, plane, w, h, hx, hy, 255)))
        bits = RNG.integers(0, 256, (30, 40), dtype=np.uint8)
        one_bit = batch.add("erode", bits, 40, 30, 2, 1, 0x10)
        batch.run()
        for plane, hx, hy, density, op, reference, handle in jobs:
            with self.subTest(size=plane.shape, window=(hx, hy), density=density, op=op):
                kernel = np.ones((2 * hy + 1, 2 * hx + 1), np.uint8)
                np.testing.assert_array_equal(batch.result(handle, shape=plane.shape), reference(plane, kernel))
        # One bit of many: that bit is eroded, the others stay.
        ours = batch.result(one_bit, shape=bits.shape)
        plane = ((bits & 0x10) // 0x10 * 255).astype(np.uint8)
        expected = cv2.erode(plane, np.ones((3, 5), np.uint8))
        np.testing.assert_array_equal(ours & 0x10, expected & 0x10)
        np.testing.assert_array_equal(ours & ~np.uint8(0x10), bits & ~np.uint8(0x10))


class Labelling(unittest.TestCase):
    def test_components_equal_opencv_as_sets(self):
        batch = Batch()
        jobs = []
        for w, h, density in [(50, 40, 0.3), (64, 64, 0.5), (97, 31, 0.6), (200, 150, 0.45)]:
            image = (RNG.random((h, w)) < density).astype(np.uint8)
            jobs.append((image, density, batch.add("label", image, w, h, 1)))
        batch.run()
        for image, density, handle in jobs:
            h, w = image.shape
            ours = batch.result(handle, dtype=np.int32, shape=(h, w))
            records = batch.records(handle)
            count, theirs, stats, _ = cv2.connectedComponentsWithStats(image, connectivity=8)
            with self.subTest(size=(w, h), density=density):
                self.assertEqual(len(records), count - 1)
                # Same partition of the pixels.
                pairs = {(int(a), int(b)) for a, b in zip(ours.ravel(), theirs.ravel())}
                self.assertEqual(len(pairs), count)
                self.assertEqual(len({a for a, _ in pairs}), count)
                self.assertEqual(len({b for _, b in pairs}), count)
                # Same boxes and areas as sets.
                mine = {(r[1], r[2], r[3], r[4], r[5]) for r in records}
                cv = {tuple(int(v) for v in s) for s in stats[1:]}
                self.assertEqual(mine, cv)
                # Regions are numbered in the raster order of their first pixels.
                firsts = [(r[7], r[6]) for r in records]
                self.assertEqual(firsts, sorted(firsts))
                for r in records:
                    self.assertEqual(ours[r[7], r[6]], r[0])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=1)
