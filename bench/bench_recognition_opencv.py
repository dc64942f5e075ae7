#!/usr/bin/env python3
"""OpenCV side of bench_recognition: loads the pages the benchmark wrote,
then for each operation name read from standard input times one run on one
thread (CPU time of the thread) and answers with its milliseconds.

  omr_detect   Otsu threshold, 9 x 9 erosion of the dark areas and
               connected components with their boxes (the OMR mark finder)
  omr_correct  the page warped onto the template's page by the
               projective transform of its four corner marks
  patch        Otsu threshold of the page and the dark runs of eight
               columns (what the patch reader does, as OpenCV would)

Usage: bench_recognition_opencv.py FORM_FILE PATCH_FILE FORM_W FORM_H PATCH_W PATCH_H
"""
import sys

import cv2
import numpy as np

from opencv_peer import serve


def main():
    form_file, patch_file, fw, fh, pw, ph = sys.argv[1:7]
    fw, fh, pw, ph = int(fw), int(fh), int(pw), int(ph)
    cv2.setNumThreads(1)
    form = np.fromfile(form_file, np.uint8).reshape(fh, fw)
    patch = np.fromfile(patch_file, np.uint8).reshape(ph, pw)
    kernel = np.ones((9, 9), np.uint8)
    src = np.float32([[100, 100], [fw - 100, 100], [100, fh - 100], [fw - 100, fh - 100]])
    dst = np.float32([[102, 97], [fw - 97, 103], [96, fh - 101], [fw - 99, fh - 96]])
    matrix = cv2.getPerspectiveTransform(src, dst)

    def omr_detect():
        _, dark = cv2.threshold(form, 0, 255, cv2.THRESH_BINARY_INV | cv2.THRESH_OTSU)
        core = cv2.erode(dark, kernel)
        cv2.connectedComponentsWithStats(core, connectivity=8)

    def omr_correct():
        cv2.warpPerspective(form, matrix, (fw, fh), flags=cv2.INTER_LINEAR)

    def patch_read():
        _, dark = cv2.threshold(patch, 0, 1, cv2.THRESH_BINARY_INV | cv2.THRESH_OTSU)
        for x in range(pw // 9, pw, pw // 9)[:8]:
            column = dark[:, x].astype(np.int8)
            np.flatnonzero(np.diff(column))

    serve({"omr_detect": omr_detect, "omr_correct": omr_correct, "patch": patch_read})


if __name__ == "__main__":
    main()
