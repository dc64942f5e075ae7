#!/usr/bin/env python3
"""OpenCV side of bench_primitives: times the equivalent operations on the
page the benchmark wrote, on one thread (CPU time of the thread), and prints "name milliseconds".

Usage: bench_primitives_opencv.py RGB_FILE BILEVEL_FILE WIDTH HEIGHT REPETITIONS
"""
import sys
import time

import cv2
import numpy as np


def best(repetitions, work):
    times = []
    for _ in range(repetitions):
        start = time.thread_time()
        work()
        times.append((time.thread_time() - start) * 1000.0)
    return min(times)


def main():
    rgb_file, bw_file, width, height, repetitions = sys.argv[1:6]
    width, height, repetitions = int(width), int(height), int(repetitions)
    cv2.setNumThreads(1)
    rgb = np.fromfile(rgb_file, np.uint8).reshape(height, width, 3)
    bilevel = np.fromfile(bw_file, np.uint8).reshape(height, width)
    kernel = np.ones((3, 3), np.uint8)
    small = (width // 6, height // 6)
    results = {
        "scale_to_50dpi": best(repetitions, lambda: cv2.resize(rgb, small, interpolation=cv2.INTER_LINEAR)),
        "rgb_to_gray_packed": best(repetitions, lambda: cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)),
        "rgb_to_gray_work": best(repetitions, lambda: cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)),
        "erode_3x3": best(repetitions, lambda: cv2.erode(bilevel, kernel)),
        "label_8": best(repetitions, lambda: cv2.connectedComponentsWithStats(bilevel, connectivity=8)),
    }
    for name, ms in results.items():
        print(name, "%.4f" % ms)


if __name__ == "__main__":
    main()
