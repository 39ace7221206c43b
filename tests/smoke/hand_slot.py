#!/usr/bin/env python3
"""Reads the city match's hand and board off a screenshot and names a move.

usage: hand_slot.py SHOT.ppm OX OY X Y SPACING WIDTH HEIGHT MODE [PLAYED]

SHOT.ppm is a binary PPM of the screen, OX, OY the game's top-left corner
on it; X, Y, SPACING, WIDTH, HEIGHT the board as its layout gives it. The
four hand slots stand on the side bar's dialer. A plain checker shows its
star: a grey face with a light outline and no colour; every special shows
a picture of its own.

MODE "special": prints "SX SY COL" with the game point of a slot that holds
a special checker and the column to drop it in (one whose top checker is
the computer's, the centre-most; else one with any checker; else the
centre), or "-1" when the hand holds no special. PLAYED, a file of the
looks ("LIGHT SAT" a line) of the specials played before: a slot that
looks like none of them comes first.
MODE "plain": prints "SX SY" of a plain slot, or "-1".
MODE "selected": prints "plain" or "special", what the selected slot holds,
and its look.
The picker of tests/playthrough chooses a plain checker's column.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from ppm import read_ppm  # noqa: E402

# The four places of the dialer at rest, the selected one first.
PLACES = ((735, 435), (665, 435), (665, 505), (735, 505))


def patch_stats(img, w, cx, cy, r=14):
    light = sat = 0
    for y in range(cy - r, cy + r):
        for x in range(cx - r, cx + r):
            i = (y * w + x) * 3
            red, green, blue = img[i], img[i + 1], img[i + 2]
            if (red + green + blue) / 3 > 170:
                light += 1
            if max(red, green, blue) - min(red, green, blue) > 60:
                sat += 1
    return light, sat


def is_plain(stats):
    light, sat = stats
    return sat < 20 and 90 <= light <= 135


def cell(img, w, x, y):
    """'black', 'red' or '' (empty, a block or a special's picture)."""
    r = g = b = 0
    pts = ((-14, -14), (14, -14), (-14, 14), (14, 14), (-18, 0), (18, 0))
    for dx, dy in pts:
        i = ((y + dy) * w + (x + dx)) * 3
        r, g, b = r + img[i], g + img[i + 1], b + img[i + 2]
    r, g, b = r / len(pts), g / len(pts), b / len(pts)
    if r > 150 and g < 120 and b < 110:
        return 'red'
    if max(r, g, b) < 95 and abs(r - b) < 25 and abs(r - g) < 25:
        return 'black'
    return ''


def target_column(img, w, ox, oy, bx, by, s, width, height):
    tops = []
    for col in range(width):
        top = ''
        for row in range(height):
            c = cell(img, w, ox + bx + 35 + col * s, oy + by + 35 + row * s)
            if c:
                top = c
                break
        tops.append(top)
    order = sorted(range(width), key=lambda c: abs(c - width // 2))
    for want in ('red', 'black'):
        for col in order:
            if tops[col] == want:
                return col
    return width // 2


def main():
    if len(sys.argv) not in (10, 11):
        raise SystemExit(__doc__)
    path = sys.argv[1]
    ox, oy, bx, by, s, width, height = (int(float(a)) for a in sys.argv[2:9])
    mode = sys.argv[9]
    w, _, img = read_ppm(path)
    stats = [patch_stats(img, w, ox + x, oy + y) for x, y in PLACES]
    print(' '.join('%d/%d' % st for st in stats), file=sys.stderr)
    if mode == 'selected':
        print('plain' if is_plain(stats[0]) else 'special', *stats[0])
        return
    played = []
    if len(sys.argv) > 10 and os.path.exists(sys.argv[10]):
        with open(sys.argv[10]) as f:
            played = [tuple(int(v) for v in line.split()[:2]) for line in f if len(line.split()) >= 2]

    def seen(st):
        return any(abs(st[0] - p[0]) <= 12 and abs(st[1] - p[1]) <= 12 for p in played)

    if mode == 'special':
        fresh = [(xy, st) for xy, st in zip(PLACES, stats) if not is_plain(st) and not seen(st)]
        if fresh:
            (x, y), _ = fresh[0]
            print(x, y, target_column(img, w, ox, oy, bx, by, s, width, height))
            return
    for (x, y), st in zip(PLACES, stats):
        if mode == 'special' and not is_plain(st):
            print(x, y, target_column(img, w, ox, oy, bx, by, s, width, height))
            return
        if mode == 'plain' and is_plain(st):
            print(x, y)
            return
    print(-1)


if __name__ == '__main__':
    main()
