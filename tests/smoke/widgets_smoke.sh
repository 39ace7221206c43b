#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The widget test screen opens through the program's own start-up (its first
# script chosen on the command line); a click on its button closes it, and
# the screen's script then quits.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"

xd_start "$exe" -script=tests/smoke/testscreen.lua
xd_wait_log "test screen open"
xd_wait_window
# The button's amber face, the panel's cream, the slider's knob.
xd_wait_pixel 300 345 255 200 97 40 20 || { xd_shot "$out/widgets_fail.png"; xd_fail "no button"; }
xd_wait_pixel 300 120 255 244 223 24 5 || { xd_shot "$out/widgets_fail.png"; xd_fail "no panel"; }
# The slider's knob at its left end, the text field, the caption's text.
xd_wait_pixel 54 162 248 173 73 30 5 || { xd_shot "$out/widgets_fail.png"; xd_fail "no slider knob"; }
xd_wait_pixel 170 240 255 250 240 12 5 || { xd_shot "$out/widgets_fail.png"; xd_fail "no text field"; }
[ "$(xd_min_grey 40 58 80 24)" -lt 110 ] || xd_fail "no caption text"
# Typing into the text edit draws the letters in the field.
[ "$(xd_min_grey 50 228 200 22)" -gt 200 ] || xd_fail "the text field is not empty at the start"
xd_click 170 240
sleep 0.5
xd_click 170 240
xd_type "Skyvolt"
for _ in $(seq 1 20); do [ "$(xd_min_grey 50 228 200 22)" -lt 110 ] && break; sleep 0.25; done
[ "$(xd_min_grey 50 228 200 22)" -lt 110 ] || { xd_shot "$out/widgets_fail.png"; xd_fail "typed text not shown"; }
xd_shot "$out/widgets.png"
grep -q "First script: tests/smoke/testscreen.lua" "$XD_LOG" || xd_fail "the first script was not the test screen"

# The screen goes: the panel's place shows the empty frame beneath.
xd_click_until 300 356 300 120 0 0 0 10 10 || { xd_shot "$out/widgets_after.png"; xd_fail "the click did not close the screen"; }
xd_wait_log "test screen closed" 10
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "widgets ok"
