#!/usr/bin/python3
"""Draws pages of form rules running across solid shapes and round seals,
with the truth of what was drawn, at a given resolution and from a seed that
decides every item.

An item is a rule with one shape on it: a disc, a square or a diamond 2 to
30 mm across (a filled check box, a bullet, a logo), a round seal 10 to 30
mm across (a ring with a word or a few characters inside, as a stamp
leaves it) or a bar 1.5 to 3 mm by 0.6 to 1 mm, across the rule (a tick, a
cap) or along it. The rule runs across the shape, through its middle
("centred") or a tenth to a third of its extent away from it
("off-centre", the shape reaching at least two pixels beyond both of the
rule's edges), somewhere along the rule ("across") or with the shape over
one of its ends ("start", "end": the rule ends inside the shape). The
rules are 1 to 3 pixels or 0.35 mm thick, 60 to 130 mm long across the
page, then 50 to 85 mm long down it. The items stand at least 5 mm apart.

Each page is written as a binary PGM of truth bits per pixel:
   1  shape ink (a seal's ring and letters too)
   2  rule ink (the whole rule, under its shape too)
   4  the rule's free part: rule ink beside the shape's extent along it
   8  a seal's letters
  16  a horizontal rule drew the pixel
  32  a vertical rule drew the pixel
the page's ink being every pixel with 1 or 2 set; beside it a PGM of the
item each pixel belongs to (1, 2, ...; 0 background) and a text file with
one line per item: its number, "h" or "v", and what was drawn.

With FLR_FORM_SKEW set to a number of degrees, each page is turned about its
centre by an angle the seed draws within that many degrees either way, as
drawn_forms.py turns its forms.

Usage: shapes_across_rules.py OUTPUT_FOLDER DPI:SEED [DPI:SEED...]
Writes across_<dpi>_<seed>.pgm, items_<dpi>_<seed>.pgm and
items_<dpi>_<seed>.txt for each.
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from drawn_page import SeededPage, requests, solid_shape, write_page

FREE = '/usr/share/fonts/truetype/freefont/'
# Faces of the seals' words: (path, index in a collection), words.
SEAL_TEXT = (
    ((FREE + 'FreeSansBold.ttf', 0), ('PAID', 'OK', 'VOID', 'COPY', 'No. 7', 'FILED')),
    ((FREE + 'FreeSerifBold.ttf', 0), ('PAID', 'SEEN', 'A', 'Q.C.')),
    (('/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc', 0), ('印', '検印', '済', '承認', '合格')),
    (('/usr/share/fonts/truetype/arphic/uming.ttc', 0), ('印', '確認', '受付')),
    (('/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf', 0), ('인', '확인', '승인')),
)
KINDS = ('disc', 'square', 'diamond', 'seal', 'bar')
ALONG = ('start', 'end', 'across', 'across')
ACROSS = ('centred', 'off-centre')


class Page(SeededPage):
    def __init__(self, dpi, seed):
        super().__init__(dpi, seed)
        self.truth = np.zeros((self.height, self.width), np.uint8)
        self.items = np.zeros((self.height, self.width), np.uint8)
        self.lines = []
        self.fonts = {}

    def seal(self, side):
        """A ring of side pixels with a word or characters inside: the
        ring's mask, the letters' mask, and a description."""
        ring = max(1, self.mm(self.rng.uniform(0.4, 1.2)))
        image = Image.new('1', (side, side), 0)
        draw = ImageDraw.Draw(image)
        draw.ellipse((0, 0, side - 1, side - 1), fill=1)
        draw.ellipse((ring, ring, side - 1 - ring, side - 1 - ring), fill=0)
        letters = Image.new('1', (side, side), 0)
        write = ImageDraw.Draw(letters)
        (path, index), words = self.rng.choice(SEAL_TEXT)
        word = self.rng.choice(words)
        inner = side - 2 * ring
        # The largest size whose word fits the middle of the ring.
        for size in range(max(6, inner // 2), 5, -1):
            key = (path, index, size)
            if key not in self.fonts:
                self.fonts[key] = ImageFont.truetype(path, size, index=index)
            left, top, right, bottom = write.textbbox((side / 2, side / 2), word, font=self.fonts[key], anchor='mm')
            if right - left <= inner * 0.7 and bottom - top <= inner * 0.5:
                write.text((side / 2, side / 2), word, font=self.fonts[key], fill=1, anchor='mm')
                break
        # The description stays ASCII: the test prints it cut to a width.
        return (np.array(image, dtype=np.uint8), np.array(letters, dtype=np.uint8),
                f'ring {ring} px "{word.encode("unicode_escape").decode()}"')

    def shape(self, horizontal, thickness):
        """A shape as it stands on the page across a rule of that direction
        and thickness, a seal's letters in it (None for other shapes), and
        its description."""
        kind = self.rng.choice(KINDS)
        if kind == 'seal':
            side = self.mm(self.rng.uniform(10, 30))
            ring, letters, text = self.seal(side)
            return ring | letters, letters, f'seal {side * 25.4 / self.dpi:.1f} mm {side}x{side} px, {text}'
        if kind == 'bar':
            # Across the rule (a tick, a cap), or along it (a thicker stretch
            # of the rule) when it still reaches two pixels beyond both of
            # its edges.
            across, along = self.mm(self.rng.uniform(1.5, 3)), max(2, self.mm(self.rng.uniform(0.6, 1)))
            if self.rng.random() < 0.5 and along >= thickness + 4:
                across, along = along, across
            w, h = (along, across) if horizontal else (across, along)
            return solid_shape('rectangle', w, h), None, f'bar {w}x{h} px'
        side = max(2, self.mm(self.log_size(2, 30)))
        return solid_shape(kind, side, side), None, f'{kind} {side * 25.4 / self.dpi:.1f} mm {side}x{side} px'

    def placed(self, length, thickness, along_extent, across_extent):
        """Where the shape starts along and across the rule (pixels from the
        rule's start and from its first row), and how."""
        along = self.rng.choice(ALONG)
        if along == 'across':
            lo, hi = self.mm(1), length - along_extent - self.mm(1)
            a = self.rng.randint(lo, hi) if hi > lo else (length - along_extent) // 2
        else:
            end = 0 if along == 'start' else length
            a = end - along_extent // 2 + int(self.rng.uniform(-0.25, 0.25) * along_extent)
        across = self.rng.choice(ACROSS)
        c = (thickness - across_extent) // 2
        if across == 'off-centre':
            # The shape reaches two pixels or more beyond both edges of the
            # rule: a row less is a shape resting on the rule or hanging from
            # it, as shapes_on_rules.py draws them.
            c += int(round(self.rng.choice((-1, 1)) * self.rng.uniform(0.1, 0.35) * across_extent))
            c = max(2 + thickness - across_extent, min(c, -2))
        return a, c, f'{along}, {across}'

    def item(self, horizontal, length):
        """A rule of length and its shape: their truth in a block of their
        own, and the item's description."""
        thickness = self.thickness()
        shape, letters, text = self.shape(horizontal, thickness)
        # Rows across the rule: a shape on a rule down the page is turned
        # here and turned back with its block, upright.
        mask = shape if horizontal else shape.T
        if letters is not None and not horizontal:
            letters = letters.T
        across_extent, along_extent = mask.shape
        a, c, how = self.placed(length, thickness, along_extent, across_extent)
        # The block, rows across the rule and columns along it.
        top, left = max(0, -c), max(0, -a)
        rows = max(thickness, c + across_extent) + top
        cols = max(length, a + along_extent) + left
        block = np.zeros((rows, cols), np.uint8)
        rule = np.zeros((rows, cols), bool)
        rule[top:top + thickness, left:left + length] = True
        block[rule] |= 2 | (16 if horizontal else 32)
        free = rule.copy()
        free[:, left + a:left + a + along_extent] = False
        block[free] |= 4
        block[top + c:top + c + across_extent, left + a:left + a + along_extent] |= mask
        if letters is not None:
            block[top + c:top + c + across_extent, left + a:left + a + along_extent] |= letters * 8
        text = f'{"h" if horizontal else "v"} {text}, {how}, rule {length} px x {thickness}'
        return (block if horizontal else block.T), text

    def put(self, block, x, y, text):
        self.lines.append(text)
        h, w = block.shape
        self.truth[y:y + h, x:x + w] |= block
        self.items[y:y + h, x:x + w][block != 0] = len(self.lines)

    def lay_out(self):
        margin, gap, split = self.mm(12), self.mm(5), self.mm(190)
        # Rules across the page, one under the other, then rules down it
        # side by side; an item that does not fit is drawn again, up to four
        # times.
        y, misses = self.mm(6), 0
        while misses < 4:
            block, text = self.item(True, self.mm(self.rng.uniform(60, 130)))
            h, w = block.shape
            room = self.width - 2 * margin - w
            if y + h > split or room < 0:
                misses += 1
                continue
            self.put(block, margin + self.rng.randrange(room + 1), y, text)
            y += h + gap
        x, misses = margin, 0
        while misses < 4:
            block, text = self.item(False, self.mm(self.rng.uniform(50, 85)))
            h, w = block.shape
            room = self.height - self.mm(4) - split - h
            if x + w > self.width - margin or room < 0:
                misses += 1
                continue
            self.put(block, x, split + self.rng.randrange(room + 1), text)
            x += w + gap


    def turn(self, degrees):
        def rotate(a):
            return np.array(Image.fromarray(a).rotate(degrees, resample=Image.NEAREST))
        self.truth, self.items = rotate(self.truth), rotate(self.items)


def main():
    out, pages = requests(sys.argv)
    for dpi, seed in pages:
        page = Page(dpi, seed)
        page.lay_out()
        page.turn_as_asked()
        write_page(out, f'across_{dpi}_{seed}', f'{dpi}_{seed}', page.truth, page.items, page.lines)


if __name__ == '__main__':
    main()
