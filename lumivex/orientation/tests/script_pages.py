#!/usr/bin/python3
"""Renders strips of Chinese, Japanese and Korean text at 300 dpi in
WenQuanYi Zen Hei (one of the faces the shape templates are made from),
of Chinese text in the brush-drawn cwTeX Kai (another of them), and of
Latin text in DejaVu Sans and Serif (faces the templates were not made
from), each at 0, 90, 180 and 270 degrees counter-clockwise, as binary
PGM files: <script>_<turn>.pgm;
and a blank and a photograph-like strip without text, blank_<turn>.pgm and
photo_<turn>.pgm.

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
        page = Image.new('L', (2480, 1500), 245)
        draw = ImageDraw.Draw(page)
        y = 150
        while y < 1300:
            start = rng.randrange(len(text))
            line = (text * 2)[start:start + length]
            draw.text((150, y), line, font=font, fill=20)
            y += 70
        save(page, out, script)
    photo = Image.linear_gradient('L').resize((2480, 1500))
    draw = ImageDraw.Draw(photo)
    for _ in range(30):
        x, y, r = rng.randrange(2480), rng.randrange(1500), rng.randrange(40, 400)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=rng.randrange(256))
    save(photo.filter(ImageFilter.GaussianBlur(12)), out, 'photo')
    save(Image.new('L', (2480, 1500), 245), out, 'blank')


def save(page, out, name):
    for turn in (0, 90, 180, 270):
        page.rotate(turn, expand=True).save(os.path.join(out, f'{name}_{turn}.pgm'))


if __name__ == '__main__':
    main()
