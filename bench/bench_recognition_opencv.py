#!/usr/bin/env python3
"""OpenCV side of bench_recognition: loads the pages the benchmark wrote,
then for each operation name read from standard input times one run on one
thread (CPU time of the thread) and answers with its milliseconds.

  omr_detect   Otsu threshold, 9 x 9 erosion of the dark areas and
               connected components with their boxes (the OMR mark finder)
  omr_correct  the page resampled (bilinear) onto the template's page
               through the homography of its four corner marks; the
               source position of every pixel is worked out once before
               timing, so OpenCV times only the resampling, less work
               than the library's correction, which computes them too
  patch        Otsu threshold of the page and the dark runs of eight
               columns (what the patch reader does, as OpenCV would)

Both pages lie in mappings of their own advised for huge pages, as the
benchmark places the library's copies (opencv_peer.huge_page_copy).

Usage: bench_recognition_opencv.py FORM_FILE PATCH_FILE FORM_W FORM_H PATCH_W PATCH_H
"""
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, serve


def main():
    form_file, patch_file, fw, fh, pw, ph = sys.argv[1:7]
    fw, fh, pw, ph = int(fw), int(fh), int(pw), int(ph)
    cv2.setNumThreads(1)
    form = huge_page_copy(form_file).reshape(fh, fw)
    patch = huge_page_copy(patch_file).reshape(ph, pw)
    kernel = np.ones((9, 9), np.uint8)
    src = np.float32([[100, 100], [fw - 100, 100], [100, fh - 100], [fw - 100, fh - 100]])
    dst = np.float32([[102, 97], [fw - 97, 103], [96, fh - 101], [fw - 99, fh - 96]])
    # The exact homography of four point pairs, inverted: for each page
    # pixel, where it comes from.
    homography, _ = cv2.findHomography(src, dst, 0)
    inverse = np.linalg.inv(homography)
    ys, xs = np.mgrid[0:fh, 0:fw].astype(np.float64)
    u = inverse[0, 0] * xs + inverse[0, 1] * ys + inverse[0, 2]
    v = inverse[1, 0] * xs + inverse[1, 1] * ys + inverse[1, 2]
    w = inverse[2, 0] * xs + inverse[2, 1] * ys + inverse[2, 2]
    map_x, map_y = cv2.convertMaps((u / w).astype(np.float32), (v / w).astype(np.float32), cv2.CV_16SC2)
    del ys, xs, u, v, w

    def omr_detect():
        _, dark = cv2.threshold(form, 0, 255, cv2.THRESH_BINARY_INV | cv2.THRESH_OTSU)
        core = cv2.erode(dark, kernel)
        cv2.connectedComponentsWithStats(core, connectivity=8)

    def omr_correct():
        cv2.remap(form, map_x, map_y, cv2.INTER_LINEAR)

    def patch_read():
        _, dark = cv2.threshold(patch, 0, 1, cv2.THRESH_BINARY_INV | cv2.THRESH_OTSU)
        for x in range(pw // 9, pw, pw // 9)[:8]:
            column = dark[:, x].astype(np.int8)
            np.flatnonzero(np.diff(column))

    serve({"omr_detect": omr_detect, "omr_correct": omr_correct, "patch": patch_read})


if __name__ == "__main__":
    main()
