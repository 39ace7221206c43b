#!/bin/bash
# Runs inside xvfb-run (a 1024 x 768 screen: full screen and a window
# differ in size). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# A player's first hour, driven only by mouse and keys: a new player, the
# city map, the first lot played to a win against the computer (the board
# is read off the screen to choose each column), the game-over screen, the
# map's award of the key and its way on to the next lot; then, after a
# restart, the classic game played to its end and the music volume changed;
# after another restart the name, the key and the volume are still there.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xdriver.sh"
# SDL's silent audio driver stands in for a sound device: without one the
# options show no sound controls to drag.
export SDL_AUDIODRIVER=dummy
out="$2"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt "$out"/picker.log
XD_WORK="$(mktemp -d /tmp/skv_pt_XXXXXX)"
# A program folder of its own: it runs beside the smoke tests.
xd_instance "$1"
exe="$XD_EXE"
win_width() {
  local WIDTH=0
  eval "$(xdotool getwindowgeometry --shell "$XD_WIN" 2>/dev/null | grep '^WIDTH=')"
  echo "$WIDTH"
}
shot() { xd_shot "$out/$1.png"; }
fail() { xd_shot "$out/fail_$1.png"; xd_fail "$2"; }

# The board of the first lot: its layout script when there is one, else the
# board the match centres in the play area without one.
layout="$here/../../assets/metro/bldgs/bldg_01.lua"
read -r BX BY BS <<<"65 160 70"
if [ -f "$layout" ]; then
  line="$(grep -E '^Board *=' "$layout")"
  BX="$(sed -E 's/.*[{ ,]x *= *([0-9.]+).*/\1/' <<<"$line")"
  BY="$(sed -E 's/.*[{ ,]y *= *([0-9.]+).*/\1/' <<<"$line")"
  BS="$(sed -E 's/.*xspacing *= *([0-9.]+).*/\1/' <<<"$line")"
fi

# The side bar's teal turn bar shows while it is the player's turn.
our_turn() {
  local r g b
  read -r r g b <<<"$(xd_pixel 650 72)"
  [ -n "$b" ] && [ "$g" -gt 130 ] && [ "$r" -lt 120 ]
}

# The grey veil of a match's end lies over the board: the building's red
# edge darkens.
board_veiled() {
  local r g b
  read -r r g b <<<"$(xd_pixel 45 300)"
  [ -n "$b" ] && [ "$r" -lt 180 ]
}

# The end title's cream letters across the middle of its row ("You win!"
# and "You lose!" differ in width), over the veil.
title_shown() { board_veiled && [ "$(xd_max_grey 140 168 320 4)" -gt 225 ]; }

