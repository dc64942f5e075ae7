#!/usr/bin/python3
"""Renders test pages of Latin text in DejaVu faces (not the faces the
templates were made from) at 300 dpi, each at 0, 90, 180 and 270 degrees
counter-clockwise, as binary PGM files: <face>_<size>_<turn>.pgm.

Usage: text_pages.py OUTPUT_FOLDER
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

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


if __name__ == '__main__':
    main()
