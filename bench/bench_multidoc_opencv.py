#!/usr/bin/env python3
"""OpenCV side of bench_multidoc: loads the pages the benchmark wrote (RGB,
rows packed) and, for each page NAME (its file name less ".rgb"):

- "crop_NAME" times one crop of every card on one thread: gray, a fixed
  threshold, outer contours, minAreaRect of each large one, and warpAffine
  of the card upright (landscape kept landscape), cut to its size;
- "report_NAME" writes NAME.cards beside the page: per card found, its
  centre, its turn (degrees clockwise on screen, what warpAffine undid) and
  the width and height of its cut-out; and NAME.mapping: the kB of the
  page the kernel holds in huge pages.

Each page lies in a mapping of its own advised for huge pages, as the
benchmark places the library's copy (opencv_peer.huge_page_copy).

Freed memory is kept in the process (opencv_peer.keep_freed_memory), as
the library's process keeps it from one page to the next: neither side's
time then counts the kernel handing out fresh pages.

Usage: bench_multidoc_opencv.py PAGE.rgb... WIDTH HEIGHT
"""
import os
import sys

import cv2

from opencv_peer import huge_page_copy, huge_page_kb, keep_freed_memory, serve


def crop_cards(rgb):
    gray = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
    _, mask = cv2.threshold(gray, 30, 255, cv2.THRESH_BINARY)
    contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
    cards = []
    for c in contours:
        if cv2.contourArea(c) < 10000:
            continue
        (cx, cy), (w, h), angle = cv2.minAreaRect(c)
        # minAreaRect answers in (0, 90]: past 45 the rectangle's sides
        # are named the other way round.
        if angle > 45:
            angle -= 90
            w, h = h, w
        m = cv2.getRotationMatrix2D((cx, cy), angle, 1.0)
        m[0, 2] += w / 2 - cx
        m[1, 2] += h / 2 - cy
        card = cv2.warpAffine(rgb, m, (int(w), int(h)), flags=cv2.INTER_LINEAR,
                              borderValue=(255, 255, 255))
        cards.append((cx, cy, angle, card))
    return cards


def main():
    files, (width, height) = sys.argv[1:-2], map(int, sys.argv[-2:])
    keep_freed_memory()
    cv2.setNumThreads(1)
    operations = {}
    for path in files:
        name = os.path.splitext(os.path.basename(path))[0]
        rgb = huge_page_copy(path).reshape(height, width, 3)

        def report(rgb=rgb, path=path):
            with open(os.path.splitext(path)[0] + ".cards", "w") as out:
                for cx, cy, angle, card in crop_cards(rgb):
                    out.write("%.1f %.1f %.3f %d %d\n" % (cx, cy, angle, card.shape[1], card.shape[0]))
            with open(os.path.splitext(path)[0] + ".mapping", "w") as out:
                out.write("%d\n" % huge_page_kb(rgb))

        operations["crop_" + name] = lambda rgb=rgb: crop_cards(rgb)
        operations["report_" + name] = report
    serve(operations)


if __name__ == "__main__":
    main()
