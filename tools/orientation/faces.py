"""The faces of the orientation shape templates, and the faces kept from them.

Every face comes from a Debian font package (tools/setup.sh installs them).
Per script, GENERATOR lists the faces the template generator draws and
chooses its rows on; JUDGE lists faces no row is made from, on whose text
the generator judges its rows (and chooses among them), and in which the
orientation tests draw their pages (TESTS, with DejaVu for Latin text);
HELD_OUT lists faces nothing but the orientation benchmark opens, so that
its figures for them tell how the templates serve faces that neither made
nor judged them. A face is in one of the lists only.

A face is (name, font path, face index, stroke, style); the stroke
emboldens the outlines by that many pixels each side (FreeType's stroker
through PIL); a Latin face's style (serif, sans, condensed, italic,
typewriter, script) lets figures and tests be read by the kind of face.
A generator face's name is at most 12 characters: with "-" and the size
it is a template's label, 15 characters and the NUL.
"""
from typing import NamedTuple


class Face(NamedTuple):
    name: str
    path: str
    index: int = 0
    stroke: int = 0
    style: str = ''


LIB = '/usr/share/fonts/truetype/liberation/'
DEJAVU = '/usr/share/fonts/truetype/dejavu/'
WQY = '/usr/share/fonts/truetype/wqy/'
ARPHIC = '/usr/share/fonts/truetype/arphic/'
IPA = '/usr/share/fonts/opentype/'
NANUM = '/usr/share/fonts/truetype/nanum/'
CWTEX = '/usr/share/fonts/truetype/cwtex/'
BAEKMUK = '/usr/share/fonts/truetype/baekmuk/'
TT = '/usr/share/fonts/truetype/'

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

# Faces that judge the rows and draw the orientation tests' pages; no row
# is made from them. The generator draws the scripts' text in them, also at
# the small size of text scanned at 150 and 200 dpi, and leaves out every
# row that reads any of it at a wrong turn: faces it was not made from
# differ more than its own renderings do. (fonts-wqy-microhei,
# fonts-arphic-ukai, fonts-arphic-gbsn00lp, fonts-arphic-gkai00mp,
# fonts-smiley-sans, fonts-vlgothic, fonts-ipafont-mincho,
# fonts-sawarabi-mincho, fonts-aoyagi-kouzan-t, fonts-unfonts-core,
# fonts-baekmuk, fonts-alee, fonts-lexi-gulim, fonts-dejavu-core.)
MICRO_HEI = Face('MicroHei', WQY + 'wqy-microhei.ttc')
UKAI = Face('UKai', ARPHIC + 'ukai.ttc')
GBSN = Face('GBSn', TT + 'arphic-gbsn00lp/gbsn00lp.ttf')
GKAI = Face('GKai', TT + 'arphic-gkai00mp/gkai00mp.ttf')
SMILEY = Face('Smiley', TT + 'smiley-sans/SmileySans-Oblique.ttf')
VL_GOTHIC = Face('VLGothic', TT + 'vlgothic/VL-Gothic-Regular.ttf')
IPA_MINCHO = Face('IPAMincho', IPA + 'ipafont-mincho/ipam.ttf')
SAWARABI_MINCHO = Face('SawarabiM', TT + 'sawarabi-mincho/sawarabi-mincho-medium.ttf')
KOUZAN = Face('KouzanT', TT + 'aoyagi-kouzan-t/AoyagiKouzanT.ttf')
UN_FACES = [Face(n, TT + 'unfonts-core/' + n + '.ttf') for n in ('UnBatang', 'UnDotum', 'UnGungseo')]
BAEKMUK_FACES = [Face('Baekmuk' + n.capitalize(), BAEKMUK + n + '.ttf') for n in ('batang', 'gulim')]
BANDAL = Face('Bandal', TT + 'alee/Bandal.ttf')
LEXI_GULIM = Face('LexiGulim', TT + 'lexi/LexiGulim.ttf')
DEJAVU_FACES = [Face(n, DEJAVU + n + '.ttf', style=s) for n, s in (
    ('DejaVuSans', 'sans'), ('DejaVuSerif', 'serif'), ('DejaVuSansCondensed', 'condensed'),
    ('DejaVuSerif-Italic', 'italic'), ('DejaVuSans-Oblique', 'italic'), ('DejaVuSansMono', 'typewriter'))]
# Latin faces of the kinds DejaVu lacks, for the tests' pages: a chancery
# script, italics of other designs, a typewriter face (fonts-urw-base35).
URW = '/usr/share/fonts/opentype/urw-base35/'
URW_FACES = [Face(n, URW + n + '.otf', style=s) for n, s in (
    ('Z003-MediumItalic', 'script'), ('P052-Italic', 'italic'), ('NimbusSans-Italic', 'italic'),
    ('URWBookman-LightItalic', 'italic'), ('NimbusMonoPS-Regular', 'typewriter'),
    ('NimbusSansNarrow-Regular', 'condensed'), ('C059-Roman', 'serif'))]
# The Latin judging face, a formal script whose hairlines and loops come
# and go with the size (fonts-levien-typoscript; it draws part of the
# alphabet only): no other face the generator sees draws Latin strokes
# that thin or that slanted, and a row made from a CJK face can take them
# for a kana stroke at a wrong turn. Its letters only veto rows (the
# Liberation faces judge the rest); the tests draw a strip of it.
TYPO_SCRIPT = Face('TypoScript', '/usr/share/fonts/opentype/levien/TypoScript.otf', style='script')

