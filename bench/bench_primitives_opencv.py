#!/usr/bin/env python3
"""OpenCV side of bench_primitives: loads the page the benchmark wrote, then
for each operation name read from standard input times one run of the
equivalent operation on one thread (CPU time of the thread) and answers
with its milliseconds on a line of its own. Ends at the end of input.
Both pages lie in mappings of their own advised for huge pages, as the
benchmark places the library's copies (opencv_peer.huge_page_copy), and
freed memory stays in the process (opencv_peer.keep_freed_memory), as it
stays in the benchmark's: each new array comes from memory an earlier run
gave back, as the library's new plane does.

Usage: bench_primitives_opencv.py RGB_FILE BILEVEL_FILE WIDTH HEIGHT
"""
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, keep_freed_memory, serve


def main():
    rgb_file, bw_file, width, height = sys.argv[1:5]
    width, height = int(width), int(height)
    keep_freed_memory()
    cv2.setNumThreads(1)
    rgb = huge_page_copy(rgb_file).reshape(height, width, 3)
    bilevel = huge_page_copy(bw_file).reshape(height, width)
    kernel = np.ones((3, 3), np.uint8)
    small = (width // 6, height // 6)
    operations = {
        "scale_to_50dpi": lambda: cv2.resize(rgb, small, interpolation=cv2.INTER_LINEAR),
        "rgb_to_gray_packed": lambda: cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY),
        "rgb_to_gray_work": lambda: cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY),
        "erode_3x3": lambda: cv2.erode(bilevel, kernel),
        "label_8": lambda: cv2.connectedComponentsWithStats(bilevel, connectivity=8),
    }
    serve(operations)


if __name__ == "__main__":
    main()
