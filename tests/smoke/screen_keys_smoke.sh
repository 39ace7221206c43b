#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# A player whose name looks like mark-up: the welcome line shows the name
# as typed, and a click on it presses nothing (the name would make a Quit
# link). Then, once the city map has been open (it leaves the game-running
# flag set), Esc on the cross-sell screen and on the credits leaves them,
# as their own Esc does, and opens no options over them; Esc on the menu
# still opens the options. The delete box's buttons stand on its panel.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
export SDL_AUDIODRIVER=dummy

xd_start "$exe"
xd_wait_window
xd_first_player "<a id='quit'>Q"
xd_menu_up 30 || { xd_shot "$out/keys_menu_fail.png"; xd_fail "no menu after the name"; }
# "Welcome, <a id='quit'>Q!" in cream over the dusk: the letters reach far
# to the right; "Welcome, Q!" would end before x 640.
welcome_long() { [ "$(xd_max_grey 650 70 140 40)" -gt 200 ]; }
xd_until 30 welcome_long || { xd_shot "$out/keys_welcome_fail.png"; xd_fail "the welcome line does not show the name as typed"; }
xd_shot "$out/keys_welcome.png"
# Clicks along the whole line press nothing: the program stays, on its menu.
for x in 530 560 590 620 650 680 710 740 770; do
  xd_click "$x" 86
  sleep 0.2
done
# A Quit link would end the program within moments: it must still run.
alive() { kill -0 "$XD_PID" 2>/dev/null; }
xd_within 5 xd_not alive && xd_fail "a click on the welcome line ended the program"
xd_menu_up 10 || { xd_shot "$out/keys_welcome_fail.png"; xd_fail "a click on the welcome line left the menu"; }

# The city map and back: its Back on the country map leads to the menu.
menu_gone() { xd_not xd_is_pixel 600 176 255 200 97 40; }
xd_click 660 176
xd_until 20 menu_gone || xd_fail "no city map"
# The map's amber Back button.
xd_wait_pixel 40 30 244 158 61 20 30 || { xd_shot "$out/keys_citymap_fail.png"; xd_fail "no Back on the city map"; }
xd_shot "$out/keys_citymap.png"
xd_click 76 28
xd_menu_up 20 || { xd_shot "$out/keys_citymap_fail.png"; xd_fail "Back did not leave the city map"; }

# The options: their title band's red at the top of their panel.
options_up() { xd_is_pixel 400 110 200 85 61 30; }
esc_leaves() {
  local name="$1" x="$2" y="$3"
  # A click the menu did not take yet (it has just come back) is made again.
  xd_click "$x" "$y"
  xd_until 20 menu_gone || { xd_click "$x" "$y"; xd_until 20 menu_gone; } ||
    { xd_shot "$out/keys_${name}_fail.png"; xd_fail "no $name screen"; }
  # An Esc before the screen takes keys is pressed again: what counts is
  # that Esc leaves it for the menu and opens nothing over it.
  xd_key Escape
  xd_menu_up 10 || { xd_key Escape; xd_menu_up 20; } ||
    { xd_shot "$out/keys_${name}_esc_fail.png"; xd_fail "Esc did not leave the $name screen"; }
  xd_within 3 options_up && { xd_shot "$out/keys_${name}_esc_fail.png"; xd_fail "Esc on the $name screen opened the options"; }
  xd_shot "$out/keys_${name}_esc.png"
  xd_menu_up 2 || xd_fail "the menu is not on top after Esc on the $name screen"
}
esc_leaves xsell 220 568
esc_leaves credits 660 476
xd_key Escape
xd_until 10 options_up || { xd_shot "$out/keys_options_fail.png"; xd_fail "Esc on the menu opened no options"; }
xd_shot "$out/keys_options.png"
xd_click 400 424
xd_menu_up 10 || xd_fail "Done did not close the options"

# The box that asks before a player goes: its title band, its amber
# buttons on its panel and nothing of them below the panel's edge.
xd_click 664 126
xd_until 10 menu_gone || xd_fail "no player choice"
delete_box() { xd_is_pixel 540 215 200 85 61 30 && xd_is_pixel 316 370 241 148 50 30; }
amber() { xd_is_pixel "$1" "$2" 241 148 50 40; }
# A click before the player choice takes clicks is made again.
xd_click 604 280
xd_until 20 delete_box || { xd_click 604 280; xd_until 20 delete_box; } ||
  { xd_shot "$out/keys_delete_fail.png"; xd_fail "Delete asked nothing, or its buttons are not on its panel"; }
xd_shot "$out/keys_delete.png"
for x in 270 316 440 484; do
  xd_not amber "$x" 398 || xd_fail "a button of the delete box hangs below its panel at x $x"
done
xd_click 316 362
xd_until 10 xd_not delete_box || xd_fail "Keep did not close the delete box"
xd_stop 20
exit 0
