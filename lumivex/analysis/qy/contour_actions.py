#!/usr/bin/env python3
"""Generates the action table of the row-window contour tracer.

Usage: contour_actions.py [--check FILE]   (writes the table to stdout)

Every entry belongs to one 3 x 3 neighbourhood of a set pixel P at column
x of row y, indexed above * 64 + middle * 8 + below, each row's three bits
ordered left, centre, right from high to low. It lists the tracer's
actions for P, ended by 7.

What a contour is
-----------------
Objects are 8-connected, the background 4-connected. A contour lists the
object pixels along one boundary, in the order a walk along it with the
background on its left meets them: outer boundaries clockwise on the page,
holes anticlockwise. A pixel is on a boundary when one of its four side
neighbours is background; the walk passes it once for every run of
background around it (in the circle N, NE, E, SE, S, SW, W, NW) that holds
a side neighbour, coming from the set neighbour before the run and going
on to the one after it. A run of corner pixels only lets the walk cut
across from one side neighbour to the next without touching P, and an
isolated pixel has no boundary at all: the entries of a set pixel with no
action are therefore the isolated pixel and the 16 whose four side
neighbours are all set; 239 entries have actions.

Points are pixels around P, named by their kind: 0 the left neighbour
(x - 1, y), 1 the upper left (x - 1, y - 1), 2 the one above (x, y - 1),
3 the upper right (x + 1, y - 1), 6 P itself (x, y).

How the tracer builds the walk
------------------------------
Each pass of the walk through P links P with two neighbours. The four
neighbours that come before P in the raster (W, NW, N, NE) are earlier,
the other four later.
  one earlier, one later   the walk goes on through P: the chain that ends
                           at the earlier neighbour takes that neighbour as
                           its next point (actions 0 to 3, by its kind) and
                           now ends at P;
  both later               a top of the boundary: a new pair of chains
                           starts at P (4 when the background run goes over
                           P's top, the way an object starts; 5 when it
                           lies below P, the way a hole starts, or the
                           inside of an arch: which list a contour goes to
                           is settled when it closes);
  both earlier             a bottom: the two chains ending at those
                           neighbours take them as points, and P itself
                           joins them (6).
So every pass is listed once, by the pixel the chain reaches next or, at a
bottom, by P itself; only a top is listed by both chains of its pair. A
contour starts with the top of the chain that closes it and ends with it
again, and lists the top of any further pair twice in a row.

The chain ring holds the open chains in the order their ends meet the line
between the rows already done and those to come. Before P the chains
ending at W were the last ones W handled: the current chain and, when two
passes lead from W to P, the one before it. The rest of P's chains follow
in ring order: through the corner with NW, below N, through the corner
with NE.

Actions:
  0      adds W (kind 0) to the current chain; a second 0 of P adds it to
         the chain before the current one. After a 5 it first moves the
         chain ending at W (the one before the new pair) behind the pair,
         where P's boundary leaves it, and makes it current.
  1-3    move to the right neighbour chain and add the point of that kind
  4      opens an object pair after the current chain: first chain traced
         backwards, second forwards (the walk arrives on the left); the
         second becomes current
  5      opens a hole pair after the current chain: first chain forwards,
         second backwards (the walk arrives on the right); right after a 4
         of the same pixel the pair goes between the two new chains, the
         hole lying inside the object's top
  6      adds P (kind 6) to the current chain and joins it with its left
         neighbour: the chain traced forwards is continued by the other; two
         ends of one contour close it, as an object when the right chain is
         the forward one and as a hole otherwise; the chain before the two
         becomes current
  7      ends the list

The generator orders each entry's actions from the geometry of the passes
and then runs them on a model of the ring: every entry must leave the
ring holding P's outgoing chains in the order they cross P's bottom and
right sides, with each chain given the right point, each bottom joining
its own two chains and each top opened with the walk's direction. It then
checks the entries whose actions are known (GIVEN) and the count of those
with actions.

A worked neighbourhood, 001 111 000 (W, E and NE set, the rest clear):
  runs round P   {NW, N} between W and NE: holds N, a pass W -> P -> NE;
                 {SE, S, SW} between E and W: holds S, a pass E -> P -> W;
                 none between NE and E (adjacent).
  passes         W -> P -> NE has both ends earlier: a bottom. The walk
                 comes along the top of the run from W and turns up to NE.
                 E -> P -> W: through, along the run's underside.
  ring before P  ... B, T, L, R ...: B and T end at W (B the underside, T
                 the top, current), L and R are NE's two sides.
  actions        0 (W to T), 0 (W to B), 3 (NE to L), 6 (P to L, T joins
                 L; B becomes current, the chain that goes on to E):
                 0, 0, 3, 6.
"""
import sys

END = 7

# Positions round P, clockwise on the page.
N, NE, E, SE, S, SW, W, NW = range(8)
OFFSETS = {N: (0, -1), NE: (1, -1), E: (1, 0), SE: (1, 1), S: (0, 1), SW: (-1, 1), W: (-1, 0), NW: (-1, -1)}
EARLIER = {W: 0, NW: 1, N: 2, NE: 3}  # neighbour -> point kind
SIDES = {N, E, S, W}

