#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in; $3 "win": the longer run
# that plays the Easy round for a win.
# The classic game against the computer at each of its strengths, by
# clicks and keys: Esc's pause menu and back; a round against "Easy" (won
# in the "win" run) with its rising result text, "Restart" while that text
# stands; the skill choice's two toggles off (black, the computer opens)
# and a round lost to "Hard" (the player feeds the left column), the click
# after it knocking the checkers off the board, the game-over window after
# them and its "Play again" bringing the next skill choice; "Medium" left by the pause menu's "New
# round", "Back" to the menu, "Quit".
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xdriver.sh"
out="$2"
goal="${3:-smoke}"
mkdir -p "$out"
rm -f "$out"/classic_*.png "$out"/classic_pick.log
xd_instance "$1"
export SDL_AUDIODRIVER=dummy
shot() { xd_shot "$out/classic_$1.png"; }
fail() { xd_shot "$out/classic_fail_$1.png"; xd_fail "$2"; }

skill_choice() { xd_is_pixel 700 110 200 85 61 24; }
# The skill choice's tick box whose left edge is at x $1 shows its tick.
ticked() { xd_is_pixel $(($1 + 5)) 164 29 113 103 30; }
# The turn indicator beside the player's name shows the face of the side
# to move: black or red.
indicator() {
  case "$1" in
    black) xd_is_pixel 91 90 63 59 73 20 ;;
    red) xd_is_pixel 91 90 211 75 57 30 ;;
  esac
}
# The pause menu's red header over the board and its "Back to the game".
pause_menu() { xd_is_pixel 300 170 200 85 61 24 && xd_is_pixel 330 232 247 168 69 40; }
# The game-over window's red header.
game_over() { xd_is_pixel 560 271 200 85 61 24; }

# The board read off two shots a moment apart (tests/smoke/classic_pick.py).
look() {
  xd_ppm "$XD_WORK/b1.ppm"
  sleep 0.25
  xd_ppm "$XD_WORK/b2.ppm"
  python3 "$here/classic_pick.py" "$XD_WORK/b1.ppm,$XD_WORK/b2.ppm" "$XD_OX" "$XD_OY" "$1" "$2" \
    2>>"$out/classic_pick.log"
}

# True when the board reads as $2 ("empty", "play", ...) for side $1.
board_is() { [ "$(look "$1" look)" = "$2" ]; }

ROUND_END="TClassicGame: the round is over"
# Plays one round as OURS ("black" or "red") in MODE (classic_pick.py)
# until the log tells its end; RESULT is the end's label. The board and
# whose turn it is are read from the game's log of the moves: on a loaded
# machine the screen can lag behind.
play_round() {
  local ours="$1" how="$2" ends col sent tries=0
  ends="$(xd_log_count "$ROUND_END")"
  RESULT=""
  while [ $tries -lt 200 ]; do
    tries=$((tries + 1))
    if xd_log_more "$ROUND_END" "$ends"; then
      RESULT="$(grep -a "$ROUND_END" "$XD_LOG" | tail -n 1 | sed 's/.*over, //')"
      return 0
    fi
    kill -0 "$XD_PID" 2>/dev/null || xd_fail "the program ended during the round"
    col="$(python3 "$here/classic_pick.py" --log "$XD_LOG" "$ours" "$how" 2>>"$out/classic_pick.log")"
    echo "$how: $col" >>"$out/classic_pick.log"
    case "$col" in
      [0-6]) ;;
      *)
        sleep 0.3
        continue
        ;;
    esac
    sent="$(xd_log_count "Sending game message: single@MOVE")"
    xd_click $((240 + 70 * col)) 150
    # Off the board: the pointer's arrow and hover checker stay out of the
    # shots.
    xd_move 760 300
    # A click the game did not take yet (the computer's checker still
    # falling) is tried again.
    xd_until 3 xd_log_more "Sending game message: single@MOVE" "$sent" || continue
  done
  fail round "the $how round as $ours did not end"
}

xd_start "$XD_EXE"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
xd_menu_up 30 || fail menu "no menu"
xd_click_until 660 236 700 110 200 85 61 24 20 || fail skill "no classic game"
shot 01_skill
# Both toggles open on: their boxes show the tick.
ticked 250 && ticked 520 || fail toggles_on "the skill choice's toggles do not show that they are on"

# --- Easy, as the skill choice opens: the player red and first. The
# smoke run feeds the left column and takes whichever end comes; "win"
# plays for a win, up to three rounds.
easy_done=0
for attempt in 1 2 3; do
  xd_click 489 264
  xd_until 60 xd_not skill_choice || fail easy "Easy started no round"
  if [ "$attempt" = 1 ]; then
    shot 03_easy
    # Esc pauses the round: the pause menu; "Back to the game" goes on.
    paused="$(xd_log_count "TClassicGame::PauseGame 1")"
    xd_key Escape
    xd_until 60 pause_menu || fail pause "Esc opened no pause menu"
    xd_log_more "TClassicGame::PauseGame 1" "$paused" || fail pause_log "Esc did not pause the classic game"
    shot 04_pause
    resumed="$(xd_log_count "TClassicGame::PauseGame 0")"
    xd_click 400 232
    xd_until 60 xd_not pause_menu || fail resume "Back to the game did not close the pause menu"
    xd_wait_log_more "TClassicGame::PauseGame 0" "$resumed" 5
  fi
  if [ "$goal" = win ]; then
    play_round red win
    [ "$RESULT" = youwinclassic ] && easy_done=1
  else
    play_round red lose
    easy_done=1
  fi
  echo "easy round $attempt: $RESULT"
  # The result rises over the board in large light letters ("You win!" or
  # "You lose!" across the top rows, lighter than the glow of the run).
  sleep 1.5
  shot 05_easy_end_$attempt
  [ "$(xd_max_grey 360 150 240 40)" -gt 238 ] || fail result_text "no result text over the board"
  # "Restart" while the result text stands: a new skill choice.
  restarts="$(xd_log_count "DoMsg: @RESTART")"
  xd_click 94 498
  xd_until 60 skill_choice || fail restart "Restart brought no skill choice"
  xd_log_more "DoMsg: @RESTART" "$restarts" || fail restart_log "Restart restarted nothing"
  sleep 0.5
  shot 06_restarted_$attempt
  [ "$easy_done" = 1 ] && break
