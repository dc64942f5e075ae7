#!/usr/bin/python3
"""Draws forms of real text and rules for the form-line measurements, with
the truth of what was drawn, at a given resolution and from a seed that
decides the layout, the faces, the type sizes and the rule thicknesses.

A form, top to bottom, each part where the seed puts it: a paragraph of
instructions clear of any rule; field rows, words on rules that run most of
the page's width with their glyph bottoms on the rule's top row, up to two
pixels into it, or one or two pixels above it (descenders cross the rule);
tables of a few columns with vertical rules, where half of the rows hold
words whose glyph bottoms sit on the row's bottom rule, up to two pixels
into it, and the other half words that lean on the cell's left rule or
stand clear; table bands, one or two rows too low for a frame of their own
(under 10 mm, with column separators no shorter than the 8 mm a line needs
to be removed), half of whose rows hold words on the rule; free rules and
boxes with no text near them. Text is set in FreeFont and URW faces, a
serif, a sans, a mono and an italic face on every page, none of them the
DejaVu and Liberation faces of the project's other test pages.

Each form is written as one binary PGM of truth bits per pixel:
   1  text ink (not on a rule pixel)
   2  rule ink
   4  text of a glyph (8-connected component of the text) that touches a
      rule: its ink lies on or next to a rule pixel
   8  rule ink with no text within 2 mm
  16  a horizontal rule drew the pixel
  32  a vertical rule drew the pixel
  64  text within 2 pixels of a rule pixel
The form's ink is every pixel with 1 or 2 set. Beside it the page as a
morphological opening leaves it (the peer the figures are compared with):
the ink opened with a horizontal and a vertical line of 8 mm, what the
openings keep cleared; 255 where ink stays, else 0.

With FLR_FORM_SKEW set to a number of degrees, each form is turned about
its centre by an angle the seed draws within that many degrees either way
(after the layout, which stays the same), as a page lies skewed on the
glass; unset, the rules run straight along the rows and columns.

Usage: drawn_forms.py OUTPUT_FOLDER DPI:SEED [DPI:SEED...]
Writes form_<dpi>_<seed>.pgm and opening_<dpi>_<seed>.pgm for each.
"""
import os
import random
import sys

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FREE = '/usr/share/fonts/truetype/freefont/'
URW = '/usr/share/fonts/opentype/urw-base35/'
FACES = {
    'serif': [FREE + 'FreeSerif.ttf', URW + 'NimbusRoman-Regular.otf', URW + 'C059-Roman.otf',
              URW + 'P052-Roman.otf', URW + 'URWBookman-Light.otf'],
    'sans': [FREE + 'FreeSans.ttf', URW + 'NimbusSans-Regular.otf', URW + 'NimbusSansNarrow-Regular.otf',
             URW + 'URWGothic-Book.otf', FREE + 'FreeSansBold.ttf'],
    'mono': [FREE + 'FreeMono.ttf', URW + 'NimbusMonoPS-Regular.otf', FREE + 'FreeMonoBold.ttf'],
    'italic': [FREE + 'FreeSerifItalic.ttf', FREE + 'FreeSansOblique.ttf', URW + 'NimbusRoman-Italic.otf',
               URW + 'P052-Italic.otf', URW + 'C059-Italic.otf', URW + 'URWBookman-LightItalic.otf',
               URW + 'NimbusMonoPS-Italic.otf'],
}
WORDS = ('Price Name Date Signature Quantity Amount Description Total Account Address Telephone Reference '
         'Payment Customer Invoice Tax Number Country Employer Postcode Birthday Weight Height Jury query '
         'typography Applicant City Office Surname Given names Remarks Approved by Copy Unit price '
         '3505 1208 47.50 2024 No. Qty. VAT Mr Mrs Street Hill Road').split()
PHRASES = ['Price 3505', 'Total 1208', 'Unit price 47.50', 'Invoice No. 2024']
# Rule thicknesses in pixels by resolution: from about 0.1 to 0.3 mm.
THICKNESS = {150: (1, 2), 200: (1, 2, 3), 300: (1, 2, 3)}


