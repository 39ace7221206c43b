#!/usr/bin/env python3
"""Reads a four-in-a-row board off a screenshot and names the column to play.

usage: pick_column.py SHOT.ppm OX OY X Y XSPACING YSPACING WIDTH HEIGHT [OURS]

SHOT.ppm is a binary PPM of the screen, OX, OY the game's top-left corner
on it, X, Y the board's top-left corner in game points (a cell's checker
centre is 35 points in), the spacings and the size in cells. OURS is
"black" (default) or "red": the colour of the player's checkers. Prints
the column, or -1 when every column is full.
"""
import sys


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6' or int(fields[3]) != 255:
        raise SystemExit('not an 8-bit binary PPM: ' + path)
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def cell_colour(img, w, x, y):
    """'black', 'red' or '' from a few points on the checker's face."""
    r = g = b = n = 0
    for dx, dy in ((-14, -14), (14, -14), (-14, 14), (14, 14), (-18, 0), (18, 0)):
        i = ((y + dy) * w + (x + dx)) * 3
        r, g, b, n = r + img[i], g + img[i + 1], b + img[i + 2], n + 1
    r, g, b = r / n, g / n, b / n
    if r > 150 and g < 120 and b < 110:
        return 'red'
    if max(r, g, b) < 95 and abs(r - b) < 25 and abs(r - g) < 25:
        return 'black'
    return ''


def windows(width, height):
    for y in range(height):
        for x in range(width):
            for dx, dy in ((1, 0), (0, 1), (1, 1), (1, -1)):
                cells = [(x + dx * k, y + dy * k) for k in range(4)]
                if all(0 <= cx < width and 0 <= cy < height for cx, cy in cells):
                    yield cells


def score(board, me, them, wins):
    total = 0
    for cells in wins:
        mine = sum(1 for c in cells if board[c] == me)
        theirs = sum(1 for c in cells if board[c] == them)
        if mine and theirs:
            continue
        weight = (0, 1, 8, 60, 100000)
        total += weight[mine] - weight[theirs] * 1.5
    return total


def drop(board, column, height):
    """The row a checker dropped in column lands in, or -1 when full."""
    for row in range(height - 1, -1, -1):
        if not board[(column, row)]:
            return row
    return -1


def search(board, me, them, depth, width, height, wins):
    best, best_col = None, -1
    order = sorted(range(width), key=lambda c: abs(c - width // 2))
    for col in order:
        row = drop(board, col, height)
        if row < 0:
            continue
        board[(col, row)] = me
        if depth <= 1 or score(board, me, them, wins) > 50000:
            value = score(board, me, them, wins)
        else:
            reply, _ = search(board, them, me, depth - 1, width, height, wins)
            value = -reply if reply is not None else score(board, me, them, wins)
        board[(col, row)] = ''
        if best is None or value > best:
            best, best_col = value, col
    return best, best_col


def main():
    args = sys.argv[1:]
    if len(args) < 9:
        raise SystemExit(__doc__)
    w, _, img = read_ppm(args[0])
    ox, oy, bx, by, sx, sy, width, height = (int(float(a)) for a in args[1:9])
    me = args[9] if len(args) > 9 else 'black'
    them = 'red' if me == 'black' else 'black'
    board = {}
    for row in range(height):
        for col in range(width):
            board[(col, row)] = cell_colour(img, w, ox + bx + 35 + col * sx, oy + by + 35 + row * sy)
    wins = list(windows(width, height))
    _, col = search(board, me, them, 3, width, height, wins)
    print(col)


if __name__ == '__main__':
    main()