done
[ "$easy_done" = 1 ] || fail easy_win "no round won against Easy in three"
grep -aq "TGameInfo::Pause: 0" "$XD_LOG" || fail unpause "the game clock was never started again"

# --- Hard: both toggles off, the player black, the computer opens; the
# left column fed until the computer has its four.
# Each box is clicked with the pointer left on it until the tick goes (the
# program reads a click's place when it handles it, so on a loaded machine
# a pointer moved on at once would take the click along); then, the
# pointer away, both must show off at rest.
xd_click 268 178
xd_until 60 xd_not ticked 250 || fail toggle_red "Play red stayed on"
xd_click 538 178
xd_until 60 xd_not ticked 520 || fail toggle_first "Move first stayed on"
xd_move 100 300
shot 07_toggles_off
# A toggle that is off shows the empty box, not the ticked teal one.
xd_until 60 xd_not ticked 250 || fail toggle_red "Play red stayed on"
xd_until 60 xd_not ticked 520 || fail toggle_first "Move first stayed on"
opened="$(xd_log_count "TClassicGame @MOVE: side 1 to column 3, row 5")"
xd_click 489 384
xd_until 60 xd_not skill_choice || fail hard "Hard started no round"
# The computer (red) opens in the middle column; the turn indicator then
# shows black.
xd_wait_log_more "TClassicGame @MOVE: side 1 to column 3, row 5" "$opened" 120
xd_until 60 board_is black play || fail opening_read "no checker on the screen after the computer's opening"
xd_until 20 indicator black || fail opening_turn "the turn indicator does not show black's turn"
shot 08_hard_opening
play_round black lose
[ "$RESULT" = youloseclassic ] || fail hard_lost "the round fed to Hard ended with $RESULT"
sleep 1.5
shot 09_hard_lost
# The next click knocks the checkers off: each falls to the floor line,
# then leaves sideways (the log tells each launch); the game-over window
# comes after them.
knocked="$(xd_log_count "TClassicGame @DROP:")"
launched="$(xd_log_count "TKnockOffLaunchTask: a checker leaves")"
xd_click 400 300
xd_wait_log_more "TClassicGame @DROP:" "$knocked" 5
dropped="$(grep -a "TClassicGame @DROP:" "$XD_LOG" | tail -n 1 | sed 's/.*DROP: \([0-9]*\) .*/\1/')"
[ "$dropped" -gt 6 ] 2>/dev/null || fail drop "the lost round's checkers were not knocked off ($dropped)"
sleep 0.8
shot 10_knocked_off
xd_until 60 game_over || fail game_over "no game-over window after the lost round"
left="$(xd_log_count "TKnockOffLaunchTask: a checker leaves")"
[ "$left" -ge $((launched + dropped)) ] || fail game_over_early "the game-over window came while $((launched + dropped - left)) checkers were still on the board"
shot 11_game_over
# "Play again": the next skill choice.
xd_click 400 370
xd_until 60 skill_choice || fail again "Play again brought no skill choice"
shot 12_skill_again

# --- Medium: a few moves, then the pause menu's "New round"; "Back"
# leaves for the menu.
replies="$(xd_log_count "TClassicGame @MOVE: side 1")"
xd_click 489 324
xd_until 60 xd_not skill_choice || fail medium "Medium started no round"
xd_wait_log_more "TClassicGame @MOVE: side 1" "$replies" 120
for col in 2 4; do
  sent="$(xd_log_count "Sending game message: single@MOVE")"
  replies="$(xd_log_count "TClassicGame @MOVE: side 1")"
  # The pointer stays on the column until the move went out; a click the
  # game did not take yet (the computer's checker still falling) is made
  # again.
  for try in $(seq 1 12); do
    xd_click $((240 + 70 * col)) 150
    xd_within 5 xd_log_more "Sending game message: single@MOVE" "$sent" && break
  done
  xd_log_more "Sending game message: single@MOVE" "$sent" || fail medium_move "a click on column $col was not taken"
  xd_move 760 300
  xd_wait_log_more "TClassicGame @MOVE: side 1" "$replies" 120
done
shot 13_medium
xd_key Escape
xd_until 60 pause_menu || fail pause2 "Esc opened no pause menu in the medium round"
restarts="$(xd_log_count "DoMsg: @RESTART")"
xd_click 400 288
xd_until 60 skill_choice || fail new_round "New round brought no skill choice"
xd_log_more "DoMsg: @RESTART" "$restarts" || fail new_round_log "New round restarted nothing"
xd_click 489 448
xd_menu_up 20 || fail back "Back in the skill choice brought no menu"
shot 14_menu
xd_click 660 534
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC"
echo "classic ok"
