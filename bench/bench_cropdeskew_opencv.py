#!/usr/bin/env python3
"""OpenCV side of bench_cropdeskew: loads the pages the benchmark wrote,
then for each "deskew_crop NAME" request times one deskew and crop of that
page's document on one thread: gray, Otsu threshold, outer contours, the
largest one's minAreaRect and warpAffine (bilinear) of the document
upright, cut to that rectangle; a "detect NAME" request times the steps
before the warp alone. Each page lies in a mapping of its own advised for
huge pages, as the benchmark places the library's copies
(opencv_peer.huge_page_copy). Each page's gray, mask and output arrays are
made once, and what a run frees stays in the process
(opencv_peer.keep_freed_memory), so a run spends nothing on getting fresh
memory from the system (the library's output is allocated in its call,
from memory its earlier pages gave back).

Before serving it writes what one run found on each page to RESULT_FILE,
a line per page: its name, the skew in degrees (positive when the
document's top edge rises to the right) and the output's width and height.

Usage: bench_cropdeskew_opencv.py RGB_FILE... RESULT_FILE (WIDTH HEIGHT NAME)...
(one WIDTH HEIGHT NAME for each RGB_FILE, in the same order)
"""
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, keep_freed_memory, serve


def cropper(rgb):
    """The detect and deskew_crop runs of one page, on arrays of its own."""
    gray = np.empty(rgb.shape[:2], np.uint8)
    mask = np.empty_like(gray)
    made = {}

    def detect():
        cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY, dst=gray)
        cv2.threshold(gray, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU, dst=mask)
        contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
        page = max(contours, key=cv2.contourArea)
        (cx, cy), (w, h), angle = cv2.minAreaRect(page)
        # minAreaRect answers an angle in [0, 90]; the document is turned by
        # less than 45 degrees, so a larger angle names its other side.
        if angle > 45:
            angle -= 90
            w, h = h, w
        return cx, cy, w, h, angle

    def deskew_crop():
        cx, cy, w, h, angle = detect()
        m = cv2.getRotationMatrix2D((cx, cy), angle, 1.0)
        m[0, 2] += w / 2 - cx
        m[1, 2] += h / 2 - cy
        size = (int(round(w)), int(round(h)))
        if made.get("size") != size:
            made["size"] = size
            made["out"] = np.empty((size[1], size[0], 3), np.uint8)
        cv2.warpAffine(rgb, m, size, dst=made["out"], flags=cv2.INTER_LINEAR)
        return -angle, made["out"]

    return detect, deskew_crop


def main():
    args = sys.argv[1:]
    count = (len(args) - 1) // 4
    files, result_file, shapes = args[:count], args[count], args[count + 1:]
    keep_freed_memory()
    cv2.setNumThreads(1)
    operations = {}
    with open(result_file, "w") as f:
        for k, rgb_file in enumerate(files):
            width, height, name = shapes[3 * k:3 * k + 3]
            rgb = huge_page_copy(rgb_file).reshape(int(height), int(width), 3)
            detect, deskew_crop = cropper(rgb)
            skew, out = deskew_crop()
            f.write("%s %.4f %d %d\n" % (name, skew, out.shape[1], out.shape[0]))
            operations["detect " + name] = detect
            operations["deskew_crop " + name] = deskew_crop
    serve(operations)


if __name__ == "__main__":
    main()
