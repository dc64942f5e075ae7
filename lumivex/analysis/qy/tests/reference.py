#!/usr/bin/env python3
"""Independent references for the QY tests, from numpy and OpenCV.

Usage: reference.py < requests
Each request is two lines of stdin: the command with its integer
arguments, then its whitespace-separated numbers. One line of result
numbers (%.17g, space-separated) is printed per request, in order, so that
a test program starts numpy and OpenCV once for all its cases.
"""
import sys

import numpy as np


def fft(values, n, direction, kind):
    d = 1 << n
    x = np.array(values[:d]) if kind == 1 else np.array(values[0:2 * d:2]) + 1j * np.array(values[1:2 * d:2])
    # Both directions are scaled by 1/sqrt(d).
    y = np.fft.fft(x) / np.sqrt(d) if direction == 1 else np.fft.ifft(x) * np.sqrt(d)
    return np.column_stack([y.real, y.imag]).ravel()


def dft(values, count, direction, kind):
    x = np.array(values[:count]) if kind == 1 else np.array(values[0:2 * count:2]) + 1j * np.array(values[1:2 * count:2])
    # Direction 1: (1/N) sum x e^(+i...), direction 2: sum x e^(-i...).
    y = np.fft.ifft(x) if direction == 1 else np.fft.fft(x)
    return np.column_stack([y.real, y.imag]).ravel()


def band(values, n, keep):
    d = 1 << n
    g = int((d - keep + 1) / 2)
    v = np.array(values, dtype=np.float64)
    out = v.astype(np.int64)

    def block(b):
        y = np.fft.fft(b) / np.sqrt(d)
        k = np.arange(d)
        y[(k < g) | (k >= keep + g)] = 0
        return np.trunc((np.fft.ifft(y) * np.sqrt(d)).real).astype(np.int64)

    count = len(v)
    q, r = divmod(count, d)
    if r and count < d:
        out[:count] = block(np.concatenate([v, np.zeros(d - count)]))[:count]
    elif r:
        out[count - r:] = block(v[count - d:])[d - r:]
    for i in range(q):
        out[i * d:(i + 1) * d] = block(v[i * d:(i + 1) * d])
    return out


def morphology(values, width, height, operation, kw, kh):
    import cv2
    image = np.array(values, dtype=np.uint8).reshape(height, width)
    kernel = np.ones((kh, kw), np.uint8)
    op = cv2.erode if operation == 0 else cv2.dilate
    return op(image, kernel, borderType=cv2.BORDER_CONSTANT,
              borderValue=255 if operation == 0 else 0).ravel()


def thinning(values, width, height):
    import cv2
    # 0 is object here, OpenCV thins white objects: invert around the call.
    image = np.array(values, dtype=np.uint8).reshape(height, width)
    thin = cv2.ximgproc.thinning(255 - image, thinningType=cv2.ximgproc.THINNING_ZHANGSUEN)
    return (255 - thin).ravel()


def contours(values, width, height):
    import cv2
    # A background border, as findContours leaves the image's own border out.
    image = np.pad(np.array(values, dtype=np.uint8).reshape(height, width), 1)
    found, hierarchy = cv2.findContours(image, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    out = []
    for i, contour in enumerate(found):
        x, y, w, h = cv2.boundingRect(contour)
        # Two levels: outer boundaries have no parent, holes have one. Then
        # the box and the boundary pixels, every one of them.
        out += [1 if hierarchy[0][i][3] == -1 else 0, x - 1, y - 1, w, h, len(contour)]
        for point in contour:
            out += [point[0][0] - 1, point[0][1] - 1]
    return out


def main():
    commands = {"fft": fft, "dft": dft, "band": band, "morphology": morphology, "thinning": thinning,
                "contours": contours}
    lines = sys.stdin.read().split("\n")
    for head, body in zip(lines[0::2], lines[1::2]):
        command, *args = head.split()
        values = [float(t) for t in body.split()]
        result = commands[command](values, *[int(a) for a in args])
        sys.stdout.write(" ".join("%.17g" % v for v in result) + "\n")


if __name__ == "__main__":
    main()
