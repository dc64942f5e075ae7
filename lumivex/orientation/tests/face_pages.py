#!/usr/bin/python3
"""Draws seeded A4 pages of Chinese, Japanese, Korean and Latin text with
PIL (test-only) in the Debian faces tools/orientation/faces.py lists, at
150, 200 or 300 dpi, as binary PGM files (gray, upright).

A page's seed draws its layout (a letter: address block, date, heading and
paragraphs; an invoice: a header, a ruled table of items, quantities and
amounts, and a total; or lines of running text), its face among the set's
faces of the script, its type size (9 to 12 points), its resolution, its
ink and paper levels and its margins. Chinese pages take simplified text,
or traditional text in a face that lacks the simplified characters;
characters a face lacks are left out.

Usage: face_pages.py SET SCRIPT SEED OUTPUT.pgm
  SET is "judge" (the faces that judge the shape templates; the tests use
  them) or "held-out" (faces that no template, judge or test opens: the
  benchmark's held-out figures). Prints "LAYOUT FACE DPI".
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'orientation'))
import faces  # noqa: E402  (the face lists)

SIMPLIFIED = ('我们在这里讨论关于文件扫描的问题并且希望每一页都能够自动地转到正确的方向这个系统可以处理很多不同的纸张和格式'
              '包括表格发票和合同以及各种证件请在下面的空白处填写您的姓名地址电话号码和电子邮件然后交给工作人员'
              '本公司将于下月初寄出新的产品目录如有任何问题请随时与我们联系感谢您一直以来的支持与合作')
TRADITIONAL = ('我們在這裡討論關於文件掃描的問題並且希望每一頁都能夠自動地轉到正確的方向這個系統可以處理很多不同的紙張和格式'
               '包括表格發票和合同以及各種證件請在下面的空白處填寫您的姓名地址電話號碼和電子郵件然後交給工作人員'
               '本公司將於下月初寄出新的產品目錄如有任何問題請隨時與我們聯繫感謝您一直以來的支持與合作')
JAPANESE = ('拝啓　時下ますますご清栄のこととお慶び申し上げます。平素は格別のお引き立てを賜り、厚く御礼申し上げます。'
            'さて、先日ご依頼いただきました書類の件につきまして、下記のとおりご報告いたします。ご確認のほど、よろしくお願い'
            'いたします。なお、ご不明な点がございましたら、担当者までお気軽にお問い合わせください。請求書は今月末までに'
            'お送りいたします。ソフトウェアの設定を変更したあとは、もう一度スキャンしてから保存してください。')
KOREAN = ('안녕하십니까 지난번에 요청하신 서류에 대하여 아래와 같이 알려 드립니다 확인하여 주시기 바랍니다 궁금한 점이 '
          '있으시면 담당자에게 언제든지 문의해 주십시오 청구서는 이번 달 말일까지 보내 드리겠습니다 고객님의 주소와 '
          '전화번호를 아래 칸에 적어 주십시오 설정을 바꾼 뒤에는 다시 읽어서 저장해 주시기 바랍니다 감사합니다')
LATIN = ('Thank you for your letter of last week concerning the delivery of the documents we ordered in the spring '
         'Please find enclosed the signed copy of the agreement together with the invoice for the third quarter and '
         'a short report on the schedule for next year We would be grateful if you could confirm the dates by return')
ITEMS = {
    'chinese': ('办公用纸', '打印机墨盒', '文件夹', '订书机', '会议室租金', '运输费用'),
    'traditional': ('辦公用紙', '印表機墨水匣', '文件夾', '訂書機', '會議室租金', '運輸費用'),
    'japanese': ('コピー用紙', 'インクカートリッジ', 'ファイル', 'ホチキス', '会議室使用料', '送料'),
    'korean': ('복사 용지', '잉크 카트리지', '서류철', '스테이플러', '회의실 사용료', '운송비'),
    'latin': ('Copy paper', 'Ink cartridge', 'Folders', 'Stapler', 'Meeting room', 'Delivery'),
}
HEADINGS = {
    'chinese': ('发票', '合计', '数量', '金额'),
    'traditional': ('發票', '合計', '數量', '金額'),
    'japanese': ('請求書', '合計', '数量', '金額'),
    'korean': ('청구서', '합계', '수량', '금액'),
    'latin': ('INVOICE', 'Total', 'Qty', 'Amount'),
}
SETS = {"judge": faces.TESTS, "held-out": faces.HELD_OUT}


def draws(font, ch):
    """Whether the face draws ch with a glyph of its own."""
    missing, mask = font.getmask('\U000F0000'), font.getmask(ch)
    return mask.getbbox() is not None and (mask.size != missing.size or bytes(mask) != bytes(missing))


def text_of(script, font):
    """The script's running text in the face: simplified Chinese, or
    traditional where the face lacks the simplified characters."""
    if script == 'chinese' and sum(draws(font, c) for c in SIMPLIFIED[:40]) < 30:
        script = 'traditional'
    text = {'chinese': SIMPLIFIED, 'traditional': TRADITIONAL, 'japanese': JAPANESE, 'korean': KOREAN,
            'latin': LATIN}[script]
    return script, ''.join(c for c in text if c in ' 　' or draws(font, c))


class Page:
    def __init__(self, rng, dpi):
        self.dpi = dpi
        self.width, self.height = int(8.27 * dpi), int(11.69 * dpi)
        self.image = Image.new('L', (self.width, self.height), rng.randrange(225, 252))
        self.draw = ImageDraw.Draw(self.image)
        self.ink = rng.randrange(0, 70)
        self.left = int(rng.uniform(0.7, 1.1) * dpi)
        self.right = self.width - int(rng.uniform(0.7, 1.1) * dpi)
        self.y = int(rng.uniform(0.7, 1.2) * dpi)
        self.bottom = self.height - int(0.8 * dpi)

    def line(self, font, text, x=None):
        self.draw.text((self.left if x is None else x, self.y), text, font=font, fill=self.ink)


def fit(font, text, start, width, words):
    """The longest run of text from start that fits the width (whole words
    in Latin and Korean text)."""
    out = ''
    for ch in (text * 3)[start:]:
        if font.getlength(out + ch) > width:
            break
        out += ch
    if words and ' ' in out.strip():
        out = out[:out.rstrip().rfind(' ')]
    return out.strip()


def paragraphs(page, rng, font, text, words, step, until):
    while page.y + step < until:
        lines = rng.randrange(2, 7)
        for k in range(lines):
            if page.y + step >= until:
                return
            width = page.right - page.left if k < lines - 1 else rng.uniform(0.2, 0.9) * (page.right - page.left)
            page.line(font, fit(font, text, rng.randrange(len(text)), width, words))
            page.y += step
        page.y += step // 2


def letter(page, rng, font, script, text, step):
    words = script in ('latin', 'korean')
    for _ in range(rng.randrange(3, 5)):  # the address block
        page.line(font, fit(font, text, rng.randrange(len(text)), (page.right - page.left) * 0.4, words))
        page.y += step
    page.y += step
    date = '2026-%02d-%02d' % (rng.randrange(1, 13), rng.randrange(1, 29))
    page.line(font, date, x=page.right - int(font.getlength(date)))
    page.y += 2 * step
    paragraphs(page, rng, font, text, words, step, page.bottom)


def invoice(page, rng, font, script, step):
    key = script if script in HEADINGS else 'latin'
    heading, total, qty, amount = HEADINGS[key]
    big = font.font_variant(size=int(font.size * 1.6))
    page.line(big, heading)
    page.y += 3 * step
    columns = [page.left, page.left + int(0.55 * (page.right - page.left)), page.left + int(0.72 * (page.right - page.left))]
    rule = max(1, page.dpi // 100)
    page.draw.line((page.left, page.y - step // 4, page.right, page.y - step // 4), fill=page.ink, width=rule)
    for text, x in zip(('', qty, amount), columns):
        page.line(font, text, x=x)
    page.y += step
    rows = rng.randrange(6, 14)
    for _ in range(rows):
        page.draw.line((page.left, page.y - step // 4, page.right, page.y - step // 4), fill=page.ink, width=rule)
        page.line(font, rng.choice(ITEMS[key]), x=columns[0] + step // 2)
        page.line(font, str(rng.randrange(1, 40)), x=columns[1])
        page.line(font, '%d.%02d' % (rng.randrange(10, 5000), rng.randrange(100)), x=columns[2])
        page.y += int(step * 1.3)
    page.draw.line((page.left, page.y - step // 4, page.right, page.y - step // 4), fill=page.ink, width=rule)
    page.line(font, total, x=columns[1])
    page.line(font, '%d.%02d' % (rng.randrange(1000, 90000), rng.randrange(100)), x=columns[2])
    page.y += 2 * step


def draw_page(face_set, script, seed):
    rng = random.Random('%s/%s/%d' % (face_set, script, seed))
    face = rng.choice(SETS[face_set][script])
    dpi = rng.choice((150, 200, 300))
    points = rng.choice((9, 10, 11, 12))
    font = ImageFont.truetype(face.path, int(points * dpi / 72), index=face.index)
    script_of_text, text = text_of(script, font)
    layout = rng.choice(('letter', 'invoice', 'lines'))
    page = Page(rng, dpi)
    step = int(font.size * rng.uniform(1.35, 1.8))
    if layout == 'letter':
        letter(page, rng, font, script, text, step)
    elif layout == 'invoice':
        invoice(page, rng, font, script_of_text, step)
        paragraphs(page, rng, font, text, script in ('latin', 'korean'), step, page.bottom)
    else:
        paragraphs(page, rng, font, text, script in ('latin', 'korean'), step, page.bottom)
    return page.image, layout, face.name, dpi


def main():
    if len(sys.argv) not in (5, 6):
        raise SystemExit(__doc__)
    face_set, script, seed, path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    image, layout, face, dpi = draw_page(face_set, script, seed)
    image.save(path, format='PPM')
    print(layout, face, dpi)


if __name__ == '__main__':
    main()
