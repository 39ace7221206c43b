#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in, $3: tests/support's
# skvprogress.
# A returning player's first lot of Brickton, whose hands hold drills: the
# first deal logs no false alarm about the drill's picture. The player
# turns the dialer with the right button and clicks the bottom of a
# column: while the pointer rests there, through the fall of the checker
# and the computer's turn, no pop-up opens over the checker under it; once
# the pointer has moved away and back, the checker's pop-up opens.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xdriver.sh"
. "$here/../support/citydriver.sh"
export SDL_AUDIODRIVER=dummy
out="$2" progress="$3"
mkdir -p "$out"
rm -f "$out"/hover_*.png
xd_instance "$1"
exe="$XD_EXE"
shot() { xd_shot "$out/hover_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }
lotname=hover

returning_player
start_lot 3 0
# The hands' drills were made at the deal: their picture was found at once.
if grep -a "refused: not a regular file" "$XD_LOG" | grep -q "checkers/"; then
  fail deal "the deal logged a checker picture as a file that is no regular file"
fi

# The lot's board (its building's layout): 5 x 5 cells of 70 pixels from
# (125, 170). The bottom cell of column 1, a little off its centre.
cx=$((125 + 35 + 70 + 8)) cy=$((170 + 35 + 70 * 4 + 6))
popups() { xd_log_count "TMetroGame::OnMouseHover doing popup"; }
# The first slot holds the starting hand's drill: the dialer turns to the
# plain checker after it.
xd_move "$cx" "$cy"
xdotool click 3
before="$(popups)"
turns="$(xd_log_count "eStateTurnOver:")"
# The first turn's light may come a little before the match takes clicks.
sent="$(xd_log_count "Sending game message: single@MOVE")"
for i in 1 2 3 4 5 6; do
  xd_click "$cx" "$cy"
  xd_within 5 xd_log_more "Sending game message: single@MOVE" "$sent" && break
done
xd_wait_log_more "Playing checker at (1,4)" 0 30
grep -aq "Playing checker at (1,4), type *$" "$XD_LOG" || fail dialer "the right click did not turn the dialer to a plain checker"
# The player's turn and the computer's: both turns over and the player's
# turn back, with the pointer resting where it clicked.
xd_wait_log_more "eStateTurnOver:" $((turns + 1)) 60
xd_until 60 our_turn || fail turn "the player's turn never came back"
shot rested
[ "$(popups)" = "$before" ] || fail rested "a pop-up opened where the pointer rests after the click"
# Away, onto the computer's checker (its cell from the log): its pop-up
# shows the program saw the pointer leave, however late it reads the moves.
# Then back: the checker at the bottom of the column explains itself.
read -r ox oy <<<"$(grep -a "Playing checker at (" "$XD_LOG" | tail -n 1 |
  sed -n 's/.*Playing checker at (\([0-9]*\),\([0-9]*\)).*/\1 \2/p')"
[ -n "${oy:-}" ] || fail away "the computer's move is not in the log"
xd_move $((125 + 35 + 70 * ox)) $((170 + 35 + 70 * oy))
xd_until 30 xd_log_more "TMetroGame::OnMouseHover doing popup" "$before" ||
  fail away "no pop-up over the computer's checker at ($ox,$oy)"
away="$(popups)"
xd_move "$cx" "$cy"
xd_until 30 xd_log_more "TMetroGame::OnMouseHover doing popup" "$away" ||
  fail back "no pop-up once the pointer came back to the checker"
shot back

xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "city hover ok"
