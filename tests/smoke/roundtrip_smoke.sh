#!/bin/bash
# Runs inside xvfb-run on a screen larger than the game (1280 x 1024), so a
# window is smaller than full screen. $1: the skyvolt executable, $2: the
# folder the screenshots are kept in.
# Full screen, a window, full screen again (Alt+Enter twice): the window
# offers no maximise; the game's cursor is drawn at the pointer and a click
# reaches the button under it; each switch logs its forced redraw once.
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
# "X Y WIDTH HEIGHT" of the program's window as the X server has it.
win_geo() {
  local w
  w="$(xdotool search --onlyvisible --pid "$XD_PID" 2>/dev/null | head -n 1)"
  [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null |
    awk '/Absolute upper-left [XY]:|^ *Width:|^ *Height:/ { printf "%s ", $NF }'
}
# The window has WIDTH and stays put (the window manager is done with it).
settled() {
  local a b
  a="$(win_geo)"
  sleep 0.3
  b="$(win_geo)"
  [ -n "$a" ] && [ "$a" = "$b" ] && [ "$(echo "$a" | cut -d' ' -f3)" = "$1" ]
}
# The window offers no maximise (the display is a fixed 800 x 600): its
# Motif hints name its functions and decorations without it, and the window
# manager offers none.
no_maximise() {
  local hints flags functions decorations
  hints="$(xprop -id "$XD_WIN" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= //p')"
  IFS=', ' read -r flags functions decorations _ <<<"$hints"
  [ -n "${decorations:-}" ] || xd_fail "the window has no Motif hints ($hints)"
  [ $((flags & 1)) = 1 ] && [ $((functions & 16)) = 0 ] && [ $((flags & 2)) = 2 ] && [ $((decorations & 64)) = 0 ] ||
    xd_fail "the window's Motif hints offer a maximise ($hints)"
  xprop -id "$XD_WIN" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q MAXIMIZE &&
    xd_fail "the window manager offers a maximise: $(xprop -id "$XD_WIN" _NET_WM_ALLOWED_ACTIONS)"
  xd_shot "$out/roundtrip_window.png"
}
for mode in window full; do
  before="$(grep -c "SetDisplay: 800x600" "$XD_LOG")"
  xd_key alt+Return
  xd_wait_log_more "SetDisplay: 800x600" "$before" 10
  width=$([ "$mode" = window ] && echo 800 || echo 1280)
  xd_until 20 settled "$width" || xd_fail "the $mode is not ${width} wide or does not settle ($(win_geo))"
  xd_wait_window
  xd_wait_pixel 600 176 255 200 97 40 30 || { xd_shot "$out/roundtrip_$mode.png"; xd_fail "no menu in the $mode"; }
  [ "$mode" = window ] && no_maximise
done
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" || xd_fail "not back in full screen"
# The pointer at rest over the plain road: the cursor's white body is drawn
# there, and goes with the pointer. The looks wait for its white to come
# and to go; the check below decides.
xd_move 148 553
sleep 0.5
xd_move 150 555
cursor_drawn() { [ "$(xd_max_grey 151 559 5 8)" -gt 150 ]; }
xd_until 5 cursor_drawn
xd_shot "$out/roundtrip_cursor.png"
with="$(xd_max_grey 151 559 5 8)"
xd_move 150 300
cursor_left() { [ "$with" -gt $(($(xd_max_grey 151 559 5 8) + 60)) ]; }
xd_until 5 cursor_left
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
