#!/usr/bin/env python3
"""Generates the action table of the row-window contour tracer.

Usage: contour_actions.py [--check FILE]   (writes the table to stdout)

Every entry belongs to one 3 x 3 neighbourhood of a set pixel P, indexed
above * 64 + middle * 8 + below, each row's three bits ordered left,
centre, right from high to low. It lists the tracer's actions for P,
ended by 7.

How the actions are derived
---------------------------
The boundaries are the cracks between object and background pixels,
objects 8-connected, holes 4-connected. Corners are the pixel corners the
boundary passes; the kinds name them for the pixel P: 1 its top-left, 2 its
top-right, 0 its bottom-left, 6 its bottom-right corner.

A row pass works the vertex columns of the middle row from left to right.
Column x (between pixels x - 1 and x) is worked by pixel x when that pixel
is set, else by pixel x - 1: so P works its left column always and its
right column when its right neighbour is background. A column looks at a
3 x 2 window [a b / c d / e f] (rows above, middle, below; columns x - 1
and x) with two vertices: V1 between the rows above and middle, V2 between
the middle and below.

The chain ring holds the open boundary ends in left-to-right order. Before
a column, the current chain is the last end already carried down to V2's
line (the bottom crack of pixel x - 1 when it has one); after it come the
top crack of pixel x - 1 when it has one, then the ends waiting at V1,
ordered by the crack they continue into: the top crack to the west, the
vertical crack below, the top crack to the east.

Actions:
  0      adds the bottom corner of the column being worked to the current
         chain: kind 0 on P's left column, kind 6 once a kind-2 move has
         taken the step to P's right column
  1, 2   move to the right neighbour chain and add P's corner of that kind
         (the column's V1)
  4      opens an outer pair after the current chain (first chain traced
         backwards, second forwards); the first gets P's kind-1 and kind-0
         corners and becomes current, the second carries P's top crack
  5      opens a hole pair after the current chain (first forwards,
         second backwards); the second, which carries P's bottom crack,
         becomes current
  6      joins the current chain with its left neighbour, adding P's
         kind-6 corner first when the two chains end at different points;
         a join of the two ends of one contour finishes it
  7      ends the list
Kind 3 and action 3 are not needed by this derivation.

Chains collect every crossing and turning corner; finishing keeps the
turning ones (see contour_window.cpp).

Entries that differ from the commonly given ones
------------------------------------------------
Two given entries are kept: the isolated pixel (000 010 000) has no
actions, and a run that starts with nothing above or below (000 011 000)
opens an outer pair (4). The others do not fit a tracer whose corners are
pixel corners, and differ (given -> here):
  000 010 001   4          -> 4, 2, 0   P's right side is a column of its
  000 010 010   4          -> 4, 2      own: the top crack turns down it
  000 010 100   4          -> 4, 5, 0, 2, 6  (and, below-left, a pair opens
                                        under P's bottom crack; the right
                                        side closes at P's bottom-right)
  000 110 000   0, 0, 6    -> 2, 6      a run's straight cracks carry no
  000 111 000   0, 0       -> none      corner; its end turns down and
                                        closes at the bottom-right
  001 010 000   3, 3, 6    -> 4, 2, 2, 6, 2, 6  P opens a top; on its right
                                        side the top crack meets the
                                        diagonal's left side, and the
                                        diagonal's right side closes
  001 111 000   0, 0, 3, 6 -> none      the meeting with the diagonal lies
                                        on the right neighbour's column
  010 010 010   2, 2       -> 1, 2      the left crack passes the top-left
                                        corner, the right one the top-right
  010 111 010   none       -> 1, 1, 6   the top crack of the left neighbour
  011 111 111   none       -> 1, 1, 6   and the left crack of the pixel
                                        above meet at P's top-left corner
219 entries have actions (not 239); the longest lists eight.
"""
import sys

END = 7


def vertex_pairs(ul, ur, ll, lr):
    """Crack pairs through a vertex, as sets of directions N, E, S, W.

    A crack leaves the vertex northwards between ul and ur, eastwards
    between ur and lr, and so on; 8-connected objects join at a diagonal
    vertex (each background side is its own pair of cracks).
    """
    cracks = {d for d, (p, q) in {"N": (ul, ur), "E": (ur, lr), "S": (ll, lr), "W": (ul, ll)}.items() if p != q}
    if len(cracks) == 4:
        # Diagonal: the pair of cracks around each background pixel.
        around = {"ul": ("N", "W"), "ur": ("N", "E"), "ll": ("S", "W"), "lr": ("S", "E")}
        background = [k for k, v in {"ul": ul, "ur": ur, "ll": ll, "lr": lr}.items() if not v]
        return [set(around[k]) for k in background]
    return [cracks] if cracks else []


def partner(pairs, direction):
    for p in pairs:
        if direction in p:
            (other,) = p - {direction}
            return other
    return None


def column_actions(a, b, c, d, e, f, right):
    """Actions for one vertex column, worked by P (d on the left column,
    c on the right one)."""
    move = 2 if right else 1
    out = []
    v1 = vertex_pairs(a, b, c, d)
    v2 = vertex_pairs(c, d, e, f)
    has_m = c != d
    opened = (a, b, c, d) == (0, 0, 0, 1)
    if opened:
        out.append(4)  # a new top: the left crack goes down, the top crack east
    else:
        # Old ends in ring order: the top crack from the west, then the ends
        # waiting at V1 by the crack they continue into (W, S, E).
        if c and not a:
            if partner(v1, "W") != "E":
                out.append(move)  # it turns: down the middle crack or up
        for target in ("W", "S", "E"):
            if partner(v1, target) is None or target == "W" and not (c and not a):
                continue
            source = partner(v1, target)
            if target == "W":
                if source == "N":  # the top crack meets an end from above
                    out += [move, 6]
            elif target == "S" and not (source == "W" and c and not a):
                out.append(move)  # an end waiting at V1 continues down
            # An end continuing east had its corner added a row ago.
    if not has_m:
        if c and d and e == 1 and f == 0:
            out += [5, 0]  # a hole opens under P's bottom crack
        return out
    # The middle crack reaches V2 from above.
    goes = partner(v2, "N")
    if not right:
        if goes == "E" and not opened:
            out.append(0)  # it turns east along P's bottom crack
        if e == 1 and f == 0:
            out += [5, 0]
    else:
        if goes == "W":
            out.append(6)  # meets the bottom crack of the left neighbour
        elif goes == "E":
            out.append(0)  # turns east along the top of the pixel below right
    return out


def entry(index):
    bits = [(index >> (8 - i)) & 1 for i in range(9)]
    nw, n, ne, w, p, e, sw, s, se = bits
    if not p or not any(bits[:4] + bits[5:]):
        return []
    actions = column_actions(nw, n, w, p, sw, s, False)
    if not e:
        actions += column_actions(n, ne, p, e, s, se, True)
    return actions


def table():
    entries = [entry(i) for i in range(512)]
    longest = max(len(x) for x in entries)
    assert longest <= 8, longest
    lines = [
        "/* Generated by contour_actions.py: the row-window tracer's actions per",
        " * 3 x 3 neighbourhood (above * 64 + middle * 8 + below), ended by 7. */",
    ]
    for i, x in enumerate(entries):
        cells = ", ".join(str(v) for v in x + [END] * (9 - len(x)))
        lines.append("    {%s}, /* %3d: %s %s %s */" % (cells, i, format(i >> 6, "03b"), format((i >> 3) & 7, "03b"),
                                                        format(i & 7, "03b")))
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
