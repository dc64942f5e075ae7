#!/usr/bin/python3
"""Draws the upright A4 pages of the orientation benchmark with PIL
(test-only), one page per request, seeded by the page number.

Reads lines "KIND NUMBER PATH" on standard input, KIND one of text, face,
blank, photo; writes the page as binary PGM (gray) or PPM (colour) to PATH
and answers "done KIND SCRIPT FACES FACE DPI" (or "failed"). Text pages
cycle through Latin, Chinese, Japanese and Korean text, forms and text
beside a photograph, each in a face the template generator used and in a
held-out face (tools/orientation/faces.py: GENERATOR and HELD_OUT); FACES
says which ("generator" or "held-out"). Every other text page is in
colour. Face pages are the orientation tests' letters, invoices and running
text (lumivex/orientation/tests/face_pages.py) in the held-out faces at
150, 200 or 300 dpi, cycling through Chinese, Japanese, Korean and Latin;
KIND is their layout. Blank and photo pages answer "done blank - - - 300".

Usage: bench_orientation_pages.py
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools', 'orientation'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lumivex', 'orientation', 'tests'))
import face_pages  # noqa: E402  (the tests' seeded pages)
import faces  # noqa: E402  (the generator's face lists)

WIDTH, HEIGHT = 2480, 3508
KINDS = ('latin', 'chinese', 'japanese', 'korean', 'form', 'text+photo')
SCRIPT_OF = {'latin': 'latin', 'chinese': 'chinese', 'japanese': 'japanese', 'korean': 'korean',
             'form': 'latin', 'text+photo': 'latin'}
FACE_SETS = (('generator', faces.GENERATOR), ('held-out', faces.HELD_OUT))

WORDS = ('the quick brown fox jumps over a lazy dog while seven wizards quietly hex every jovial graph '
         'Invoice Report Total 2024 Amount 4578 Reference Customer Account Statement Please return '
         'this part with your payment before the end of the month thank you for your order').split()
# Common Chinese characters (the first rows of a frequency list).
CHINESE = ('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面'
           '而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好'
           '应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道')
JAPANESE = ('これは書類の読み取りを確かめるための文章です。ページの向きを正しく直すために、ひらがなとカタカナの'
            '形を調べます。お客様のご住所とお電話番号を下の欄にご記入ください。請求書は今月の末までにお送りいたします。'
            'ご不明な点がございましたら、担当の者までお問い合わせください。どうぞよろしくお願い申し上げます。'
            'ソフトウェアの設定を変更したあとは、もう一度スキャンしてから保存してください。')
# Half-width katakana as forms and bank slips print them.
JAPANESE_HALF = 'ｶﾌﾞｼｷｶﾞｲｼｬ ｾｲｷｭｳｼｮ ｺﾞｳｹｲｷﾝｶﾞｸ ﾌﾘｺﾐｻｷ ﾃｽｳﾘｮｳ ｵﾄﾞｹｻｷ ﾒｲｷﾞﾆﾝ ﾆｭｳｷﾝﾋﾞ ｼﾃﾝﾒｲ ﾔﾏﾀﾞ ﾀﾛｳ '
KOREAN = ('이 문서는 스캐너가 쪽의 방향을 스스로 알아내는지 확인하기 위해 만들었습니다. 고객님의 주소와 전화번호를 '
          '아래 칸에 적어 주십시오. 청구서는 이번 달 말일까지 보내 드리겠습니다. 궁금한 점이 있으시면 담당자에게 '
          '언제든지 문의해 주십시오. 설정을 바꾼 뒤에는 다시 읽어서 저장해 주시기 바랍니다. 좋은 하루 보내십시오.')
FORM_LABELS = ('Name', 'Address', 'City', 'Postal code', 'Date of birth', 'Account number', 'Signature',
               'Telephone', 'Amount', 'Reference', 'Country', 'Email')

_missing = {}


def font(face, size):
    return ImageFont.truetype(face.path, size, index=face.index)


def draws(face, ch):
    """Whether the face has a glyph of its own for ch (not its missing box
    and not nothing)."""
    key = (face, ch)
    if key not in _missing:
        f = font(face, 40)
        box, mask = f.getmask('\U000F0000'), f.getmask(ch)
        _missing[key] = mask.getbbox() is not None and (mask.size != box.size or bytes(mask) != bytes(box))
    return _missing[key]


def ink_colour(rng, colour):
    if not colour:
        return rng.randrange(0, 60)
    return rng.choice(((20, 30, 110), (10, 10, 10), (110, 20, 20), (20, 80, 30)))


def paper(rng, colour):
    if not colour:
        return Image.new('L', (WIDTH, HEIGHT), rng.randrange(225, 250))
    return Image.new('RGB', (WIDTH, HEIGHT), (rng.randrange(220, 250), rng.randrange(220, 250), rng.randrange(200, 240)))


def latin_lines(draw, rng, colour, box, face, size=None):
    f = font(face, size or rng.choice((33, 38, 42, 50)))
    left, top, right, bottom = box
    height = f.getbbox('Hg')[3]
    y = top
    while y + height < bottom:
        line = ''
        while True:
            word = rng.choice(WORDS)
            if f.getlength(line + ' ' + word) > right - left:
                break
            line = (line + ' ' + word).strip()
        draw.text((left, y), line, font=f, fill=ink_colour(rng, colour))
        y += int(height * rng.uniform(1.4, 1.8))


def cjk_lines(draw, rng, colour, box, face, script):
    """Lines of the script's text in the face, drawn from a random place of
    the text; characters the face lacks are left out. Japanese pages get a
    line of half-width katakana now and then where the face has them."""
    size = rng.choice((40, 46, 54))
    f = font(face, size)
    text = {'chinese': CHINESE, 'japanese': JAPANESE, 'korean': KOREAN}[script]
    text = ''.join(ch for ch in text if ch == ' ' or draws(face, ch))
    half = JAPANESE_HALF if script == 'japanese' and all(draws(face, ch) for ch in JAPANESE_HALF if ch != ' ') else ''
    left, top, right, bottom = box
    y = top
    while y + size < bottom:
        source = half if half and rng.random() < 0.2 else text
        start = rng.randrange(len(source))
        line = ''
        for ch in (source * 3)[start:]:
            if f.getlength(line + ch) > right - left:
                break
            line += ch
        if script == 'chinese':
            line = ''.join(rng.choice(text) for _ in range(len(line)))
        ink = ink_colour(rng, colour)
        draw.text((left, y), line, font=f, fill=ink, stroke_width=face.stroke, stroke_fill=ink)
        y += int(size * 1.6)


def form(draw, rng, colour, face):
    f = font(face, 40)
    ink = ink_colour(rng, colour)
    draw.text((250, 220), 'APPLICATION FORM ' + str(rng.randrange(100, 999)), font=f, fill=ink)
    y = 400
    while y < HEIGHT - 500:
        label = rng.choice(FORM_LABELS)
        draw.text((250, y), label, font=f, fill=ink)
        draw.rectangle((900, y - 15, WIDTH - 250, y + 65), outline=ink, width=3)
        if rng.random() < 0.5:
            draw.text((930, y), ' '.join(rng.choice(WORDS) for _ in range(4)), font=f, fill=ink)
        y += 150
    latin_lines(draw, rng, colour, (250, y, WIDTH - 250, HEIGHT - 200), face, size=34)


def photo_block(page, rng, box):
    left, top, right, bottom = box
    block = Image.linear_gradient('L').resize((right - left, bottom - top)).convert(page.mode)
    draw = ImageDraw.Draw(block)
    for _ in range(25):
        x, y, r = rng.randrange(right - left), rng.randrange(bottom - top), rng.randrange(30, 300)
        fill = rng.randrange(256) if page.mode == 'L' else tuple(rng.randrange(256) for _ in range(3))
        draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)
    page.paste(block.filter(ImageFilter.GaussianBlur(10)), (left, top))


def text_page(number):
    """The page, its kind, its face set and its face."""
    rng = random.Random(number)
    colour = number % 2 == 1
    set_name, by_script = FACE_SETS[(number // 2) % 2]
    kind = KINDS[(number // 4) % len(KINDS)]
    script = SCRIPT_OF[kind]
    face = rng.choice(by_script[script])
    page = paper(rng, colour)
    draw = ImageDraw.Draw(page)
    body = (220, 250, WIDTH - 220, HEIGHT - 250)
    if kind == 'latin':
        latin_lines(draw, rng, colour, body, face)
    elif kind == 'form':
        form(draw, rng, colour, face)
    elif kind == 'text+photo':
        photo_block(page, rng, (220, 250, WIDTH - 220, 1500))
        latin_lines(draw, rng, colour, (220, 1650, WIDTH - 220, HEIGHT - 250), face)
    else:
        cjk_lines(draw, rng, colour, body, face, script)
    return page, '%s %s %s %s 300' % (kind, script, set_name, face.name)


def blank_page(number):
    rng = random.Random(10000 + number)
    page = paper(rng, number % 2 == 1)
    noise = Image.effect_noise((WIDTH, HEIGHT), 4).convert(page.mode)
    return Image.blend(page, noise, 0.05), 'blank - - - 300'


def photo_page(number):
    rng = random.Random(20000 + number)
    page = paper(rng, number % 2 == 1)
    photo_block(page, rng, (0, 0, WIDTH, HEIGHT))
    return page, 'photo - - - 300'


def held_out_face_page(number):
    """A page of the orientation tests' kinds in a held-out face."""
    script = faces.SCRIPTS[number % len(faces.SCRIPTS)]
    page, layout, face, dpi = face_pages.draw_page('held-out', script, number)
    return page, '%s %s held-out %s %d' % (layout, script, face, dpi)


def main():
    makers = {'text': text_page, 'face': held_out_face_page, 'blank': blank_page, 'photo': photo_page}
    for line in sys.stdin:
        kind, number, path = line.split(maxsplit=2)
        try:
            page, what = makers[kind](int(number))
            page.save(path.strip(), format='PPM')
            print('done', what, flush=True)
        except (KeyError, ValueError, OSError):
            print('failed', flush=True)


if __name__ == '__main__':
    main()
