#!/usr/bin/python3
"""Trains the zone reader's fifteen character networks and writes them in
the model file format ("MRDAllDatabase").

The characters are rendered from Debian's fonts-ocr-b (the OCR-B faces
under /usr/share/fonts/opentype/ocr-b), turned by up to 3 degrees, scaled,
blurred, thresholded and given noise, then sampled exactly as the reader
samples a character box (a square window of the box's larger side, 16 x 16
bytes divided by 255). Class 0 is "no character": blank paper, noise,
fragments and bars.

With --sampler (the built lumivex_zone_samples), training has two stages.
The first trains on rendered characters alone; with its networks (the
reader's line cut reads the zone's first letter) whole zones are rendered
(the tests' page generator, make_zone_pages.py, with seeds of the
trainer's own) and cut by the reader's own scaling, preparation and line
boxes. The second stage trains afresh on the rendered characters and those
zone samples, exactly what the reader classifies. Samples of pages drawn
with another seed are held out.

Each group (alphanumeric and filler: 38 classes; digits and filler: 12;
letters and filler: 28) has five networks, trained from different seeds
and augmentations: 256 inputs, a hidden layer of 64 ReLU units, a softmax
output. The held-out accuracy of every network, on samples drawn with
another seed, is printed.

Usage: /usr/bin/python3 train_zone_model.py OUTPUT_FILE [--seed N]
         [--sampler PATH [--pages N] [--first-stage MODEL]]
       (--first-stage: cut the zones with that model, the first stage's
        output of an earlier run, instead of training it again)
       /usr/bin/python3 train_zone_model.py --samples OUTPUT_FILE COUNT SEED
         (writes COUNT test samples: per sample a class byte of the
          alphanumeric group and its 256 sample bytes)
"""
import argparse
import glob
import math
import multiprocessing
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<"
DIGITS = "0123456789<"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ<"
GROUPS = [ALNUM, DIGITS, LETTERS]
FONTS = sorted(glob.glob("/usr/share/fonts/opentype/ocr-b/OCRB*.otf"))
# Monospaced faces of Debian packages (tools/setup.sh) that no test, benchmark
# or figures run of the zone reader draws its pages in (those use OCRB.otf,
# FreeMono, DejaVu Sans Mono, Liberation Mono and Nimbus Mono, upright and
# bold): zones are printed in OCR-B, yet a reader made from OCR-B alone reads
# other faces' look-alikes (6 and G, 3 and 8) with the confidence of a right
# reading. Half of the rendered characters and zone pages of their own come
# from these.
OTHER_FACES = [
    "/usr/share/fonts/truetype/inconsolata/Inconsolata.otf",
    "/usr/share/fonts/fonts-go/Go-Mono.ttf",
    "/usr/share/fonts/fonts-go/Go-Mono-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/anonymous-pro/Anonymous Pro.ttf",
    "/usr/share/fonts/truetype/anonymous-pro/Anonymous Pro B.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf",
    "/usr/share/fonts/opentype/linux-libertine/LinLibertine_M.otf",
]
HIDDEN = 64
# The share of the rendered training characters of the alphanumeric and
# digit groups (document numbers, dates, check digits) with a band wiped
# across them; the held-out ones stay whole, to be scored as before. The
# letter networks are not shown damaged glyphs: the line cut takes the
# zone's first letter from one of them, over a whole character cell, and
# networks so trained lost whole zones in a face they never saw (Liberation
# Mono: first letters no longer read as a form's).
WIPED = 0.2
# The state codes of the pages the committed model was cut from (the page
# generator's earlier list, ICAO's made-up test state UTO, Utopia, first);
# the pages must stay the same for the model to be remade byte for byte.
PAGE_STATES = ["UTO", "DEU", "FRA", "GBR", "ITA", "NLD", "CHN", "JPN", "USA", "CAN", "D<<"]


