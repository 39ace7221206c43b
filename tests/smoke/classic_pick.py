#!/usr/bin/env python3
"""Reads the classic board off screenshots and says what to play.

usage: classic_pick.py SHOT.ppm[,SHOT2.ppm...] OX OY OURS MODE
       classic_pick.py --log LOGFILE OURS MODE

OX, OY: the game's top-left corner on the screen. With --log the board is
the round's moves as the game logs them (its last "@START" on), which a
screen that is slow to repaint cannot get wrong; then "wait" is printed
while the computer is to move. OURS: "black" or "red";
MODE: "win" (a searcher after the playthrough's), "lose" (the leftmost free
column that makes no four of the player's: the computer gets its four
soon) or "look". Prints "moving" when
the shots (a moment apart) read differently, "four COLOUR" when a line of
four stands, "full" for a full board without one; otherwise the column,
or for "look" "empty" (no checker on the board) or "play".
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'playthrough'))
from pick_column import WEIGHT, Searcher, read_board  # noqa: E402

# The classic board: cell (0, 0)'s corner and the spacing (classic/board.lua).
BX, BY, SPACING, WIDTH, HEIGHT = 205, 110, 70, 7, 6


class WinSearcher(Searcher):
    """Its own lines first, diagonals above all: "Easy" sees only about half
    of the diagonal cells, so a diagonal four is the one it fails to block."""

    def score(self, board):
        total = 0
        for wi in self.wins:
            mine = sum(board[j] == self.me for j in wi)
            theirs = sum(board[j] == self.them for j in wi)
            if mine and theirs:
                continue
            diagonal = wi[1] - wi[0] not in (1, WIDTH)
            total += WEIGHT[mine] * (3 if diagonal else 1.5) - WEIGHT[theirs]
        return total


MOVE = re.compile(r'TClassicGame @MOVE: side (\d) to column (\d+), row (\d+)')


def board_from_log(path, me):
    """The round's board and whether the computer is to move."""
    board = [''] * (WIDTH * HEIGHT)
    last = None
    with open(path, 'rb') as f:
        for raw in f:
            line = raw.decode('latin-1')
            if 'DoMsg: @START' in line:
                board = [''] * (WIDTH * HEIGHT)
                last = None
            m = MOVE.search(line)
            if m:
                side, col, row = (int(g) for g in m.groups())
                last = 'red' if side == 1 else 'black'
                board[row * WIDTH + col] = last
    return board, last == me


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == '--log':
        me, mode = args[2], args[3]
        board, waiting = board_from_log(args[1], me)
        print(' '.join(''.join(c[:1] or '.' for c in board[r * WIDTH:(r + 1) * WIDTH]) for r in range(HEIGHT)),
              file=sys.stderr)
    elif len(args) == 5:
        paths, ox, oy, me, mode = args[0].split(','), int(args[1]), int(args[2]), args[3], args[4]
        reads = [read_board(p, ox, oy, BX, BY, SPACING, SPACING, WIDTH, HEIGHT) for p in paths]
        for rows in reads:
            print(' '.join(''.join(c[:1] or '.' for c in row) for row in rows), file=sys.stderr)
        if any(rows != reads[0] for rows in reads):
            print('moving')
            return
        board, waiting = [cell for row in reads[0] for cell in row], False
    else:
        raise SystemExit(__doc__)
    them = 'red' if me == 'black' else 'black'
    probe = Searcher(WIDTH, HEIGHT, me, them)
    for i, cell in enumerate(board):
        if cell and probe.made_four(board, i):
            print('four', cell)
            return
    if waiting:
        print('wait')
        return
    if mode == 'look':
        print('empty' if not any(board) else 'play')
        return
    if all(board):
        print('full')
        return
    if mode == 'lose':
        free = [c for c in range(WIDTH) if not board[c]]
        safe = []
        for c in free:
            i = probe.drop(board, c)
            board[i] = me
            if not probe.made_four(board, i):
                safe.append(c)
            board[i] = ''
        print((safe or free)[0])
    else:
        print(WinSearcher(WIDTH, HEIGHT, me, them).pick(board, 6))


if __name__ == '__main__':
    main()
