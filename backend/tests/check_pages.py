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
"LABEL|MODE|RESOLUTION|DUPLEX|FIRST|HEIGHT|CHART|REFERENCE|PAGE|PAGE...".
FIRST is the first page's sheet, the pages that follow coming from the
sheets after it, or a comma-separated list of the sheets the pages come
from in order (a batch that left a sheet out; in duplex one entry per
sheet, or "Nf" or "Nr" for a sheet of which only the front or the rear
became a page). HEIGHT, unless "-", is the height every page must have,
or a comma-separated list of each page's height in order, where "HxN"
stands for N pages of height H. CHART "no" leaves the chart's marks out
(each page is still read whole: PIL refuses a file shorter than its header
says). REFERENCE, unless "-", is the folder of a batch of the same scan
without faults, from sheet 0 (page-1.pnm, page-2.pnm, ...): each page's
rows must be the first rows of the reference page of its sheet and side,
the scanner's own lines, none made up.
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


def sides_of(first, duplex, count):
    """The (sheet, side) each of `count` pages comes from (None: unknown)."""
    if not isinstance(first, list):
        return [(first + (i // 2 if duplex else i), i % 2 if duplex else 0) for i in range(count)]
    sides = []
    for entry in first:
        sheet = int(entry.rstrip("fr"))
        if not duplex:
            sides.append((sheet, 0))
        elif entry.endswith("f") or entry.endswith("r"):
            sides.append((sheet, 0 if entry.endswith("f") else 1))
        else:
            sides += [(sheet, 0), (sheet, 1)]
    return sides[:count] + [None] * (count - len(sides))


def heights_of(text, count):
    """Each page's expected height (None: any), from the HEIGHT field."""
    if text == "-":
        return [None] * count
    heights = []
    for entry in text.split(","):
        height, _, times = entry.partition("x")
        heights += [int(height)] * int(times or 1)
    if len(heights) == 1:
        return heights * count
    return heights


def first_row_difference(img, ref_bytes):
    """The first row where img differs from the top of the reference page
    (its rows as bytes, of img's width and mode), or None."""
    data = img.tobytes()
    want = ref_bytes[:len(data)]
    if data == want:
        return None
    row = len(data) // img.height
    return next(y for y in range(img.height) if data[y * row:(y + 1) * row] != want[y * row:(y + 1) * row])


# The pages of the reference folder last read: path -> (mode, width,
# height, rows as bytes). The batches that share a reference follow each
# other, and each of their pages would read its reference page again.
reference_pages = {}


def reference_page(ref_path):
    if ref_path not in reference_pages:
        if any(os.path.dirname(p) != os.path.dirname(ref_path) for p in reference_pages):
            reference_pages.clear()
        ref = Image.open(ref_path)
        ref.load()
        reference_pages[ref_path] = (ref.mode, ref.width, ref.height, ref.tobytes())
    return reference_pages[ref_path]


def compare_with_reference(path, img, reference, duplex, sheet, side):
    """Failures of a page against the reference page of its sheet and side."""
    ref_path = os.path.join(reference, f"page-{(2 * sheet + side if duplex else sheet) + 1}.pnm")
    if not os.path.exists(ref_path):
        return [f"{path}: no reference page {ref_path}"]
    mode, width, height, ref_bytes = reference_page(ref_path)
    if mode != img.mode or width != img.width or height < img.height:
        return [f"{path}: {img.mode} {img.width}x{img.height}, reference {mode} {width}x{height}"]
    row = first_row_difference(img, ref_bytes)
    return [] if row is None else [f"{path}: row {row} is not the reference's"]


def check(mode, res, duplex, first, height, chart, pages, reference=None):
    """Failures of one batch's pages, as lines naming the page."""
    pages = sorted(pages, key=page_number)
    expected_mode = {"Color": "RGB", "Gray": "L", "Lineart": "1"}[mode]
    heights = heights_of(height, len(pages))
    if len(heights) != len(pages):
        return [f"{len(pages)} pages, {len(heights)} heights expected"]
    failures = []
    for path, (side_of, want_height) in zip(pages, zip(sides_of(first, duplex, len(pages)), heights)):
        img = Image.open(path)
        img.load()
        if img.mode != expected_mode:
            failures.append(f"{path}: mode {img.mode}, expected {expected_mode}")
            continue
        if want_height is not None and img.height != want_height:
            failures.append(f"{path}: {img.width}x{img.height}, expected height {want_height}")
        if side_of is None:
            if chart or reference:
                failures.append(f"{path}: no sheet listed for it")
            continue
        sheet, side = side_of
        if reference:
            failures += compare_with_reference(path, img, reference, duplex, sheet, side)
        if not chart:
            continue
        code = 2 * sheet + side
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
            label, mode, res, duplex, first, height, chart, reference, *pages = line.rstrip("\n").split("|")
            if not pages:
                failures.append(f"{label}: no pages to check")
                continue
            sheets = first.split(",") if "," in first or not first.isdigit() else int(first)
            found = check(mode, int(res), duplex == "1", sheets, height, chart != "no", pages,
                          None if reference == "-" else reference)
            failures += [f"{label}: {f}" for f in found]
    return failures


def main():
    if sys.argv[1] == "--rows":
        failures = check_rows(sys.argv[2])
    else:
        failures = check(sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1",
                         int(os.environ.get("MRZ_FIRST_SHEET", "0")), "-", True, sys.argv[4:])
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