# Faces nothing but the orientation benchmark opens: its figures for them
# tell how the templates serve faces that neither made nor judged them.
# (fonts-arphic-bsmi00lp, fonts-arphic-bkai00mp, fonts-cwtex-fs,
# fonts-cwtex-heib, fonts-sawarabi-gothic, fonts-motoya-l-maruberi,
# fonts-motoya-l-cedar, fonts-lexi-saebom, fonts-naver-d2coding,
# fonts-unfonts-extra, fonts-droid-fallback, fonts-crosextra-carlito,
# fonts-crosextra-caladea, fonts-ebgaramond, fonts-open-sans,
# fonts-linuxlibertine, fonts-gnutypewriter, fonts-dancingscript.)
OT = '/usr/share/fonts/opentype/'
DROID = Face('DroidFallback', TT + 'droid/DroidSansFallbackFull.ttf')
HELD_OUT = {
    'latin': [Face(n, p, style=s) for n, p, s in (
        ('Carlito', TT + 'crosextra/Carlito-Regular.ttf', 'sans'),
        ('Caladea', TT + 'crosextra/Caladea-Regular.ttf', 'serif'),
        ('EBGaramond', OT + 'ebgaramond/EBGaramond12-Regular.otf', 'serif'),
        ('OpenSans', TT + 'open-sans/OpenSans-Regular.ttf', 'sans'),
        ('OpenSansCond', TT + 'open-sans/OpenSans-CondLight.ttf', 'condensed'),
        ('LinBiolinum', OT + 'linux-libertine/LinBiolinum_R.otf', 'sans'),
        ('CarlitoI', TT + 'crosextra/Carlito-Italic.ttf', 'italic'),
        ('CaladeaI', TT + 'crosextra/Caladea-Italic.ttf', 'italic'),
        ('EBGaramondI', OT + 'ebgaramond/EBGaramond12-Italic.otf', 'italic'),
        ('OpenSansI', TT + 'open-sans/OpenSans-Italic.ttf', 'italic'),
        ('LinLibertineI', OT + 'linux-libertine/LinLibertine_RI.otf', 'italic'),
        ('LinBiolinumI', OT + 'linux-libertine/LinBiolinum_RI.otf', 'italic'),
        ('GNUTypewriter', TT + 'gnutypewriter/GNUTypewriter.ttf', 'typewriter'),
        ('DancingScript', OT + 'dancingscript/DancingScript-Regular.otf', 'script'))],
    'chinese': [Face('BSmi', TT + 'arphic-bsmi00lp/bsmi00lp.ttf'), Face('BKai', TT + 'arphic-bkai00mp/bkai00mp.ttf'),
                Face('CwFangSong', CWTEX + 'cwfs.ttf'), Face('CwHeiBold', CWTEX + 'cwheib.ttf'), DROID],
    'japanese': [Face('SawarabiG', TT + 'sawarabi-gothic/sawarabi-gothic-medium.ttf'),
                 Face('Maruberi', TT + 'motoya-l-maruberi/MTLmr3m.ttf'),
                 Face('Cedar', TT + 'motoya-l-cedar/MTLc3m.ttf'), DROID],
    'korean': [Face('LexiSaebom', TT + 'lexi/LexiSaebomR.ttf'),
               Face('D2Coding', TT + 'naver-d2coding/D2Coding-Ver1.3.2-20180524-all.ttc'),
               Face('UnShinmun', TT + 'unfonts-extra/UnShinmun.ttf'), Face('UnPen', TT + 'unfonts-extra/UnPen.ttf'),
               DROID],
}

SCRIPTS = ('latin', 'chinese', 'japanese', 'korean')

GENERATOR = {
    'latin': LIBERATION,
    'chinese': [ZEN_HEI, ZEN_HEI_BOLD, UMING, CW_KAI, IPA_GOTHIC, NANUM_GOTHIC],
    'japanese': [ZEN_HEI, ZEN_HEI_BOLD, IPA_GOTHIC, UMING, NANUM_GOTHIC, NANUM_MYEONGJO],
    'korean': [ZEN_HEI, ZEN_HEI_BOLD, NANUM_GOTHIC, NANUM_GOTHIC_BOLD, NANUM_MYEONGJO, NANUM_BARUN, NANUM_ROUND],
}

JUDGE = {
    'latin': [TYPO_SCRIPT],
    'chinese': [MICRO_HEI, UKAI, GBSN, GKAI, SMILEY],
    'japanese': [MICRO_HEI, VL_GOTHIC, IPA_MINCHO, SAWARABI_MINCHO, KOUZAN],
    'korean': UN_FACES + BAEKMUK_FACES + [BANDAL, LEXI_GULIM],
}


# The faces the orientation tests draw their pages in: the judging faces,
# and DejaVu and URW faces for Latin text (the Liberation rows are judged
# on their own faces and read Latin text in faces they were not made from
# as they are).
TESTS = dict(JUDGE, latin=DEJAVU_FACES + URW_FACES)


def _paths(sets):
    return {f.path for faces in sets.values() for f in faces}


assert not _paths(GENERATOR) & _paths(JUDGE), 'a judging face is one the generator makes rows from'
assert not _paths(HELD_OUT) & (_paths(GENERATOR) | _paths(TESTS)), 'a held-out face is one the generator or a test opens'
