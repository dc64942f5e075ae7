#!/usr/bin/env python3
"""OpenCV side of bench_threshold: loads the gray page the benchmark wrote,
then for each operation name read from standard input times one run on one
thread (CPU time of the thread) and answers with its milliseconds.
Ends at the end of input.

Usage: bench_threshold_opencv.py GRAY_FILE WIDTH HEIGHT
"""
import sys

import cv2
import numpy as np

from opencv_peer import serve


def main():
    gray_file, width, height = sys.argv[1:4]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    gray = np.fromfile(gray_file, np.uint8).reshape(height, width)
    operations = {
        "adaptive_mean": lambda: cv2.adaptiveThreshold(
            gray, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 31, 10),
        "adaptive_gaussian": lambda: cv2.adaptiveThreshold(
            gray, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY, 31, 10),
    }
    serve(operations)


if __name__ == "__main__":
    main()
