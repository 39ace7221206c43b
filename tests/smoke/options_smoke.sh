#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The options hold the hover help and the intro, both ticked at first:
# switched off, the menu's hover notes are gone at once and after a
# restart, which also starts without the start-up card, and both boxes
# stay clear.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
export SDL_AUDIODRIVER=dummy

# The hover note over the second menu button: cream where the button is amber.
popup() { xd_is_pixel 700 236 255 250 240 14; }
# A ticked box of the options (its teal rim) at the box's top edge Y.
ticked() { xd_is_pixel 215 $(($1 + 4)) 29 113 103 30; }
kPopupBox=180
kIntroBox=218

xd_start "$exe"
xd_wait_window
xd_first_player Ada
xd_menu_up 30 || xd_fail "no menu"

# The hover note of a menu button while hover help is on.
xd_move 660 170
xd_until 5 popup || { xd_shot "$out/screens_popup_fail.png"; xd_fail "no hover note while hover help is on"; }
xd_move 300 560

# The options: hover help and the intro ticked; both switched off.
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || xd_fail "Esc opened no options"
xd_until 20 ticked $kPopupBox || { xd_shot "$out/screens_options_fail.png"; xd_fail "hover help is not ticked at first"; }
ticked $kIntroBox || xd_fail "the intro is not ticked at first"
xd_shot "$out/screens_options_popups_on.png"
xd_click 228 $((kPopupBox + 18))
xd_until 3 xd_not ticked $kPopupBox || xd_fail "the hover help box did not switch off"
xd_click 228 $((kIntroBox + 18))
xd_until 3 xd_not ticked $kIntroBox || xd_fail "the intro box did not switch off"
sleep 0.5
xd_shot "$out/screens_options_popups_off.png"
xd_click 400 424
xd_menu_up 10 || xd_fail "Done did not close the options"
xd_move 660 170
sleep 1.5
popup && xd_fail "a hover note shows with hover help off"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# A restart keeps both choices: no card, no hover note, both boxes clear.
xd_start "$exe"
xd_wait_window
xd_within 2 xd_card && { xd_shot "$out/screens_card_restart_fail.png"; xd_fail "the card shows with the intro off"; }
xd_menu_up 30 || xd_fail "no menu on the second start"
xd_move 660 170
sleep 1.5
popup && { xd_shot "$out/screens_popup_restart_fail.png"; xd_fail "a hover note shows after a restart with hover help off"; }
xd_move 300 560
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || xd_fail "Esc opened no options on the second start"
sleep 0.5
xd_shot "$out/screens_options_kept.png"
ticked $kPopupBox && xd_fail "hover help came back on after a restart"
ticked $kIntroBox && xd_fail "the intro came back on after a restart"
xd_key Escape
xd_menu_up 10 || xd_fail "Esc did not close the options"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "screens ok"
