#!/usr/bin/python3
"""Generates the shape templates of the orientation shape path.

Every template is one character rendered with FreeType (through PIL) in
one sample set: a face, a size in pixels per em and a stroke. The faces
are those faces.py lists as the generator's (Debian packages): Latin
letters and digits from the sixteen Liberation faces; Chinese ideographs,
kana and Hangul from Hei, Ming, Kai, Japanese gothic and Korean gothic,
myeongjo and rounded faces (WenQuanYi Zen Hei, also emboldened by one
pixel, AR PL UMing, cwTeX Kai, IPA Gothic, Nanum). The Kai face's brush
strokes taper and hook where the others end square: its text outlines
judge every template too, so no row takes a Kai stroke for a turned
character. The half-width katakana come from
IPA Gothic, the one generator face that draws them. The faces faces.py
holds out are never opened here.

The glyph is thresholded, its outer outline followed with the library's
eight-neighbour tracer, the inner outlines in its box counted as holes,
and the library's own descriptor steps run on it: centroid, centroid
distances, the closed resampling to 128 samples with peak 128, the 16
Fourier magnitudes scaled to 10000 at bin 0, the start point straight
above or below the centroid (the side where the outline reaches farther),
and the 64-byte polar angle signature from there.

Tolerances are measured, not chosen by hand: each template is matched the
library's way against four renderings of its own character moved off the
sample (three pixels smaller and larger, turned 1.5 degrees either way),
and the limits are the worst values met, widened by a fixed margin and
kept within the table's bounds.

Text outlines judge every template: the outlines of each script's text
(the groups' character lists, common ideographs, every kana, compatibility
jamo and Hangul syllables drawn with a fixed seed, the Latin alphabet and
digits) in every generator face of that script and in the faces faces.py
keeps for judging (faces no row is made from: faces it was not made from
differ more than its own renderings do), CJK text also at 28 pixels an em,
where strokes merge as they do on pages scanned at 200 dpi. A template enters the
table only when its character renders as one outline with the hole count
of its class and it accepts no text outline, upright or at a quarter or
half turn, for a wrong turn: such a template would vote for a wrong
orientation. Each outline is tried at the four turns as the library
traces it on a turned page, from its topmost point: a character that
looks alike after a turn places its start elsewhere there and is caught.

A row is left out, too, when its own outline turned by a quarter or half
turn still passes the row's own limits read from where an upright
character starts: such a row (an almost symmetric ring such as U+3147)
cannot tell its character's turns apart and votes at a wrong turn on a
face whose outline lacks the row's small asymmetries. Other characters
of the same class take its place, so the class counts stay; the table is
first chosen without this rule, and the output's header names the rows
the rule left out of it. The rule judges a row by its measured limits:
the twelve rows whose angle check is then opened (below) match their own
outline at a half turn, as every row would with that check passed.

Latin text in a script face (faces.py's Latin judging face, Typo Script,
at the sizes of 9- to 12-point text at 300 dpi, where its hairline loops
come and go) only vetoes: a row that reads one of its letters at a wrong
turn is left out, and a CJK pair chosen as below whose row reads one
gives its place to the best pair left of the same face and kind, so that
no other row and no face's sizes move. (A one-stroke kana row of a
myeongjo face took such letters, turned, for its stroke.)

Rows are chosen on faces held out from them: a CJK template made from one
face is scored by how many text outlines of the script's other faces
(generator and judging faces) it accepts at the right turn (a seeded sample of those its
magnitudes come near). A row is safe when it still reads no text wrong
with its limits widened by a margin (faces it was not made from differ
more than its own renderings do). Per hole class, safe rows first, each
step takes the row of the best score, a character's score shared among
the rows it already has, until the class holds its count; the kinds of
character of a class (hiragana and the rest, katakana, half-width
katakana; jamo and syllables) take turns, and the kana group gets one
ideograph. A face's rows take its sizes in turn, so that
every sample set serves. Latin letters and digits take safe rows first
too (each character its sample sets in turn), and a Latin sample set
left without a row takes one from a set that serves several. Of the
templates whose angle signature varied
most, the first twelve that still misread no text with the angle check
passed get the limit that lets it pass.

The table must hold 738 templates in the class counts below and 94
labels. Its first row is the published one: U+4E01 with the published
magnitudes, energy, residual and L1 limits, width-to-height window,
angle limit and start below, carried as published; its distance and
angle signatures (which the publication does not give) and label are
those of the generator's rendering of U+4E01, start below, whose
magnitudes lie nearest the published ones. The output's header says so.

Usage: shape_templates.py OUTPUT.cpp
"""
import math
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import faces

SEED = 18102

LATIN_SIZES = [48, 40, 56, 64]
# Pixels per em of each CJK face's sample sets, taken in turn by its rows:
# ten faces, 30 sets in all. The first is the size the rows are chosen at.
CJK_SIZES = (48, 40, 56)
TEXT_SIZE = 48
# CJK text as small as it gets on a page: 28 pixels an em is 10-point type
# at 200 dpi, where strokes that tell two characters apart at 48 pixels
# merge (pages below 300 dpi are read at 300, but their strokes stay merged).
SMALL_TEXT_SIZE = 28
# A script face's hairlines and loops join, part and vanish from one size
# to the next, where a text face's letters only scale: the Latin judging
# faces are drawn at the sizes of 9- to 12-point text at 300 dpi.
SCRIPT_TEXT_SIZES = (38, 42, 46, 50)


def sample(face, size):
    """A sample set: (label, font path, face index, pixels per em, stroke)."""
    return ('%s-%d' % (face.name, size), face.path, face.index, size, face.stroke)


def sizes_of(face):
    return CJK_SIZES


# Sample sets of the Latin groups. Sizes vary slowest so that consecutive
# sets differ in face.
LATIN_SETS = [sample(f, s) for s in LATIN_SIZES for f in faces.GENERATOR['latin']]