def sample_square16(img, left, top, right, bottom):
    """The reader's square sampler (MRDSampleSquare16), on a uint8 array."""
    h_img, w_img = img.shape
    out = np.full((16, 16), 255, np.uint8)
    g, h = right - left + 1, bottom - top + 1
    if g <= 0 or h <= 0:
        return out
    if g < h:
        row_span, col_span = 16, (g * 32 // h + 1) >> 1
    else:
        col_span, row_span = 16, (h * 32 // g + 1) >> 1
    col_span, row_span = max(1, col_span), max(1, row_span)

    def div(a, b):  # C division truncates toward zero
        return np.trunc(a / b).astype(np.int64)

    k = np.arange(16) * 2 - 15
    ys = (div(k * h, row_span) + top + bottom + 1) >> 1
    xs = (div(k * g, col_span) + left + right + 1) >> 1
    inside = ((ys >= 0) & (ys < h_img - 1))[:, None] & ((xs >= 0) & (xs < w_img - 1))[None, :]
    picked = img[np.clip(ys, 0, h_img - 1)[:, None], np.clip(xs, 0, w_img - 1)[None, :]]
    out[inside] = picked[inside]
    return out


def render(ch, rng, others, wiped=0.0):
    """One character as a scanned 200-dpi box: its gray patch and ink box;
    with others, half of them in the other faces; a share `wiped` of them
    with a band across the glyph wiped (as by a scratch or a fold): a
    damaged glyph must leave the networks in doubt, not read with
    certainty as another character the check digit counts alike."""
    faces = OTHER_FACES if others and rng.random() < 0.5 else FONTS
    font = ImageFont.truetype(faces[rng.integers(len(faces))], int(rng.integers(22, 34)))
    canvas = Image.new("L", (64, 64), 255)
    draw = ImageDraw.Draw(canvas)
    draw.text((14, 8), ch, font=font, fill=int(rng.integers(0, 60)))
    if wiped > 0 and rng.random() < wiped:
        x0, y0, x1, y1 = draw.textbbox((14, 8), ch, font=font)
        band = max(2, (y1 - y0) * int(rng.integers(25, 41)) // 100)
        lo, hi = y0 + (y1 - y0) // 5, y1 - band - (y1 - y0) // 5
        y = int(rng.integers(lo, hi + 1)) if hi >= lo else lo
        draw.rectangle((x0 - 1, y, x1 + 1, y + band), fill=255)
    canvas = canvas.rotate(float(rng.uniform(-3, 3)), resample=Image.BILINEAR, fillcolor=255)
    if rng.random() < 0.6:
        canvas = canvas.filter(ImageFilter.GaussianBlur(float(rng.uniform(0.3, 1.2))))
    img = np.asarray(canvas, np.float64)
    img = img * rng.uniform(0.85, 1.0) + rng.normal(0, rng.uniform(0, 18), img.shape)
    if rng.random() < 0.3:
        level = rng.uniform(90, 170)
        img = np.where(img < level, 0.0, 255.0)
    img = np.clip(img, 0, 255).astype(np.uint8)
    ink = np.argwhere(img < 128)
    if len(ink) == 0:
        return img, (20, 20, 40, 40)
    (top, left), (bottom, right) = ink.min(0), ink.max(0)
    # The reader's box edges wander by a pixel.
    jitter = rng.integers(-1, 2, 4)
    return img, (left + jitter[0], top + jitter[1], right + jitter[2], bottom + jitter[3])


def no_character(rng):
    """Class 0: paper, noise, a fragment or a bar."""
    img = np.clip(rng.normal(235, rng.uniform(2, 25), (64, 64)), 0, 255)
    kind = rng.integers(4)
    if kind == 1:
        y, x = rng.integers(10, 50, 2)
        img[y:y + rng.integers(2, 6), x:x + rng.integers(2, 6)] = 20
    elif kind == 2:
        img[rng.integers(10, 50), 5:60] = 30
    elif kind == 3:
        img[5:60, rng.integers(10, 50)] = 30
    return img.astype(np.uint8), tuple(int(v) for v in (16, 12, 40, 44))


def samples(chars, count, rng, others=True, wiped=0.0):
    xs, ys = [], []
    for _ in range(count):
        cls = int(rng.integers(len(chars) + 1))
        img, box = no_character(rng) if cls == 0 else render(chars[cls - 1], rng, others, wiped)
        xs.append(sample_square16(img, *[int(v) for v in box]).reshape(256) / 255.0)
        ys.append(cls)
    return np.array(xs), np.array(ys)


def zone_runs(pages, face_pages, seed):
    """The generator runs the zone samples are cut from: (options, pages per
    form, seed). OCR-B at 300 dpi as the committed pages were drawn, then
    OCR-B at 200 dpi and every other face at 200 and 300 dpi, at OCR-B's
    size or one where neighbours touch; then each face once more at one of
    the resolutions with a digit of each page wiped across."""
    runs = [([], pages, seed)]
    if face_pages <= 0:
        return runs
    for k, face in enumerate([FONTS[0]] + OTHER_FACES):
        for d, dpi in enumerate((200, 300)):
            if face == FONTS[0] and dpi == 300:
                continue
            size = 38 if face == FONTS[0] or (k + d) % 2 == 0 else 46
            runs.append((["--font", face, "--size", str(size), "--dpi", str(dpi)], face_pages,
                         seed + 100 + 10 * (2 * k + d)))
    for k, face in enumerate([FONTS[0]] + OTHER_FACES):
        dpi = (200, 300)[k % 2]
        runs.append((["--spoil", "--font", face, "--size", "38", "--dpi", str(dpi)], face_pages,
                     seed + 400 + 10 * k))
    return runs


def zone_crops(sampler, model, pages, face_pages, seed):
    """Samples cut by the reader from rendered zones of every form: the
    characters, their 256 sample bytes (0-1) and whether the page was
    OCR-B's (the committed pages)."""
    pager = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "make_zone_pages.py")
    chars, xs, own = [], [], []
    forms = ["passport", "visa44", "visa36", "card"]
    with tempfile.TemporaryDirectory() as tmp:
        for r, (options, count, first) in enumerate(zone_runs(pages, face_pages, seed)):
            folder = os.path.join(tmp, str(r))
            subprocess.run([sys.executable, pager, "--states", ",".join(PAGE_STATES)] + options +
                           [",".join(forms), str(count), str(first), folder], check=True)
            dpi = options[options.index("--dpi") + 1] if "--dpi" in options else "300"
            for form in forms:
                files = sorted(glob.glob(os.path.join(folder, form, "*.pgm")))
                out = os.path.join(folder, form + ".bin")
                # The sampler of the committed pages took no resolution (300 dpi).
                subprocess.run([sampler] + ([] if r == 0 else ["--dpi", dpi]) + [model, out] + files, check=True)
                raw = np.fromfile(out, np.uint8).reshape(-1, 257)
                chars += [chr(c) for c in raw[:, 0]]
                xs.append(raw[:, 1:] / 255.0)
                own += [r == 0] * len(raw)
    return np.array(chars), np.concatenate(xs), np.array(own)


def group_crops(crops, chars):
    """The crops of a group's characters, with their classes."""
    names, x, own = crops
    keep = np.isin(names, list(chars))
    return x[keep], np.array([chars.index(c) + 1 for c in names[keep]], np.int64), own[keep]


def train(x, y, classes, rng, epochs=30, batch=64):
    w1 = rng.normal(0, math.sqrt(2 / 256), (HIDDEN, 256))
    b1 = np.zeros(HIDDEN)
    w2 = rng.normal(0, math.sqrt(2 / HIDDEN), (classes, HIDDEN))
    b2 = np.zeros(classes)
    params = [w1, b1, w2, b2]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    step, rate = 0, 0.003
    onehot = np.eye(classes)[y]
    for _ in range(epochs):
        order = rng.permutation(len(x))
        for start in range(0, len(x), batch):
            idx = order[start:start + batch]
            xb, tb = x[idx], onehot[idx]
            h = np.maximum(xb @ w1.T + b1, 0)
            z = h @ w2.T + b2
            z -= z.max(1, keepdims=True)
            p = np.exp(z)
            p /= p.sum(1, keepdims=True)
            dz = (p - tb) / len(idx)
            dh = (dz @ w2) * (h > 0)
            grads = [dh.T @ xb, dh.sum(0), dz.T @ h, dz.sum(0)]
            step += 1
            for k, (prm, g) in enumerate(zip(params, grads)):
                m[k] = 0.9 * m[k] + 0.1 * g
                v[k] = 0.999 * v[k] + 0.001 * g * g
                prm -= rate * (m[k] / (1 - 0.9 ** step)) / (np.sqrt(v[k] / (1 - 0.999 ** step)) + 1e-8)
    return params


def accuracy(params, x, y):
    w1, b1, w2, b2 = params
    z = np.maximum(x @ w1.T + b1, 0) @ w2.T + b2
    return float((z.argmax(1) == y).mean())


def block(params, classes):
    w1, b1, w2, b2 = params
    out = b"cnn" + struct.pack("<ii", 0, 2)
    out += struct.pack("<10i", 0x4000, 0, 0, 0, 256, HIDDEN, 1, 1, HIDDEN, 2)
    out += w1.astype("<f8").tobytes() + b1.astype("<f8").tobytes()
    out += struct.pack("<10i", 0x4000, 0, 0, 0, HIDDEN, classes, 1, 1, classes, 4)
    out += w2.astype("<f8").tobytes() + b2.astype("<f8").tobytes()
    out += struct.pack("<%di" % classes, *range(classes))
    return out


# The pools of a run, set before the member networks are trained (forked
# workers read them without copying).
POOLS = []


def train_member(task):
    """One member network: its block and its held-out report line."""
    seed, group, member, zoned = task
    chars, pool_x, pool_y, held_x, held_y, zone_x, zone_y, zone_own = POOLS[group]
    classes = len(chars) + 1
    rng = np.random.default_rng(seed + group * 10 + member)
    pick = rng.choice(len(pool_x), size=len(pool_x) * 4 // 5, replace=False)
    x, y = pool_x[pick], pool_y[pick]
    params = train(x, y, classes, rng) if not zoned else train(x, y, classes, rng, 40, 128)
    zone = ""
    if zoned:
        zone = ", zone samples %.4f" % accuracy(params, zone_x[zone_own], zone_y[zone_own])
        if (~zone_own).any():
            zone += " (other faces %.4f)" % accuracy(params, zone_x[~zone_own], zone_y[~zone_own])
    line = "group %d network %d: held-out accuracy %.3f%s (%d training samples)" % (
        group, group * 5 + member, accuracy(params, held_x, held_y), zone, len(x))
    return block(params, classes), line


def train_model(seed, crops, held, jobs):
    """The fifteen networks' blocks; with zone samples (crops) those join
    each group's pool and the held-out ones are scored too (OCR-B's pages
    and the other faces' apart). The blocks do not depend on jobs."""
    POOLS.clear()
    for group, chars in enumerate(GROUPS):
        held_x, held_y = samples(chars, 1500, np.random.default_rng(seed + 1000 + group))
        wiped = WIPED if chars != LETTERS else 0.0
        pool_x, pool_y = samples(chars, 500 * (len(chars) + 1), np.random.default_rng(seed + group), wiped=wiped)
        zone_x = zone_y = zone_own = None
        if crops is not None:
            # OCR-B's zone samples count twice: zones are printed in OCR-B,
            # and the other faces must not cost its readings.
            cx, cy, own = group_crops(crops, chars)
            pool_x = np.concatenate([pool_x, cx, cx[own]])
            pool_y = np.concatenate([pool_y, cy, cy[own]])
            zone_x, zone_y, zone_own = group_crops(held, chars)
        POOLS.append((chars, pool_x, pool_y, held_x, held_y, zone_x, zone_y, zone_own))
    tasks = [(seed, group, member, crops is not None) for group in range(len(GROUPS)) for member in range(5)]
    if jobs > 1:
        with multiprocessing.get_context("fork").Pool(jobs) as pool:
            results = pool.map(train_member, tasks, chunksize=1)
    else:
        results = [train_member(t) for t in tasks]
    for _, line in results:
        print(line, flush=True)
    return b"".join(b for b, _ in results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", nargs=3, metavar=("FILE", "COUNT", "SEED"))
    parser.add_argument("output", nargs="?")
    parser.add_argument("--seed", type=int, default=20251215)
    parser.add_argument("--sampler")
    parser.add_argument("--pages", type=int, default=150)
    parser.add_argument("--face-pages", type=int, default=8,
                        help="pages per form of each other face and resolution (0: OCR-B's pages only)")
    parser.add_argument("--jobs", type=int, default=1, help="networks trained at once")
    parser.add_argument("--first-stage", help="a model file to cut the zones with instead of training one")
    args = parser.parse_args()
    missing = [f for f in OTHER_FACES if not os.path.exists(f)]
    if not FONTS or missing:
        sys.exit("faces missing (tools/setup.sh installs them): " + " ".join(missing or ["fonts-ocr-b"]))
    if args.samples:
        path, count, seed = args.samples[0], int(args.samples[1]), int(args.samples[2])
        x, y = samples(ALNUM, count, np.random.default_rng(seed), others=False)
        with open(path, "wb") as f:
            for xi, yi in zip(x, y):
                f.write(bytes([int(yi)]) + np.round(xi * 255).astype(np.uint8).tobytes())
        return
    if args.sampler and args.first_stage:
        with open(args.first_stage, "rb") as f:
            model = f.read()
    else:
        model = train_model(args.seed, None, None, args.jobs)
    if args.sampler:
        with tempfile.TemporaryDirectory() as tmp:
            first = os.path.join(tmp, "first-stage")
            with open(first, "wb") as f:
                f.write(model)
            crops = zone_crops(args.sampler, first, args.pages, args.face_pages, args.seed + 7000)
            held = zone_crops(args.sampler, first, max(1, args.pages // 5), max(0, args.face_pages // 4),
                              args.seed + 9000)
        print("zone samples: %d for training, %d held out" % (len(crops[0]), len(held[0])), flush=True)
        model = train_model(args.seed, crops, held, args.jobs)
    with open(args.output, "wb") as f:
        f.write(model)


if __name__ == "__main__":
    main()
