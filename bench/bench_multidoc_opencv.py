#!/usr/bin/env python3
"""OpenCV side of bench_multidoc: loads the page the benchmark wrote, then
for each request times one crop of every card on one thread: gray,
threshold, outer contours, minAreaRect of each large one and warpAffine of
the card upright, cut to its size.

Usage: bench_multidoc_opencv.py RGB_FILE WIDTH HEIGHT
"""
import sys

import cv2
import numpy as np

from opencv_peer import serve


def main():
    rgb_file, width, height = sys.argv[1:4]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    rgb = np.fromfile(rgb_file, np.uint8).reshape(height, width, 3)

    def crop_cards():
        gray = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
        _, mask = cv2.threshold(gray, 30, 255, cv2.THRESH_BINARY)
        contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
        cards = []
        for c in contours:
            if cv2.contourArea(c) < 10000:
                continue
            (cx, cy), (w, h), angle = cv2.minAreaRect(c)
            m = cv2.getRotationMatrix2D((cx, cy), angle, 1.0)
            m[0, 2] += w / 2 - cx
            m[1, 2] += h / 2 - cy
            cards.append(cv2.warpAffine(rgb, m, (int(w), int(h)), flags=cv2.INTER_LINEAR,
                                        borderValue=(255, 255, 255)))
        return cards

    serve({"crop_cards": crop_cards})


if __name__ == "__main__":
    main()
