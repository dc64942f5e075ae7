#!/usr/bin/env python3
"""OpenCV side of bench_formlines: a morphological line removal of the page
the benchmark wrote (1-bit rows unpacked to one byte a pixel, 0 black).
Black is opened with a horizontal and a vertical line of 8 mm; what both
openings keep is taken for line and turned white. "remove" times one run
on one thread (CPU time of the thread); "save" writes the last result
beside the page (one byte a pixel) for the benchmark to score.

Usage: bench_formlines_opencv.py PAGE_FILE WIDTH HEIGHT DPI
"""
import os
import sys

import cv2
import numpy as np

from opencv_peer import serve


def main():
    page_file, width, height, dpi = sys.argv[1:5]
    width, height, dpi = int(width), int(height), int(dpi)
    cv2.setNumThreads(1)
    page = np.fromfile(page_file, np.uint8).reshape(height, width)
    length = dpi * 80 // 254
    horizontal = cv2.getStructuringElement(cv2.MORPH_RECT, (length, 1))
    vertical = cv2.getStructuringElement(cv2.MORPH_RECT, (1, length))
    result = {}

    def remove():
        ink = cv2.bitwise_not(page)
        lines = cv2.bitwise_or(cv2.morphologyEx(ink, cv2.MORPH_OPEN, horizontal),
                               cv2.morphologyEx(ink, cv2.MORPH_OPEN, vertical))
        result["page"] = cv2.bitwise_or(page, lines)

    def save():
        result["page"].tofile(os.path.join(os.path.dirname(page_file), "peer.out"))

    serve({"remove": remove, "save": save})


if __name__ == "__main__":
    main()
