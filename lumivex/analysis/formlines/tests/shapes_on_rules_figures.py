#!/usr/bin/python3
"""Runs the shapes-on-rules measurements of form-line removal on fresh
seeds: COUNT pages, their resolutions taking turns over 150, 200 and 300
dpi, each drawn by shapes_on_rules.py from a seed no test uses (random
unless FIRST_SEED is given, then FIRST_SEED, FIRST_SEED + 1, ...). Prints
every page's lowest figures and, at the end, the lowest of all with the
items under the aims (a shape keeps 99.5 % of its ink outside its rule's
band, a rule's free part ends 99 % as asked); "beside" is the share of a
shape's ink beside the rule itself that stays, which has no aim.

With --across the pages are those of shapes_across_rules.py (rules across
solid shapes and seals, through their middle or off it, along the rule or
at its ends), and the aims are every pixel of each shape kept, those on the
rule's own rows too, and the rule's free part 99 % as asked; "letters" is
the share of a seal's letters on the rule's own pixels that stays, which
has no aim. A table of the items under the aims by kind and place ends the
report.

Usage: shapes_on_rules_figures.py [--across] TEST_PROGRAM COUNT [FIRST_SEED]
TEST_PROGRAM is the built lumivex_formlines_shapes_on_rules_test.
FLR_FORM_SKEW (degrees) is passed on: the pages are then skewed.
FLR_LIBRARY (the path of another build's libLumivex.so) is passed on too:
the pages are then measured through that library.
"""
import os
import random
import re
import subprocess
import sys

RESOLUTIONS = (150, 200, 300)
# The fixed pages of the test lie below this; fresh seeds are drawn above.
FIXED_BELOW = 1000
PAGE = re.compile(r'^\s*(\d+):(\d+)\s+(both|hor\.)\s+(\d+)\s+(.*)$')
MISS = re.compile(r'^(\d+ (?:h|v|alone) .*?)(?:: (removed|kept|shape pixels lost \(\d+\)))?$')
# Each measurement: the test, the variable naming its pages, and the
# figures a page's row prints.
MEASURES = {
    'on': ('ShapesOnRules.*', 'FLR_SHAPE_PAGES', ('shape', 'beside', 'rule')),
    'across': ('ShapesAcrossRules.*', 'FLR_ACROSS_PAGES', ('shape', 'letters', 'rule')),
}


def main():
    arguments = sys.argv[1:]
    measure = 'on'
    if arguments and arguments[0] == '--across':
        measure = 'across'
        arguments = arguments[1:]
    tests, variable, figures = MEASURES[measure]
    program, count = arguments[0], int(arguments[1])
    first = int(arguments[2]) if len(arguments) > 2 else None
    chooser = random.SystemRandom()
    seeds = [first + k for k in range(count)] if first is not None else \
        [chooser.randrange(FIXED_BELOW, 10 ** 9) for _ in range(count)]
    pages = [(RESOLUTIONS[k % len(RESOLUTIONS)], seed) for k, seed in enumerate(seeds)]
    env = dict(os.environ, **{variable: ' '.join(f'{dpi}:{seed}' for dpi, seed in pages)})
    run = subprocess.run([program, f'--gtest_filter={tests}'], env=env, capture_output=True, text=True, errors='replace',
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
            for figure, value in zip(figures, re.findall(r'([\d.]+) %', match.group(5))):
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
    if measure == 'across':
        print_table(os.path.join(os.path.dirname(program), 'shapes_across_rules'), pages, misses)
    sys.exit(run.returncode)


def print_table(folder, pages, misses):
    """Items under the aims by kind and place, out of all items drawn, per
    line type: shape pixels lost, then the free part of the rule wrong."""
    def group(description):
        words = description.replace(',', '').split()
        return words[2], 'end' if words[-7] in ('start', 'end') else words[-6]
    drawn = {}
    for dpi, seed in pages:
        with open(os.path.join(folder, f'items_{dpi}_{seed}.txt'), encoding='ascii') as f:
            for line in f:
                key = group(line.strip())
                drawn[key] = drawn.get(key, 0) + 1
    under = {}
    for line, where in misses:
        kind = 'shape' if 'shape pixels lost' in line else 'rule'
        key = group(MISS.match(line).group(1)) + (where.split()[-1], kind)
        under[key] = under.get(key, 0) + 1
    print('\nitems under the aims (shape / rule) of those drawn, line type 1 and 2:')
    print(f'  {"":<9}' + ''.join(f'{place:>24}' for place in ('centred', 'off-centre', 'end')))
    for kind in ('disc', 'square', 'diamond', 'seal', 'bar'):
        cells = []
        for place in ('centred', 'off-centre', 'end'):
            n = drawn.get((kind, place), 0)
            counts = ' '.join(f'{under.get((kind, place, t, "shape"), 0)}/{under.get((kind, place, t, "rule"), 0)}'
                              for t in ('1', '2'))
            cells.append(f'{counts} of {n}')
        print(f'  {kind:<9}' + ''.join(f'{cell:>24}' for cell in cells))


if __name__ == '__main__':
    main()
