#!/usr/bin/python3
"""Draws seeded A4 documents of the kinds offices scan, and pages that
must not be turned, with PIL (test-only), as binary PGM files (gray,
upright).

A document's seed draws its kind (a letter, an invoice, a form of labelled
boxes, a ruled table, a two-column report, or a page that mixes the
script's text with lines of another script), its face among the set's
faces of the script (tools/orientation/faces.py), its type size (9 to 12
points, headings larger), its resolution (150, 200 or 300 dpi), its ink
and paper levels and its margins. The scripts are Latin, simplified and
traditional Chinese, Japanese and Korean; a Chinese face that lacks the
characters of the script asked for is not drawn in for it. Characters a
face lacks are left out.

A page that must not be turned is a photograph, a sheet of barcodes, a
table of numbers or a nearly blank page (a few specks and a short stroke),
at 150, 200 or 300 dpi: none holds text whose way up can be told.

Usage: document_pages.py SET SCRIPT SEED OUTPUT.pgm
       document_pages.py still - SEED OUTPUT.pgm
       document_pages.py serve
  SET is "judge" (the tests' faces) or "held-out" (faces no template,
  judge or test opens); SCRIPT one of SCRIPTS. Prints "KIND FACE STYLE
  DPI" ("KIND - - DPI" for a page that must not be turned). "serve" reads
  lines "SET SCRIPT SEED PATH" on standard input and answers each with
  "done KIND FACE STYLE DPI" (or "failed").
"""
import os
import random
import sys

import numpy
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'orientation'))
import face_pages  # noqa: E402  (the running texts and the glyph check)
import faces  # noqa: E402  (the face lists)

SCRIPTS = ('latin', 'simplified', 'traditional', 'japanese', 'korean')
KINDS = ('letter', 'invoice', 'form', 'table', 'report', 'mixed')
STILL_KINDS = ('photo', 'barcode', 'numbers', 'nearly-blank')
SETS = {'judge': faces.TESTS, 'held-out': faces.HELD_OUT}
TEXT = {'latin': face_pages.LATIN, 'simplified': face_pages.SIMPLIFIED, 'traditional': face_pages.TRADITIONAL,
        'japanese': face_pages.JAPANESE, 'korean': face_pages.KOREAN}
ITEMS = {'simplified': 'chinese', 'traditional': 'traditional', 'japanese': 'japanese', 'korean': 'korean',
         'latin': 'latin'}
LABELS = {
    'latin': ('Name', 'Address', 'City', 'Postal code', 'Date of birth', 'Account', 'Telephone', 'Signature'),
    'simplified': ('姓名', '地址', '城市', '邮政编码', '出生日期', '账号', '电话', '签名'),
    'traditional': ('姓名', '地址', '城市', '郵遞區號', '出生日期', '帳號', '電話', '簽名'),
    'japanese': ('氏名', '住所', '市区町村', '郵便番号', '生年月日', '口座番号', '電話番号', '署名'),
    'korean': ('이름', '주소', '도시', '우편번호', '생년월일', '계좌번호', '전화번호', '서명'),
}
# The other script a mixed page carries a line of now and then.
OTHER = {'latin': 'japanese', 'simplified': 'latin', 'traditional': 'latin', 'japanese': 'latin',
         'korean': 'latin'}
SPACED = ('latin', 'korean')  # scripts broken into lines at spaces


def faces_for(face_set, script):
    """The set's faces that draw the script's running text."""
    group = 'chinese' if script in ('simplified', 'traditional') else script
    found = []
    for face in SETS[face_set][group]:
        font = ImageFont.truetype(face.path, 40, index=face.index)
        sample = TEXT[script][:40]
        if sum(face_pages.draws(font, c) for c in sample) >= 30:
            found.append(face)
    return found


def text_in(font, script):
    return ''.join(c for c in TEXT[script] if c in ' 　' or face_pages.draws(font, c))


