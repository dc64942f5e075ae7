#!/usr/bin/env python3
"""OpenCV side of bench_colour_registration: loads the page the benchmark
wrote and, for each operation name read from standard input, times one
run on one thread (CPU time of the thread) and answers with its
milliseconds. Ends at the end of input. The page lies in a mapping of its
own advised for huge pages, as the benchmark places the library's copy
(opencv_peer.huge_page_copy).

Usage: bench_colour_registration_opencv.py RGB_FILE WIDTH HEIGHT
"""
import sys

import cv2
import numpy as np

from opencv_peer import huge_page_copy, serve


def main():
    rgb_file, width, height = sys.argv[1:4]
    width, height = int(width), int(height)
    cv2.setNumThreads(1)
    rgb = huge_page_copy(rgb_file).reshape(height, width, 3)

    def align_channels():
        # Channel alignment: the red and blue planes registered onto green
        # by ECC with a translation model, then shifted into place.
        green = rgb[:, :, 1].astype(np.float32)
        out = rgb.copy()
        criteria = (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 30, 1e-4)
        for channel in (0, 2):
            warp = np.eye(2, 3, dtype=np.float32)
            plane = rgb[:, :, channel].astype(np.float32)
            _, warp = cv2.findTransformECC(green, plane, warp, cv2.MOTION_TRANSLATION, criteria, None, 1)
            out[:, :, channel] = cv2.warpAffine(rgb[:, :, channel], warp, (width, height),
                                                flags=cv2.INTER_LINEAR + cv2.WARP_INVERSE_MAP,
                                                borderMode=cv2.BORDER_REPLICATE)
        return out

    serve({"align_channels": align_channels})


if __name__ == "__main__":
    main()
