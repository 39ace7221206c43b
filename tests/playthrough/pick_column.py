#!/usr/bin/env python3
"""Reads a four-in-a-row board off screenshots and names the column to play.

usage: pick_column.py SHOT.ppm[,SHOT2.ppm...] OX OY X Y XSPACING YSPACING WIDTH HEIGHT [OURS]

SHOT.ppm is a binary PPM of the screen, OX, OY the game's top-left corner
on it, X, Y the board's top-left corner in game points (a cell's checker
centre is 35 points in), the spacings and the size in cells. OURS is
"black" (default) or "red": the colour of the player's checkers. Prints
the column, -1 when every column is full, or -2 when the shots (taken a
moment apart) read differently: a checker is still moving.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from ppm import read_ppm  # noqa: E402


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


def read_board(path, ox, oy, bx, by, sx, sy, width, height):
    w, _, img = read_ppm(path)
    return [[cell_colour(img, w, ox + bx + 35 + col * sx, oy + by + 35 + row * sy) for col in range(width)]
            for row in range(height)]


def windows(width, height):
    """Every line of four cells, as indices into a row-major board."""
    out = []
    for y in range(height):
        for x in range(width):
            for dx, dy in ((1, 0), (0, 1), (1, 1), (1, -1)):
                cells = [(x + dx * k, y + dy * k) for k in range(4)]
                if all(0 <= cx < width and 0 <= cy < height for cx, cy in cells):
                    out.append(tuple(cy * width + cx for cx, cy in cells))
    return out


WIN = 1000000
# The weight of a line by its checkers of one side; a four that is still on
# the board when it is read (it goes once scored) counts like a three.
WEIGHT = (0, 1, 8, 60, 60)


class Searcher:
    """Minimax with alpha-beta from the player's side: a four is worth WIN
    (less the plies it takes), otherwise open lines count, the opponent's
    half again as much as the player's so that threats are blocked first.
    Six plies see two threats at once before they are made, and the
    computer's answer to them: the first lot's computer loses sooner and
    seldom wins, which four plies let it do about one match in seven."""

    def __init__(self, width, height, me, them):
        self.width, self.height, self.me, self.them = width, height, me, them
        self.wins = windows(width, height)
        self.through = [[wi for wi in self.wins if i in wi] for i in range(width * height)]
        self.order = sorted(range(width), key=lambda c: abs(c - width // 2))

    def drop(self, board, col):
        """The cell a checker dropped in col stops in, or -1 when full."""
        row = 0
        while row < self.height and not board[row * self.width + col]:
            row += 1
        return (row - 1) * self.width + col if row else -1

    def made_four(self, board, i):
        who = board[i]
        return any(all(board[j] == who for j in wi) for wi in self.through[i])

    def score(self, board):
        total = 0
        for wi in self.wins:
            mine = theirs = 0
            for j in wi:
                if board[j] == self.me:
                    mine += 1
                elif board[j] == self.them:
                    theirs += 1
            if mine and theirs:
                continue
            total += WEIGHT[mine] - WEIGHT[theirs] * 1.5
        return total

    def value(self, board, ply, depth, alpha, beta):
        """The best value for the side to move at ply (the player on even
        plies) and its column."""
        ours = ply % 2 == 0
        who = self.me if ours else self.them
        best, best_col = None, -1
        for col in self.order:
            i = self.drop(board, col)
            if i < 0:
                continue
            board[i] = who
            if self.made_four(board, i):
                v = (WIN - ply) if ours else -(WIN - ply)
            elif depth <= 1:
                v = self.score(board)
            else:
                v, _ = self.value(board, ply + 1, depth - 1, alpha, beta)
                if v is None:
                    v = self.score(board)
            board[i] = ''
            if best is None or (v > best if ours else v < best):
                best, best_col = v, col
            if ours:
                alpha = max(alpha, v)
            else:
                beta = min(beta, v)
            if alpha >= beta:
                break
        return best, best_col

    def pick(self, board, depth=6):
        return self.value(board, 0, depth, -2 * WIN, 2 * WIN)[1]


def main():
    args = sys.argv[1:]
    if len(args) < 9:
        raise SystemExit(__doc__)
    ox, oy, bx, by, sx, sy, width, height = (int(float(a)) for a in args[1:9])
    me = args[9] if len(args) > 9 else 'black'
    them = 'red' if me == 'black' else 'black'
    reads = [read_board(path, ox, oy, bx, by, sx, sy, width, height) for path in args[0].split(',')]
    for rows in reads:
        print(' '.join(''.join(c[:1] or '.' for c in row) for row in rows), file=sys.stderr)
    if any(rows != reads[0] for rows in reads):
        print('the shots differ', file=sys.stderr)
        print(-2)
        return
    board = [cell for row in reads[0] for cell in row]
    print(Searcher(width, height, me, them).pick(board))


if __name__ == '__main__':
    main()
