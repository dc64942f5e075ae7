#!/usr/bin/env python3
"""OpenCV side of bench_cropdeskew: loads the page the benchmark wrote, then
for each "deskew_crop" request times one deskew and crop of its document
on one thread: gray, Otsu threshold, outer contours, the largest one's
minAreaRect and warpAffine (bilinear) of the document upright, cut to that
rectangle; a "detect" request times the steps before the warp alone. The
page lies in a mapping of its own advised for huge pages, as the
benchmark places the library's copy (opencv_peer.huge_page_copy). The
gray, mask and output arrays are made once, so a run spends nothing on
getting fresh memory from the system (the library's output is allocated
in its call, from memory its earlier pages gave back).

Before serving it writes what one run found to RESULT_FILE: the skew in
degrees (positive when the document's top edge rises to the right) and the
output's width and height.

Usage: bench_cropdeskew_opencv.py RGB_FILE WIDTH HEIGHT RESULT_FILE
"""
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, serve


def main():
    rgb_file, width, height, result_file = sys.argv[1:5]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    rgb = huge_page_copy(rgb_file).reshape(height, width, 3)
    gray = np.empty((height, width), np.uint8)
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

    skew, out = deskew_crop()
    with open(result_file, "w") as f:
        f.write("%.4f %d %d\n" % (skew, out.shape[1], out.shape[0]))
    serve({"deskew_crop": deskew_crop, "detect": detect})


if __name__ == "__main__":
    main()
