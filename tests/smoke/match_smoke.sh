#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The first start's name entry on the menu's backdrop; on the map a locked
# city's box and the first city's view; the first lot of the campaign: its tip closes at the first key or the
# first click on "OK"; Esc pauses the match with the pause menu, whose City
# map opens the map from the match and leads back to it; also after
# the match was paused by losing the focus and resumed.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"
mkdir -p "$out"
shot() { xd_shot "$out/match_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }

# The tip's red header and the amber face of its "OK".
tip_shown() { xd_is_pixel 300 215 200 85 61 24 && xd_is_pixel 360 360 255 200 97 60; }
# The pause menu: its red header and "Back to the game".
pause_shown() { xd_is_pixel 300 170 200 85 61 24 && xd_is_pixel 330 240 247 168 69 40; }
# The side bar's teal turn bar: the player's turn, the match running.
our_turn() {
  local r g b
  read -r r g b <<<"$(xd_pixel 650 72)"
  [ -n "$b" ] && [ "$g" -gt 130 ] && [ "$r" -lt 120 ]
}
# "Back to the game", one click (also the first after the focus came back).
resume() {
  xd_click 400 224
  xd_until 30 xd_not pause_shown || fail "resume_$1" "Back to the game left the pause menu open"
}

xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
# The first start's name entry stands on the menu's sky, not on black.
xd_wait_pixel 400 205 200 85 61 24 90 || fail name "no name entry on the first start"
xd_is_pixel 20 6 60 48 92 12 || fail name_sky "the name entry has no backdrop"
shot name
xd_first_player Ada
xd_wait_pixel 600 176 255 200 97 40 30 || fail menu "no menu"
xd_click_until 660 174 40 25 255 200 97 60 15 || fail map "the city campaign opened no map"
# The second city is locked: its postcard tells so in a box whose words
# stand inside the box's inner panel, clear of its left edge.
box_shown() { xd_is_pixel 560 225 200 85 61 24; }
# A click before the map takes clicks is made again (the box, once up,
# takes no click outside it).
xd_click 390 130
xd_until 20 box_shown || { xd_click 390 130; xd_until 60 box_shown; } || fail locked "the locked city's postcard showed no box"
sleep 0.5
shot locked_city
[ "$(xd_min_grey 234 256 10 90)" -gt 150 ] || fail locked_text "the box's words start on its panel's edge"
xd_click 400 380
xd_until 5 xd_not box_shown || fail locked_ok "OK did not close the locked city's box"
# The first city's postcard zooms in: its lot keys hang from their hooks
# on the big bar.
xd_click 150 170
sleep 2.5
shot city_view
# The focus goes and comes back without a click: a click seconds later is
# a click, not the one that activated the window. "Next game": the first
# lot and its tip.
xd_focus_away
xd_focus_back
sleep 1.5
xd_click 722 25
xd_until 20 tip_shown || fail tip "no tip at the start of the lot"
shot tip
# A key closes the tip.
xd_key Return
xd_until 2 xd_not tip_shown || fail tip_key "Return did not close the tip"
# The dialer help waits until the dialer turns: the right button turns it.
xd_wait_pixel 450 300 200 85 61 24 15 || fail dialer "no dialer help"
xd_move 300 200
xdotool click 3
xd_until 10 our_turn || fail turn "the player's turn never came"

# Esc: the pause menu.
xd_key Escape
xd_until 5 pause_shown || fail esc "Esc opened no pause menu"
shot pause_esc
# The pause menu's City map: the map opened from the match offers only
# "Back to Game" (its amber button at the top right), which leads back to
# the pause menu over the match.
xd_click 536 168
map_from_match() { xd_is_pixel 672 18 252 208 136 30 && xd_not pause_shown; }
xd_until 20 map_from_match || fail map_from_match "the pause menu's City map opened no map"
sleep 1
shot map_from_match
# The pointer over the strip of city names along the bottom closes any
# city's pop-up; the map stays.
xd_move 400 560
sleep 0.3
map_from_match || fail map_strip "the map went when the pointer reached its bottom strip"
xd_click 724 28
xd_until 10 pause_shown || fail map_back "Back to Game on the map did not lead back to the pause menu"
# "New round" from the pause menu starts the lot again with its tip; one
# click on "OK" closes it.
xd_click 400 286
xd_until 20 tip_shown || fail tip_again "no tip at the new round"
xd_click 400 362
xd_until 2 xd_not tip_shown || fail tip_click "the first click on OK did not close the tip"
xd_until 10 our_turn || fail turn_again "the new round never came to the player"

# The side bar's "Pause" pauses with the menu too.
xd_click 640 574
xd_until 5 pause_shown || fail pause_button "the side bar's Pause opened no pause menu"
resume pause_button
xd_until 5 our_turn || fail turn_pause "the match did not go on after the Pause button"

# Another program takes the focus: the pause menu; the focus back, the
# player resumes, and every later Esc pauses with the menu again.
for round in 1 2 3; do
  xd_focus_away
  xd_until 5 pause_shown || fail "focus_$round" "losing the focus opened no pause menu"
  xd_focus_back
  resume "focus_$round"
  xd_until 5 our_turn || fail "turn_$round" "the match did not go on after the focus pause"
  xd_key Escape
  xd_until 5 pause_shown || fail "esc_$round" "Esc after a focus pause opened no pause menu"
  [ "$round" = 1 ] && shot pause_after_focus
  resume "esc_$round"
done

xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "match ok"