# Entries whose actions are given; every one must come out as here.
GIVEN = {
    "000 010 000": [],
    "000 011 000": [4],
    "000 010 001": [4],
    "000 010 010": [4],
    "000 010 100": [4],
    "000 110 000": [0, 0, 6],
    "000 111 000": [0, 0],
    "001 010 000": [3, 3, 6],
    "001 111 000": [0, 0, 3, 6],
    "010 010 010": [2, 2],
    "010 111 010": [],
    "011 111 111": [],
}
ENTRIES_WITH_ACTIONS = 239


def neighbours(index):
    """Set state of P and of its eight neighbours by position."""
    bits = [(index >> (8 - i)) & 1 for i in range(9)]
    grid = {(dx, dy): bits[(dy + 1) * 3 + dx + 1] for dy in (-1, 0, 1) for dx in (-1, 0, 1)}
    return grid[(0, 0)], {q: grid[OFFSETS[q]] for q in range(8)}


def passes(around):
    """The walk's passes through P as (from, to, run): the set neighbour
    before a background run that holds a side neighbour, the one after it,
    and the run's positions."""
    if not any(around.values()) or all(around[q] for q in SIDES):
        return []
    found = []
    for start in range(8):
        if around[start] or not around[(start - 1) % 8]:
            continue  # runs start right after a set neighbour
        run = []
        q = start
        while not around[q]:
            run.append(q)
            q = (q + 1) % 8
        if SIDES & set(run):
            found.append(((start - 1) % 8, q, run))
    return found


def coordinate(q, side):
    """Where a link to neighbour q, on the side of it towards the run
    ("cw" or "ccw"), meets P's border. The earlier links meet the left side
    and then the top (1 to 8), the later ones the bottom and then the right
    side (1 to 8), both from P's lower left corner on."""
    if q in EARLIER:
        return 2 * ((q - W) % 8) + (1 if side == "ccw" else 2)
    return 2 * (SW - q) + (1 if side == "cw" else 2)


class Chord:
    """One pass seen at P's border: its two ends, each (coordinate,
    neighbour, arriving), arriving for the end the walk comes from."""

    def __init__(self, source, target, run):
        self.ends = [(coordinate(source, "cw"), source, True), (coordinate(target, "ccw"), target, False)]
        self.over_top = N in run
        incoming = [end for end in self.ends if end[1] in EARLIER]
        self.kind = ("min", "through", "max")[len(incoming)]
        self.incoming = sorted(incoming)
        self.outgoing = sorted(end for end in self.ends if end[1] not in EARLIER)


def order(chords):
    """The actions of one pixel, from its chords.

    The incoming ends are taken in ring order, a bottom joined as soon as
    its right end is reached (bottoms nest, the inner one closes first).
    The through chords keep their order from the upper left to the lower
    right of P; a top opens in the gap between two of them where its
    outgoing ends lie, right after the through chord before the gap.
    """
    through = sorted((c for c in chords if c.kind == "through"), key=lambda c: c.incoming[0][0])
    gap_of = {}
    for c in chords:
        if c.kind == "min":
            gap = sum(1 for t in through if t.outgoing[0][0] < c.outgoing[0][0])
            gap_of.setdefault(gap, []).append(c)
    opened = set()
    actions = []

    def open_gaps(upto):
        for gap in sorted(g for g in gap_of if g <= upto and g not in opened):
            opened.add(gap)
            # An object's top holds any hole top of the pixel: 4 before 5.
            for top in sorted(gap_of[gap], key=lambda t: not t.over_top):
                actions.append(4 if top.over_top else 5)

    ends = sorted((end, c) for c in chords for end in c.incoming)
    from_w = [end for end, _ in ends if end[1] == W]
    if from_w and 0 in gap_of:
        # A top that opens before the chain from W: the pair goes after the
        # current chain, then 0 moves that chain behind it.
        assert len(from_w) == 1 and len(gap_of[0]) == 1 and not gap_of[0][0].over_top
        actions += [5, 0]
        opened.add(0)
    else:
        actions += [0] * len(from_w)
        if not from_w:
            open_gaps(0)
    for end, c in ends:
        if end[1] != W:
            actions.append(EARLIER[end[1]])
        if c.kind == "max" and end == c.incoming[1]:
            actions.append(6)
        if c.kind == "through":
            open_gaps(through.index(c) + 1)
    open_gaps(len(through))
    return actions


