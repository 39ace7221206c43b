#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in, $3: tests/support's
# skvprogress.
# The start-up card shows before the first player is made; the menu's
# buildings play their evening (lit windows laid over the picture's dark
# ones, the mast's blinking light); "How to play" shows the help with the
# program's version and a left or right click closes it; "More games" shows the
# cross-sell screen with the thanks of xsell.xml; the credits, the high
# scores (turned to another table) and the player choice open from the
# menu and lead back; the player choice makes, renames and (once its box
# has asked) deletes a player, and asks for a new one when none is left; the options keep "Sound off" and leave full
# screen on a screen of the game's size; "Quit" ends the program. A second
# start, as a player who has won the first lot: that lot's key on the
# city's map opens the building's card.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2" progress="$3"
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
version_shown() { [ "$(xd_min_grey 150 466 50 16)" -lt 160 ]; }
xd_until 20 version_shown || xd_fail "the help shows no version"
xd_shot "$out/screens_help.png"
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
thanks_shown() { [ "$(xd_min_grey 300 440 200 14)" -lt 110 ]; }
xd_until 20 thanks_shown || xd_fail "the cross-sell screen shows no thanks"
xd_shot "$out/screens_xsell.png"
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

# The player choice: a new player, renamed (the new name is then taken),
# and deleted once the box that names the player has asked; "Keep" in
# that box keeps the player. Once the last player is deleted too, the name
# entry asks for a new one, who plays on.
second_shown() { xd_not xd_is_pixel 240 238 251 236 211 12; }
# The name entry: its red title band and its white field.
name_entry() { xd_is_pixel 540 215 200 85 61 30 && xd_is_pixel 460 272 255 250 240 8; }
ask_name() {
  xd_click "$1" "$2"
  xd_until 10 name_entry || { xd_shot "$out/screens_name_fail.png"; xd_fail "no name entry for $3"; }
  sleep 0.5
  xd_click 380 273
  xd_type "$3"
  sleep 0.3
  xd_click 484 370
}
xd_click 664 126
xd_until 10 menu_gone || xd_fail "no player choice"
sleep 1
xd_not second_shown || xd_fail "a second player button before a second player"
ask_name 604 180 Bea
xd_until 10 second_shown || { xd_shot "$out/screens_newplayer_fail.png"; xd_fail "New made no second player"; }
ask_name 604 230 Cleo
sleep 1
# The renamed player's new name is taken now; the entry says so and stays.
ask_name 604 180 Cleo
sleep 1
xd_shot "$out/screens_name_taken.png"
name_entry || xd_fail "a taken name was accepted"
[ "$(xd_min_grey 250 298 200 16)" -lt 110 ] || xd_fail "the name entry does not say that the name is taken"
# The line is plain text: it begins with its "T" (whose bar alone reaches
# its left edge), no sign before it.
[ "$(xd_min_grey 251 303 3 9)" -gt 140 ] || xd_fail "the taken-name line begins with a stray sign"
xd_click 316 370
xd_until 10 xd_not name_entry || xd_fail "Cancel did not close the name entry"
# The delete box: the same band, its buttons lower than the entry's.
delete_box() { xd_is_pixel 540 215 200 85 61 30 && xd_is_pixel 316 370 241 148 50 30; }
xd_click 604 280
xd_until 10 delete_box || { xd_shot "$out/screens_delete_fail.png"; xd_fail "Delete asked nothing"; }
named() { [ "$(xd_min_grey 240 258 320 30)" -lt 110 ]; }
xd_until 20 named || xd_fail "the delete box names nobody"
xd_shot "$out/screens_delete_ask.png"
xd_click 316 362
xd_until 10 xd_not delete_box || xd_fail "Keep did not close the delete box"
sleep 0.5
second_shown || xd_fail "Keep deleted the player"
xd_click 604 280
xd_until 10 delete_box || xd_fail "Delete asked nothing the second time"
xd_click 484 362
xd_until 10 xd_not second_shown || { xd_shot "$out/screens_deleted_fail.png"; xd_fail "the player was not deleted"; }
xd_shot "$out/screens_deleted.png"
# The last player deleted: the name entry asks for a new one at once, and
# the new player is the one shown.
xd_click 604 280
xd_until 10 delete_box || xd_fail "Delete of the last player asked nothing"
xd_click 484 362
xd_until 10 name_entry || { xd_shot "$out/screens_last_fail.png"; xd_fail "no name entry once the last player was deleted"; }
sleep 0.5
xd_shot "$out/screens_last_deleted.png"
xd_click 380 273
xd_type Dora
sleep 0.3
xd_click 484 370
xd_until 10 xd_not name_entry || xd_fail "the name entry after the last player stayed"
first_shown() { xd_not xd_is_pixel 240 176 251 236 211 12; }
xd_until 10 first_shown || { xd_shot "$out/screens_dora_fail.png"; xd_fail "the new player is not shown"; }
xd_not second_shown || xd_fail "a second player after the last was deleted and one made"
xd_click 604 470
xd_menu_up 10 || xd_fail "Play did not lead back to the menu"