class Document:
    def __init__(self, rng, dpi, face_set, face, script):
        self.rng, self.dpi, self.face_set, self.face, self.script = rng, dpi, face_set, face, script
        self.page = face_pages.Page(rng, dpi)
        points = rng.choice((9, 10, 11, 12))
        self.font = ImageFont.truetype(face.path, int(points * dpi / 72), index=face.index)
        self.big = self.font.font_variant(size=int(self.font.size * 1.6))
        self.text = text_in(self.font, script)
        self.step = int(self.font.size * rng.uniform(1.35, 1.8))

    def words(self, width, font=None):
        font = font or self.font
        return face_pages.fit(font, self.text, self.rng.randrange(len(self.text)), width, self.script in SPACED)

    def paragraphs(self, left, right, top, bottom):
        p = self.page
        y = top
        while y + self.step < bottom:
            lines = self.rng.randrange(2, 7)
            for k in range(lines):
                if y + self.step >= bottom:
                    return y
                width = right - left if k < lines - 1 else self.rng.uniform(0.2, 0.9) * (right - left)
                p.draw.text((left, y), self.words(width), font=self.font, fill=p.ink)
                y += self.step
            y += self.step // 2
        return y


def letter(d):
    p = d.page
    face_pages.letter(p, d.rng, d.font, d.script if d.script in ('latin', 'korean') else 'japanese', d.text, d.step)


def invoice(d):
    p = d.page
    face_pages.invoice(p, d.rng, d.font, ITEMS[d.script], d.step)
    p.y = d.paragraphs(p.left, p.right, p.y, p.bottom)


