#!/usr/bin/python3
"""Renders strips of Chinese, Japanese and Korean text at 300 dpi in
WenQuanYi Zen Hei (one of the faces the shape templates are made from),
of Chinese text in the brush-drawn cwTeX Kai (another of them), and of
Latin text in DejaVu Sans and Serif (faces the templates were not made
from), each at 0, 90, 180 and 270 degrees counter-clockwise, as binary
PGM files: <script>_<turn>.pgm;
a blank and a photograph-like strip without text, blank_<turn>.pgm and
photo_<turn>.pgm; and a strip of Latin text in the formal script Typo
Script (one of the faces that judge the shape templates),
latin_script_<turn>.pgm, with the outlines of its letters one by one at
the sizes of 9- to 12-point text at 300 dpi, traced as the library traces
them, in latin_script_letters.txt (a line a letter outline: the letter, the
size, the hole count and the points x y ...).

Usage: script_pages.py OUTPUT_FOLDER
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FACE = '/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc'
LATIN_FACES = {
    'latin_sans': '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
    'latin_serif': '/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf',
}
# A formal script (one of the generator's judging faces): hairline
# loops and joins that the shape rows must not take for turned kana
# strokes. The face draws part of the alphabet only; the strip keeps the
# letters it draws.
SCRIPT_FACE = '/usr/share/fonts/opentype/levien/TypoScript.otf'  # faces.TYPO_SCRIPT
# Kai strokes taper and hook where Hei and Ming strokes end square; the
# face draws traditional characters only.
KAI_FACE = '/usr/share/fonts/truetype/cwtex/cwkai.ttf'
KAI_TEXT = ('我們在這裡討論關於文件掃描的問題並且希望每一頁都能夠自動地轉到正確的方向'
            '這個系統可以處理很多不同的紙張和格式包括表格發票和合同以及各種證件'
            '請在下面的空白處填寫您的姓名地址電話號碼和電子郵件然後交給工作人員')
LATIN = ('Please find enclosed the signed copy of the agreement together with the invoice for '
         'the third quarter and a short report on the delivery schedule for next year ')
TEXTS = {
    'chinese': ('我们在这里讨论关于文件扫描的问题并且希望每一页都能够自动地转到正确的方向'
                '这个系统可以处理很多不同的纸张和格式包括表格发票和合同以及各种证件'
                '请在下面的空白处填写您的姓名地址电话号码和电子邮件然后交给工作人员'),
    'japanese': ('これはスキャナーのテストです。ページのむきをただしくなおすために、'
                 'ひらがなとカタカナのぶんしょうをよみとります。すべてのページがただしく'
                 'よめるように、ソフトウェアはもじのかたちをしらべます。'),
    'korean': ('이것은 스캐너 시험입니다 페이지의 방향을 바르게 고치기 위해 글자의 모양을 '
               '살펴봅니다 모든 페이지가 바르게 읽히도록 소프트웨어는 문자를 조사합니다 '
               '구름 위로 큰 꿈을 꾸는 우리 국민 모두 함께 웃음 가득한 하루를 보냅시다'),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(11)
    font = ImageFont.truetype(FACE, 44)  # about 10.5 points at 300 dpi
    strips = [(script, font, text, 44) for script, text in TEXTS.items()]
    strips.append(('chinese_kai', ImageFont.truetype(KAI_FACE, 44), KAI_TEXT, 44))
    strips += [(name, ImageFont.truetype(path, 42), LATIN, 60) for name, path in LATIN_FACES.items()]
    for script, font, text, length in strips:
        save(strip(rng, font, text, length), out, script)
    photo = Image.linear_gradient('L').resize((2480, 1500))
    draw = ImageDraw.Draw(photo)
    for _ in range(30):
        x, y, r = rng.randrange(2480), rng.randrange(1500), rng.randrange(40, 400)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=rng.randrange(256))
    save(photo.filter(ImageFilter.GaussianBlur(12)), out, 'photo')
    save(Image.new('L', (2480, 1500), 245), out, 'blank')
    script_font = ImageFont.truetype(SCRIPT_FACE, 42)
    script_text = ' '.join(c for c in LATIN.upper() + LATIN if c != ' ' and draws(script_font, c))
    save(strip(random.Random(12), script_font, script_text, 60), out, 'latin_script')
    write_letters(os.path.join(out, 'latin_script_letters.txt'))


def write_letters(path):
    """The script face's letter outlines, rendered and traced the way the
    shape template generator judges its rows on them."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools',
                                    'orientation'))
    import faces
    import shape_templates
    with open(path, 'w') as out:
        for size in shape_templates.SCRIPT_TEXT_SIZES:
            smp = shape_templates.sample(faces.TYPO_SCRIPT, size)
            for ch in shape_templates.LATIN_TEXT:
                a = None if shape_templates.lacks(ch, smp) else shape_templates.render(ch, smp)
                for pts, holes in shape_templates.outlines(a) if a is not None else []:
                    if len(pts) >= 32 and holes <= 10:
                        out.write('%s %d %d %s\n' % (ch, size, holes, ' '.join('%d %d' % (x, y) for x, y in pts)))


def strip(rng, font, text, length):
    """Lines of the text from seeded starting points."""
    page = Image.new('L', (2480, 1500), 245)
    draw = ImageDraw.Draw(page)
    y = 150
    while y < 1300:
        start = rng.randrange(len(text))
        line = (text * 2)[start:start + length]
        draw.text((150, y), line, font=font, fill=20)
        y += 70
    return page


def draws(font, ch):
    """Whether the face draws ch with a glyph of its own."""
    missing, mask = font.getmask('\U000F0000'), font.getmask(ch)
    return ch == ' ' or (mask.getbbox() is not None and (mask.size != missing.size or bytes(mask) != bytes(missing)))


def save(page, out, name):
    for turn in (0, 90, 180, 270):
        page.rotate(turn, expand=True).save(os.path.join(out, f'{name}_{turn}.pgm'))


if __name__ == '__main__':
    main()
