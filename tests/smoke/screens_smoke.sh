#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The start-up card shows before the first player is made; the menu's
# buildings play their evening (lit windows laid over the picture's dark
# ones, the mast's blinking light); "How to play" shows the help with the
# program's version and a left or right click closes it; "More games" shows the
# cross-sell screen with the thanks of xsell.xml; the credits, the high
# scores (turned to another table) and the player choice open from the
# menu and lead back; "Quit" ends the program.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
export SDL_AUDIODRIVER=dummy


xd_start "$exe"
xd_wait_window
# The card stays a few seconds: the looks and the shot are of one frame.
card_held() { xd_grab "$XD_WORK/card.ppm"; xd_card; }
xd_until 15 card_held || { xd_ungrab; xd_shot "$out/screens_splash_fail.png"; xd_fail "no start-up card"; }
pnmtopng "$XD_WORK/card.ppm" >"$out/screens_splash.png" 2>/dev/null
[ "$(xd_min_grey 330 230 140 40)" -lt 90 ] || xd_fail "the card shows no name"
xd_ungrab
xd_first_player Ada
xd_menu_up 30 || xd_fail "no menu after the card"

# The evening over the buildings: at least three of the windows the scene
# lights first are lit where the picture has them dark, and the mast's
# light flashes red over its dark lamp.
lit=0
xd_grab "$XD_WORK/menu.ppm"
for w in "253 331" "301 397" "321 441" "390 376" "422 442" "57 401"; do
  # shellcheck disable=SC2086
  set -- $w
  xd_is_pixel "$1" "$2" 255 210 122 20 && lit=$((lit + 1))
done
xd_ungrab
[ "$lit" -ge 3 ] || { xd_shot "$out/screens_layered_fail.png"; xd_fail "the scene lit $lit of the six windows"; }
xd_is_pixel 292 230 90 53 72 30 || xd_fail "no mast on the tall tower: $(xd_pixel 292 230)"
xd_until 5 xd_is_pixel 292 217 240 100 73 30 || xd_fail "the mast's light never flashed"
sleep 0.5
xd_shot "$out/screens_layered_menu.png"

# "How to play": the help, its version line in the lower left.
xd_click_until 84 568 200 104 200 85 61 30 10 || { xd_shot "$out/screens_help_fail.png"; xd_fail "no help screen"; }
sleep 0.5
xd_shot "$out/screens_help.png"
[ "$(xd_min_grey 150 466 50 16)" -lt 160 ] || xd_fail "the help shows no version"
xd_click 400 300
xd_menu_up 10 || xd_fail "a click did not close the help"
# A right click closes it too.
xd_click_until 84 568 200 104 200 85 61 30 10 || xd_fail "no help screen the second time"
sleep 0.5
xd_move 400 300
xdotool click 3
xd_menu_up 10 || xd_fail "a right click did not close the help"

# "More games": the cross-sell screen with the two lines of thanks.
xd_click_until 220 568 200 104 200 85 61 30 10 || { xd_shot "$out/screens_xsell_fail.png"; xd_fail "no cross-sell screen"; }
sleep 0.5
xd_shot "$out/screens_xsell.png"
[ "$(xd_min_grey 300 440 200 14)" -lt 110 ] || xd_fail "the cross-sell screen shows no thanks"
[ "$(xd_min_grey 200 112 400 16)" -lt 110 ] || xd_fail "the cross-sell screen has no title"
xd_click 524 488
xd_menu_up 10 || xd_fail "Back did not leave the cross-sell screen"

# The credits, the high scores and the player choice each cover the menu
# and leave by their own button.
menu_gone() { xd_not xd_is_pixel 600 176 255 200 97 40; }
# visit NAME X Y CLOSEX CLOSEY [X Y]...: the clicks after the close
# button's point are made on the screen first.
visit() {
  local name="$1" bx="$2" by="$3" cx="$4" cy="$5"
  shift 5
  xd_click "$bx" "$by"
  xd_until 10 menu_gone || { xd_shot "$out/screens_${name}_fail.png"; xd_fail "no $name screen"; }
  sleep 1
  while [ $# -ge 2 ]; do
    xd_click "$1" "$2"
    sleep 0.5
    shift 2
  done
  xd_shot "$out/screens_$name.png"
  xd_click "$cx" "$cy"
  xd_menu_up 10 || { xd_shot "$out/screens_${name}_leave_fail.png"; xd_fail "the $name screen did not lead back"; }
}
visit credits 660 476 400 568
# The high scores turn to the next table and category; the player choice
# plays on as the one player there is.
visit hiscores 660 416 400 550 656 108 644 162
visit chooseplayer 664 126 604 470

xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC"
echo "screens ok"
