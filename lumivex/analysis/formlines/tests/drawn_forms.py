#!/usr/bin/python3
"""Draws forms of real text and rules for the form-line measurements, with
the truth of what was drawn, at a given resolution and from a seed that
decides the layout, the faces, the type sizes and the rule thicknesses.

A form, top to bottom, each part where the seed puts it: a paragraph of
instructions clear of any rule; field rows, words on rules that run most of
the page's width with their glyph bottoms on the rule's top row, up to two
pixels into it, or one or two pixels above it (descenders cross the rule);
tables of a few columns with vertical rules, where half of the rows hold
words whose glyph bottoms sit on the row's bottom rule, up to two pixels
into it, and the other half words that lean on the cell's left rule or
stand clear; table bands, one or two rows too low for a frame of their own
(under 10 mm, with column separators no shorter than the 8 mm a line needs
to be removed), half of whose rows hold words on the rule; free rules and
boxes with no text near them. Latin text is set in FreeFont and URW faces, a
serif, a sans, a mono and an italic face on every page, none of them the
DejaVu and Liberation faces of the project's other test pages. A page may
be in Korean (Nanum faces), Chinese (WenQuanYi Zen Hei, AR PL UMing) or
Japanese (IPA Gothic, with the Chinese faces), whose glyphs rest flat
strokes on the rules. With FLR_FORM_FACES=held-out the faces are those no
test draws in: DejaVu and Liberation, Baekmuk and Un (fonts-unfonts-core),
WenQuanYi Micro Hei and AR PL UKai, IPA Mincho and VL Gothic.

Each form is written as one binary PGM of truth bits per pixel:
   1  text ink (not on a rule pixel)
   2  rule ink
   4  text of a glyph (8-connected component of the text) that touches a
      rule: its ink lies on or next to a rule pixel
   8  rule ink with no text within 2 mm
  16  a horizontal rule drew the pixel
  32  a vertical rule drew the pixel
  64  text within 2 pixels of a rule pixel
The form's ink is every pixel with 1 or 2 set. Beside it the page as a
morphological opening leaves it (the peer the figures are compared with):
the ink opened with a horizontal and a vertical line of 8 mm, what the
openings keep cleared; 255 where ink stays, else 0.

With FLR_FORM_SKEW set to a number of degrees, each form is turned about
its centre by an angle the seed draws within that many degrees either way
(after the layout, which stays the same), as a page lies skewed on the
glass; unset, the rules run straight along the rows and columns.

Usage: drawn_forms.py OUTPUT_FOLDER DPI:SEED[:SCRIPT] [DPI:SEED[:SCRIPT]...]
SCRIPT is latin (the default), korean, chinese or japanese. Writes
form_<dpi>_<seed>.pgm and opening_<dpi>_<seed>.pgm for each, with _<script>
after the seed for a script other than latin.
"""
import os
import sys

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

from drawn_page import SeededPage, requests

