#!/usr/bin/python3
"""Runs the shapes-on-rules measurements of form-line removal on fresh
seeds: COUNT pages, their resolutions taking turns over 150, 200 and 300
dpi, each drawn by shapes_on_rules.py from a seed no test uses (random
unless FIRST_SEED is given, then FIRST_SEED, FIRST_SEED + 1, ...). Prints
every page's lowest figures and, at the end, the lowest of all with the
items under the aims (a shape keeps 99.5 % of its ink outside its rule's
band, a rule's free part ends 99 % as asked); "beside" is the share of a
shape's ink beside the rule itself that stays, which has no aim.

Usage: shapes_on_rules_figures.py TEST_PROGRAM COUNT [FIRST_SEED]
TEST_PROGRAM is the built lumivex_formlines_shapes_on_rules_test.
FLR_FORM_SKEW (degrees) is passed on: the pages are then skewed.
"""
import os
import random
import re
import subprocess
import sys

RESOLUTIONS = (150, 200, 300)
# The fixed pages of the test lie below this; fresh seeds are drawn above.
FIXED_BELOW = 1000
PAGE = re.compile(r'^\s*(\d+):(\d+)\s+(both|hor\.)\s+(\d+)\s+([\d.]+) %.*?\s([\d.]+) %\s+([\d.]+) %')
MISS = re.compile(r'^(\d+ (?:h|v|alone) .*?)(?:: (removed|kept))?$')


def main():
    program, count = sys.argv[1], int(sys.argv[2])
    first = int(sys.argv[3]) if len(sys.argv) > 3 else None
    chooser = random.SystemRandom()
    seeds = [first + k for k in range(count)] if first is not None else \
        [chooser.randrange(FIXED_BELOW, 10 ** 9) for _ in range(count)]
    pages = [(RESOLUTIONS[k % len(RESOLUTIONS)], seed) for k, seed in enumerate(seeds)]
    env = dict(os.environ, FLR_SHAPE_PAGES=' '.join(f'{dpi}:{seed}' for dpi, seed in pages))
    run = subprocess.run([program, '--gtest_filter=ShapesOnRules.*'], env=env, capture_output=True, text=True,
                         check=False)
    lowest = {}
    items = 0
    misses = []
    trace = None
    for line in run.stdout.splitlines():
        match = PAGE.match(line)
        if match:
            print(line)
            kind = match.group(3)
            if kind == 'both':
                items += int(match.group(4))
            for figure, value in (('shape', match.group(5)), ('beside', match.group(6)), ('rule', match.group(7))):
                key = (figure, kind)
                low = lowest.get(key)
                if low is None or float(value) < low[0]:
                    lowest[key] = (float(value), f'{match.group(1)}:{match.group(2)}')
            continue
        if line.startswith('Google Test trace') or 'Failure' in line or line.startswith('Expected'):
            continue
        if re.search(r'page \d+:\d+, line type \d', line):
            trace = line.split(': ', 1)[-1]
            if misses and misses[-1][1] is None:
                misses[-1] = (misses[-1][0], trace)
            continue
        if MISS.match(line):
            misses.append((line, None))
    if not lowest:
        sys.stdout.write(run.stdout + run.stderr)
        sys.exit(1)
    print(f'\n{len(pages)} pages, {items} items; lowest figure of any page (line type): ')
    for (figure, kind), (value, page) in sorted(lowest.items()):
        print(f'  {figure:<6} {kind:<5} {value:7.2f} % ({page})')
    print(f'{len(misses)} items under the aims:')
    for line, where in misses:
        print(f'  {where}: {line}')
    sys.exit(run.returncode)


if __name__ == '__main__':
    main()
