#!/usr/bin/env python3
"""Tells the checkers of the level lot's hand apart on a screenshot.

usage: levels_slot.py SHOT.ppm OX OY WANT
       levels_slot.py SHOT.ppm OX OY column C

SHOT.ppm is a binary PPM of the screen, OX, OY the game's top-left corner
on it. The four hand slots stand on the side bar's dialer (the places and
the patch measure of tests/smoke/hand_slot.py). The lot's hand deals plain
checkers, level checkers and heavy ones (and a few others): a level
checker's picture is dark, a heavy checker's weight is lighter than a
plain checker's star, and a ghost is lighter still.

WANT "level", "heavy", "ghost", "plain" or "special" (any other picture): prints
"SX SY", the game point of a slot that holds such a checker, or "-1".
"other" takes any slot but a heavy one. WANT "selected" prints the kind of
the checker at the selected place; "kinds" the kinds of all four. "column C" prints the colours of the
cells of column C from the top ("red", "black" or "-"), on the 9 x 6 board
of the lake's lots (x 12, y 160, cells 64).
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'smoke'))
sys.path.insert(0, os.path.join(here, '..', '..', 'support'))
from hand_slot import PLACES, cell, patch_stats  # noqa: E402
from ppm import read_ppm  # noqa: E402


def kind(stats):
    light, sat = stats
    if sat >= 20:
        return 'special'
    if light >= 200:
        return 'ghost'
    if light < 90:
        return 'level'
    if light >= 119:
        return 'heavy'
    if light >= 95:
        return 'plain'
    return 'special'


def main():
    if len(sys.argv) not in (5, 6):
        raise SystemExit(__doc__)
    ox, oy = int(sys.argv[2]), int(sys.argv[3])
    want = sys.argv[4]
    w, _, img = read_ppm(sys.argv[1])
    if want == 'column':
        col = int(sys.argv[5])
        print(' '.join(cell(img, w, ox + 12 + 32 + 64 * col, oy + 160 + 32 + 64 * row) or '-' for row in range(6)))
        return
    kinds = [kind(patch_stats(img, w, ox + x, oy + y)) for x, y in PLACES]
    print(' '.join(kinds), file=sys.stderr)
    if want == 'selected':
        print(kinds[0])
        return
    if want == 'kinds':
        print(' '.join(kinds))
        return
    for (x, y), k in zip(PLACES, kinds):
        if k == want or (want == 'other' and k != 'heavy'):
            print(x, y)
            return
    print(-1)


if __name__ == '__main__':
    main()
