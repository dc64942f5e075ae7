#!/usr/bin/python3
"""Runs the drawn-form measurements of form-line removal on fresh seeds:
COUNT pages, their resolutions taking turns over 150, 200 and 300 dpi, each
page drawn by drawn_forms.py from a seed no test uses (random unless
FIRST_SEED is given, then FIRST_SEED, FIRST_SEED + 1, ...), in SCRIPT
(latin by default; korean, chinese, japanese, or all to take them in turn).
Prints every page's figures, ours beside the morphological opening's, and
the lowest of each figure with the pages that miss the aim.

Usage: drawn_forms_figures.py TEST_PROGRAM COUNT [FIRST_SEED [SCRIPT]]
TEST_PROGRAM is the built lumivex_formlines_drawn_forms_test; FIRST_SEED
may be "-" for random seeds. FLR_FORM_SKEW (degrees) and FLR_FORM_FACES
(held-out: faces no test draws in) are passed on to drawn_forms.py.
FLR_LIBRARY (the path of another build's libLumivex.so) is passed on to the
test: the forms are then measured through that library.
"""
import os
import random
import re
import subprocess
import sys

RESOLUTIONS = (150, 200, 300)
# The fixed pages of the test lie below this; fresh seeds are drawn above.
FIXED_BELOW = 1000
FIGURES = ('text kept', 'near rule kept', 'touching kept', 'free rule removed', 'rule near text removed')
# Aims per page, as fractions; the last two figures have none of their own.
AIMS = {'text kept': 0.995, 'near rule kept': 0.95, 'free rule removed': 0.99}
ROW = re.compile(r'^\s*(?:(\d+):(\d+)(?::(\w+))?\s+)?(both|hor\.)?\s*(ours|opening)\s+(.*)$')
SCRIPTS = ('latin', 'korean', 'chinese', 'japanese')


def pages(count, first, script):
    chooser = random.SystemRandom()
    seeds = [first + k for k in range(count)] if first is not None else \
        [chooser.randrange(FIXED_BELOW, 10 ** 9) for _ in range(count)]
    scripts = SCRIPTS if script == 'all' else (script,)
    return [(RESOLUTIONS[k % len(RESOLUTIONS)], seed, scripts[k // len(RESOLUTIONS) % len(scripts)])
            for k, seed in enumerate(seeds)]


def main():
    program, count = sys.argv[1], int(sys.argv[2])
    first = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] != '-' else None
    script = sys.argv[4] if len(sys.argv) > 4 else 'latin'
    chosen = pages(count, first, script)
    env = dict(os.environ, FLR_FORM_PAGES=' '.join(
        f'{dpi}:{seed}' + ('' if s == 'latin' else f':{s}') for dpi, seed, s in chosen))
    run = subprocess.run([program, '--gtest_filter=DrawnForms.*'], env=env, capture_output=True, text=True,
                         check=False)
    rows = {}
    page = lines = None
    for line in run.stdout.splitlines():
        match = ROW.match(line)
        if not match:
            continue
        if match.group(1):
            page = f'{match.group(1)}:{match.group(2)}' + (f':{match.group(3)}' if match.group(3) else '')
            lines = match.group(4)
        side = match.group(5) if match.group(5) == 'opening' else f'ours ({lines})'
        values = [float(v) / 100 for v in re.findall(r'([\d.]+) %', match.group(6))]
        rows.setdefault(side, []).append((page, dict(zip(FIGURES, values))))
        print(line)
    if not rows:
        sys.stdout.write(run.stdout + run.stderr)
        sys.exit(1)
    print(f'\n{len(chosen)} pages; lowest figure of any page, and the pages under the aim:')
    for side, results in rows.items():
        print(f'  {side}')
        for figure in FIGURES:
            low_page, low = min(((p, f[figure]) for p, f in results), key=lambda x: x[1])
            aim = AIMS.get(figure)
            under = [p for p, f in results if aim is not None and f[figure] < aim]
            missed = f'; under {100 * aim:.1f} %: {len(under)} {" ".join(under)}' if aim is not None else ''
            print(f'    {figure:<24} {100 * low:7.2f} % ({low_page}){missed}')
    sys.exit(run.returncode)


if __name__ == '__main__':
    main()
