#!/usr/bin/python3
"""Draws pages of solid shapes joined to form rules, with the truth of what
was drawn, at a given resolution and from a seed that decides every item.

An item is a rule with one solid shape joined to it: a square, a rectangle,
a disc or a diamond (a filled check box, a bullet, a logo, a stamp) 2 to 30
mm on its larger side, over the rule's start or end (its centre on the end, or its side
against it from outside) or anywhere between, across the rule centred on it,
resting on it, hanging from it or at any offset that still joins it. The
rules are 1 to 3 pixels or 0.35 mm thick, 60 to 150 mm long (one of them
114 mm) across the page, then 45 to 80 mm long down it; last, a row of
shapes alone. The items stand at least 5 mm apart.

Each page is written as a binary PGM of truth bits per pixel:
   1  shape ink
   2  rule ink (the whole rule, under its shape too)
   4  the rule's free part: rule ink beside the shape's extent along it
   8  the rule's band: its rows (a rule down the page: its columns) and a
      row either side, along the rule and its shape
  16  a horizontal rule drew the pixel
  32  a vertical rule drew the pixel
the page's ink being every pixel with 1 or 2 set; beside it a PGM of the
item each pixel belongs to (1, 2, ...; 0 background) and a text file with
one line per item: its number, "h", "v" or "alone", and what was drawn.

With FLR_FORM_SKEW set to a number of degrees, each page is turned about its
centre by an angle the seed draws within that many degrees either way, as
drawn_forms.py turns its forms.

Usage: shapes_on_rules.py OUTPUT_FOLDER DPI:SEED [DPI:SEED...]
Writes shapes_<dpi>_<seed>.pgm, items_<dpi>_<seed>.pgm and
items_<dpi>_<seed>.txt for each.
"""
import sys

import numpy as np
from PIL import Image

from drawn_page import SeededPage, requests, solid_shape, write_page

KINDS = ('square', 'rectangle', 'disc', 'diamond')
ALONG = ('start', 'end', 'before start', 'past end', 'between')
ACROSS = ('centred', 'resting', 'hanging', 'offset')


