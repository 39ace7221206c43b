#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The main menu shows its buttons; Esc opens the options once (a second Esc
# opens no second one: one "Done" brings the menu back); the classic game
# opens and leaves again; Quit ends the program.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"

xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
# The amber face of the first menu button and the menu's sky.
xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu button"
xd_wait_pixel 20 6 60 48 92 12 10 || xd_fail "no menu sky"
xd_shot "$out/menu.png"

# Esc twice: the options' cream panel covers the middle of the menu.
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || { xd_shot "$out/menu_esc.png"; xd_fail "Esc opened no options"; }
xd_key Escape
sleep 1
xd_shot "$out/options.png"
# Both volume rails whole from cap to cap (a rail drawn from the wrong
# art breaks up into caps and smears), their knobs at the default volume.
for y in 325 367; do
  for x in 386 400 430 470 500 570 594; do
    xd_is_pixel "$x" "$y" 232 201 156 12 || xd_fail "the volume rail at $x,$y is $(xd_pixel "$x" "$y")"
  done
  xd_is_pixel 538 "$y" 247 170 71 24 || xd_fail "no volume knob at 538,$y: $(xd_pixel 538 "$y")"
done
# "Done" closes the options; with a second one open the panel would stay.
xd_click 400 424
xd_wait_pixel 600 176 255 200 97 40 10 || { xd_shot "$out/after_done.png"; xd_fail "the menu did not come back"; }
xd_until 1 xd_not xd_is_pixel 260 400 246 226 194 16 || xd_fail "a second options screen was open"
xd_shot "$out/menu_again.png"

# The classic game opens in the menu's place with its skill choice (its
# board's teal shows at the right edge); "Back" leaves it and the menu
# comes back.
xd_click_until 660 236 700 110 126 206 190 40 20 || { xd_shot "$out/classic_fail.png"; xd_fail "no classic game"; }
xd_shot "$out/classic.png"
xd_click 443 448
xd_wait_pixel 600 176 255 200 97 40 20 || { xd_shot "$out/back_fail.png"; xd_fail "the menu did not come back"; }

# "Quit" ends the program with 0.
xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# Closing the window in the middle of a classic game ends it cleanly too.
xd_start "$exe"
xd_wait_log "Main menu: first frame drawn"
xd_wait_window
xd_click_until 660 236 700 110 126 206 190 40 20 || xd_fail "no classic game"
xd_click 443 340
# The skill box goes: the board's teal frame where its red header was.
xd_wait_pixel 400 105 126 206 190 40 20 || { xd_shot "$out/classic_game_fail.png"; xd_fail "the skill choice started no classic game"; }
xd_shot "$out/classic_game.png"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "closing during a game ended with $XD_RC"
echo "menu ok"