def form(d):
    p = d.page
    p.line(d.big, d.words((p.right - p.left) * 0.6, d.big))
    p.y += 3 * d.step
    rule = max(1, d.dpi // 100)
    box_left = p.left + int(0.3 * (p.right - p.left))
    while p.y + 3 * d.step < p.bottom - 6 * d.step:
        p.line(d.font, d.rng.choice(LABELS[d.script]))
        p.draw.rectangle((box_left, p.y - d.step // 3, p.right, p.y + d.step), outline=p.ink, width=rule)
        if d.rng.random() < 0.5:
            p.draw.text((box_left + d.step // 2, p.y), d.words((p.right - box_left) * 0.6), font=d.font, fill=p.ink)
        p.y += 2 * d.step
    d.paragraphs(p.left, p.right, p.y + d.step, p.bottom)


def table(d):
    """A ruled grid: a heading row of words, then rows of a word and
    numbers; the grid's lines run the whole width and height."""
    p = d.page
    p.line(d.big, d.words((p.right - p.left) * 0.6, d.big))
    p.y += 3 * d.step
    columns = d.rng.randrange(3, 6)
    width = (p.right - p.left) // columns
    rule = max(1, d.dpi // 100)
    top = p.y - d.step // 3
    rows = 0
    while p.y + 2 * d.step < p.bottom and rows < 30:
        for c in range(columns):
            x = p.left + c * width + d.step // 3
            if rows == 0 or c == 0:
                text = d.words(width - d.step)
            else:
                text = '%d.%02d' % (d.rng.randrange(1, 9999), d.rng.randrange(100))
            p.draw.text((x, p.y), text, font=d.font, fill=p.ink)
        p.y += int(d.step * 1.4)
        p.draw.line((p.left, p.y - d.step // 3, p.left + columns * width, p.y - d.step // 3), fill=p.ink, width=rule)
        rows += 1
    p.draw.line((p.left, top, p.left + columns * width, top), fill=p.ink, width=rule)
    for c in range(columns + 1):
        x = p.left + c * width
        p.draw.line((x, top, x, p.y - d.step // 3), fill=p.ink, width=rule)


def report(d):
    p = d.page
    p.line(d.big, d.words((p.right - p.left) * 0.8, d.big))
    p.y += 3 * d.step
    gap = int(0.3 * d.dpi)
    half = (p.right - p.left - gap) // 2
    d.paragraphs(p.left, p.left + half, p.y, p.bottom)
    d.paragraphs(p.left + half + gap, p.right, p.y, p.bottom)


def mixed(d):
    """The script's paragraphs with a line of another script now and then,
    in a face of the same set that draws it."""
    p = d.page
    other = OTHER[d.script]
    other_face = d.rng.choice(faces_for(d.face_set, other))
    other_font = ImageFont.truetype(other_face.path, d.font.size, index=other_face.index)
    other_text = text_in(other_font, other)
    while p.y + d.step < p.bottom:
        if d.rng.random() < 0.25:
            line = face_pages.fit(other_font, other_text, d.rng.randrange(len(other_text)),
                                  d.rng.uniform(0.3, 1.0) * (p.right - p.left), other in SPACED)
            p.line(other_font, line)
        else:
            p.line(d.font, d.words(p.right - p.left))
        p.y += d.step


LAYOUTS = {'letter': letter, 'invoice': invoice, 'form': form, 'table': table, 'report': report, 'mixed': mixed}


def draw_document(face_set, script, seed):
    """The page, its kind, its face and its resolution."""
    rng = random.Random('document/%s/%s/%d' % (face_set, script, seed))
    face = rng.choice(faces_for(face_set, script))
    dpi = rng.choice((150, 200, 300))
    kind = rng.choice(KINDS)
    d = Document(rng, dpi, face_set, face, script)
    LAYOUTS[kind](d)
    return d.page.image, kind, face, dpi


def draw_still(seed):
    """A page that must not be turned, its kind and resolution."""
    rng = random.Random('still/%d' % seed)
    kind = STILL_KINDS[seed % len(STILL_KINDS)]
    dpi = rng.choice((150, 200, 300))
    page = face_pages.Page(rng, dpi)
    draw = page.draw
    if kind == 'photo':
        block = Image.linear_gradient('L').resize((page.width, page.height))
        shapes = ImageDraw.Draw(block)
        for _ in range(40):
            x, y, r = rng.randrange(page.width), rng.randrange(page.height), rng.randrange(dpi // 10, dpi)
            shapes.ellipse((x - r, y - r, x + r, y + r), fill=rng.randrange(256))
        # Seeded noise: PIL's own noise comes from the C library's generator,
        # so a photograph would follow from the pages drawn before it.
        grain = numpy.random.default_rng(seed).normal(128, 20, (page.height, page.width))
        noise = Image.fromarray(numpy.clip(grain, 0, 255).astype(numpy.uint8), 'L')
        page.image = Image.blend(block.filter(ImageFilter.GaussianBlur(dpi // 30)), noise, 0.15)
    elif kind == 'barcode':
        module = max(2, dpi // 75)
        y = page.y
        while y + dpi < page.bottom:
            x = page.left
            end = page.left + rng.randrange(dpi, page.right - page.left)
            while x < end:
                bar = module * rng.randrange(1, 5)
                draw.rectangle((x, y, x + bar - 1, y + int(0.6 * dpi)), fill=page.ink)
                x += bar + module * rng.randrange(1, 5)
            y += int(rng.uniform(0.9, 1.6) * dpi)
    elif kind == 'numbers':
        font = ImageFont.truetype(faces.DEJAVU + 'DejaVuSansMono.ttf', int(rng.choice((9, 10, 11)) * dpi / 72))
        step = int(font.size * 1.6)
        while page.y + step < page.bottom:
            row = '  '.join('%*d' % (rng.randrange(3, 7), rng.randrange(10 ** 6)) for _ in range(rng.randrange(3, 7)))
            draw.text((page.left, page.y), row, font=font, fill=page.ink)
            page.y += step
    else:
        for _ in range(rng.randrange(3, 12)):
            x, y = rng.randrange(page.width), rng.randrange(page.height)
            r = rng.randrange(1, max(2, dpi // 60))
            draw.ellipse((x - r, y - r, x + r, y + r), fill=page.ink)
        x, y = rng.randrange(page.left, page.right - dpi), rng.randrange(page.y, page.bottom)
        draw.line((x, y, x + rng.randrange(dpi // 4, dpi), y + rng.randrange(-dpi // 8, dpi // 8)), fill=page.ink,
                  width=max(1, dpi // 100))
    return page.image, kind, dpi


def drawn(face_set, script, seed, path):
    """Draws the page into path; the words that describe it."""
    if face_set == 'still':
        image, kind, dpi = draw_still(seed)
        what = '%s - - %d' % (kind, dpi)
    else:
        image, kind, face, dpi = draw_document(face_set, script, seed)
        what = '%s %s %s %d' % (kind, face.name, face.style or script, dpi)
    image.save(path, format='PPM')
    return what


def main():
    if sys.argv[1:] == ['serve']:
        for line in sys.stdin:
            try:
                face_set, script, seed, path = line.split(maxsplit=3)
                print('done', drawn(face_set, script, int(seed), path.strip()), flush=True)
            except (KeyError, ValueError, IndexError, OSError):
                print('failed', flush=True)
        return
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    print(drawn(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]))


if __name__ == '__main__':
    main()
