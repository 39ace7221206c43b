#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen) with no window manager at all.
# $1: the skyvolt executable, $2: the folder the screenshots are kept in.
# The first start asks for full screen, which nobody grants on a bare X
# server: the game still fills the screen with its picture and takes input.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"

# The driver starts a window manager when none runs: a stand-in process
# takes its place, so none is started.
sleep 600 &
XD_WM=$!
xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window 20
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" || xd_fail "the first start did not ask for full screen"
xd_first_player Ada
xd_wait_pixel 600 176 255 200 97 40 30 || { xd_shot "$out/bare_x_fail.png"; xd_fail "no menu"; }
# The menu's sky at the far corner: the picture covers the whole screen.
xd_wait_pixel 20 6 60 48 92 12 10 || { xd_shot "$out/bare_x_fail.png"; xd_fail "the picture does not fill the screen"; }
xd_shot "$out/bare_x_menu.png"
# Nobody closes windows on Alt+F4 here: "Quit" ends the program.
xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "bare X ok"
