#!/usr/bin/python3
"""Renders test pages of Latin text in DejaVu faces (not the faces the
templates were made from) at 300 dpi, each at 0, 90, 180 and 270 degrees
counter-clockwise, as binary PGM files: <face>_<size>_<turn>.pgm, and a
photograph-like page without text, photo_<turn>.pgm.

Usage: text_pages.py OUTPUT_FOLDER
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FACES = {
    'sans': '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
    'serif': '/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf',
}
WORDS = ('the quick brown fox jumps over a lazy dog while seven wizards quietly hex every jovial graph '
         'Margin Report Total 2023 Amount 4578 Reference Customer Account Statement Please return '
         'this part with your payment').split()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(7)
    for face, path in FACES.items():
        for size in (36, 46):  # about 9 and 11 points at 300 dpi
            font = ImageFont.truetype(path, size)
            page = Image.new('L', (2480, 3508), 245)
            draw = ImageDraw.Draw(page)
            y = 200
            while y < 3300:
                draw.text((200, y), ' '.join(rng.choice(WORDS) for _ in range(12)), font=font, fill=20)
                y += int(size * 1.6)
            for turn in (0, 90, 180, 270):
                page.rotate(turn, expand=True).save(os.path.join(out, f'{face}_{size}_{turn}.pgm'))
    # A photograph-like page: soft gradients and blurred blobs, no text.
    photo = Image.linear_gradient('L').resize((2480, 3508))
    draw = ImageDraw.Draw(photo)
    for _ in range(60):
        x, y, r = rng.randrange(2480), rng.randrange(3508), rng.randrange(40, 400)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=rng.randrange(256))
    photo = photo.filter(ImageFilter.GaussianBlur(12))
    for turn in (0, 90, 180, 270):
        photo.rotate(turn, expand=True).save(os.path.join(out, f'photo_{turn}.pgm'))


if __name__ == '__main__':
    main()
