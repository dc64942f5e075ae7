"""The faces of the orientation shape templates, and the faces kept from them.

Every face comes from a Debian font package (tools/setup.sh installs them).
Per script, GENERATOR lists the faces the template generator draws and
chooses its rows on; HELD_OUT lists faces it never opens, which only the
orientation benchmark draws its pages in, so that its figures for them tell
how the templates serve faces they were not made from. A face is in one
list or the other, never in both.

A face is (name, font path, face index, stroke); the stroke emboldens the
outlines by that many pixels each side (FreeType's stroker through PIL).
A generator face's name is at most 12 characters: with "-" and the size
it is a template's label, 15 characters and the NUL.
"""
from typing import NamedTuple


class Face(NamedTuple):
    name: str
    path: str
    index: int = 0
    stroke: int = 0


LIB = '/usr/share/fonts/truetype/liberation/'
DEJAVU = '/usr/share/fonts/truetype/dejavu/'
WQY = '/usr/share/fonts/truetype/wqy/'
ARPHIC = '/usr/share/fonts/truetype/arphic/'
IPA = '/usr/share/fonts/opentype/'
NANUM = '/usr/share/fonts/truetype/nanum/'
CWTEX = '/usr/share/fonts/truetype/cwtex/'
BAEKMUK = '/usr/share/fonts/truetype/baekmuk/'

# fonts-liberation: metric twins of the faces the character table names.
LIBERATION = [Face(n, LIB + f) for n, f in (
    ('Sans-R', 'LiberationSans-Regular.ttf'), ('Serif-R', 'LiberationSerif-Regular.ttf'),
    ('Sans-B', 'LiberationSans-Bold.ttf'), ('Serif-B', 'LiberationSerif-Bold.ttf'),
    ('Mono-R', 'LiberationMono-Regular.ttf'), ('Narrow-R', 'LiberationSansNarrow-Regular.ttf'),
    ('Mono-B', 'LiberationMono-Bold.ttf'), ('Narrow-B', 'LiberationSansNarrow-Bold.ttf'),
    ('Sans-I', 'LiberationSans-Italic.ttf'), ('Serif-I', 'LiberationSerif-Italic.ttf'),
    ('Sans-BI', 'LiberationSans-BoldItalic.ttf'), ('Serif-BI', 'LiberationSerif-BoldItalic.ttf'),
    ('Mono-I', 'LiberationMono-Italic.ttf'), ('Narrow-I', 'LiberationSansNarrow-Italic.ttf'),
    ('Mono-BI', 'LiberationMono-BoldItalic.ttf'), ('Narrow-BI', 'LiberationSansNarrow-BoldItalic.ttf'),
)]

# CJK faces the generator uses: Hei (gothic), Ming, Kai (brush), Japanese
# gothic, and Korean gothic, myeongjo and rounded faces. cwTeX Kai draws
# traditional characters only; it is its own design, not one of Arphic's
# (AR PL UKai, held out, is made from Arphic's Kai faces).
ZEN_HEI = Face('ZenHei', WQY + 'wqy-zenhei.ttc')
ZEN_HEI_BOLD = Face('ZenHeiB', WQY + 'wqy-zenhei.ttc', 0, 1)  # Zen Hei's faces share their outlines
UMING = Face('UMing', ARPHIC + 'uming.ttc')
CW_KAI = Face('CwKai', CWTEX + 'cwkai.ttf')
IPA_GOTHIC = Face('IPAGothic', IPA + 'ipafont-gothic/ipag.ttf')
NANUM_GOTHIC = Face('NanumGothic', NANUM + 'NanumGothic.ttf')
NANUM_GOTHIC_BOLD = Face('NanumGothicB', NANUM + 'NanumGothicBold.ttf')
NANUM_MYEONGJO = Face('NanumMyeong', NANUM + 'NanumMyeongjo.ttf')
NANUM_BARUN = Face('NanumBarun', NANUM + 'NanumBarunGothic.ttf')
NANUM_ROUND = Face('NanumRound', NANUM + 'NanumSquareRoundR.ttf')

# Faces the generator never opens.
MICRO_HEI = Face('MicroHei', WQY + 'wqy-microhei.ttc')
UKAI = Face('UKai', ARPHIC + 'ukai.ttc')
IPA_MINCHO = Face('IPAMincho', IPA + 'ipafont-mincho/ipam.ttf')
BAEKMUK_FACES = [Face('Baekmuk' + n.capitalize(), BAEKMUK + n + '.ttf') for n in ('batang', 'dotum', 'gulim', 'hline')]
DEJAVU_FACES = [Face(n, DEJAVU + n + '.ttf') for n in (
    'DejaVuSans', 'DejaVuSerif', 'DejaVuSansMono', 'DejaVuSansCondensed', 'DejaVuSerifCondensed', 'DejaVuSans-Bold')]

SCRIPTS = ('latin', 'chinese', 'japanese', 'korean')

GENERATOR = {
    'latin': LIBERATION,
    'chinese': [ZEN_HEI, ZEN_HEI_BOLD, UMING, CW_KAI, IPA_GOTHIC, NANUM_GOTHIC],
    'japanese': [ZEN_HEI, ZEN_HEI_BOLD, IPA_GOTHIC, UMING, NANUM_GOTHIC, NANUM_MYEONGJO],
    'korean': [ZEN_HEI, ZEN_HEI_BOLD, NANUM_GOTHIC, NANUM_GOTHIC_BOLD, NANUM_MYEONGJO, NANUM_BARUN, NANUM_ROUND],
}

HELD_OUT = {
    'latin': DEJAVU_FACES,
    'chinese': [MICRO_HEI, UKAI],
    'japanese': [MICRO_HEI, IPA_MINCHO],
    'korean': [MICRO_HEI] + BAEKMUK_FACES,
}

_generator_paths = {f.path for faces in GENERATOR.values() for f in faces}
assert not any(f.path in _generator_paths for faces in HELD_OUT.values() for f in faces), \
    'a held-out face is one the generator uses'
