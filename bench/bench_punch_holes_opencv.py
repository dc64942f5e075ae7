#!/usr/bin/env python3
"""OpenCV side of bench_punch_holes: punch holes of an 8-bit gray page found
with HoughCircles in the four edge bands (19 mm deep, as the library looks)
and filled with inpaint (Telea). "remove" times one run on one thread (CPU
time of the thread); "report" writes the number of circles the last run
found to standard error; "save" writes the last result beside the page.
The page lies in a mapping of its own advised for huge pages, as the
benchmark places the library's copy (opencv_peer.huge_page_copy).

Usage: bench_punch_holes_opencv.py PAGE_FILE WIDTH HEIGHT DPI
"""
import os
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, serve


def main():
    page_file, width, height, dpi = sys.argv[1:5]
    width, height, dpi = int(width), int(height), int(dpi)
    cv2.setNumThreads(1)
    page = huge_page_copy(page_file).reshape(height, width)
    band = dpi * 19 // 25
    radius = dpi * 3 // 25  # holes of 4 to 8 mm
    found = {"count": 0}

    def remove():
        mask = np.zeros_like(page)
        count = 0
        strips = [(0, 0, band, height), (width - band, 0, band, height),
                  (0, 0, width, band), (0, height - band, width, band)]
        for x, y, w, h in strips:
            strip = cv2.medianBlur(page[y:y + h, x:x + w], 5)
            circles = cv2.HoughCircles(strip, cv2.HOUGH_GRADIENT, dp=2, minDist=radius * 3,
                                       param1=120, param2=40,
                                       minRadius=radius * 2 // 3, maxRadius=radius * 4 // 3)
            if circles is None:
                continue
            for cx, cy, r in circles[0]:
                count += 1
                cv2.circle(mask, (int(x + cx), int(y + cy)), int(r + dpi // 50), 255, -1)
        result = cv2.inpaint(page, mask, 3, cv2.INPAINT_TELEA)
        found["count"] = count
        found["page"] = result

    def save():
        found["page"].tofile(os.path.join(os.path.dirname(page_file), "peer.out"))

    def report():
        print("OpenCV circles found: %d" % found["count"], file=sys.stderr, flush=True)

    operations = {"remove": remove, "report": report, "save": save}
    serve(operations)


if __name__ == "__main__":
    main()
