#!/bin/bash
# Runs inside xvfb-run on a screen larger than the game (1280 x 1024), so a
# window is smaller than full screen. $1: the skyvolt executable, $2: the
# folder the screenshots are kept in.
# Full screen, a window, full screen again (Alt+Enter twice): the game's
# cursor is drawn at the pointer and a click reaches the button under it;
# each switch logs its forced redraw once.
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
xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu"
for mode in window full; do
  before="$(grep -c "SetDisplay: 800x600" "$XD_LOG")"
  xd_key alt+Return
  for _ in $(seq 1 50); do [ "$(grep -c "SetDisplay: 800x600" "$XD_LOG")" -gt "$before" ] && break; sleep 0.1; done
  sleep 2
  xd_wait_window
  xd_wait_pixel 600 176 255 200 97 40 30 || { xd_shot "$out/roundtrip_$mode.png"; xd_fail "no menu in the $mode"; }
done
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" || xd_fail "not back in full screen"
# The pointer at rest over the plain road: the cursor's white body is drawn
# there, and goes with the pointer.
xd_move 148 553
sleep 0.5
xd_move 150 555
sleep 1
xd_shot "$out/roundtrip_cursor.png"
with="$(xd_max_grey 151 559 5 8)"
xd_move 150 300
sleep 1
without="$(xd_max_grey 151 559 5 8)"
[ "$with" -gt $((without + 60)) ] || xd_fail "no cursor drawn at the pointer ($with against $without)"
# A click on "Options" opens the options (their cream panel).
xd_click_until 660 356 260 400 246 226 194 16 10 || { xd_shot "$out/roundtrip_click.png"; xd_fail "the click missed the button"; }
xd_shot "$out/roundtrip_options.png"
redraws="$(grep -c "FORCING REDRAW" "$XD_LOG")"
switches="$(grep -c "SetDisplay: 800x600" "$XD_LOG")"
[ "$redraws" -le $((switches + 2)) ] || xd_fail "$redraws forced redraws for $switches display set-ups"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "round trip ok"
