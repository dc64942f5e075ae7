#!/usr/bin/python3
"""Draws forms of real text and rules for the form-line measurements, with
the truth of what was drawn, at a given resolution.

A form, top to bottom: a paragraph of instructions clear of any rule; field
rows, words in several faces and sizes on rules 1 to 3 pixels thick that run
the width of the page, with their baseline on the rule's top row, one pixel
into it, or one or two pixels above it (descenders cross the rule, some
words sit just clear of it); two tables, each in one small type size as a
printed form's table is: in the first every cell's words sit on the cell's
bottom rule, in the second most do, some lean on the cell's left rule and
some stand clear; free rules and boxes with no text near them. About a fifth
of the text touches a rule.

Each form is written as one binary PGM of truth bits per pixel:
   1  text ink (not on a rule pixel)
   2  rule ink
   4  text of a glyph (8-connected component of the text) that touches a
      rule: its ink lies on or next to a rule pixel
   8  rule ink with no text within 2 mm
  16  a horizontal rule drew the pixel
  32  a vertical rule drew the pixel
The form's ink is every pixel with 1 or 2 set.

Usage: drawn_forms.py OUTPUT_FOLDER DPI [DPI...]
Writes form_<dpi>_<n>.pgm for n = 1, 2 (the two tables' type sizes and rule
thicknesses differ between them).
"""
import os
import random
import sys

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

DEJAVU = '/usr/share/fonts/truetype/dejavu/'
LIB = '/usr/share/fonts/truetype/liberation/'
FACES = [DEJAVU + 'DejaVuSans.ttf', DEJAVU + 'DejaVuSerif.ttf', LIB + 'LiberationSans-Regular.ttf',
         LIB + 'LiberationSerif-Regular.ttf', LIB + 'LiberationMono-Regular.ttf', LIB + 'LiberationSans-Bold.ttf',
         DEJAVU + 'DejaVuSansCondensed.ttf', LIB + 'LiberationSerif-Italic.ttf']
WORDS = ('Price Name Date Signature Quantity Amount Description Total Account Address Telephone Reference '
         'Payment Customer Invoice Tax Number Country Employer Postcode Birthday Weight Height Jury query '
         'typography Applicant City Office Surname Given names Remarks Approved by Copy Unit price').split()
# Per form: (type size in points, rule thickness in pixels) of its two tables.
TABLES = {1: ((6, 3), (8, 1)), 2: ((7, 2), (9, 3))}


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

    def mm(self, value):
        return int(round(value * self.dpi / 25.4))

    def font(self, path, points):
        key = (path, points)
        if key not in self.faces:
            self.faces[key] = ImageFont.truetype(path, int(round(points * self.dpi / 72)))
        return self.faces[key]

    def hrule(self, x0, x1, top, thickness):
        self.rules[top:top + thickness, x0:x1] |= 16

    def vrule(self, left, thickness, y0, y1):
        self.rules[y0:y1, left:left + thickness] |= 32

    def words(self, x, baseline, limit, font, count):
        """Words from x with their baseline on the given row, up to limit."""
        for _ in range(count):
            word = self.rng.choice(WORDS)
            width = self.draw.textlength(word, font=font)
            if x + width > limit:
                break
            self.draw.text((x, baseline), word, font=font, fill=1, anchor='ls')
            x += int(width + font.size * 0.6)
        return x

    def paragraph(self, top, bottom):
        y = top
        line = 0
        while True:
            font = self.font(FACES[line % 2], (10, 9)[line % 2])
            y += int(font.size * 1.5)
            if y > bottom:
                break
            self.words(self.left, y, self.right, font, 14)
            line += 1

    def field_rows(self, top, bottom):
        y = top
        row = 0
        while True:
            font = self.font(FACES[row % len(FACES)], (8, 10, 12)[row % 3])
            step = int(font.size * 2.4)
            if y + step > bottom:
                break
            thickness = 1 + row % 3
            rule_top = y + step - self.mm(2)
            # Baseline on the rule's top row, one pixel into it, or one or two
            # pixels above it.
            lift = (0, -1, 1, 2)[(row // 3) % 4]
            self.hrule(self.left, self.right, rule_top, thickness)
            self.words(self.left + self.mm(3), rule_top - lift, self.right - self.mm(3), font, 8)
            y += step
            row += 1

    def table(self, top, bottom, points, thickness, entries):
        """A table of 8 mm rows in four columns, in one type size. entries:
        'filled' puts every cell's words on its bottom rule (the baseline on
        the rule's top row, or one pixel above it, row by row); 'mixed' puts
        three cells in five there (on the rule's top row or one pixel into
        it), one against the cell's left rule and one clear of the rules."""
        columns = 4
        cell_w = (self.right - self.left) // columns
        cell_h = self.mm(8)
        rows = (bottom - top) // cell_h
        for r in range(rows + 1):
            self.hrule(self.left, self.left + columns * cell_w + thickness, top + r * cell_h, thickness)
        for c in range(columns + 1):
            self.vrule(self.left + c * cell_w, thickness, top, top + rows * cell_h + thickness)
        for r in range(rows):
            for c in range(columns):
                font = self.font(FACES[(r * columns + c) % len(FACES)], points)
                x0 = self.left + c * cell_w + thickness
                limit = x0 + cell_w - self.mm(2)
                middle = top + r * cell_h + thickness + cell_h // 2 + font.size // 3
                rule = top + (r + 1) * cell_h
                if entries == 'filled':
                    self.words(x0 + self.mm(1), rule - r % 2, limit, font, 3)
                    continue
                kind = (r * columns + c) % 5
                if kind < 3:  # on the cell's bottom rule, or one pixel into it
                    self.words(x0 + self.mm(1), rule + kind % 2, limit, font, 3)
                elif kind == 3:  # against the cell's left rule
                    self.words(x0, middle, limit, font, 3)
                else:  # clear of the rules
                    self.words(x0 + self.mm(2), middle, limit, font, 3)

    def free_rules(self, top, bottom):
        y = top
        for thickness in (1, 2, 3, 2, 1, 3):
            x0 = self.left + self.rng.randrange(self.mm(30))
            self.hrule(x0, self.right - self.rng.randrange(self.mm(30)), y, thickness)
            y += self.mm(5)
        box_top = y + self.mm(2)
        for thickness, x in zip((1, 2, 3), (self.left, self.left + self.mm(60), self.left + self.mm(120))):
            self.hrule(x, x + self.mm(50), box_top, thickness)
            self.hrule(x, x + self.mm(50) + thickness, bottom, thickness)
            self.vrule(x, thickness, box_top, bottom)
            self.vrule(x + self.mm(50), thickness, box_top, bottom)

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
        return truth


def draw_form(dpi, n):
    page = Page(dpi, dpi * 10 + n)
    page.paragraph(page.mm(8), page.mm(110))
    page.field_rows(page.mm(114), page.mm(140))
    (first_points, first_thickness), (second_points, second_thickness) = TABLES[n]
    page.table(page.mm(146), page.mm(212), first_points, first_thickness, 'filled')
    page.table(page.mm(217), page.mm(242), second_points, second_thickness, 'mixed')
    page.free_rules(page.mm(247), page.mm(288))
    return page.truth()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for dpi in map(int, sys.argv[2:]):
        for n in TABLES:
            Image.fromarray(draw_form(dpi, n)).save(os.path.join(out, f'form_{dpi}_{n}.pgm'))


if __name__ == '__main__':
    main()