class Page:
    def __init__(self, dpi, seed):
        self.dpi = dpi
        self.rng = random.Random(seed)
        self.width = self.mm(210)
        self.height = self.mm(297)
        self.left, self.right = self.mm(12), self.width - self.mm(12)
        self.text = Image.new('1', (self.width, self.height), 0)
        self.draw = ImageDraw.Draw(self.text)
        self.rules = np.zeros((self.height, self.width), np.uint8)
        self.faces = {}
        # One face of each kind for the page.
        self.kinds = {kind: self.rng.choice(paths) for kind, paths in FACES.items()}

    def mm(self, value):
        return int(round(value * self.dpi / 25.4))

    def font(self, points, kind=None):
        path = self.kinds[kind or self.rng.choice(list(self.kinds))]
        key = (path, points)
        if key not in self.faces:
            self.faces[key] = ImageFont.truetype(path, max(6, int(round(points * self.dpi / 72))))
        return self.faces[key]

    def thickness(self):
        return self.rng.choice(THICKNESS.get(self.dpi, (1, 2, 3)))

    def hrule(self, x0, x1, top, thickness):
        self.rules[top:top + thickness, x0:x1] |= 16

    def vrule(self, left, thickness, y0, y1):
        self.rules[y0:y1, left:left + thickness] |= 32

    def words(self, x, baseline, limit, font, count):
        """Words (now and then a phrase with figures) from x with their
        baseline on the given row, up to limit."""
        for _ in range(count):
            word = self.rng.choice(PHRASES) if self.rng.random() < 0.15 else self.rng.choice(WORDS)
            width = self.draw.textlength(word, font=font)
            if x + width > limit:
                break
            self.draw.text((x, baseline), word, font=font, fill=1, anchor='ls')
            x += int(width + font.size * 0.6)
        return x

    def paragraph(self, top, bottom):
        y = top
        font = self.font(self.rng.choice((9, 10)), 'serif')
        while True:
            y += int(font.size * 1.5)
            if y > bottom:
                break
            self.words(self.left, y, self.right, font, 14)
        return y

    def field_rows(self, top, rows):
        y = top
        for _ in range(rows):
            font = self.font(self.rng.choice((8, 10, 12)))
            step = int(font.size * 2.4)
            rule_top = y + step - self.mm(2)
            # Glyph bottoms on the rule's top row, up to two pixels into it,
            # or one or two pixels above it.
            baseline = rule_top + self.rng.choice((0, 1, 2, -1, -2))
            self.hrule(self.left, self.right, rule_top, self.thickness())
            self.words(self.left + self.mm(3), baseline, self.right - self.mm(3), font, 8)
            y += step
        return y + self.mm(4)

    def cell_text(self, x0, x1, row_top, rule, font, on_rule, thickness):
        """Words in one cell whose bottom rule starts at row rule: on it
        (glyph bottoms 0 to 2 pixels into it), against the cell's left rule,
        or clear of the rules."""
        if on_rule:
            self.words(x0 + self.mm(1), rule + self.rng.choice((0, 1, 2)), x1 - self.mm(1), font, 3)
            return
        middle = (row_top + thickness + rule) // 2 + font.size // 3
        if self.rng.random() < 0.5:
            self.words(x0, middle, x1 - self.mm(1), font, 3)
        else:
            self.words(x0 + self.mm(2), middle, x1 - self.mm(1), font, 3)

    def table(self, top, rows, row_height, columns, points, with_verticals=True):
        """A table in one type size; half of its rows (the seed picks which)
        hold words on their bottom rule. A band has column separators only
        between its rules."""
        thickness = self.thickness()
        width = self.right - self.left
        cuts = sorted(self.rng.sample(range(1, 20), columns - 1))
        edges = [self.left] + [self.left + width * c // 20 for c in cuts] + [self.right]
        bottom = top + rows * row_height
        for r in range(rows + 1):
            self.hrule(self.left, self.right + thickness, top + r * row_height, thickness)
        inner = edges if with_verticals else edges[1:-1]
        for x in inner:
            self.vrule(x, thickness, top, bottom + thickness)
        on_rule = set(self.rng.sample(range(rows), (rows + self.rng.randrange(2)) // 2))
        font = self.font(points)
        for r in range(rows):
            for c in range(columns):
                self.cell_text(edges[c] + thickness, edges[c + 1], top + r * row_height, top + (r + 1) * row_height,
                               font, r in on_rule, thickness)
        return bottom + thickness

    def free_rules(self, top, bottom):
        """Up to six rules across most of the width, then three boxes when
        there is room for them."""
        y = top
        for _ in range(6):
            if y + self.mm(16) > bottom:
                break
            x0 = self.left + self.rng.randrange(self.mm(30))
            self.hrule(x0, self.right - self.rng.randrange(self.mm(30)), y, self.thickness())
            y += self.mm(5)
        box_top = y + self.mm(2)
        if bottom - box_top < self.mm(10):
            return
        for x in (self.left, self.left + self.mm(60), self.left + self.mm(120)):
            t = self.thickness()
            self.hrule(x, x + self.mm(50), box_top, t)
            self.hrule(x, x + self.mm(50) + t, bottom, t)
            self.vrule(x, t, box_top, bottom)
            self.vrule(x + self.mm(50), t, box_top, bottom)

    def layout(self):
        """The parts of the form in the seed's order, one under the other."""
        y = self.paragraph(self.mm(8), self.mm(self.rng.choice((20, 30, 40))))
        parts = ['fields', 'fields', 'grid', 'grid', 'band', 'band', 'band']
        self.rng.shuffle(parts)
        for part in parts:
            y += self.mm(5)
            if part == 'fields':
                y = self.field_rows(y, self.rng.randint(2, 3))
            elif part == 'grid':
                y = self.table(y, self.rng.randint(2, 4), self.mm(self.rng.choice((7, 8, 9))), self.rng.randint(3, 5),
                               self.rng.choice((6, 7, 8, 9)))
            else:
                rows = self.rng.randint(1, 2)
                height = self.rng.choice((4.25, 4.5)) if rows == 2 else self.rng.choice((8.5, 9))
                y = self.table(y, rows, self.mm(height), self.rng.randint(2, 5), self.rng.choice((6, 7, 8)),
                               with_verticals=False)
        self.free_rules(y + self.mm(6), self.height - self.mm(8))

    def turn(self, degrees):
        """The whole form turned about its centre, as a page lies skewed on
        the glass; nearest pixels, so that a rule stays a staircase of whole
        pixels as a scanner gives it."""
        self.text = self.text.rotate(degrees, resample=Image.NEAREST)
        self.rules = np.array(Image.fromarray(self.rules).rotate(degrees, resample=Image.NEAREST))

    def truth(self):
        text = np.array(self.text, dtype=np.uint8)
        rule = (self.rules != 0).astype(np.uint8)
        truth = self.rules.copy()
        truth[rule != 0] |= 2
        truth[(text != 0) & (rule == 0)] |= 1
        # Glyphs on or next to a rule.
        count, labels = cv2.connectedComponents(text, connectivity=8)
        near = cv2.dilate(rule, np.ones((3, 3), np.uint8))
        touching = np.zeros(count, bool)
        touching[np.unique(labels[(near != 0) & (text != 0)])] = True
        touching[0] = False
        truth[touching[labels] & (text != 0) & (rule == 0)] |= 4
        # Rules with no text within 2 mm.
        reach = 2 * self.mm(2) + 1
        around = cv2.dilate(text, np.ones((reach, reach), np.uint8))
        truth[(rule != 0) & (around == 0)] |= 8
        # Text within 2 pixels of a rule.
        close = cv2.dilate(rule, np.ones((5, 5), np.uint8))
        truth[(close != 0) & (text != 0) & (rule == 0)] |= 64
        return truth


def opening(truth, dpi):
    """The page's ink less what an opening with a horizontal and a vertical
    line of 8 mm keeps."""
    ink = np.where(truth & 3, 255, 0).astype(np.uint8)
    length = dpi * 80 // 254
    lines = None
    for size in ((length, 1), (1, length)):
        opened = cv2.morphologyEx(ink, cv2.MORPH_OPEN, cv2.getStructuringElement(cv2.MORPH_RECT, size))
        lines = opened if lines is None else cv2.bitwise_or(lines, opened)
    return cv2.bitwise_and(ink, cv2.bitwise_not(lines))


def draw_form(dpi, seed):
    page = Page(dpi, seed)
    page.layout()
    skew = float(os.environ.get('FLR_FORM_SKEW', '0'))
    if skew > 0:
        page.turn(page.rng.uniform(-skew, skew))
    return page.truth()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for item in sys.argv[2:]:
        dpi, seed = map(int, item.split(':'))
        truth = draw_form(dpi, seed)
        Image.fromarray(truth).save(os.path.join(out, f'form_{dpi}_{seed}.pgm'))
        Image.fromarray(opening(truth, dpi)).save(os.path.join(out, f'opening_{dpi}_{seed}.pgm'))


if __name__ == '__main__':
    main()