# Characters tried per group, in table order. Latin letters whose half
# turn is another letter or themselves (n/u, b/q, d/p, M/W, S, Z, ...) are
# left out by the half-turn test below or never tried.
HAN = ('丁七万丈上乞也习乡于亏亡勺匀匕千及久丸凡几己已巳弓飞丑力刀乃了子孑又叉寸才土士工干于丰开'
       '井专且世丘业东乐册丹乌方为书牙中内午冈见贝长用甲申电由田白日目旦旧早旬自身母毋'
       '四回西酉鬲曲画再面而串里黑禺禹禺骨高亩亭享京囚国固图圆园团困围因'
       '户尸尺尼层居届屈屋展己巴色邑吕呂品晶哥哭器丙两雨庸廣樓'
       # Radicals that stand apart in running text (the person, hand, metal,
       # grass, roof, mound, dog, strike, wrap and cover radicals, tree, grain,
       # rice, king, cart) and frequent characters of one stroke group: a
       # page's text holds them far more often than the characters above.
       '亻扌钅艹宀忄阝犭礻饣衤攵勹冖木禾米王车不了大人之来本出与及下可同支')
KANA = ('くしそつてのへみもるろんクシソツテノヘミモルロンレ'
        'あおすのぬねまむめゆよわアイウエオカキケコサスセタチトナニヌネハヒフホマムメモヤユヨラリワヲ'
        'ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ'
        'かきけこさせたちとなにはひふほやらりれわをいうえ々〆')
# The kana group's one ideograph: the first of these that serves.
KANA_IDEOGRAPHS = '人入八'


def kind(ch):
    """The kinds of character a class's rows are shared among."""
    c = ord(ch)
    if 0xFF66 <= c <= 0xFF9D:
        return 'half-width katakana'
    if 0x30A0 <= c <= 0x30FF:
        return 'katakana'
    if 0x3130 <= c <= 0x318F:
        return 'jamo'
    return 'other'

HANGUL = ('ㄱㄴㄷㄹㅁㅂㅅㅇㅈㅊㅋㅌㅍㅎㅏㅑㅓㅕㅗㅛㅜㅠㅡㅣㅐㅒㅔㅖ'
          '구국굳굴굵굿궂규그꿀컬쿠쿡쿨큐크텨굶굼궁귤꿍컵쿰쿵큘귬귱뀽큠큥'
          '굮굹궄궅귞귟귥귨귩꾿꿁꿅꿎꿑뀱뀴뀵컺쿢쿧쿩쿭쿳쿶쿸쿹퀒큒큓큙큜큝'
          '굷귝귣귦귰귲귴귵꿂꿃뀯뀰뀲뀾끁쿪쿫큑큗큚큤큦큨큩')
LATIN = 'CEFGJKLTUVYcfhkrtvyAaDPQRegBEhkmrtwy'
DIGITS = '2354'

# The text the templates are judged on, per script.
COMMON_HAN = ('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面'
              '而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好'
              '应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道')
ALL_KANA = ''.join(map(chr, list(range(0x3041, 0x3097)) + list(range(0x30A1, 0x30FB)) + list(range(0xFF66, 0xFF9E))))
JAMO = ''.join(map(chr, range(0x3131, 0x3164)))
# The syllable table's first rows (no final consonant) and syllables of
# the whole table drawn with the seed (nearly all with a final one).
HANGUL_TEXT = (''.join(chr(0xAC00 + 588 * c + 28 * v) for c in range(19) for v in range(21)) +
               ''.join(chr(0xAC00 + k) for k in random.Random(SEED).sample(range(11172), 160)))
LATIN_TEXT = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
JUDGE_TEXT = {
    'chinese': HAN + COMMON_HAN,
    'japanese': KANA + ALL_KANA + COMMON_HAN,  # Japanese text holds kanji too
    'korean': JAMO + HANGUL + HANGUL_TEXT,
    'latin': LATIN_TEXT,
}
JUDGE_LATIN_FACES = 4  # Liberation Sans, Serif and their bold faces

# Template counts per hole class, as the table lists them.
GROUPS = [
    ('han', 'chinese', HAN, {0: 171, 1: 30, 2: 45, 3: 4, 4: 7, 5: 1, 6: 2, 7: 1}),
    ('kana', 'japanese', KANA + KANA_IDEOGRAPHS, {0: 86, 1: 26, 2: 2}),
    ('hangul', 'korean', HANGUL, {0: 113, 1: 32, 2: 8}),
    ('latin', 'latin', LATIN, {0: 121, 1: 50, 2: 10}),
    ('digits', 'latin', DIGITS, {0: 23, 1: 6}),
]
LABEL_COUNT = 94
FIRST_ROW = dict(code=0x4E01, fourier=[10000, 546, 1907, 1771, 928, 199, 305, 238, 158, 159, 26, 25, 31, 74, 73, 33],
                 energy=108186061, residual_limit=187478.98857, l1_limit=936, aspect=(6538, 12307), angle_limit=1105,
                 start_above=0)

BOUNDS = dict(residual=(2043.78, 3573514.5), l1=(126, 4664), aspect_min=(699, 25051), aspect_max=(3548, 40076),
              angle=(59, 10000000))
OPEN_ANGLE = 10000000
OPEN_ANGLE_COUNT = 12
JITTERS = [(-3, 0.0), (3, 0.0), (0, -1.5), (0, 1.5)]
RIGHT_TURN = 30  # degrees: an accept this near the outline's own turn is right
# Limits widened by these factors must still read no text wrong for a row
# to count as safe on faces it was not made from.
MARGIN = dict(residual=1.5, l1=1.2, angle=1.5, aspect=1.1)
SCORE_SAMPLE = 48  # near outlines of other faces tried per template when scoring

# --- rendering and the library's contour tracer -------------------------

_fonts = {}


def font(path, index, size):
    key = (path, index, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size, index=index)
    return _fonts[key]


