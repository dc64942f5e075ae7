#!/usr/bin/python3
"""Generates the outline points of the orientation character templates.

Each Latin template is rendered with FreeType (through PIL) from the
Liberation faces, which share their metrics with the two faces the table
names: Liberation Sans for ARIAL, Liberation Serif for TIMESNEWROMAN. The
glyph's ink box is stretched onto a 100 x 100 grid, the outer outline is
followed clockwise as an 8-connected chain from the leftmost ink cell of
the top row, and every (length // 20)-th cell of the chain is taken: 21
points, the last repeating the first.

The magnetic-ink digits have no Debian font. The outlines of NUM_1_MICR
and NUM_8_MICR are the published ones and are copied as such; the other
seven are not generated (no source for their geometry here) and are
written as absent, so the library leaves their windows empty and they
never match.

The two published Latin outlines (NUM_2_ARIAL, ENG_L_ARIAL) are written
as published too: the rendering does not give them point for point (a
few cells off), so it only has to come out within their point windows
(every coordinate within 9), or the generator stops.

Usage: character_templates.py OUTPUT.cpp
"""
import sys

from PIL import Image, ImageDraw, ImageFont

FONTS = {
    'ARIAL': '/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf',
    'TIMESNEWROMAN': '/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf',
}
RENDER_SIZE = 225  # pixels per em; the published outlines fit best here

# (name, vote weight), in table order.
TABLE = [
    ('NUM_2_ARIAL', 15), ('NUM_3_ARIAL', 15), ('NUM_4_ARIAL', 20), ('NUM_5_ARIAL', 5), ('NUM_7_ARIAL', 5),
    ('NUM_2_TIMESNEWROMAN', 15), ('NUM_3_TIMESNEWROMAN', 15), ('NUM_4_TIMESNEWROMAN', 20),
    ('NUM_5_TIMESNEWROMAN', 5), ('NUM_7_TIMESNEWROMAN', 5),
    ('NUM_1_MICR', 10), ('NUM_2_MICR', 0), ('NUM_3_MICR', 15), ('NUM_4_MICR', 15), ('NUM_5_MICR', 0),
    ('NUM_6_MICR', 10), ('NUM_7_MICR', 20), ('NUM_8_MICR', 0), ('NUM_9_MICR', 10),
    ('ENG_A_ARIAL', 15), ('ENG_C_ARIAL', 15), ('ENG_E_ARIAL', 0), ('ENG_F_ARIAL', 15), ('ENG_G_ARIAL', 15),
    ('ENG_J_ARIAL', 0), ('ENG_K_ARIAL', 0), ('ENG_L_ARIAL', 5), ('ENG_M_ARIAL', 15), ('ENG_R_ARIAL', 15),
    ('ENG_T_ARIAL', 5), ('ENG_W_ARIAL', 15),
    ('ENG_A_TIMESNEWROMAN', 15), ('ENG_C_TIMESNEWROMAN', 15), ('ENG_E_TIMESNEWROMAN', 10),
    ('ENG_F_TIMESNEWROMAN', 15), ('ENG_G_TIMESNEWROMAN', 15), ('ENG_J_TIMESNEWROMAN', 15),
    ('ENG_K_TIMESNEWROMAN', 0), ('ENG_L_TIMESNEWROMAN', 5), ('ENG_M_TIMESNEWROMAN', 15),
    ('ENG_R_TIMESNEWROMAN', 15), ('ENG_T_TIMESNEWROMAN', 5), ('ENG_W_TIMESNEWROMAN', 15),
    ('ENG_a_ARIAL', 15), ('ENG_e_ARIAL', 10), ('ENG_f_ARIAL', 15), ('ENG_h_ARIAL', 15), ('ENG_k_ARIAL', 15),
    ('ENG_m_ARIAL', 15), ('ENG_r_ARIAL', 15), ('ENG_t_ARIAL', 15), ('ENG_y_ARIAL', 15),
    ('ENG_a_TIMESNEWROMAN', 15), ('ENG_e_TIMESNEWROMAN', 10), ('ENG_f_TIMESNEWROMAN', 15),
    ('ENG_h_TIMESNEWROMAN', 15), ('ENG_k_TIMESNEWROMAN', 15), ('ENG_m_TIMESNEWROMAN', 15),
    ('ENG_r_TIMESNEWROMAN', 15), ('ENG_t_TIMESNEWROMAN', 15), ('ENG_y_TIMESNEWROMAN', 15),
]