class RingModel:
    """The ring as the tracer keeps it, for checking an entry: chains are
    names, points are kinds."""

    def __init__(self, before):
        # A chain before P's and one after them stand for the rest of the ring.
        self.ring = ["before"] + [name for name, _ in before] + ["after"]
        w_chains = [name for name, coord in before if coord in (1, 2)]
        self.current = self.ring.index(w_chains[-1]) if w_chains else 0
        self.points = {name: [] for name in self.ring}
        self.joined = []
        self.opened = []
        self.zeros = 0
        self.last = None
        self.count = 0

    def run(self, action):
        ring = self.ring
        if action == 0:
            if self.last == 5:
                moved = ring.pop(self.current - 2)  # the chain before the new pair
                ring.insert(self.current, moved)  # behind the pair's second chain
            target = self.current - self.zeros
            assert target >= 1, "no chain ends at W"
            self.points[ring[target]].append(0)
            self.zeros += 1
        elif action in (1, 2, 3):
            self.current += 1
            assert ring[self.current] != "after", "stepped past P's chains"
            self.points[ring[self.current]].append(action)
        elif action in (4, 5):
            inside = action == 5 and self.last == 4
            if inside:
                self.current -= 1
            names = ["new%d" % self.count, "new%d" % (self.count + 1)]
            self.count += 2
            ring[self.current + 1:self.current + 1] = names
            for name in names:
                self.points[name] = []
            self.opened.append((action, names))
            self.current += 2
            if inside:
                self.current += 1
        elif action == 6:
            right = ring[self.current]
            left = ring[self.current - 1]
            assert left != "before" and right not in ("before", "after"), "a join needs two of P's chains"
            self.points[right].append(6)
            self.joined.append((left, right))
            del ring[self.current - 1:self.current + 1]
            self.current -= 2
        self.last = action


def check_entry(actions, chords):
    """Runs the actions on the ring model and checks what they leave."""
    before = []
    name_of = {}
    for c in chords:
        for end in c.incoming:
            name = "in%d" % end[0]
            name_of[end] = name
            before.append((name, end[0]))
    before.sort(key=lambda b: b[1])
    assert len(set(b[1] for b in before)) == len(before), "two chains at one crossing"
    model = RingModel(before)
    for action in actions:
        model.run(action)
    # Each through chain took its one point and sits at its outgoing place;
    # each bottom joined its own two chains; each top opened the right way.
    after = []
    tops = iter(sorted((c for c in chords if c.kind == "min"), key=lambda c: actions.index(4 if c.over_top else 5)))
    opened = {}
    for action, names in model.opened:
        top = next(tops)
        assert action == (4 if top.over_top else 5), "top of the wrong kind"
        left, right = top.outgoing
        # The walk arrives on the left for an object's top, on the right for a hole's.
        assert left[2] == top.over_top and right[2] != top.over_top, "pair against the walk"
        opened[names[0]], opened[names[1]] = left[0], right[0]
    for c in chords:
        if c.kind == "through":
            name = name_of[c.incoming[0]]
            assert model.points[name] == [EARLIER[c.incoming[0][1]]], "wrong point on a through chain"
            after.append((c.outgoing[0][0], name))
        elif c.kind == "max":
            left, right = (name_of[e] for e in c.incoming)
            assert (left, right) in model.joined, "a bottom joined other chains"
            assert model.points[left] == [EARLIER[c.incoming[0][1]]]
            assert model.points[right] == [EARLIER[c.incoming[1][1]], 6]
    after += [(coord, name) for name, coord in opened.items()]
    expected = ["before"] + [name for _, name in sorted(after)] + ["after"]
    assert model.ring == expected, "ring %s, expected %s" % (model.ring, expected)
    last = model.ring[model.current]
    assert model.current == len(model.ring) - 2, "current %s is not P's last chain" % last
    return actions


def entry(index):
    centre, around = neighbours(index)
    if not centre:
        return []
    chords = [Chord(*p) for p in passes(around)]
    return check_entry(order(chords), chords)


def groups(index):
    return "%s %s %s" % (format(index >> 6, "03b"), format((index >> 3) & 7, "03b"), format(index & 7, "03b"))


def table():
    entries = [entry(i) for i in range(512)]
    for text, actions in GIVEN.items():
        index = int(text.replace(" ", ""), 2)
        assert entries[index] == actions, "%s gives %s, not %s" % (text, entries[index], actions)
    with_actions = [i for i, x in enumerate(entries) if x]
    assert len(with_actions) == ENTRIES_WITH_ACTIONS, len(with_actions)
    assert all((i >> 4) & 1 for i in with_actions), "an entry without its centre pixel acts"
    assert max(len(x) for x in entries) <= 8
    lines = [
        "/* Generated by contour_actions.py: the row-window tracer's actions per",
        " * 3 x 3 neighbourhood (above * 64 + middle * 8 + below), ended by 7. */",
    ]
    for i, x in enumerate(entries):
        cells = ", ".join(str(v) for v in x + [END] * (9 - len(x)))
        lines.append("    {%s}, /* %3d: %s */" % (cells, i, groups(i)))
    return "\n".join(lines) + "\n"


def main():
    text = table()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            if f.read() != text:
                sys.stderr.write("%s differs from the generator's output\n" % sys.argv[2])
                sys.exit(1)
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
