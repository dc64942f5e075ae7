#!/usr/bin/env python3
"""OpenCV side of bench_formlines: a morphological line removal of the
pages the benchmark wrote, each a packed 1-bit page (rows of STRIDE bytes,
most significant bit first, 1 white) as FormLinesRemoval reads it.

"remove FORM KIND" times one run on one thread (CPU time of the thread):
the page unpacked to a byte a pixel, its ink opened with a horizontal
and/or a vertical line of 8 mm (KIND both, horizontal or vertical), what
the openings keep cleared, and the page packed back into bits. "save FORM
KIND" writes that request's last result beside the pages (peer.out, rows of
(WIDTH + 7) / 8 bytes) for the benchmark to score. Each page lies in a
mapping of its own advised for huge pages, as the benchmark places the
library's copies (opencv_peer.huge_page_copy). Freed memory stays in the
process (opencv_peer.keep_freed_memory), as the library's process keeps its
own: neither side's time counts the kernel handing out fresh pages.

Usage: bench_formlines_opencv.py PAGE_FILE... WIDTH HEIGHT STRIDE DPI NAME...
(one NAME for each PAGE_FILE, in the same order)
"""
import os
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, keep_freed_memory, serve


def main():
    args = sys.argv[1:]
    count = (len(args) - 4) // 2
    files, (width, height, stride, dpi), names = args[:count], map(int, args[count:count + 4]), args[count + 4:]
    keep_freed_memory()
    cv2.setNumThreads(1)
    pages = {name: huge_page_copy(path).reshape(height, stride) for name, path in zip(names, files)}
    length = dpi * 80 // 254
    elements = {
        "horizontal": [cv2.getStructuringElement(cv2.MORPH_RECT, (length, 1))],
        "vertical": [cv2.getStructuringElement(cv2.MORPH_RECT, (1, length))],
    }
    elements["both"] = elements["horizontal"] + elements["vertical"]
    results = {}

    def remover(name, kind):
        def remove():
            white = np.unpackbits(pages[name], axis=1)[:, :width]
            ink = cv2.compare(white, 0, cv2.CMP_EQ)
            lines = None
            for element in elements[kind]:
                opened = cv2.morphologyEx(ink, cv2.MORPH_OPEN, element)
                lines = opened if lines is None else cv2.bitwise_or(lines, opened)
            kept = cv2.bitwise_and(ink, cv2.bitwise_not(lines))
            results[(name, kind)] = np.packbits(kept == 0, axis=1)
        return remove

    def saver(name, kind):
        def save():
            results[(name, kind)].tofile(os.path.join(os.path.dirname(files[0]), "peer.out"))
        return save

    operations = {}
    for name in names:
        for kind in elements:
            operations["remove %s %s" % (name, kind)] = remover(name, kind)
            operations["save %s %s" % (name, kind)] = saver(name, kind)
    serve(operations)


if __name__ == "__main__":
    main()
