#!/usr/bin/python3
"""Draws the upright A4 300-dpi pages of the orientation benchmark with PIL
(test-only), one page per request, seeded by the page number.

Reads lines "KIND NUMBER PATH" on standard input, KIND one of text, blank,
photo; writes the page as binary PGM (gray) or PPM (colour) to PATH and
answers "done" (or "failed"). Text pages cycle through Latin text in DejaVu
faces (not the faces the templates were made from), CJK text in WenQuanYi
Zen Hei, forms, and text beside a photograph; every other text page is in
colour.

Usage: bench_orientation_pages.py
"""
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 2480, 3508
DEJAVU = '/usr/share/fonts/truetype/dejavu/'
LATIN_FACES = ('DejaVuSans.ttf', 'DejaVuSerif.ttf', 'DejaVuSansMono.ttf', 'DejaVuSansCondensed.ttf',
               'DejaVuSerifCondensed.ttf', 'DejaVuSans-Bold.ttf')
CJK_FACE = '/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc'
WORDS = ('the quick brown fox jumps over a lazy dog while seven wizards quietly hex every jovial graph '
         'Invoice Report Total 2024 Amount 4578 Reference Customer Account Statement Please return '
         'this part with your payment before the end of the month thank you for your order').split()
# Common Chinese characters (the first rows of a frequency list).
CJK_TEXT = ('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面'
            '而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好'
            '应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道')
FORM_LABELS = ('Name', 'Address', 'City', 'Postal code', 'Date of birth', 'Account number', 'Signature',
               'Telephone', 'Amount', 'Reference', 'Country', 'Email')


def ink_colour(rng, colour):
    if not colour:
        return rng.randrange(0, 60)
    return rng.choice(((20, 30, 110), (10, 10, 10), (110, 20, 20), (20, 80, 30)))


def paper(rng, colour):
    if not colour:
        return Image.new('L', (WIDTH, HEIGHT), rng.randrange(225, 250))
    return Image.new('RGB', (WIDTH, HEIGHT), (rng.randrange(220, 250), rng.randrange(220, 250), rng.randrange(200, 240)))


def latin_lines(draw, rng, colour, box, size=None):
    face = ImageFont.truetype(DEJAVU + rng.choice(LATIN_FACES), size or rng.choice((33, 38, 42, 50)))
    left, top, right, bottom = box
    height = face.getbbox('Hg')[3]
    y = top
    while y + height < bottom:
        line = ''
        while True:
            word = rng.choice(WORDS)
            if face.getlength(line + ' ' + word) > right - left:
                break
            line = (line + ' ' + word).strip()
        draw.text((left, y), line, font=face, fill=ink_colour(rng, colour))
        y += int(height * rng.uniform(1.4, 1.8))


def cjk_lines(draw, rng, colour, box):
    size = rng.choice((40, 46, 54))
    face = ImageFont.truetype(CJK_FACE, size)
    left, top, right, bottom = box
    per_line = (right - left) // size
    y = top
    while y + size < bottom:
        draw.text((left, y), ''.join(rng.choice(CJK_TEXT) for _ in range(per_line)), font=face,
                  fill=ink_colour(rng, colour))
        y += int(size * 1.6)


def form(draw, rng, colour):
    face = ImageFont.truetype(DEJAVU + rng.choice(LATIN_FACES), 40)
    ink = ink_colour(rng, colour)
    draw.text((250, 220), 'APPLICATION FORM ' + str(rng.randrange(100, 999)), font=face, fill=ink)
    y = 400
    while y < HEIGHT - 500:
        label = rng.choice(FORM_LABELS)
        draw.text((250, y), label, font=face, fill=ink)
        draw.rectangle((900, y - 15, WIDTH - 250, y + 65), outline=ink, width=3)
        if rng.random() < 0.5:
            draw.text((930, y), ' '.join(rng.choice(WORDS) for _ in range(4)), font=face, fill=ink)
        y += 150
    latin_lines(draw, rng, colour, (250, y, WIDTH - 250, HEIGHT - 200), size=34)


def photo_block(page, rng, box):
    left, top, right, bottom = box
    block = Image.linear_gradient('L').resize((right - left, bottom - top)).convert(page.mode)
    draw = ImageDraw.Draw(block)
    for _ in range(25):
        x, y, r = rng.randrange(right - left), rng.randrange(bottom - top), rng.randrange(30, 300)
        fill = rng.randrange(256) if page.mode == 'L' else tuple(rng.randrange(256) for _ in range(3))
        draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)
    page.paste(block.filter(ImageFilter.GaussianBlur(10)), (left, top))


def text_page(number):
    rng = random.Random(number)
    colour = number % 2 == 1
    page = paper(rng, colour)
    draw = ImageDraw.Draw(page)
    kind = (number // 2) % 4
    if kind == 0:
        latin_lines(draw, rng, colour, (220, 250, WIDTH - 220, HEIGHT - 250))
    elif kind == 1:
        cjk_lines(draw, rng, colour, (220, 250, WIDTH - 220, HEIGHT - 250))
    elif kind == 2:
        form(draw, rng, colour)
    else:
        photo_block(page, rng, (220, 250, WIDTH - 220, 1500))
        latin_lines(draw, rng, colour, (220, 1650, WIDTH - 220, HEIGHT - 250))
    return page


def blank_page(number):
    rng = random.Random(10000 + number)
    page = paper(rng, number % 2 == 1)
    noise = Image.effect_noise((WIDTH, HEIGHT), 4).convert(page.mode)
    return Image.blend(page, noise, 0.05)


def photo_page(number):
    rng = random.Random(20000 + number)
    page = paper(rng, number % 2 == 1)
    photo_block(page, rng, (0, 0, WIDTH, HEIGHT))
    return page


def main():
    makers = {'text': text_page, 'blank': blank_page, 'photo': photo_page}
    for line in sys.stdin:
        kind, number, path = line.split(maxsplit=2)
        try:
            makers[kind](int(number)).save(path.strip(), format='PPM')
            print('done', flush=True)
        except (KeyError, ValueError, OSError):
            print('failed', flush=True)


if __name__ == '__main__':
    main()