def render(ch, sample, grow=0, turn=0.0):
    """Ink mask (bytes, 1 = ink) with a background ring, and its width."""
    _, path, index, size, stroke = sample
    f = font(path, index, size + grow)
    side = 3 * (size + grow)
    img = Image.new('L', (side, side), 0)
    ImageDraw.Draw(img).text((side // 3, side // 3), ch, fill=255, font=f, stroke_width=stroke, stroke_fill=255)
    if turn != 0.0:
        img = img.rotate(turn, resample=Image.BILINEAR)
    a = np.asarray(img) >= 128
    ys, xs = np.nonzero(a)
    if len(xs) == 0:
        return None
    a = a[ys.min() - 2:ys.max() + 3, xs.min() - 2:xs.max() + 3]
    return a


DX = (-1, 0, 1, 1, 1, 0, -1, -1)
DY = (-1, -1, -1, 0, 1, 1, 1, 0)
RESTART = (1, 3, 3, 5, 5, 7, 7, 1)


def trace(mask, w, visited, p, start):
    off = [DY[d] * w + DX[d] for d in range(8)]

    def first_ink(q, frm):
        for i in range(8):
            d = (frm + i) & 7
            if mask[q + off[d]]:
                return d
        return -1

    out = [p]
    first = first_ink(p, start + 1)
    visited[p] = 1
    if first < 0:
        return out
    frm, q = RESTART[start], p
    while True:
        h = first_ink(q, frm)
        q += off[h]
        out.append(q)
        visited[q] = 1
        frm = RESTART[(h + 4) & 7]
        if q == p and first_ink(q, frm) == first:
            return out


def outlines(a):
    """Outer outlines, each with the number of inner outlines inside its
    box, the way the library extracts and groups them."""
    h, w = a.shape
    mask = a.astype(np.uint8).ravel().tobytes()
    visited = bytearray(len(mask))
    above = np.zeros_like(a)
    above[1:] = a[1:] & ~a[:-1]
    below = np.zeros_like(a)
    below[:-1] = a[:-1] & ~a[1:]
    outer, inner = [], []
    for p in np.flatnonzero((above | below).ravel()).tolist():
        if visited[p]:
            continue
        y = p // w
        start = 0 if mask[p - w] == 0 else 4
        pts = trace(mask, w, visited, p, start)
        if not 6 <= len(pts) <= 999:
            continue
        xy = np.array([(q % w, q // w) for q in pts], dtype=np.int64)
        box = (xy[:, 0].min(), xy[:, 0].max(), xy[:, 1].min(), xy[:, 1].max())
        (outer if start == 0 and box[2] == y else inner).append((xy, box))
    within = lambda i, o: i[0] >= o[0] and i[1] <= o[1] and i[2] >= o[2] and i[3] <= o[3]
    return [(xy, sum(1 for _, ib in inner if within(ib, box))) for xy, box in outer]


_missing = {}


def lacks(ch, sample):
    """Whether the face draws its missing-glyph box for ch."""
    if (ch, sample) in _missing:
        return _missing[(ch, sample)]
    if sample not in _missing:
        _missing[sample] = render('\U000F0000', sample)
    box, a = _missing[sample], render(ch, sample)
    _missing[(ch, sample)] = box is not None and a is not None and a.shape == box.shape and bool((a == box).all())
    return _missing[(ch, sample)]


_glyphs = {}


def glyph(ch, sample, grow=0, turn=0.0):
    """(points, holes) of a one-outline rendering, or None."""
    key = (ch, sample, grow, turn)
    if key not in _glyphs:
        a = render(ch, sample, grow, turn)
        outer = [] if a is None or lacks(ch, sample) else outlines(a)
        _glyphs[key] = outer[0] if len(outer) == 1 else None
    return _glyphs[key]


# --- the library's descriptor steps --------------------------------------

class Shape:
    """The descriptors of one outline, as the library computes them."""

    def __init__(self, pts):
        self.pts = pts
        self.n = n = len(pts)
        self.cx, self.cy = pts[:, 0].sum() / n, pts[:, 1].sum() / n
        self.dist = np.sqrt((pts[:, 0] - self.cx) ** 2 + (pts[:, 1] - self.cy) ** 2)
        self.signature_doubles = resample(self.dist)
        self.signature = np.trunc(self.signature_doubles).astype(np.int64)
        self.fourier = magnitudes(self.signature_doubles)


def resample(source, count=128):
    m = len(source)
    if m == count:
        v = source.copy()
    else:
        i = np.arange(count)
        d, e = (i * m) // count, (i * m) % count
        v = (count - e) * source[d] + e * source[(d + 1) % m]
    return v * 128.0 / v.max()


def magnitudes(signal):
    spectrum = np.abs(np.fft.fft(signal))
    out = np.trunc(10000.0 / spectrum[0] * spectrum[:16]).astype(np.int64)
    out[0] = 10000
    return out


def turn_of(shape, l, above):
    dx, dy = shape.pts[l, 0] - shape.cx, shape.pts[l, 1] - shape.cy
    r = math.hypot(dx, dy)
    if r == 0:
        return None
    if above:
        m = math.degrees(math.acos(max(-1.0, min(1.0, -dy / r))))
        return 360 - m if shape.pts[l, 0] < shape.cx else m
    m = math.degrees(math.acos(max(-1.0, min(1.0, dy / r))))
    return 360 - m if shape.pts[l, 0] > shape.cx else m


def angle_sequence(pts, cx, cy, l, above):
    """The unwrapped winding of the outline from point l around the centre
    (cx, cy); with arrays of centres, one row per centre."""
    n = len(pts)
    order = np.roll(np.arange(n), -l)
    cx, cy = np.asarray(cx, dtype=np.float64)[..., None], np.asarray(cy, dtype=np.float64)[..., None]
    dx, dy = pts[order, 0] - cx, pts[order, 1] - cy
    r = np.sqrt(dx * dx + dy * dy)
    with np.errstate(invalid='ignore', divide='ignore'):
        theta = np.arccos(np.clip(-dy / r, -1, 1))
    theta = np.where(dx < 0, 2 * math.pi - theta, theta)
    rows = theta.reshape(-1, n)
    for row, k in np.argwhere(r.reshape(-1, n) == 0).tolist():  # a point on the centre continues its predecessor
        rows[row, k] = rows[row, k - 1] if k > 0 else 0.0
    theta[..., 0] = np.where(theta[..., 0] >= 7 * math.pi / 4, theta[..., 0] - 2 * math.pi, theta[..., 0])
    step = np.diff(theta)
    step = np.where(step > math.pi, step - 2 * math.pi, np.where(step < -math.pi, step + 2 * math.pi, step))
    base = 0.0 if above else math.pi
    return np.concatenate([np.full(step.shape[:-1] + (1,), base), base + np.cumsum(step, axis=-1)], axis=-1)


def rotate_sequences(s, ks):
    """Each row of sequences restarted at each of the points ks: the values
    from k on keep their offset to the old start, those wrapping past the
    old end continue by the whole turns that the row's old end is away
    from its start. Rows x starts x points."""
    n = s.shape[-1]
    a, b, q = s[:, :1], s[:, -1:], math.pi / 4
    w = np.where(a > b + q, np.where(b + q > a - 2 * math.pi, -2 * math.pi,
                                     np.where(b + q > a - 4 * math.pi, -4 * math.pi, 0.0)),
                 np.where(b > a + q, np.where(a + q > b - 2 * math.pi, 2 * math.pi,
                                              np.where(a + q > b - 4 * math.pi, 4 * math.pi, 0.0)), 0.0))
    ks = np.asarray(ks)[:, None]
    i = np.arange(n)
    out = s[:, (ks + i) % n] + (a[:, :, None] - s[:, ks])
    return np.where(i >= n - ks, out + w[:, :, None], out)


def quantise(s, count=64, level=127, bound=4 * math.pi):
    """Quantises sequences along the last axis (one or several rows)."""
    n = s.shape[-1]
    if n == count:
        v = s.copy()
    else:
        i = np.arange(count)
        h, m = (i * n) // count, (i * n) % count
        a = s[..., h]
        b = s[..., np.where(h + 1 < n, h + 1, 0)]
        diff = a - b
        up, down = diff > 7 * math.pi / 4, diff < -7 * math.pi / 4
        b = np.where(up, b + np.where(diff < 15 * math.pi / 4, 2 * math.pi, 4 * math.pi), b)
        b = np.where(down, b - np.where(diff > -15 * math.pi / 4, 2 * math.pi, 4 * math.pi), b)
        v = ((count - m) * a + m * b) / count
        v = np.where(up & (v >= 4 * math.pi), v - 4 * math.pi, v)
        v = np.where(down & (v < -4 * math.pi), v + 4 * math.pi, v)
    return np.minimum(np.maximum(np.trunc(level * v / bound + 0.5), -128), 127).astype(np.int64)


def angle_need(shape, l, template):
    """The smallest angle limit that lets the library's check pass."""
    n, pts = shape.n, shape.pts
    dx, dy = pts[l, 0] - shape.cx, pts[l, 1] - shape.cy
    if dx == 0 and dy == 0:
        return None
    centres = [(shape.cx, shape.cy)]
    if abs(dx) >= abs(dy):
        centres += [(shape.cx - 1, shape.cy - dy / dx), (shape.cx + 1, shape.cy + dy / dx)]
    else:
        centres += [(shape.cx - dx / dy, shape.cy - 1), (shape.cx + dx / dy, shape.cy + 1)]
    # The three centres at once: the check passes under a limit when the
    # smallest need of its 21 comparisons is within it, whichever gives it.
    cx, cy = zip(*centres)
    seqs = angle_sequence(pts, cx, cy, l, template['above'])
    sigs = quantise(rotate_sequences(seqs, [(n + o) % n for o in range(-3, 4)]))
    e = np.sort(((template['angle'] - sigs) ** 2).reshape(-1, 4, 16).sum(axis=2), axis=1)
    return int(np.maximum(e.sum(axis=1) + 1, 2 * (e[:, 2] + e[:, 3]) + 2).min())


def aspect_at(shape, l):
    dx, dy = shape.pts[l, 0] - shape.cx, shape.pts[l, 1] - shape.cy
    r = math.hypot(dx, dy)
    if r == 0:
        return None
    theta = math.degrees(math.acos(max(-1.0, min(1.0, dy / r))))
    if shape.pts[l, 0] > shape.cx:
        theta = 360 - theta
    c, s = math.cos(math.radians(-theta)), math.sin(math.radians(-theta))
    x = shape.pts[:, 0] * c - shape.pts[:, 1] * s
    y = shape.pts[:, 0] * s + shape.pts[:, 1] * c
    w, h = x.max() - x.min(), y.max() - y.min()
    return w * 10000 / h if w >= 2 and h >= 2 else None


def align(template_signature, signature):
    """The first shift of the largest correlation (exact integers)."""
    corr = np.rint(np.fft.ifft(np.conj(np.fft.fft(template_signature)) * np.fft.fft(signature)).real)
    return int(np.argmax(corr))


def refine(shape, template_signature, s0):
    n = shape.n
    if n <= 127:
        return s0
    c = n // 128
    key = np.concatenate([template_signature[120:], template_signature[:8]])
    d = np.trunc(shape.dist * (128.0 / shape.dist.max())).astype(np.int64)
    best, best_score = None, None
    for t in range(2 * c):
        p = (s0 - c + t) % n
        idx = [(p - 8 * c + i * c) % n for i in range(16)]
        score = int(np.abs(key - d[idx]).sum())
        if best_score is None or score < best_score:
            best, best_score = p, score
    return best


def place(shape, template):
    s = align(template['signature'], shape.signature)
    return refine(shape, template['signature'], s * shape.n // 128)


def residual(template, fourier):
    n = int((fourier * fourier).sum())
    dot = int((template['fourier'] * fourier).sum())
    return template['energy'] - dot * dot / n


# --- templates -----------------------------------------------------------

def start_point(shape):
    """(index, above): the farthest outline point straight above or below
    the centroid, on the side where it lies farther out."""
    best = None
    for above in (1, 0):
        turns = [turn_of(shape, l, above) for l in range(shape.n)]
        dev = [min(t, 360 - t) if t is not None else 999 for t in turns]
        near = min(dev)
        pick = max((l for l in range(shape.n) if dev[l] <= max(near, 2.0)), key=lambda l: shape.dist[l])
        if best is None or shape.dist[pick] > best[2]:
            best = (pick, above, shape.dist[pick])
    return best[0], best[1]


def make_template(ch, sample, pts, holes):
    shape = Shape(pts)
    l, above = start_point(shape)
    sig = resample(np.roll(shape.dist, -l))
    t = dict(ch=ch, label=sample[0], holes=holes, above=above, outline=pts)
    t['signature'] = np.trunc(sig).astype(np.int64)
    t['fourier'] = magnitudes(sig)
    t['energy'] = int((t['fourier'] ** 2).sum())
    t['angle'] = quantise(angle_sequence(pts, shape.cx, shape.cy, l, above))
    t['aspect'] = aspect_at(shape, l)
    return t


def measure(t, shapes):
    """Limits from the worst of the jittered renderings."""
    res, l1, ang, asp = [0.0], [0], [0], [t['aspect']]
    for shape in shapes:
        res.append(residual(t, shape.fourier))
        l1.append(int(np.abs(t['fourier'] - shape.fourier).sum()))
        l = place(shape, t)
        need = angle_need(shape, l, t)
        ang.append(need if need is not None else OPEN_ANGLE)
        q = aspect_at(shape, l)
        if q is not None:
            asp.append(q)
    clamp = lambda v, b: max(b[0], min(b[1], v))
    t['residual_limit'] = round(clamp(max(res) * 2.0 + 3000.0, BOUNDS['residual']), 5)
    t['l1_limit'] = int(clamp(max(l1) * 1.3 + 120, BOUNDS['l1']))
    t['angle_need'] = max(ang)
    t['angle_limit'] = int(clamp(max(ang) * 1.3 + 60, (BOUNDS['angle'][0], OPEN_ANGLE - 1)))
    t['aspect_min'] = int(clamp(min(asp) * 0.85, BOUNDS['aspect_min']))
    t['aspect_max'] = int(clamp(max(asp) * 1.15, BOUNDS['aspect_max']))


def placed_turn(t, shape):
    """The outline point where the template's start lands and the turn
    the library reports there (None on the centre)."""
    l = place(shape, t)
    return l, turn_of(shape, l, t['above'])


def accepts(t, shape, placed=None):
    """The turn in degrees at which the library's checks accept the
    outline for this template, or None."""
    if not residual(t, shape.fourier) < t['residual_limit']:
        return None
    if not int(np.abs(t['fourier'] - shape.fourier).sum()) < t['l1_limit']:
        return None
    l, m = placed or placed_turn(t, shape)
    need = angle_need(shape, l, t)
    if m is None or need is None or need > t['angle_limit']:
        return None
    asp = [aspect_at(shape, (l + o) % shape.n) for o in (0, -1, 1, -2, 2, -3, 3)]
    if not any(q is not None and t['aspect_min'] <= q <= t['aspect_max'] for q in asp):
        return None
    return m


def wrong(m, turn):
    """Whether a turn reported for an outline turned by turn is wrong."""
    d = (m - turn) % 360
    return min(d, 360 - d) > RIGHT_TURN


def turned(pts, quarters):
    """The outline turned clockwise on the page by quarter turns, starting
    where the library's tracer would start on the turned page: at its
    topmost point, the leftmost of them."""
    for _ in range(quarters):
        pts = np.stack([-pts[:, 1], pts[:, 0]], axis=1)
    first = int(np.lexsort((pts[:, 0], pts[:, 1]))[0])
    return np.roll(pts, -first, axis=0)


def upright_start(shape, above):
    """The outline point where an upright character's start lies: the
    farthest point straight above (or below) the centroid."""
    turns = [turn_of(shape, l, above) for l in range(shape.n)]
    dev = [min(t, 360 - t) if t is not None else 999 for t in turns]
    near = min(dev)
    return max((l for l in range(shape.n) if dev[l] <= max(near, 2.0)), key=lambda l: shape.dist[l])


def self_turns(t):
    """The quarter turns (1 to 3) at which the template's own outline,
    turned by them, still passes the template's own limits when read from
    where an upright character starts: there the template cannot tell its
    character's turns apart and votes for the wrong one."""
    found = []
    for quarters in (1, 2, 3):
        shape = Shape(turned(t['outline'], quarters))
        if not residual(t, shape.fourier) < t['residual_limit']:
            continue
        if not int(np.abs(t['fourier'] - shape.fourier).sum()) < t['l1_limit']:
            continue
        l = upright_start(shape, t['above'])
        need = angle_need(shape, l, t)
        if need is None or need > t['angle_limit']:
            continue
        asp = [aspect_at(shape, (l + o) % shape.n) for o in (0, -1, 1, -2, 2, -3, 3)]
        if any(q is not None and t['aspect_min'] <= q <= t['aspect_max'] for q in asp):
            found.append(quarters)
    return found


class Judge:
    """The text outlines of one hole class, each at four turns, with the
    faces they come from."""

    def __init__(self, items):
        self.shapes = [shape for shape, _, _ in items]
        self.faces = [face for _, face, _ in items]
        self.turns = [turn for _, _, turn in items]
        self.fourier = np.array([shape.fourier for shape in self.shapes], dtype=np.float64)
        self.energy = (self.fourier * self.fourier).sum(axis=1)

    def near(self, t):
        """Indices of the outlines whose magnitudes may pass the template's
        residual and L1 limits (a float prefilter, a little wide;
        accepts() decides in integers)."""
        own = t['fourier'].astype(np.float64)
        dot = self.fourier @ own
        near = np.flatnonzero(t['energy'] - dot * dot / self.energy < t['residual_limit'] * 1.001 + 1)
        return near[np.abs(self.fourier[near] - own).sum(axis=1) < t['l1_limit'] + 1].tolist()


def misread(t, judge):
    """Whether the template takes a text outline for a wrong turn."""
    if judge is None:
        return False
    for i in judge.near(t):
        placed = placed_turn(t, judge.shapes[i])
        if placed[1] is not None and wrong(placed[1], judge.turns[i]) and \
                accepts(t, judge.shapes[i], placed) is not None:
            return True
    return False


def widened(t):
    """The template with its limits widened by the safety margin."""
    return dict(t, residual_limit=t['residual_limit'] * MARGIN['residual'], l1_limit=t['l1_limit'] * MARGIN['l1'],
                angle_limit=t['angle_limit'] * MARGIN['angle'], aspect_min=t['aspect_min'] / MARGIN['aspect'],
                aspect_max=t['aspect_max'] * MARGIN['aspect'])


_scores = {}


def score(t, face, judge):
    """How many text outlines of the script's other faces the template
    accepts at the right turn: counted on a seeded sample of those its
    magnitudes come near, scaled to all of them."""
    key = (t['ch'], t['label'], t['holes'])
    if key not in _scores:
        _scores[key] = measured_score(t, face, judge)
    return _scores[key]


def measured_score(t, face, judge):
    if judge is None:
        return 0.0
    near = [i for i in judge.near(t) if judge.faces[i] != face.name and judge.turns[i] == 0]
    if not near:
        return 0.0
    tried = near if len(near) <= SCORE_SAMPLE else random.Random('%d/%s/%s' % (SEED, t['ch'], t['label'])).sample(
        near, SCORE_SAMPLE)
    right = 0
    for i in tried:
        m = accepts(t, judge.shapes[i])
        right += m is not None and not wrong(m, 0)
    return right * len(near) / len(tried)


def judges():
    """Per hole class, the outlines of every script's text in each of its
    generator faces (Latin in the first four) and its judging faces; and
    the same with CJK text also at the small size, which judges the CJK
    rows (Latin letters are read on the text sizes the Latin rows are made
    at; at 28 pixels CJK strokes merge into shapes of letters)."""
    by_class, small_by_class = {}, {}
    for script, text in JUDGE_TEXT.items():
        # The Latin judging faces only veto (script_vetoes).
        face_list = (faces.GENERATOR[script][:JUDGE_LATIN_FACES] if script == 'latin' else
                     faces.GENERATOR[script] + faces.JUDGE[script])
        sets = [sample(face, TEXT_SIZE) for face in face_list]
        if script != 'latin':
            sets += [sample(face, SMALL_TEXT_SIZE) for face in face_list]
        for smp in sets:
            for ch in dict.fromkeys(text):
                a = None if lacks(ch, smp) else render(ch, smp)
                for pts, holes in outlines(a) if a is not None else []:
                    if len(pts) >= 32 and holes <= 10:
                        items = [(Shape(turned(pts, q)), smp[0].rsplit('-', 1)[0], 90 * q) for q in range(4)]
                        small_by_class.setdefault(holes, []).extend(items)
                        if smp[3] == TEXT_SIZE:
                            by_class.setdefault(holes, []).extend(items)
    return ({h: Judge(items) for h, items in by_class.items()},
            {h: Judge(items) for h, items in small_by_class.items()})


def script_vetoes():
    """Per hole class, the outlines of Latin text in the Latin judging faces
    (script faces) at the sizes of SCRIPT_TEXT_SIZES, each at four turns.
    They only veto: a row that reads one of them at a wrong turn is left
    out, and a CJK pair whose row reads one at the size the pair is chosen
    at gives its place to another pair of the same face (cjk_class_pairs).
    They neither widen into the safety margin nor score rows: a script
    face's strokes are farther from every row's character than a text
    face's are, and a pair chosen as before keeps its place, so the veto
    moves no other row."""
    by_class = {}
    for smp in [sample(face, size) for face in faces.JUDGE['latin'] for size in SCRIPT_TEXT_SIZES]:
        for ch in LATIN_TEXT:
            a = None if lacks(ch, smp) else render(ch, smp)
            for pts, holes in outlines(a) if a is not None else []:
                if len(pts) >= 32 and holes <= 10:
                    by_class.setdefault(holes, []).extend(
                        (Shape(turned(pts, q)), smp[0].rsplit('-', 1)[0], 90 * q) for q in range(4))
    return {h: Judge(items) for h, items in by_class.items()}


# Filled by main() from script_vetoes().
SCRIPT_VETOES = {}

_templates = {}


# Whether template_for leaves out the rows that match themselves at another
# turn; main() first chooses without, to name the rows the rule leaves out.
LEAVE_OUT_SELF_MATCHES = True


def template_for(ch, sample, holes, judge, vetoes=True):
    """The measured template of ch in one sample set, or None when the
    rendering does not belong to the class, the template misreads text,
    (with vetoes) reads a script face's letters at a wrong turn, or (with
    LEAVE_OUT_SELF_MATCHES) matches its own outline at another turn."""
    key = (ch, sample, holes)
    if key not in _templates:
        got = glyph(ch, sample)
        t = None
        if got is not None and got[1] == holes:
            t = make_template(ch, sample, got[0], holes)
            measure(t, [Shape(x[0]) for x in (glyph(ch, sample, d, a) for d, a in JITTERS) if x])
            if misread(t, judge):
                t = None
            else:
                t['risky'] = misread(widened(t), judge)
                t['self_turns'] = self_turns(t)
                t['vetoed'] = misread(t, SCRIPT_VETOES.get(holes))
        _templates[key] = t
    t = _templates[key]
    left_out = t is None or (LEAVE_OUT_SELF_MATCHES and t['self_turns']) or (vetoes and t['vetoed'])
    return None if left_out else t


def build_latin_group(g, chars, counts, judges_):
    """Latin letters and digits: each character takes the sample sets in
    turn from its own starting set until the class holds its count, first
    only the safe rows (those that read no text wrong with their limits
    widened), then the others where the safe ones do not fill the class."""
    sets = LATIN_SETS
    rows = []
    for holes, count in sorted(counts.items()):
        judge = judges_.get(holes)
        admitted = []
        for ch in chars:
            if ch not in admitted and template_for(ch, sets[0], holes, judge) is not None:
                admitted.append(ch)
        if not admitted:
            raise SystemExit('no character for group %d, %d holes' % (g, holes))
        made = {ch: [] for ch in admitted}
        spread = -(-count // len(admitted))
        total = 0
        for safe_only in (True, False):
            tried = {ch: 0 for ch in admitted}
            while total < count and any(tried[ch] < len(sets) for ch in admitted):
                for i, ch in enumerate(admitted):
                    while tried[ch] < len(sets) and total < count:
                        smp = sets[(i * spread + tried[ch]) % len(sets)]
                        tried[ch] += 1
                        t = template_for(ch, smp, holes, judge)
                        if t is not None and not (safe_only and t['risky']) and all(t is not m for m in made[ch]):
                            made[ch].append(t)
                            total += 1
                            break
        if total != count:
            raise SystemExit('group %d, %d holes: %d templates for %d' % (g, holes, total, count))
        rows.extend((g, holes, t) for ch in admitted for t in made[ch])
    return rows


def cover_latin_sets(rows, judges_):
    """Every Latin sample set serves: a set no row was taken from replaces,
    in one row, a set that serves several, for a character that renders
    safely in it (in table order, the first such row)."""
    for smp in LATIN_SETS:
        if any(t['label'] == smp[0] for _, _, t in rows):
            continue
        uses = {}
        for _, _, t in rows:
            uses[t['label']] = uses.get(t['label'], 0) + 1
        for k, (g, holes, t) in enumerate(rows):
            if uses[t['label']] < 2:
                continue
            other = template_for(t['ch'], smp, holes, judges_.get(holes))
            if other is not None and not other['risky']:
                rows[k] = (g, holes, other)
                break
        else:
            raise SystemExit('no safe row for the sample set %s' % smp[0])
    return rows


def cjk_class_pairs(g, script, chars, holes, count, judge):
    """The (character, face) pairs of one CJK class, in table order. The
    kinds of character in the class take turns (the kana group's one
    ideograph gets one row); within a kind, safe rows first, each turn
    takes the row of the best score on the script's other faces, a
    character's score shared by the rows it already has (ties in a seeded
    order)."""
    gen = faces.GENERATOR[script]
    order = random.Random('%d/%d/%d' % (SEED, g, holes))
    options = {}
    for ch in dict.fromkeys(chars):
        for face in gen:
            t = template_for(ch, sample(face, sizes_of(face)[0]), holes, judge, vetoes=False)
            if t is not None:
                options.setdefault(kind(ch), []).append([t['risky'], score(t, face, judge), order.random(), ch, face])
    ideographs = []
    if g == 1:
        others = options.get('other', [])
        ideographs = [o for o in others if o[3] in KANA_IDEOGRAPHS]
        options['other'] = [o for o in others if o[3] not in KANA_IDEOGRAPHS]
    taken = {}
    pairs = []

    def take(rows):
        best = min(rows, key=lambda o: (o[0], -o[1] / (1 + taken.get(o[3], 0)), o[2]))
        rows.remove(best)
        taken[best[3]] = taken.get(best[3], 0) + 1
        pairs.append((best[3], best[4]))

    if ideographs:
        take([o for o in ideographs if o[3] == ideographs[0][3]])
    while len(pairs) < count and any(options.values()):
        for rows in options.values():
            if rows and len(pairs) < count:
                take(rows)
    if len(pairs) < count:
        raise SystemExit('group %d, %d holes: %d templates for %d' % (g, holes, len(pairs), count))
    # A pair whose rows read a script face's letters at a wrong turn gives
    # its place to the best pair left of the same face and kind whose rows
    # do not: the veto moves no other row, nor any face's sizes.
    key = lambda o: (o[0], -o[1] / (1 + taken.get(o[3], 0)), o[2])
    for i, (ch, face) in enumerate(pairs):
        if not pair_vetoed(ch, face, holes, judge):
            continue
        rows = [o for o in options.get(kind(ch), []) if o[4] is face and not pair_vetoed(o[3], face, holes, judge)]
        if not rows:
            raise SystemExit('group %d, %d holes: no pair of %s left for U+%04X' % (g, holes, face.name, ord(ch)))
        best = min(rows, key=key)
        options[kind(ch)].remove(best)
        taken[ch] -= 1
        taken[best[3]] = taken.get(best[3], 0) + 1
        pairs[i] = (best[3], face)
    return pairs


def pair_vetoed(ch, face, holes, judge):
    """Whether the character's row in the face, made at the size the pair
    is chosen at, reads a script face's letters at a wrong turn. (Its row
    at the size it is made at is vetoed on its own: sized_rows.)"""
    t = template_for(ch, sample(face, sizes_of(face)[0]), holes, judge, vetoes=False)
    return t is not None and t['vetoed']


def sized_rows(classes, judges_):
    """The rows of the CJK classes, each (character, face) pair made at its
    face's next size (the next that renders, reads no text wrong and no
    script face's letters at a wrong turn)."""
    used = {}
    rows = []
    for g, holes, pairs in classes:
        for ch, face in pairs:
            sizes = sizes_of(face)
            k = used.get(face.name, 0)
            used[face.name] = k + 1
            for i in range(len(sizes)):
                t = template_for(ch, sample(face, sizes[(k + i) % len(sizes)]), holes, judges_.get(holes))
                if t is not None:
                    break
            if t is None:
                raise SystemExit('group %d, %d holes: no size of U+%04X in %s' % (g, holes, ord(ch), face.name))
            rows.append((g, holes, t))
    return rows


def published_first_row():
    """U+4E01 with the published values; its signatures and label from the
    generator's rendering, start below, nearest the published magnitudes."""
    given = np.array(FIRST_ROW['fourier'])
    best = None
    for face in faces.GENERATOR['chinese']:
        for size in sizes_of(face):
            smp = sample(face, size)
            got = glyph(chr(FIRST_ROW['code']), smp)
            if got is None or got[1] != 0:
                continue
            t = make_template(chr(FIRST_ROW['code']), smp, got[0], 0)
            d = int(np.abs(t['fourier'] - given).sum())
            if t['above'] == FIRST_ROW['start_above'] and (best is None or d < best[0]):
                best = (d, t)
    if best is None:
        raise SystemExit('no rendering of U+4E01 starts below')
    d, t = best
    t.update(fourier=given, energy=FIRST_ROW['energy'], residual_limit=FIRST_ROW['residual_limit'],
             l1_limit=FIRST_ROW['l1_limit'], aspect_min=FIRST_ROW['aspect'][0], aspect_max=FIRST_ROW['aspect'][1],
             angle_limit=FIRST_ROW['angle_limit'], angle_need=0, published=d)
    return t


def open_angle_limits(rows, judges_):
    """The templates whose angle signature varied most pass the check, the
    first twelve of them that still read no text wrong with it passed. (With
    the check passed, every template matches its own outline at a half
    turn, whose width and height are the same: the self-match rule judges
    the rows with their measured limits.)"""
    opened = 0
    for i in sorted(range(len(rows)), key=lambda i: (-rows[i][2]['angle_need'], i)):
        t = rows[i][2]
        judge = judges_[0 if GROUPS[rows[i][0]][1] == 'latin' else 1].get(t['holes'])
        opened_t = dict(t, angle_limit=OPEN_ANGLE)
        if 'published' in t or misread(opened_t, judge) or misread(opened_t, SCRIPT_VETOES.get(t['holes'])):
            continue
        t['angle_limit'] = OPEN_ANGLE
        opened += 1
        if opened == OPEN_ANGLE_COUNT:
            return
    raise SystemExit('fewer than %d templates can pass the angle check' % OPEN_ANGLE_COUNT)


def check(rows):
    labels = {t['label'] for _, _, t in rows}
    if len(rows) != 738 or len(labels) != LABEL_COUNT:
        raise SystemExit('%d templates, %d labels' % (len(rows), len(labels)))
    for _, holes, t in rows:
        ok = (t['fourier'][0] == 10000 and t['signature'].max() == 128 and t['holes'] == holes
              and t['angle'][0] == (0 if t['above'] else 32) and t['aspect_min'] <= t['aspect_max']
              and t['energy'] == int((t['fourier'] ** 2).sum()))
        if not ok:
            raise SystemExit('template %s/%s breaks an invariant' % (t['ch'], t['label']))
        if t.get('self_turns') and t['angle_limit'] != OPEN_ANGLE:
            raise SystemExit('template %s/%s matches its own outline at another turn' % (t['ch'], t['label']))
    first = rows[0][2]
    if ord(first['ch']) != FIRST_ROW['code'] or 'published' not in first:
        raise SystemExit('the first row is not the published one')


def c_row(t):
    ints = lambda v: ', '.join(str(int(x)) for x in v)
    return ('    {"%s", 0x%04X, %d, {%s}, %d.0, %r, %d, %d, %d,\n     {%s},\n     {%s}, %d, %d},' %
            (t['label'], ord(t['ch']), t['holes'], ints(t['fourier']), t['energy'], t['residual_limit'],
             t['l1_limit'], t['aspect_min'], t['aspect_max'], ints(t['signature']), ints(t['angle']),
             t['angle_limit'], t['above']))


def chosen_rows(first, judges_):
    """The table's rows in table order, chosen as template_for allows;
    judges_ is the pair judges() gives: Latin rows, CJK rows."""
    latin_judges, cjk_judges = judges_
    classes, latin = [], []
    for g, (_, script, chars, counts) in enumerate(GROUPS):
        if script == 'latin':
            latin.extend(build_latin_group(g, chars, counts, latin_judges))
            continue
        for holes, count in sorted(counts.items()):
            skip = 1 if (g, holes) == (0, 0) else 0
            classes.append((g, holes, cjk_class_pairs(g, script, chars, holes, count - skip, cjk_judges.get(holes))))
    return [(0, 0, first)] + sized_rows(classes, cjk_judges) + cover_latin_sets(latin, latin_judges)


TURN_NAMES = {1: 'a quarter turn clockwise', 2: 'a half turn', 3: 'a quarter turn counter-clockwise'}


def left_out_lines(rows):
    """The header lines naming the rows the self-match rule left out."""
    lines = []
    for _, _, t in rows:
        if t.get('self_turns') and 'published' not in t:
            turns = ', '.join(TURN_NAMES[q] for q in t['self_turns'])
            lines.append('//   U+%04X %s (%s)\n' % (ord(t['ch']), t['label'], turns))
    return lines


def main():
    global LEAVE_OUT_SELF_MATCHES
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    judges_ = judges()
    SCRIPT_VETOES.update(script_vetoes())
    first = published_first_row()
    # The table as chosen without the rule, for the rows it leaves out.
    LEAVE_OUT_SELF_MATCHES = False
    left_out = left_out_lines(chosen_rows(first, judges_))
    LEAVE_OUT_SELF_MATCHES = True
    rows = chosen_rows(first, judges_)
    open_angle_limits(rows, judges_)
    check(rows)
    table = [[0] * 12 for _ in GROUPS]
    for g, holes, _ in rows:
        table[g][holes] += 1
    with open(sys.argv[1], 'w', encoding='utf-8') as out:
        out.write('// Generated by tools/orientation/shape_templates.py; do not edit.\n')
        out.write('// Shape templates: by script group, hole class, character and sample set.\n')
        out.write('// The first row is the published one, carried as published: U+4E01 with\n'
                  '// its magnitudes, energy, residual and L1 limits, width-to-height window,\n'
                  '// angle limit and start below. Its distance and angle signatures and its\n'
                  '// label are those of the generator\'s rendering whose magnitudes lie\n'
                  '// nearest the published ones: %s, at L1 %d.\n' % (first['label'], first['published']))
        out.write('// Rows left out: a row whose own outline, turned by a quarter or half\n'
                  '// turn, still passes the row\'s measured limits read from where an\n'
                  '// upright character starts cannot tell the turns of its character\n'
                  '// apart and votes for a wrong one (an almost symmetric ring such as\n'
                  '// U+3147 votes at every turn). Other characters of the same class take\n'
                  '// their place, so the class counts stay. (The twelve rows whose angle\n'
                  '// check the table opens are judged before it is opened.) Left out, with\n'
                  '// the turns they match at:\n')
        out.writelines(left_out)
        out.write('#include "orientation/shape_templates.h"\n\n')
        out.write('const int32_t kAOShapeClassCounts[AO_SHAPE_GROUPS][AO_HOLE_CLASSES] = {\n')
        for counts in table:
            out.write('    {%s},\n' % ', '.join(str(c) for c in counts))
        out.write('};\n\n')
        out.write('const AOShapeTemplate kAOShapeTemplates[AO_SHAPE_TEMPLATE_COUNT] = {\n')
        for _, _, t in rows:
            out.write(c_row(t) + '\n')
        out.write('};\n')


if __name__ == '__main__':
    main()
