#!/usr/bin/env python3
"""Synthetic pages made with numpy, thresholded by threshold_tool (lThreshold)
in bilevel mode 0 (the block threshold) and 10 (the region threshold) and
judged against the numpy truth of how each page was drawn:

  text on paper     ink black, paper white, at 200, 300 and 600 dpi, also
                    under uneven lighting and with faint (gray) ink
  coloured paper    dark text over white, yellow and light blue areas of a
                    24-bit page
  photo             dark shapes on a smooth light gradient: shapes black,
                    the gradient white (mode 10 leaves light dots in flat
                    dark areas: judged at 90 %)
  blank with border noisy paper inside a dark scanner backing: paper white

Usage: pages_reference.py THRESHOLD_TOOL
"""
import os
import subprocess
import sys
import tempfile

import numpy as np


def text_page(w, h, stroke, letter, paper, ink, rng, light=None):
    page = np.full((h, w), paper, np.float64)
    truth = np.zeros((h, w), bool)
    for y in range(h // 8, h - h // 8 - letter, 3 * letter):
        for x in range(w // 10, w - w // 10 - letter, letter + letter // 2):
            if rng.random() < 0.2:
                continue
            truth[y:y + letter, x:x + stroke] = True
            truth[y + letter - stroke:y + letter, x:x + letter] = True
            if rng.random() < 0.5:
                truth[y:y + stroke, x:x + letter] = True
    page[truth] = ink
    if light is not None:
        page *= light
    page += rng.normal(0, 4, page.shape)
    return np.clip(page, 0, 255).astype(np.uint8), truth


def grow(mask, r):
    out = mask.copy()
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            out |= np.roll(np.roll(mask, dy, 0), dx, 1)
    return out


def threshold(tool, page, dpi, folder, mode):
    h, w = page.shape[:2]
    channels = 3 if page.ndim == 3 else 1
    src, dst = os.path.join(folder, "in.page"), os.path.join(folder, "out.bits")
    page.tofile(src)
    tool.stdin.write("%s %d %d %d %s 0 %d %d\n" % (src, w, h, dpi, dst, mode, channels))
    tool.stdin.flush()
    answer = tool.stdout.readline().strip()
    if answer != "done":
        raise RuntimeError("threshold_tool: %s" % (answer or "ended"))
    bits = np.fromfile(dst, np.uint8).reshape(h, (w + 7) // 8)
    return np.unpackbits(bits, axis=1)[:, :w] == 0  # True where black


def judge(name, black, ink, paper, ink_share, paper_share):
    got_ink = black[ink].mean() if ink.any() else 1.0
    got_paper = (~black[paper]).mean() if paper.any() else 1.0
    ok = got_ink >= ink_share and got_paper >= paper_share
    print("%-40s ink black %.4f (>= %.3f), paper white %.4f (>= %.3f) %s" %
          (name, got_ink, ink_share, got_paper, paper_share, "ok" if ok else "FAILED"))
    return ok


def main():
    ok = True
    # One tool process thresholds every page.
    with tempfile.TemporaryDirectory() as folder, \
            subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as tool:
        for mode in (0, 10):
            ok &= pages(tool, folder, mode)
        tool.stdin.close()
        ok &= tool.wait() == 0
    return 0 if ok else 1


def pages(tool, folder, mode):
    rng = np.random.default_rng(11)
    ok = True
    for dpi, stroke, letter in ((200, 2, 14), (300, 3, 21), (600, 5, 40)):
        w, h = 4 * letter * 12, 3 * letter * 12
        page, ink = text_page(w, h, stroke, letter, 225, 35, rng)
        black = threshold(tool, page, dpi, folder, mode)
        ok &= judge("mode %d: text %d dpi" % (mode, dpi), black, ink, ~grow(ink, stroke + 1), 0.97, 0.995)
        # Light falling off towards one side and faint ink.
        light = np.linspace(1.0, 0.72, w)[None, :]
        page, ink = text_page(w, h, stroke, letter, 230, 90, rng, light)
        black = threshold(tool, page, dpi, folder, mode)
        ok &= judge("mode %d: faint text, uneven light %d dpi" % (mode, dpi), black, ink, ~grow(ink, stroke + 1),
                    0.95, 0.99)

    # Dark text over white, yellow and light blue paper.
    w, h, stroke, letter = 1008, 756, 3, 21
    _, ink = text_page(w, h, stroke, letter, 0, 0, rng)
    colour = np.empty((h, w, 3))
    colour[:h // 3] = (236, 236, 230)
    colour[h // 3:, :w // 2] = (250, 228, 120)
    colour[h // 3:, w // 2:] = (150, 208, 236)
    colour[ink] = (30, 35, 40)
    colour = np.clip(colour + rng.normal(0, 3, colour.shape), 0, 255).astype(np.uint8)
    black = threshold(tool, colour, 300, folder, mode)
    ok &= judge("mode %d: text on coloured paper 300 dpi" % mode, black, ink, ~grow(ink, stroke + 1), 0.97, 0.99)

    # Photo: dark discs and bars on a smooth light gradient.
    w, h = 900, 700
    yy, xx = np.mgrid[0:h, 0:w]
    page = 190 + 50 * (xx / w) + 10 * np.sin(yy / 40.0)
    shapes = ((xx - 250) ** 2 + (yy - 300) ** 2 < 90 ** 2) | ((xx - 650) ** 2 + (yy - 420) ** 2 < 60 ** 2)
    shapes |= (yy > 560) & (yy < 600) & (xx > 100) & (xx < 800)
    page[shapes] = 45 + 20 * (yy[shapes] / h)
    page = np.clip(page + rng.normal(0, 3, page.shape), 0, 255).astype(np.uint8)
    black = threshold(tool, page, 300, folder, mode)
    ok &= judge("mode %d: photo 300 dpi" % mode, black, shapes & ~grow(~shapes, 2), ~grow(shapes, 3),
                0.97 if mode == 0 else 0.90, 0.995)

    # Blank page with noise inside a dark border (the scanner backing).
    for dpi in (200, 300, 600):
        w, h = 1000, 1300
        page = np.full((h, w), 38.0)
        page[30:h - 25, 40:w - 35] = 232
        page = np.clip(page + rng.normal(0, 6, page.shape), 0, 255).astype(np.uint8)
        paper = np.zeros((h, w), bool)
        paper[70:h - 65, 80:w - 75] = True
        black = threshold(tool, page, dpi, folder, mode)
        ok &= judge("mode %d: blank page, dark border %d dpi" % (mode, dpi), black, np.zeros_like(paper), paper, 1.0,
                    0.999)
    return ok


if __name__ == "__main__":
    sys.exit(main())
