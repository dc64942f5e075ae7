#!/usr/bin/env python3
"""Checks pages that scanimage wrote from the emulator's test chart.

    check_pages.py MODE RESOLUTION DUPLEX(0|1) PAGE...
    check_pages.py --rows FILE

Each page must have the mode's format, carry in its top strip the identity
code of the sheet and side the emulator served in that order (cell k of
1/10 inch black when bit k of (sheet << 1) | side is set), and in colour
show the chart's eight colour bars in R, G, B order (black and white stay
as they are after the backend's document colour matching). The first page
comes from sheet 0, or from the sheet MRZ_FIRST_SHEET names (a batch that
follows a cancelled one).

With --rows, every line of FILE is one batch of a test table, checked in one
run (a Python start and its imaging library cost more than most checks):
"LABEL|MODE|RESOLUTION|DUPLEX|FIRST|HEIGHT|CHART|PAGE|PAGE...". FIRST is the
first page's sheet, the pages that follow coming from the sheets after it,
or a comma-separated list of the sheets the pages come from in order (a
batch that left a sheet out; in duplex one entry per sheet); HEIGHT, unless "-", the height every page must have;
CHART "no" leaves the chart's marks out (each page is still read whole:
PIL refuses a file shorter than its header says).
"""
import os
import re
import sys

from PIL import Image

BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
CHART_WIDTH = 2550  # 1/300 inch


def page_number(path):
    return int(re.search(r"(\d+)\.\w+$", path).group(1))


def dark(img, x, y):
    px = img.getpixel((x, y))
    if img.mode == "1":
        return px == 0
    if img.mode == "L":
        return px < 128
    return sum(px) < 3 * 128


def check(mode, res, duplex, first, height, chart, pages):
    """Failures of one batch's pages, as lines naming the page."""
    pages = sorted(pages, key=page_number)
    expected_mode = {"Color": "RGB", "Gray": "L", "Lineart": "1"}[mode]
    failures = []
    for index, path in enumerate(pages):
        img = Image.open(path)
        img.load()
        if img.mode != expected_mode:
            failures.append(f"{path}: mode {img.mode}, expected {expected_mode}")
            continue
        if height is not None and img.height != height:
            failures.append(f"{path}: {img.width}x{img.height}, expected height {height}")
        if not chart:
            continue
        sheet = first[index // 2 if duplex else index] if isinstance(first, list) \
            else first + (index // 2 if duplex else index)
        if sheet is None:
            failures.append(f"{path}: no sheet listed for it")
            continue
        code = 2 * sheet + (index % 2 if duplex else 0)
        y = 15 * res // 300
        got = 0
        for k in range(8):
            x = (30 * k + 15) * res // 300
            if dark(img, x, y):
                got |= 1 << k
        if got != code:
            failures.append(f"{path}: identity {got:#04x}, expected {code:#04x}")
        if mode == "Color":
            y = 210 * res // 300
            for j, colour in enumerate(BARS):
                x = int((j + 0.5) * CHART_WIDTH / 8) * res // 300
                if x >= img.width or y >= img.height:
                    continue  # outside a page scanned with a smaller area
                px = img.getpixel((x, y))
                if any(abs(a - b) > 8 for a, b in zip(px, colour)):
                    failures.append(f"{path}: bar {j} is {px}, expected {colour}")
    return failures


def check_rows(path):
    failures = []
    with open(path) as rows:
        for line in rows:
            label, mode, res, duplex, first, height, chart, *pages = line.rstrip("\n").split("|")
            if not pages:
                failures.append(f"{label}: no pages to check")
                continue
            sheets = [int(n) for n in first.split(",")] if "," in first else int(first)
            if isinstance(sheets, list):
                count = len(pages) // 2 + len(pages) % 2 if duplex == "1" else len(pages)
                sheets += [None] * (count - len(sheets))
            found = check(mode, int(res), duplex == "1", sheets,
                          None if height == "-" else int(height), chart != "no", pages)
            failures += [f"{label}: {f}" for f in found]
    return failures


def main():
    if sys.argv[1] == "--rows":
        failures = check_rows(sys.argv[2])
    else:
        failures = check(sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1",
                         int(os.environ.get("MRZ_FIRST_SHEET", "0")), None, True, sys.argv[4:])
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