# The log stamps the match's steps with the game clock (ms), which only
# goes forward. A long log is rewritten from its middle, so steps are told
# by their stamps, never by counting lines.
stamps() { grep -ao -- "$1 *[0-9]*" "$XD_LOG" 2>/dev/null | grep -o '[0-9]*$'; }
stamps_after() { stamps "$1" | awk -v t="$2" '$1 > t { n++ } END { print n + 0 }'; }
# The stamp of the last turn's end, 0 before the first.
last_turn() { stamps "eStateTurnOver:" | sort -n | tail -n 1 | grep . || echo 0; }
# Our move after the turn that ended at $1 went out (its stamp is in
# brackets after the move).
move_sent() { [ "$(stamps_after "Sending game message: single@MOVE [0-9,]*, (" "$1")" -gt 0 ]; }
# Both turns after $1 ended: ours and the computer's.
replied() { [ "$(stamps_after "eStateTurnOver:" "$1")" -ge 2 ]; }
# What else ends the wait for the computer's move: a message over the
# board (the end's title, a full board) with its sound, or a tip, which
# pauses the match out of sight. These only end the wait early: the looks
# at the screen decide (a line more or less in a rewritten log costs time,
# not a wrong read).
computer_done() {
  replied "$1" || [ "$(stamps_after "Playing firework sound" "$1")" -gt 0 ] ||
    [ "$(xd_log_count "Hidden pause")" != "$2" ]
}

# Plays the city match until "You win!" or "You lose!" (cream letters over
# the veiled board) shows; false when no move of ours is taken for SECS or
# the match is not over after 40 of them. (A bound on the whole match would
# be a bound on the machine's load: a move takes twice as long on a busy
# one.)
# The board is read only once the computer's move after ours was taken (the
# log notes the end of every turn) and when two shots a moment apart agree:
# the turn bar can still be ours while our checker falls or a scored line
# goes, longer so on a loaded machine. Each round of looks reads one shot.
play_city() {
  local end=$((SECONDS + $1)) col clicked=-1 turn tips taken=0
  while [ $SECONDS -lt $end ] && [ $taken -lt 40 ]; do
    xd_grab "$XD_WORK/board1.ppm"
    # The end-of-match title's cream letters. The title stays, over the
    # veil; a passing flash of cream, a checker's star or a tip's title
    # does not.
    if title_shown; then
      xd_ungrab
      sleep 0.5
      title_shown && return 0
    elif xd_is_pixel 450 300 200 85 61 24 && xd_is_pixel 150 520 246 226 194 12; then
      # The dialer help waits for the dialer to turn: the right button
      # turns it.
      xd_move 300 200
      xdotool click 3
      sleep 0.5
    elif our_turn; then
      xd_ungrab
      if [ "$clicked" -ge 0 ] && move_sent "$clicked" && ! replied "$clicked"; then
        # Ours was taken; the computer's is not yet.
        sleep 0.2
        continue
      fi
      # The shot these looks read is the first of the two.
      sleep 0.3
      xd_ppm "$XD_WORK/board2.ppm"
      col="$(python3 "$here/pick_column.py" "$XD_WORK/board1.ppm,$XD_WORK/board2.ppm" "$XD_OX" "$XD_OY" \
        "$BX" "$BY" "$BS" "$BS" 7 6 2>>"$out/picker.log")"
      echo "column $col" >>"$out/picker.log"
      [ "$col" = -2 ] && continue
      [ "$col" -ge 0 ] 2>/dev/null || col=3
      turn="$(last_turn)" tips="$(xd_log_count "Hidden pause")"
      clicked="$turn"
      xd_click $((BX + 35 + BS * col)) $((BY + 35 + BS * 2))
      # A pointer resting on a checker opens its description over the
      # cells around it: the pointer waits right of the board, clear of
      # every column.
      xd_move $((BX + 35 + BS * 7)) 300
      # A click the match did not take yet is tried again from a new read.
      if xd_within 5 move_sent "$turn"; then
        taken=$((taken + 1)) end=$((SECONDS + $1))
        xd_within 60 computer_done "$turn" "$tips"
      fi
    elif xd_is_pixel 300 170 200 85 61 24; then
      # A tip with a picture holds the match until its "OK".
      shot tip_picture
      xd_click 400 409
      sleep 0.5
    elif xd_is_pixel 300 215 200 85 61 24; then
      shot tip_text
      xd_click 400 362
      sleep 0.5
    else
      sleep 0.2
    fi
    xd_ungrab
    kill -0 "$XD_PID" 2>/dev/null || xd_fail "the program ended during the match"
  done
  return 1
}

# A later start goes straight to the menu of the kept player.
start_again() {
  xd_start "$exe"
  xd_wait_log "Main menu: first frame drawn"
  xd_wait_window
  xd_wait_pixel 600 176 255 200 97 40 30 || fail "$1" "no menu on a later start"
}

# --- First start: a new player and the first lot.
xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
xd_wait_pixel 600 176 255 200 97 40 30 || fail menu "no menu"
shot 01_menu
# Alt+Enter switches full screen off: the window is the game's own size on
# the larger screen.
[ "$(win_width)" -gt 800 ] || fail fullscreen_first "the first start is not full screen"
xd_key alt+Return
windowed() { [ "$(win_width)" = 800 ]; }
xd_until 60 windowed || fail fullscreen "Alt+Enter did not leave full screen"
xd_wait_window
xd_wait_pixel 600 176 255 200 97 40 10 || fail windowed "no menu in the window"
shot 01a_windowed
xd_click_until 660 174 40 25 255 200 97 60 15 || fail map "the city campaign opened no map"
shot 02_citymap
# "Next game" starts the first lot; its tip comes first. The button is
# clicked once it shows (the map takes clicks once it is built), again when
# the first click came before that.
# The tip's red header, then its OK: the zoomed postcard before it has the
# OK's orange at that point too.
for try in 1 2; do
  xd_wait_pixel 668 28 245 162 64 30 60 || fail map_next0 "no Next game button on the map"
  xd_click 722 25
  xd_wait_pixel 300 215 200 85 61 24 60 2>/dev/null && break
done
xd_is_pixel 300 215 200 85 61 24 || fail tip "no tip at the start of the lot"
xd_wait_pixel 360 360 255 200 97 60 5 || fail tip "no OK on the tip"
shot 03_lot_tip
# One click on "OK" closes it.
xd_click 400 362
xd_until 60 xd_not xd_is_pixel 300 215 200 85 61 24 || fail tip_ok "OK did not close the tip"
# The dialer help waits until the dialer turns: the right button turns it.
xd_wait_pixel 450 300 200 85 61 24 15 || fail dialer "no dialer help"
shot 04_dialer_help
xd_move 300 200
xdotool click 3
xd_until 60 our_turn || fail turn "the player's turn never came"
shot 05_match

# Esc pauses the match: the pause menu with "Back to the game" on top.
pause_menu() { xd_wait_pixel 330 240 247 168 69 40 "${1:-10}" && xd_is_pixel 300 170 200 85 61 24; }
xd_key Escape
pause_menu || fail esc_pause "Esc opened no pause menu"
shot 05a_pause_esc
# Esc again goes back to the game.
xd_key Escape
xd_until 60 our_turn || fail esc_resume "Esc did not close the pause menu"
# Another program takes the focus: the match pauses; the focus back, the
# player goes on from the pause menu, and Esc pauses it again.
xd_focus_away
pause_menu || { xd_focus_back; fail focus_pause "losing the focus did not pause the match"; }
shot 05b_pause_focus
xd_focus_back
xd_wait_log "TGameInfo::Activate: 1" 10
pause_menu 2 || fail focus_back "the pause menu went away on its own"
xd_click 400 224
xd_until 60 our_turn || fail resume2 "the match did not resume after the focus came back"
xd_key Escape
pause_menu || fail esc_again "Esc after a focus pause opened no pause menu"
xd_click 400 224
xd_until 60 our_turn || fail resume3 "the match did not resume"

# The game-over window's header of a lost match, "Your opponent won this
# round.", is wider than "You won this round!": its dark letters reach the
# header's left part, which is plain red after a win.
round_lost() { [ "$(xd_min_grey 205 158 60 24)" -lt 90 ]; }

# The picker can lose to the computer: a lost match is played again from
# its game-over window, up to MAX_MATCHES matches.
MAX_MATCHES=4
matches=0
while :; do
  matches=$((matches + 1))
  play_city 180 || fail match "the match did not end"
  shot 06_match_end
  # The winner's sparks can pass over the looks for a moment.
  xd_until 60 title_shown || fail won "no end-of-match title"
  # A click ends the show and the game-over window comes.
  xd_click 300 300
  xd_wait_pixel 410 333 255 200 97 60 20 || fail gameover "no game-over window"
  shot 07_gameover
  # Its header says who won: "You won this round!" only when the player did.
  round_lost || break
  echo "match $matches of the first lot: the computer won it"
  mv "$out/06_match_end.png" "$out/06_match_end_lost$matches.png"
  mv "$out/07_gameover.png" "$out/07_gameover_lost$matches.png"
  [ "$matches" -lt "$MAX_MATCHES" ] || fail lost "the computer won all $matches matches of the first lot"
  # "Play again" under "Continue" starts the lot's match again.
  xd_click 489 398
  xd_until 20 xd_not board_veiled || fail replay "Play again did not start the match again"
done
echo "the first lot took $matches match(es) to win"
xd_click 489 333
# "Continue": the map comes back with its buttons, zoomed into the city for
# the won key's award.
xd_wait_pixel 40 25 247 168 69 30 20 || fail map_back "no Back button on the map after Continue"
xd_wait_pixel 668 28 245 162 64 30 5 || fail map_next "no Next game button on the map after Continue"
shot 08_map_award
sleep 1
shot 08a_map_award
# "Next game" leads on to the next lot: its tip or its match screen.
xd_click 722 25
next_lot() {
  xd_is_pixel 300 215 200 85 61 24 || xd_is_pixel 300 170 200 85 61 24 || xd_is_pixel 790 300 250 233 206 8
}
xd_until 60 next_lot || fail next_lot "Next game on the map did not lead to the next lot"
shot 08b_next_lot
xd_stop 20
# The next start begins a new log.
cp "$XD_LOG" "$out/log_first_start.txt" 2>/dev/null
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# --- Second start: the player and the key are there; the classic game;
# the options.
start_again menu2
shot 09_menu_again
# Esc on the menu opens the options once: one "Done" brings the menu back.
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || fail esc_options "Esc opened no options"
xd_key Escape
sleep 1
xd_click 398 424
xd_wait_pixel 600 176 255 200 97 40 10 || fail esc_twice "a second Esc opened a second options screen"
[ "$(win_width)" = 800 ] || fail windowed_kept "the window choice was not kept"
xd_click_until 660 174 40 25 255 200 97 60 15 || fail map2 "no map on the second start"
xd_wait_pixel 61 545 89 140 127 30 20 || fail key2 "the key was not kept"
shot 10_map_key_kept
xd_click 75 25
xd_wait_pixel 600 176 255 200 97 40 20 || fail back "Back on the map brought no menu"

# The skill choice: its red header band on the right.
xd_click_until 660 236 700 110 200 85 61 24 20 || fail classic "no classic game"
shot 11_classic_skill
xd_click 443 340
# The skill box goes: the board's teal frame where its red header was.
xd_wait_pixel 400 105 126 206 190 40 20 || fail classic_start "the skill choice started no classic game"
shot 12_classic
# Columns in turn until the game-over window (its red header) shows.
ended=0
for i in $(seq 0 150); do
  if xd_is_pixel 560 271 200 85 61 24; then ended=1; break; fi
  xd_click $((240 + (i % 7) * 70)) 150
  sleep 0.3
done
shot 13_classic_end
[ "$ended" = 1 ] || fail classic_end "the classic game did not end"
# "Quit" in it leaves for the menu.
xd_click 400 430
xd_wait_pixel 600 176 255 200 97 40 20 || fail classic_quit "the menu did not come back after the classic game"

# The options: the music slider's knob dragged to the left. A click while
# the menu is still being built again is not taken: once more then.
xd_click_until 660 354 538 367 247 170 71 30 20 || fail options "no options with the music slider"
xd_move 100 580
shot 14_options
xd_drag 538 367 440 367
xd_move 100 580
xd_until 60 xd_is_pixel 447 367 247 170 71 30 || fail music "the music knob did not move"
shot 15_music_lower
xd_click 398 424
xd_wait_pixel 600 176 255 200 97 40 20 || fail done "Done brought no menu"
# "Quit" (the last menu button) ends the program with 0.
xd_click 660 534
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC"

# --- Third start: the volume is kept, and so are the name and the key.
start_again menu3
[ "$(xd_max_grey 520 68 150 24)" -gt 200 ] || fail welcome "no welcome line for the kept player"
shot 16_menu_kept
xd_click_until 660 354 260 400 246 226 194 16 10 || fail options3 "no options on the third start"
xd_move 100 580
xd_wait_pixel 447 367 247 170 71 30 5 || fail volume "the music volume was not kept"
shot 17_volume_kept
[ "$(win_width)" = 800 ] || fail fullscreen_kept "the full-screen choice was not kept"
xd_click 398 424
xd_wait_pixel 600 176 255 200 97 40 20 || fail done3 "Done brought no menu"
xd_click 660 534
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC"
echo "playthrough ok"
