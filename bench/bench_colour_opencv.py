#!/usr/bin/env python3
"""OpenCV side of bench_colour: loads the page and the kernel the benchmark
wrote, then for each operation name read from standard input times one run
on one thread (CPU time of the thread) and answers with its milliseconds.
Ends at the end of input. Both pages lie in mappings of their own advised
for huge pages, as the benchmark places the library's copies
(opencv_peer.huge_page_copy).

Usage: bench_colour_opencv.py RGB_FILE GRAY_FILE KERNEL_FILE WIDTH HEIGHT
"""
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, serve


def main():
    rgb_file, gray_file, kernel_file, width, height = sys.argv[1:6]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    rgb = huge_page_copy(rgb_file).reshape(height, width, 3)
    gray = huge_page_copy(gray_file).reshape(height, width)
    values = [int(v) for v in open(kernel_file).read().split()]
    side = values[0]
    kernel = np.array(values[1:], np.float32).reshape(side, side) / 4096.0

    def whiten_page():
        # A page pass of the same kind as background processing: gray
        # conversion, local threshold, the paper set to white.
        g = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
        paper = cv2.adaptiveThreshold(g, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 31, 10)
        out = rgb.copy()
        out[paper == 255] = 255
        return out

    def hsv_count():
        # The per-pixel work of colour detection: HSV of every pixel and a
        # count of the clearly saturated ones.
        hsv = cv2.cvtColor(rgb, cv2.COLOR_RGB2HSV)
        return cv2.countNonZero(cv2.inRange(hsv, (0, 60, 60), (180, 255, 255)))

    def gray_levels():
        # A gray rendering with a tone curve from the page's histogram.
        g = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
        return cv2.equalizeHist(g)

    def hsv_drop():
        # A colour dropout: HSV of every pixel, a hue window, the pixels in
        # it set to paper on the gray page.
        hsv = cv2.cvtColor(rgb, cv2.COLOR_RGB2HSV)
        ink = cv2.inRange(hsv, (170, 60, 60), (180, 255, 255)) | cv2.inRange(hsv, (0, 60, 60), (10, 255, 255))
        g = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
        g[ink != 0] = 255
        return g

    def filter_luma():
        # The colour filter works on luma alone: to luma and chroma, luma
        # taken out into a plane of its own (filter2D on a channel view
        # strides over the other two channels and costs about half as much
        # again), the kernel over it, put back, back to RGB.
        ycc = cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb)
        luma = cv2.filter2D(cv2.extractChannel(ycc, 0), -1, kernel, borderType=cv2.BORDER_REPLICATE)
        ycc = cv2.insertChannel(luma, ycc, 0)
        return cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)

    operations = {
        "filter2d_luma": filter_luma,
        "filter2d_gray": lambda: cv2.filter2D(gray, -1, kernel, borderType=cv2.BORDER_REPLICATE),
        "whiten_page": whiten_page,
        "hsv_count": hsv_count,
        "gray_levels": gray_levels,
        "hsv_drop": hsv_drop,
    }
    serve(operations)


if __name__ == "__main__":
    main()
