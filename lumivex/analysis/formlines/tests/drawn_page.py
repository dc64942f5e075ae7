"""What the form-line page generators share: an A4 page at a resolution
whose every draw comes from one seed, the solid shapes they draw, how they
read their pages from the command line and how a page of shapes is written
with its items.

Usage of a generator: NAME.py OUTPUT_FOLDER DPI:SEED[:MORE] [...], the
fields after the seed being the generator's own.
"""
import math
import os
import random

import numpy as np
from PIL import Image, ImageDraw


class SeededPage:
    """An A4 page of dpi pixels per inch; the seed decides every draw."""

    def __init__(self, dpi, seed):
        self.dpi = dpi
        self.rng = random.Random(seed)
        self.width, self.height = self.mm(210), self.mm(297)

    def mm(self, value):
        return int(round(value * self.dpi / 25.4))

    def thickness(self):
        """A rule's thickness: 1, 2 or 3 pixels or 0.35 mm."""
        return self.rng.choice((1, 2, 3, max(1, self.mm(0.35))))

    def log_size(self, lo, hi):
        """A size from lo to hi spread evenly over its logarithm: as many
        small ones as large."""
        return math.exp(self.rng.uniform(math.log(lo), math.log(hi)))

    def turn_as_asked(self):
        """With FLR_FORM_SKEW set to a number of degrees, the page turned
        (by the generator's turn) about its centre by an angle the seed
        draws within that many degrees either way."""
        skew = float(os.environ.get('FLR_FORM_SKEW', '0'))
        if skew > 0:
            self.turn(self.rng.uniform(-skew, skew))


def requests(argv):
    """The output folder (made when missing) and the pages asked for after
    it: each DPI:SEED[:MORE] as a tuple, the resolution and the seed whole
    numbers, the fields after them as given."""
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    pages = []
    for item in argv[2:]:
        fields = item.split(':')
        pages.append((int(fields[0]), int(fields[1]), *fields[2:]))
    return out, pages


def solid_shape(kind, w, h):
    """A solid square, rectangle, disc or diamond of w x h pixels."""
    image = Image.new('1', (w, h), 0)
    draw = ImageDraw.Draw(image)
    if kind in ('square', 'rectangle'):
        draw.rectangle((0, 0, w - 1, h - 1), fill=1)
    elif kind == 'disc':
        draw.ellipse((0, 0, w - 1, h - 1), fill=1)
    else:
        draw.polygon(((w - 1) / 2, 0, w - 1, (h - 1) / 2, (w - 1) / 2, h - 1, 0, (h - 1) / 2), fill=1)
    return np.array(image, dtype=np.uint8)


def write_page(out, truth_name, name, truth, items, lines):
    """Writes a page's truth as truth_name.pgm, beside it its items as
    items_<name>.pgm and their descriptions as items_<name>.txt."""
    Image.fromarray(truth).save(os.path.join(out, f'{truth_name}.pgm'))
    Image.fromarray(items).save(os.path.join(out, f'items_{name}.pgm'))
    with open(os.path.join(out, f'items_{name}.txt'), 'w', encoding='ascii') as f:
        for k, line in enumerate(lines, 1):
            f.write(f'{k} {line}\n')