FREE = '/usr/share/fonts/truetype/freefont/'
URW = '/usr/share/fonts/opentype/urw-base35/'
NANUM = '/usr/share/fonts/truetype/nanum/'
WQY = '/usr/share/fonts/truetype/wqy/'
ARPHIC = '/usr/share/fonts/truetype/arphic/'
IPA = '/usr/share/fonts/opentype/'
BAEKMUK = '/usr/share/fonts/truetype/baekmuk/'
UN = '/usr/share/fonts/truetype/unfonts-core/'
VL = '/usr/share/fonts/truetype/vlgothic/'
DEJAVU = '/usr/share/fonts/truetype/dejavu/'
LIBERATION = '/usr/share/fonts/truetype/liberation/'
# The faces of each script by kind, (path, index in a collection): those the
# tests draw in, and those no test draws in (FLR_FORM_FACES=held-out), for
# figures on faces the removal was never checked on. Every script has the
# four kinds; a script without italics takes a bold or second face.
FACES = {
    'latin': {
        'serif': [FREE + 'FreeSerif.ttf', URW + 'NimbusRoman-Regular.otf', URW + 'C059-Roman.otf',
                  URW + 'P052-Roman.otf', URW + 'URWBookman-Light.otf'],
        'sans': [FREE + 'FreeSans.ttf', URW + 'NimbusSans-Regular.otf', URW + 'NimbusSansNarrow-Regular.otf',
                 URW + 'URWGothic-Book.otf', FREE + 'FreeSansBold.ttf'],
        'mono': [FREE + 'FreeMono.ttf', URW + 'NimbusMonoPS-Regular.otf', FREE + 'FreeMonoBold.ttf'],
        'italic': [FREE + 'FreeSerifItalic.ttf', FREE + 'FreeSansOblique.ttf', URW + 'NimbusRoman-Italic.otf',
                   URW + 'P052-Italic.otf', URW + 'C059-Italic.otf', URW + 'URWBookman-LightItalic.otf',
                   URW + 'NimbusMonoPS-Italic.otf'],
    },
    'korean': {
        'serif': [NANUM + 'NanumMyeongjo.ttf', NANUM + 'NanumMyeongjoBold.ttf'],
        'sans': [NANUM + 'NanumGothic.ttf', NANUM + 'NanumBarunGothic.ttf', NANUM + 'NanumSquareR.ttf'],
        'mono': [NANUM + 'NanumGothicCoding.ttf'],
        'italic': [NANUM + 'NanumGothicBold.ttf', NANUM + 'NanumSquareRoundR.ttf'],
    },
    'chinese': {
        'serif': [(ARPHIC + 'uming.ttc', 0)],
        'sans': [(WQY + 'wqy-zenhei.ttc', 0), (WQY + 'wqy-zenhei.ttc', 2)],
        'mono': [(WQY + 'wqy-zenhei.ttc', 1)],
        'italic': [(ARPHIC + 'uming.ttc', 2)],
    },
    'japanese': {
        'serif': [(ARPHIC + 'uming.ttc', 0)],
        'sans': [IPA + 'ipafont-gothic/ipagp.ttf', (WQY + 'wqy-zenhei.ttc', 0)],
        'mono': [IPA + 'ipafont-gothic/ipag.ttf'],
        'italic': [(WQY + 'wqy-zenhei.ttc', 2)],
    },
}
HELD_OUT = {
    'latin': {
        'serif': [DEJAVU + 'DejaVuSerif.ttf', LIBERATION + 'LiberationSerif-Regular.ttf'],
        'sans': [DEJAVU + 'DejaVuSans.ttf', LIBERATION + 'LiberationSans-Regular.ttf'],
        'mono': [DEJAVU + 'DejaVuSansMono.ttf', LIBERATION + 'LiberationMono-Regular.ttf'],
        'italic': [DEJAVU + 'DejaVuSerif-Italic.ttf', LIBERATION + 'LiberationSans-Italic.ttf'],
    },
    'korean': {
        'serif': [BAEKMUK + 'batang.ttf', UN + 'UnBatang.ttf'],
        'sans': [BAEKMUK + 'dotum.ttf', BAEKMUK + 'gulim.ttf', UN + 'UnDotum.ttf'],
        'mono': [UN + 'UnGraphic.ttf'],
        'italic': [UN + 'UnDotumBold.ttf', BAEKMUK + 'hline.ttf'],
    },
    'chinese': {
        'serif': [(ARPHIC + 'ukai.ttc', 0)],
        'sans': [(WQY + 'wqy-microhei.ttc', 0)],
        'mono': [(WQY + 'wqy-microhei.ttc', 1)],
        'italic': [(ARPHIC + 'ukai.ttc', 2)],
    },
    'japanese': {
        'serif': [IPA + 'ipafont-mincho/ipam.ttf', IPA + 'ipafont-mincho/ipamp.ttf'],
        'sans': [VL + 'VL-PGothic-Regular.ttf'],
        'mono': [VL + 'VL-Gothic-Regular.ttf'],
        'italic': [IPA + 'ipafont-mincho/ipamp.ttf'],
    },
}
# Form words and phrases of each script; the CJK ones are rich in flat
# strokes at the glyph's foot (Hangul's ㅡ, 一 and 二 in Han characters,
# エ and ユ in katakana), which lie flat on a rule the text stands on.
WORDS = {
    'latin': ('Price Name Date Signature Quantity Amount Description Total Account Address Telephone Reference '
              'Payment Customer Invoice Tax Number Country Employer Postcode Birthday Weight Height Jury query '
              'typography Applicant City Office Surname Given names Remarks Approved by Copy Unit price '
              '3505 1208 47.50 2024 No. Qty. VAT Mr Mrs Street Hill Road').split(),
    'korean': ('이름 성명 주소 날짜 서명 전화번호 금액 합계 수량 단가 회사명 부서 직위 생년월일 비고 확인 승인 제출일 '
               '담당자 연락처 계좌번호 우편번호 품목 규격 공급가액 세액 총액 거래처 대표자 사업자등록번호 청구서 '
               '영수증 그룹 크기 트럭 드림 브랜드 프로그램 스크린 으뜸 느낌 그늘 흐름 즈음 모든 글자 드는 크다 '
               '3505 1208 47.50 2024').split(),
    'chinese': ('姓名 地址 日期 签名 电话 金额 合计 数量 单价 公司 部门 备注 职务 出生日期 确认 批准 提交日期 联系人 '
                '账号 邮编 品名 规格 税额 总额 客户 代表人 发票 收据 上海 王五 工业 生产 正在 全部 出生 山东 亚洲 '
                '三月 二楼 业主 土地 3505 1208 47.50 2024').split(),
    'japanese': ('氏名 住所 日付 署名 電話番号 金額 合計 数量 単価 会社名 部署 役職 生年月日 備考 確認 承認 提出日 '
                 '担当者 連絡先 口座番号 郵便番号 品名 規格 税額 総額 取引先 代表者 請求書 領収書 エコ ユニット '
                 'コミュニティ ミニ テニス ヒント モニター ニュース エンジニア サービス 3505 1208 47.50 2024').split(),
}
PHRASES = {
    'latin': ['Price 3505', 'Total 1208', 'Unit price 47.50', 'Invoice No. 2024'],
    'korean': ['합계 3,505원', '단가 47,500원', '2024년 12월 16일', '청구서 번호 1208'],
    'chinese': ['合计 3505 元', '单价 47.50', '2024年12月16日', '发票号 1208'],
    'japanese': ['合計 3,505円', '単価 47.50', '2024年12月16日', '請求書番号 1208'],
}
# Rule thicknesses in pixels by resolution: from about 0.1 to 0.35 mm.
THICKNESS = {150: (1, 2), 200: (1, 2, 3), 300: (1, 2, 3, 4)}


