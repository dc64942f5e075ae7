#!/usr/bin/env python3
"""Renders synthetic pages with a machine-readable zone for the zone
reader's tests: random names, numbers and dates with ICAO check digits
(computed here), OCR-B from Debian's fonts-ocr-b at 300 dpi, on a light
textured card with noise and up to 2 degrees of skew.

    make_zone_pages.py [--states CODES] [--font FILE] [--size PX] [--spoil] [--only N] FORMS COUNT SEED OUTDIR

FORMS is a comma-separated list of passport, visa44, visa36 and card; the
k-th form's pages are drawn with seed SEED + k into OUTDIR/FORM/ (made
when missing): page-NNN.pgm (8-bit gray) and page-NNN.txt (the zone's
lines) per page. --states gives the comma-separated state codes the zones
draw from (the last one is never drawn), in place of STATES: the model
trainer passes the list its committed pages were drawn with. --font draws
the zone in another face (a monospaced TrueType or OpenType file) in place
of OCR-B, and --size sets the face's size in pixels (38, OCR-B's 2.54 mm
pitch at 300 dpi, by default; larger sizes of other faces let neighbours
touch). --spoil spoils one digit of each page's document number, birth
or expiry date (not its check digit): a band across the digit is wiped,
as by a scratch or a fold; its position goes to page-NNN.txt as a third
(or, for cards, fourth) line "spoilt L P" (line L, position P, from 0).
--only writes page N of each form alone, the very page a run of N + 1
pages writes: the pages before it take their draws from the seed (and
their noise from the imaging library's generator) but are not rendered.
"""
import argparse
import glob
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = sorted(glob.glob("/usr/share/fonts/opentype/ocr-b/OCRB*.otf"))[0]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = "0123456789"
# Codes of the reader's country list (ICAO's made-up test state UTO is not one:
# the reader rightly gives such a field no reading).
STATES = ["DEU", "FRA", "GBR", "ITA", "NLD", "CHN", "JPN", "USA", "CAN", "ESP", "AUT", "BEL", "CHE", "SWE", "POL",
          "BRA", "IND", "KOR", "AUS", "ZAF", "D<<"]


def value(c):
    return int(c) if c.isdigit() else (ord(c) - 55 if c.isalpha() else 0)


def check(s):
    return str(sum((7, 3, 1)[i % 3] * value(c) for i, c in enumerate(s)) % 10)


def pick(rng, alphabet, n):
    return "".join(rng.choice(alphabet) for _ in range(n))


def date(rng):
    return "%02d%02d%02d" % (rng.randint(0, 99), rng.randint(1, 12), rng.randint(1, 28))


def name(rng, room):
    surname = pick(rng, LETTERS, rng.randint(3, 10))
    given = pick(rng, LETTERS, rng.randint(3, 8))
    return (surname + "<<" + given).ljust(room, "<")[:room]


def zone(rng, form, states):
    state, nation = rng.choice(states[:-1]), rng.choice(states[:-1])
    number = pick(rng, LETTERS + DIGITS, 9)
    birth, expiry, sex = date(rng), date(rng), rng.choice("MF<")
    if form == "card":
        opt1, opt2 = pick(rng, DIGITS, 6).ljust(15, "<"), pick(rng, DIGITS, 4).ljust(11, "<")
        l1 = "I<" + state + number + check(number) + opt1
        l2 = birth + check(birth) + sex + expiry + check(expiry) + nation + opt2
        l2 += check(l1[5:30] + l2[0:7] + l2[8:15] + l2[18:29])
        return [l1, l2, name(rng, 30)]
    n = 36 if form == "visa36" else 44
    code = "P<" if form == "passport" else "V<"
    l1 = code + state + name(rng, n - 5)
    l2 = number + check(number) + nation + birth + check(birth) + sex + expiry + check(expiry)
    if form == "passport":
        personal = pick(rng, DIGITS, 8).ljust(14, "<")
        l2 += personal + check(personal)
        l2 += check(l2[0:10] + l2[13:20] + l2[21:43])
    else:
        l2 += pick(rng, DIGITS, 4).ljust(n - 28, "<")
    return [l1, l2]


def spoilt_digit(rng, form, lines):
    """The (line, position) of a digit of the number, birth or expiry field."""
    if form == "card":
        fields = [(0, 5, 9), (1, 0, 6), (1, 8, 6)]
    else:
        fields = [(1, 0, 9), (1, 13, 6), (1, 21, 6)]
    spots = [(l, p) for l, start, n in fields for p in range(start, start + n) if lines[l][p].isdigit()]
    return rng.choice(spots)