# The options: "Sound off" is kept for the next visit and switched back;
# "Full screen" on a screen of the game's size leaves it full screen.
options_up() { xd_is_pixel 260 400 246 226 194 16; }
# A ticked box is teal inside its frame, an empty one cream.
ticked() { xd_is_pixel "$1" "$2" 74 176 163 40; }
open_options() {
  xd_key Escape
  xd_until 10 options_up || { xd_shot "$out/screens_options_fail.png"; xd_fail "Esc opened no options"; }
  sleep 0.5
}
open_options
xd_not ticked 235 279 || xd_fail "sound off before it was chosen"
ticked 235 165 || xd_fail "the full-screen box is not ticked in full screen"
xd_click 228 274
xd_until 20 ticked 235 279 || xd_fail "the sound-off box did not tick"
xd_click 228 160
sleep 1.5
xd_wait_window
ticked 235 165 || xd_fail "the full-screen box left full screen on a screen of the game's size"
xd_shot "$out/screens_options_toggled.png"
xd_click 400 426
xd_menu_up 10 || xd_fail "Done did not close the options"
open_options
ticked 235 279 || xd_fail "sound off was not kept"
xd_click 228 274
xd_until 20 xd_not ticked 235 279 || xd_fail "the sound-off box did not untick"
xd_click 400 426
xd_menu_up 10 || xd_fail "Done did not close the options the second time"

xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC"

# A returning player who has won the first lot of the first city: its key
# on the city's map opens the building's card, with its record and the
# special checkers of its hand. Keys typed on the map do nothing there.
"$progress" "$XD_WORK/data/Quellor/Skyvolt" "$XD_WORK/program" nextcity=0 nexthouse=1 City_00_Lot_00_Single_Level=1 \
  City_00_Lot_00_Single_Score=2500 help_firstscore=1 spinnerhelp=1 || xd_fail "the progress could not be written"
xd_start "$exe"
xd_wait_log "Main menu: first frame drawn"
xd_wait_window
xd_menu_up 30 || xd_fail "no menu on the second start"
xd_click_until 660 174 40 25 255 200 97 60 15 || xd_fail "the city campaign opened no map"
sleep 1.5
xd_click 150 170
# The city's postcard over the map, its key bar below.
city_open() { xd_is_pixel 190 300 255 250 240 12; }
xd_until 10 city_open || { xd_shot "$out/screens_city_fail.png"; xd_fail "the first city did not open"; }
sleep 1.5
xd_key a
xd_key Return
sleep 0.5
city_open || xd_fail "keys typed on the map changed it"
xd_click 78 520
# The card: its red title band and the building beside the record.
zoom_up() { xd_is_pixel 200 100 200 85 61 30 && xd_is_pixel 400 300 251 236 211 16; }
xd_until 10 zoom_up || { xd_shot "$out/screens_lotzoom_fail.png"; xd_fail "the won lot's key opened no card"; }
record_shown() { [ "$(xd_min_grey 330 160 140 16)" -lt 110 ]; }
xd_until 20 record_shown || xd_fail "the card shows no record"
xd_shot "$out/screens_lotzoom.png"
# The hand's special checker: a dark round icon in the checkers' row.
[ "$(xd_min_grey 460 300 60 60)" -lt 70 ] || xd_fail "the card shows no checker of the hand"
xd_click 224 432
xd_until 10 xd_not zoom_up || xd_fail "Back did not close the card"
xd_click 75 25
sleep 1
xd_click 75 25
xd_menu_up 20 || { xd_shot "$out/screens_map_back_fail.png"; xd_fail "Back on the map brought no menu"; }
xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC after the map"
echo "screens ok"