PUBLISHED = {
    'NUM_2_ARIAL': [(38, 0), (66, 1), (93, 15), (90, 42), (66, 60), (38, 77), (37, 87), (65, 87), (93, 87),
                    (89, 99), (61, 99), (33, 99), (5, 99), (9, 80), (36, 62), (64, 46), (76, 21), (50, 10),
                    (23, 19), (2, 25), (38, 0)],
    'ENG_L_ARIAL': [(0, 0), (19, 0), (19, 19), (19, 38), (19, 57), (19, 76), (27, 88), (46, 88), (65, 88),
                    (84, 88), (99, 92), (87, 99), (68, 99), (49, 99), (30, 99), (11, 99), (0, 91), (0, 72),
                    (0, 53), (0, 34), (0, 0)],
    'NUM_1_MICR': [(4, 0), (24, 0), (44, 0), (50, 16), (50, 36), (55, 53), (75, 54), (95, 56), (99, 74),
                   (99, 94), (81, 99), (61, 99), (41, 99), (21, 99), (2, 97), (0, 78), (1, 59), (20, 53),
                   (24, 35), (19, 18), (4, 0)],
    'NUM_8_MICR': [(15, 0), (33, 0), (51, 0), (69, 0), (85, 5), (85, 23), (85, 41), (97, 52), (99, 69),
                   (99, 87), (90, 99), (72, 99), (54, 99), (36, 99), (18, 99), (0, 97), (0, 79), (0, 61),
                   (9, 49), (13, 31), (15, 0)],
}

# Clockwise on the page (y down), starting west.
DIRECTIONS = [(-1, 0), (-1, -1), (0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1)]


def glyph_grid(face, char):
    """The glyph's ink box stretched onto 100 x 100 cells (True is ink)."""
    font = ImageFont.truetype(FONTS[face], RENDER_SIZE)
    image = Image.new('L', (RENDER_SIZE * 2, RENDER_SIZE * 2), 0)
    ImageDraw.Draw(image).text((RENDER_SIZE // 2, RENDER_SIZE // 2), char, font=font, fill=255)
    ink = image.point(lambda v: 255 if v >= 128 else 0)
    glyph = ink.crop(ink.getbbox())
    w, h = glyph.size
    px = glyph.load()
    return [[px[min(w - 1, (u * (w - 1) + 49) // 99), min(h - 1, (v * (h - 1) + 49) // 99)] != 0
             for u in range(100)] for v in range(100)]


def outer_chain(grid):
    """The outer outline, clockwise, from the leftmost ink cell of row 0."""
    def ink(x, y):
        return 0 <= x < 100 and 0 <= y < 100 and grid[y][x]
    start = (min(x for x in range(100) if grid[0][x]), 0)
    chain, here, back = [start], start, 0
    while True:
        for turn in range(1, 9):
            d = (back + turn) % 8
            step = (here[0] + DIRECTIONS[d][0], here[1] + DIRECTIONS[d][1])
            if ink(*step):
                break
        else:
            return chain  # a single cell
        before = DIRECTIONS[(back + turn - 1) % 8]
        back = DIRECTIONS.index((here[0] + before[0] - step[0], here[1] + before[1] - step[1]))
        here = step
        if here == start:
            return chain
        chain.append(here)


def sampled(chain):
    step = len(chain) // 20
    points = [chain[j * step] for j in range(20)]
    return points + [points[0]]


def outline(name):
    kind, char, face = name.split('_')
    if face == 'MICR':
        return PUBLISHED.get(name)
    points = sampled(outer_chain(glyph_grid(face, char)))
    if name not in PUBLISHED:
        return points
    worst = max(max(abs(a[0] - b[0]), abs(a[1] - b[1])) for a, b in zip(points, PUBLISHED[name]))
    if worst >= 10:
        sys.exit(f'{name}: generated outline is {worst} away from the published one')
    return PUBLISHED[name]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = []
    for name, weight in TABLE:
        points = outline(name)
        if points is None:
            rows.append(f'    {{{weight}, "{name}", false, {{}}}},')
        else:
            text = ', '.join(f'{{{x}, {y}}}' for x, y in points)
            rows.append(f'    {{{weight}, "{name}", true, {{{text}}}}},')
    body = '\n'.join(rows)
    published = ', '.join(name for name, _ in TABLE if name in PUBLISHED)
    source = f'''// Generated by tools/orientation/character_templates.py; do not edit.
// Outline points of the character templates (see that script for how
// they are made and which are absent). Published outlines, carried as
// published: {published}.
#include "orientation/character_templates.h"

const AOTemplateSource kAOTemplateSources[AO_TEMPLATE_COUNT] = {{
{body}
}};
'''
    with open(sys.argv[1], 'w') as out:
        out.write(source)


if __name__ == '__main__':
    main()