def page(rng, lines, font_file=FONT, spoil=None, size=38, dpi=300, render=True):
    """The page, or with render False None after the same draws."""
    def px(v):  # a length drawn at 300 dpi, at the page's resolution
        return v if dpi == 300 else max(1, int(round(v * dpi / 300)))

    pitch = px(30)  # 2.54 mm a character
    width = len(lines[0]) * pitch + px(160)
    height = px(1040) if len(lines) == 2 else px(640)
    # Unrendered, a one-pixel image serves the glyph boxes.
    img = Image.new("L", (width, height) if render else (1, 1), 235)
    draw = ImageDraw.Draw(img)
    for _ in range(30):  # card texture
        x, y = rng.randint(0, width), rng.randint(0, height // 2)
        box = (x, y, x + rng.randint(px(20), px(200)), y + rng.randint(px(20), px(120)))
        fill = rng.randint(205, 235)
        if render:
            draw.ellipse(box, fill=fill)
    font = ImageFont.truetype(font_file, px(size))
    top = height - px(60) - len(lines) * px(52)
    for k, line in enumerate(lines):
        for i, ch in enumerate(line):
            fill = rng.randint(10, 50)
            if render:
                draw.text((px(80) + i * pitch, top + k * px(52)), ch, font=font, fill=fill)
    if spoil is not None:
        l, p = spoil
        x0, y0, x1, y1 = draw.textbbox((px(80) + p * pitch, top + l * px(52)), lines[l][p], font=font)
        band = max(3, (y1 - y0) * rng.randint(25, 40) // 100)
        y = rng.randint(y0 + (y1 - y0) // 5, y1 - band - (y1 - y0) // 5)
        if render:
            draw.rectangle((x0 - 1, y, x1 + 1, y + band), fill=235)
    angle = rng.uniform(-2, 2)
    # The noise comes from the C library's generator, which no seed resets:
    # a page's noise follows from every page drawn before it in the run.
    noise = Image.effect_noise((width, height), 12)
    if not render:
        return None
    img = img.rotate(angle, resample=Image.BILINEAR, fillcolor=235)
    img = img.filter(ImageFilter.GaussianBlur(0.6 * dpi / 300))
    return Image.blend(img, noise, 0.08)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--states", help="comma-separated state codes in place of STATES")
    parser.add_argument("--font", default=FONT, help="the face to draw the zones in")
    parser.add_argument("--size", type=int, default=38, help="the face's size in pixels")
    parser.add_argument("--spoil", action="store_true", help="spoil one digit of a checked field")
    parser.add_argument("--dpi", type=int, default=300, help="the page's resolution (100 to 600)")
    parser.add_argument("--only", type=int, help="write only page N of each form")
    parser.add_argument("forms")
    parser.add_argument("count", type=int)
    parser.add_argument("seed", type=int)
    parser.add_argument("out")
    args = parser.parse_args()
    states = args.states.split(",") if args.states else STATES
    if not 100 <= args.dpi <= 600:
        sys.exit("--dpi takes 100 to 600")
    if len(states) < 2 or any(len(s) != 3 for s in states):
        sys.exit("--states needs at least two three-letter codes")
    forms, count, seed, out = args.forms.split(","), args.count, args.seed, args.out
    for k, form in enumerate(forms):
        if form not in ("passport", "visa44", "visa36", "card"):
            sys.exit("unknown form: " + form)
        folder = os.path.join(out, form)
        os.makedirs(folder, exist_ok=True)
        rng = random.Random(seed + k)
        for n in range(count):
            lines = zone(rng, form, states)
            spoil = spoilt_digit(rng, form, lines) if args.spoil else None
            if args.only is not None and n != args.only:
                page(rng, lines, args.font, spoil, args.size, args.dpi, render=False)
                continue
            page(rng, lines, args.font, spoil, args.size, args.dpi).save("%s/page-%03d.pgm" % (folder, n))
            with open("%s/page-%03d.txt" % (folder, n), "w") as f:
                f.write("\n".join(lines) + "\n")
                if spoil is not None:
                    f.write("spoilt %d %d\n" % spoil)


if __name__ == "__main__":
    main()
