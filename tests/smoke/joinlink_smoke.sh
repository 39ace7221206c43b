#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The program started by the desktop with a join link (the registered
# switches, then "/url" and the link as one argument) does what it does
# with a plain link, whatever the link holds: the switches in it
# ("screensaver", "-wnd=", "-kzo", "-script=", quotes, "$()") change
# nothing. Each start comes to the main menu, survives the pointer moving
# (a screen saver would end), and ends on "Quit" with 0.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
pwned="/tmp/skv_joinlink_pwned_$$"
XD_AT_EXIT="rm -f '$pwned'"

big="skv://join?g=1&pad="
while [ "${#big}" -lt 102400 ]; do big="$big screensaver -wnd=0 -kzo -script=menu/credits.lua --multiple"; done
links=(
  "skv://join?g=1"
  "skv://join?g=1 screensaver -wnd=0 -kzo -script=menu/credits.lua"
  "skv://join?g=1\" -script=menu/credits.lua \"' -kzo '\$(touch $pwned)\`touch $pwned\`"
  "$big"
)
first=1
n=0
for link in "${links[@]}"; do
  n=$((n + 1))
  what="link $n (${link:0:60})"
  # Each start's own log.
  [ -n "$XD_LOG" ] && rm -f "$XD_LOG"
  xd_start "$exe" -nostart -mult /url "$link"
  xd_wait_log "Common data dir:"
  xd_wait_window
  if [ "$first" = 1 ]; then
    xd_first_player Ada
    first=0
  fi
  xd_wait_log "Main menu: first frame drawn"
  xd_wait_pixel 600 176 255 200 97 40 30 || { xd_shot "$out/joinlink_$n.png"; xd_fail "$what: no menu button"; }
  xd_move 100 100
  xd_move 500 400
  xd_move 300 200
  sleep 1
  kill -0 "$XD_PID" 2>/dev/null || xd_fail "$what: the program ended when the pointer moved"
  xd_shot "$out/joinlink_$n.png"
  grep -q "First script" "$XD_LOG" && xd_fail "$what: a first script was taken from the link"
  [ -e "$pwned" ] && xd_fail "$what: a command in the link ran"
  xd_click 660 536
  xd_wait_end 20
  [ "$XD_RC" = 0 ] || xd_fail "$what: the program ended with $XD_RC"
done
echo "join links ok"
