#!/usr/bin/env python3
"""OpenCV side of bench_colour: loads the page and the kernel the benchmark
wrote, then for each operation name read from standard input times one run
on one thread (CPU time of the thread) and answers with its milliseconds.
Ends at the end of input.

Usage: bench_colour_opencv.py RGB_FILE GRAY_FILE KERNEL_FILE WIDTH HEIGHT
"""
import sys
import time

import cv2
import numpy as np


def main():
    rgb_file, gray_file, kernel_file, width, height = sys.argv[1:6]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    rgb = np.fromfile(rgb_file, np.uint8).reshape(height, width, 3)
    gray = np.fromfile(gray_file, np.uint8).reshape(height, width)
    values = [int(v) for v in open(kernel_file).read().split()]
    side = values[0]
    kernel = np.array(values[1:], np.float32).reshape(side, side) / 4096.0
    operations = {
        "filter2d_colour": lambda: cv2.filter2D(rgb, -1, kernel, borderType=cv2.BORDER_REPLICATE),
        "filter2d_gray": lambda: cv2.filter2D(gray, -1, kernel, borderType=cv2.BORDER_REPLICATE),
    }
    for line in sys.stdin:
        work = operations.get(line.strip())
        if work is None:
            print(-1, flush=True)
            continue
        start = time.thread_time()
        work()
        print("%.4f" % ((time.thread_time() - start) * 1000.0), flush=True)


if __name__ == "__main__":
    main()
