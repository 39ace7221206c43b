#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in, $3: tests/support's
# skvprogress.
# The lake's level lot (city 4, lot 4) played by a returning player, by
# clicks. Its board holds a level-four rock checker in column 4 with a
# helium checker caught under it, and level-three wood checkers in
# columns 3 and 5; the player's first hand is two level checkers, a heavy
# one and a ghost. Column 4 takes every move but the ghost's:
# - a level checker comes to rest on the helium's row and squeezes it out
#   (a heavy one sinks past the level rock onto it and does the same);
# - the next level checker knocks the first one out of that row;
# - a ghost checker dropped into column 3 passes down through the level
#   checker there into the free cells below it;
# - plain checkers then fill column 4, and a heavy checker dropped on the
#   full column pushes its top checker off the board.
# Each is checked by its log line, the knocked-out checkers' flights by
# the end of their animating tasks. Then the lake's dock (city 4, lot 0),
# whose first hand holds a colour flip: a plain checker and the flip on it
# go into column 4, and a checker there must have changed colour. Shots
# of every special move stay in the screenshot folder.
# The computer is the test's fixed opponent (SKYVOLT_TEST_OPPONENT): plain
# checkers into the outer columns in turn, never into the three the run
# plays, from one seed (the hands dealt), so every run makes the same moves.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
smoke="$here/../../smoke"
. "$here/../../support/xdriver.sh"
. "$here/../../support/citydriver.sh"
export SDL_AUDIODRIVER=dummy
export SKYVOLT_TEST_OPPONENT="seed=7 columns=0,8,1,7,2,6"
exe_in="$1" out="$2" progress="$3"
prefix=levels
mkdir -p "$out"
rm -f "$out"/levels_*.png "$out"/flip_*.png "$out"/levels.txt "$out"/flip.txt
xd_instance "$exe_in"
exe="$XD_EXE"
[ -x "$progress" ] || xd_fail "no progress writer at $progress"
note() { echo "$*" | tee -a "$out/${prefix}.txt"; }
shot() { xd_shot "$out/${prefix}_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }
seen() { [ "$(xd_log_count "$1")" -gt 0 ]; }

# The board of bldg_25 (the lot's layout script): x 12, y 160, cells 64.
BX=12 BY=160 BS=64 BW=9 BH=6
COL=4

returning_player

# --- The level lot.
start_lot 4 4
shot start

# One move into column COL: a slot holding the kind asked for (see
# levels_slot.py) is clicked on the dialer, then the column. Answers 0
# when the move went out (TYPE is the type it played), 2 when the match
# refused the column, 1 when the hand held no such checker.
TYPE=""
move_no=0
slot() { python3 "$here/levels_slot.py" "$XD_WORK/hand.ppm" "$XD_OX" "$XD_OY" "$@" 2>/dev/null; }
# The dialer turns and a played slot is refilled with an animation: the hand
# is read once three reads in a row agree (a slow frame on a loaded machine
# shows the same turning picture twice), within a generous bound.
settled_hand() {
  local k now prev="" same=0
  for k in $(seq 1 60); do
    xd_ppm "$XD_WORK/hand.ppm"
    now="$(slot kinds)"
    if [ -n "$now" ] && [ "$now" = "$prev" ]; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && return 0
    else
      same=0
    fi
    prev="$now"
    sleep 0.2
  done
  return 1
}
play() {
  local want="$1" sx sy held="" try sent played turns landed
  settled_hand || fail "m${move_no}_hand" "the hand never stood still"
  read -r sx sy <<<"$(slot "$want")"
  [ "${sx:--1}" = -1 ] && return 1
  for try in 1 2 3; do
    bar_click "$sx" "$sy" || fail "m${move_no}_bar" "the side bar never took a click on its slot at $sx,$sy"
    xd_move 600 20
    settled_hand || fail "m${move_no}_dialer" "the dialer never stood still"
    held="$(slot selected)"
    [ "$held" = "$want" ] || { [ "$want" = other ] && [ "$held" != heavy ]; } && break
    read -r sx sy <<<"$(slot "$want")"
    [ "${sx:--1}" = -1 ] && return 1
  done
  [ "$held" = "$want" ] || { [ "$want" = other ] && [ "$held" != heavy ]; } ||
    fail "m${move_no}_select" "the dialer never brought a $want checker to the selected place ($(slot kinds))"
  turns="$(xd_log_count "eStateTurnOver:")"
  landed="$(xd_log_count "eStateLanded")"
  sent="$(xd_log_count "Sending game message: single@MOVE")"
  full_before="$(xd_log_count "takes no checker")"
  move_no=$((move_no + 1))
  # The match answers the click: the move goes out, the log says the column
  # takes no checker, or it refuses a click that came before the match was
  # ready for it (then the click is made again).
  local refused
  taken_or_full() { xd_log_more "Sending game message: single@MOVE" "$sent" || xd_log_more "takes no checker" "$full_before"; }
  answered() { taken_or_full || xd_log_more "Move refused (" "$refused"; }
  for try in 1 2 3; do
    refused="$(xd_log_count "Move refused (")"
    # The pointer stays on the column until the match has taken the click.
    xd_click $((BX + BS / 2 + BS * COL)) $((BY + BS / 2 + BS * 2))
    xd_until 60 answered || fail "m${move_no}_click" "the match never answered the click on column $COL"
    xd_move 600 20
    taken_or_full && break
  done
  taken_or_full || fail "m${move_no}_refused" "the match refused three clicks on column $COL"
  xd_log_more "Sending game message: single@MOVE" "$sent" || return 2
  played="$(grep -an "Sending game message: single@MOVE" "$XD_LOG" | tail -n 1 | cut -d: -f1)"
  next_type() { tail -n "+$played" "$XD_LOG" | grep -a -m 1 "Playing checker type"; }
  xd_until 30 next_type >/dev/null || fail "m${move_no}_type" "move $move_no named no checker type"
  TYPE="$(next_type | sed 's/.*Playing checker type *//')"
  [ -n "$TYPE" ] || TYPE=plain
  local name="m${move_no}_${TYPE}"
  note "move $move_no: a $TYPE checker in column $COL"
  if [ "$TYPE" != plain ]; then
    shot "${name}_1drop"
    xd_within 30 xd_log_more "eStateLanded" "$landed" && shot "${name}_2landed"
    sleep 0.3
    shot "${name}_3after"
  fi
  xd_until 90 xd_log_more "eStateTurnOver:" "$turns" || fail "${name}_turn" "the turn of move $move_no did not end"
  [ "$TYPE" = plain ] || shot "${name}_4over"
  return 0
}

full=0 ghost=0
for round in $(seq 1 14); do
  if [ "$round" -gt 1 ]; then wait_turn || break; fi
  COL=4
  if ! seen "Helium checker squeezed out" || ! seen "Level checker knocked out"; then
    want=level
  elif [ "$ghost" = 0 ]; then
    # The ghost goes once, into column 3, onto what stands over the level
    # checker there.
    want=ghost COL=3 ghost=1
  elif ! seen "Checker pushed off the board"; then
    want=plain
    [ "$full" = 1 ] && want=heavy
  else
    break
  fi
  play "$want"
  rc=$?
  if [ "$rc" = 2 ]; then
    note "round $round: column $COL took no more checkers"
    full=1
  elif [ "$rc" = 1 ]; then
    # The hand holds none of that kind: another checker into the column,
    # a heavy one only when nothing else is left.
    play other || play heavy || fail "round${round}_nomove" "no checker to play in the hand"
    [ $? = 2 ] && full=1
  fi
done

seen "Playing checker type level" || fail no_level "no level checker was played"
seen "Helium checker squeezed out under the level checker at 4,2" || fail no_squeeze "the helium checker under the level checker was never squeezed out"
seen "Level checker knocked out at 4,3" || fail no_knock "no level checker was knocked out of column 4"
seen "Checker pushed off the board" || fail no_popout "no checker was pushed off the full column"
seen "Ghost checker passes from 3," || fail no_ghost "the ghost never passed the level checker of column 3"
seen "Test opponent: column" || fail opponent "the computer was not the test's fixed opponent"
# The knocked-out checkers' flights end with their animating tasks (the
# helium's drift after 8 s), and the board goes on: the player's turn again.
xd_until 60 xd_log_more "TRACE:CheckerTask::~CheckerTask" 2 || fail flights "the knocked-out checkers' animating tasks never ended"
wait_turn && shot end
note "squeeze, level knock-out, ghost pass and pop-out"
cp "$XD_LOG" "$out/${prefix}_log.txt"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the level lot ended with $XD_RC"

# --- The lake's dock (city 4, lot 0): its first hand holds a colour flip,
# dropped onto the player's own checker: the checker below it changes
# colour.
prefix=flip COL=4
start_lot 4 0
shot start
# The computer plays elsewhere: the plain checker stands there when the
# player's turn comes.
play plain || fail plain "no plain checker in the dock's hand"
wait_turn || fail turn2 "the player's next turn never came"
xd_ppm "$XD_WORK/hand.ppm"
before="$(slot column "$COL")"
grep -qE 'red|black' <<<"$before" || fail plain_stands "no checker stands in column $COL after the plain one ($before)"
play special || fail flip "no colour flip in the dock's first hand"
[ "$TYPE" = flip ] || fail flip_type "the dock's first special was a $TYPE checker"
wait_turn || fail turn3 "the player's turn never came back after the flip"
xd_ppm "$XD_WORK/hand.ppm"
after="$(slot column "$COL")"
note "column $COL before the flip: $before; after: $after"
changed=0
read -ra was <<<"$before"
read -ra now <<<"$after"
for i in "${!was[@]}"; do
  [ "${was[$i]}" != - ] && [ "${now[$i]}" != - ] && [ "${was[$i]}" != "${now[$i]}" ] && changed=1
done
[ "$changed" = 1 ] || fail flipped "no checker of column $COL changed colour under the flip"
shot end
cp "$XD_LOG" "$out/${prefix}_log.txt"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the dock ended with $XD_RC"
echo "levels ok"