class Page(SeededPage):
    def __init__(self, dpi, seed, script='latin', held_out=False):
        super().__init__(dpi, seed)
        self.script = script
        self.left, self.right = self.mm(12), self.width - self.mm(12)
        self.text = Image.new('1', (self.width, self.height), 0)
        self.draw = ImageDraw.Draw(self.text)
        self.rules = np.zeros((self.height, self.width), np.uint8)
        self.faces = {}
        # One face of each kind for the page.
        self.kinds = {kind: self.rng.choice(paths) for kind, paths in (HELD_OUT if held_out else FACES)[script].items()}

    def font(self, points, kind=None):
        face = self.kinds[kind or self.rng.choice(list(self.kinds))]
        path, index = face if isinstance(face, tuple) else (face, 0)
        key = (path, index, points)
        if key not in self.faces:
            self.faces[key] = ImageFont.truetype(path, max(6, int(round(points * self.dpi / 72))), index=index)
        return self.faces[key]

    def thickness(self):
        return self.rng.choice(THICKNESS.get(self.dpi, (1, 2, 3)))

    def hrule(self, x0, x1, top, thickness):
        self.rules[top:top + thickness, x0:x1] |= 16

    def vrule(self, left, thickness, y0, y1):
        self.rules[y0:y1, left:left + thickness] |= 32

    def words(self, x, baseline, limit, font, count):
        """Words (now and then a phrase with figures) from x with their
        baseline on the given row, up to limit."""
        for _ in range(count):
            word = self.rng.choice(PHRASES[self.script]) if self.rng.random() < 0.15 else \
                self.rng.choice(WORDS[self.script])
            width = self.draw.textlength(word, font=font)
            if x + width > limit:
                break
            self.draw.text((x, baseline), word, font=font, fill=1, anchor='ls')
            x += int(width + font.size * 0.6)
        return x

    def paragraph(self, top, bottom):
        y = top
        font = self.font(self.rng.choice((9, 10)), 'serif')
        while True:
            y += int(font.size * 1.5)
            if y > bottom:
                break
            self.words(self.left, y, self.right, font, 14)
        return y

    def field_rows(self, top, rows):
        y = top
        for _ in range(rows):
            font = self.font(self.rng.choice((8, 10, 12)))
            step = int(font.size * 2.4)
            rule_top = y + step - self.mm(2)
            # Glyph bottoms on the rule's top row, up to two pixels into it,
            # or one or two pixels above it.
            baseline = rule_top + self.rng.choice((0, 1, 2, -1, -2))
            self.hrule(self.left, self.right, rule_top, self.thickness())
            self.words(self.left + self.mm(3), baseline, self.right - self.mm(3), font, 8)
            y += step
        return y + self.mm(4)

    def cell_text(self, x0, x1, row_top, rule, font, on_rule, thickness):
        """Words in one cell whose bottom rule starts at row rule: on it
        (glyph bottoms 0 to 2 pixels into it), against the cell's left rule,
        or clear of the rules."""
        if on_rule:
            self.words(x0 + self.mm(1), rule + self.rng.choice((0, 1, 2)), x1 - self.mm(1), font, 3)
            return
        middle = (row_top + thickness + rule) // 2 + font.size // 3
        if self.rng.random() < 0.5:
            self.words(x0, middle, x1 - self.mm(1), font, 3)
        else:
            self.words(x0 + self.mm(2), middle, x1 - self.mm(1), font, 3)

    def table(self, top, rows, row_height, columns, points, with_verticals=True):
        """A table in one type size; half of its rows (the seed picks which)
        hold words on their bottom rule. A band has column separators only
        between its rules."""
        thickness = self.thickness()
        width = self.right - self.left
        cuts = sorted(self.rng.sample(range(1, 20), columns - 1))
        edges = [self.left] + [self.left + width * c // 20 for c in cuts] + [self.right]
        bottom = top + rows * row_height
        for r in range(rows + 1):
            self.hrule(self.left, self.right + thickness, top + r * row_height, thickness)
        inner = edges if with_verticals else edges[1:-1]
        for x in inner:
            self.vrule(x, thickness, top, bottom + thickness)
        on_rule = set(self.rng.sample(range(rows), (rows + self.rng.randrange(2)) // 2))
        font = self.font(points)
        for r in range(rows):
            for c in range(columns):
                self.cell_text(edges[c] + thickness, edges[c + 1], top + r * row_height, top + (r + 1) * row_height,
                               font, r in on_rule, thickness)
        return bottom + thickness

    def free_rules(self, top, bottom):
        """Up to six rules across most of the width, then three boxes when
        there is room for them."""
        y = top
        for _ in range(6):
            if y + self.mm(16) > bottom:
                break
            x0 = self.left + self.rng.randrange(self.mm(30))
            self.hrule(x0, self.right - self.rng.randrange(self.mm(30)), y, self.thickness())
            y += self.mm(5)
        box_top = y + self.mm(2)
        if bottom - box_top < self.mm(10):
            return
        for x in (self.left, self.left + self.mm(60), self.left + self.mm(120)):
            t = self.thickness()
            self.hrule(x, x + self.mm(50), box_top, t)
            self.hrule(x, x + self.mm(50) + t, bottom, t)
            self.vrule(x, t, box_top, bottom)
            self.vrule(x + self.mm(50), t, box_top, bottom)

    def layout(self):
        """The parts of the form in the seed's order, one under the other."""
        y = self.paragraph(self.mm(8), self.mm(self.rng.choice((20, 30, 40))))
        parts = ['fields', 'fields', 'grid', 'grid', 'band', 'band', 'band']
        self.rng.shuffle(parts)
        for part in parts:
            y += self.mm(5)
            if part == 'fields':
                y = self.field_rows(y, self.rng.randint(2, 3))
            elif part == 'grid':
                y = self.table(y, self.rng.randint(2, 4), self.mm(self.rng.choice((7, 8, 9))), self.rng.randint(3, 5),
                               self.rng.choice((6, 7, 8, 9)))
            else:
                rows = self.rng.randint(1, 2)
                height = self.rng.choice((4.25, 4.5)) if rows == 2 else self.rng.choice((8.5, 9))
                y = self.table(y, rows, self.mm(height), self.rng.randint(2, 5), self.rng.choice((6, 7, 8)),
                               with_verticals=False)
        self.free_rules(y + self.mm(6), self.height - self.mm(8))

    def turn(self, degrees):
        """The whole form turned about its centre, as a page lies skewed on
        the glass; nearest pixels, so that a rule stays a staircase of whole
        pixels as a scanner gives it."""
        self.text = self.text.rotate(degrees, resample=Image.NEAREST)
        self.rules = np.array(Image.fromarray(self.rules).rotate(degrees, resample=Image.NEAREST))

    def truth(self):
        text = np.array(self.text, dtype=np.uint8)
        rule = (self.rules != 0).astype(np.uint8)
        truth = self.rules.copy()
        truth[rule != 0] |= 2
        truth[(text != 0) & (rule == 0)] |= 1
        # Glyphs on or next to a rule.
        count, labels = cv2.connectedComponents(text, connectivity=8)
        near = cv2.dilate(rule, np.ones((3, 3), np.uint8))
        touching = np.zeros(count, bool)
        touching[np.unique(labels[(near != 0) & (text != 0)])] = True
        touching[0] = False
        truth[touching[labels] & (text != 0) & (rule == 0)] |= 4
        # Rules with no text within 2 mm.
        reach = 2 * self.mm(2) + 1
        around = cv2.dilate(text, np.ones((reach, reach), np.uint8))
        truth[(rule != 0) & (around == 0)] |= 8
        # Text within 2 pixels of a rule.
        close = cv2.dilate(rule, np.ones((5, 5), np.uint8))
        truth[(close != 0) & (text != 0) & (rule == 0)] |= 64
        return truth


def opening(truth, dpi):
    """The page's ink less what an opening with a horizontal and a vertical
    line of 8 mm keeps."""
    ink = np.where(truth & 3, 255, 0).astype(np.uint8)
    length = dpi * 80 // 254
    lines = None
    for size in ((length, 1), (1, length)):
        opened = cv2.morphologyEx(ink, cv2.MORPH_OPEN, cv2.getStructuringElement(cv2.MORPH_RECT, size))
        lines = opened if lines is None else cv2.bitwise_or(lines, opened)
    return cv2.bitwise_and(ink, cv2.bitwise_not(lines))


def draw_form(dpi, seed, script):
    page = Page(dpi, seed, script, os.environ.get('FLR_FORM_FACES') == 'held-out')
    page.layout()
    page.turn_as_asked()
    return page.truth()


def main():
    out, pages = requests(sys.argv)
    for dpi, seed, *more in pages:
        script = more[0] if more else 'latin'
        name = f'{dpi}_{seed}' + ('' if script == 'latin' else f'_{script}')
        truth = draw_form(dpi, seed, script)
        Image.fromarray(truth).save(os.path.join(out, f'form_{name}.pgm'))
        Image.fromarray(opening(truth, dpi)).save(os.path.join(out, f'opening_{name}.pgm'))


if __name__ == '__main__':
    main()
