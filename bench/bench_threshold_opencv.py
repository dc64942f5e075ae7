#!/usr/bin/env python3
"""OpenCV side of bench_threshold: loads the gray page the benchmark wrote,
then for each operation name read from standard input times one run on one
thread (CPU time of the thread) and answers with its milliseconds.
Ends at the end of input. The page lies in a mapping of its own advised for
huge pages, as the benchmark places the library's copy
(opencv_peer.huge_page_copy).

Usage: bench_threshold_opencv.py GRAY_FILE WIDTH HEIGHT
"""
import sys

import cv2

from opencv_peer import huge_page_copy, serve


def main():
    gray_file, width, height = sys.argv[1:4]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    gray = huge_page_copy(gray_file).reshape(height, width)
    operations = {
        "adaptive_mean": lambda: cv2.adaptiveThreshold(
            gray, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 31, 10),
        "adaptive_gaussian": lambda: cv2.adaptiveThreshold(
            gray, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY, 31, 10),
    }
    serve(operations)


if __name__ == "__main__":
    main()