class Page(SeededPage):
    def __init__(self, dpi, seed):
        super().__init__(dpi, seed)
        self.shapes = np.zeros((self.height, self.width), np.uint8)
        self.rules = np.zeros((self.height, self.width), np.uint8)
        self.free = np.zeros((self.height, self.width), np.uint8)
        self.band = np.zeros((self.height, self.width), np.uint8)
        self.items = np.zeros((self.height, self.width), np.uint8)
        self.lines = []

    def draw_shape(self):
        kind = self.rng.choice(KINDS)
        # Its larger side; a rectangle or a diamond is up to twice as long
        # one way as the other.
        side = self.log_size(2, 30)
        other = side / self.rng.uniform(1, 2) if kind in ('rectangle', 'diamond') else side
        if self.rng.random() < 0.5:
            side, other = other, side
        w, h = max(2, self.mm(side)), max(2, self.mm(other))
        return kind, max(side, other), solid_shape(kind, w, h)

    def placed(self, length, thickness, extent_along, extent_across, along, across):
        """Where the shape starts along and across the rule (pixels from the
        rule's start and from its first row), so that it joins the rule."""
        if along == 'start':
            a = -extent_along // 2
        elif along == 'end':
            a = length - extent_along // 2
        elif along == 'before start':
            a = -extent_along
        elif along == 'past end':
            a = length
        else:
            a = self.rng.randrange(1, max(2, length - extent_along - 1))
        if across == 'centred':
            c = (thickness - extent_across) // 2
        elif across == 'resting':
            c = -extent_across + 1
        elif across == 'hanging':
            c = thickness - 1
        else:
            c = self.rng.randrange(-extent_across + 1, thickness)
        return a, c

    def item(self, horizontal, x0, y0, length, thickness, mask, a, c):
        """Draws a rule from (x0, y0) and its shape (mask, turned for a rule
        down the page) at a along the rule and c across it."""
        h, w = mask.shape
        sx, sy = (x0 + a, y0 + c) if horizontal else (x0 + c, y0 + a)
        index = len(self.lines) + 1
        rule = np.zeros_like(self.rules)
        if horizontal:
            rule[y0:y0 + thickness, x0:x0 + length] = 16
        else:
            rule[y0:y0 + length, x0:x0 + thickness] = 32
        self.rules |= rule
        self.shapes[sy:sy + h, sx:sx + w] |= mask
        # The free part: rule ink beside the shape's extent along the rule.
        free = rule != 0
        if horizontal:
            free[:, sx:sx + w] = False
        else:
            free[sy:sy + h, :] = False
        self.free[free] = 1
        if horizontal:
            self.band[y0 - 1:y0 + thickness + 1, min(x0, sx):max(x0 + length, sx + w)] = 1
        else:
            self.band[min(y0, sy):max(y0 + length, sy + h), x0 - 1:x0 + thickness + 1] = 1
        self.items[rule != 0] = index
        self.items[sy:sy + h, sx:sx + w][mask != 0] = index

    def joined(self, horizontal, length):
        """A shape, its rule's thickness and where the shape lies: the mask
        as drawn, its offsets along and across the rule, and the rows (or
        columns) the item takes before and after the rule's first one."""
        kind, side, shape = self.draw_shape()
        along, across = self.rng.choice(ALONG), self.rng.choice(ACROSS)
        thickness = self.thickness()
        mask = shape if horizontal else shape.T
        h, w = mask.shape
        extent_along, extent_across = (w, h) if horizontal else (h, w)
        a, c = self.placed(length, thickness, extent_along, extent_across, along, across)
        text = (f'{"h" if horizontal else "v"} {kind} {side:.1f} mm {shape.shape[1]}x{shape.shape[0]} px, '
                f'{along}, {across}, rule {length} px x {thickness}')
        return mask, thickness, a, c, max(0, -c), max(thickness, c + extent_across), extent_along, text

    def lay_out(self):
        margin, gap = self.mm(12), self.mm(5)
        split = self.mm(160)
        # Rules across the page, one under the other; the first is 114 mm.
        # An item that does not fit is drawn again, up to four times.
        y = self.mm(6)
        length = self.mm(114)
        misses = 0
        while misses < 4:
            mask, thickness, a, c, before, after, along, text = self.joined(True, length)
            start = margin + max(0, -a)
            room = self.width - margin - max(length, a + along) - start
            if y + before + after > split or room < 0:
                misses += 1
                continue
            self.item(True, start + self.rng.randrange(room + 1), y + before, length, thickness, mask, a, c)
            self.lines.append(text)
            y += before + after + gap
            length = self.mm(self.rng.uniform(60, 150))
        # Rules down the page, side by side.
        x = margin
        misses = 0
        while misses < 4:
            length = self.mm(self.rng.uniform(45, 80))
            mask, thickness, a, c, before, after, along, text = self.joined(False, length)
            start = split + max(0, -a)
            room = self.height - self.mm(42) - max(length, a + along) - start
            if x + before + after > self.width - margin or room < 0:
                misses += 1
                continue
            self.item(False, x + before, start + self.rng.randrange(room + 1), length, thickness, mask, a, c)
            self.lines.append(text)
            x += before + after + gap
        # Shapes alone along the bottom.
        x, top = margin, self.height - self.mm(38)
        misses = 0
        while misses < 4:
            kind, side, shape = self.draw_shape()
            h, w = shape.shape
            if x + w > self.width - margin or top + h > self.height - self.mm(4):
                misses += 1
                continue
            self.shapes[top:top + h, x:x + w] |= shape
            self.items[top:top + h, x:x + w][shape != 0] = len(self.lines) + 1
            self.lines.append(f'alone {kind} {side:.1f} mm {w}x{h} px')
            x += w + gap

    def turn(self, degrees):
        def rotate(a):
            return np.array(Image.fromarray(a).rotate(degrees, resample=Image.NEAREST))
        self.shapes, self.rules, self.free, self.band, self.items = (
            rotate(a) for a in (self.shapes, self.rules, self.free, self.band, self.items))

    def truth(self):
        truth = self.rules.copy()
        truth[self.shapes != 0] |= 1
        truth[self.rules != 0] |= 2
        truth[self.free != 0] |= 4
        truth[self.band != 0] |= 8
        return truth


def main():
    out, pages = requests(sys.argv)
    for dpi, seed in pages:
        page = Page(dpi, seed)
        page.lay_out()
        page.turn_as_asked()
        write_page(out, f'shapes_{dpi}_{seed}', f'{dpi}_{seed}', page.truth(), page.items, page.lines)


if __name__ == '__main__':
    main()
