#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen: full screen and a window are
# the same size). $1: the skyvolt executable.
# Alt+Enter still switches the player's choice and stores it: the next start
# asks the display for a window, and Alt+Enter there asks for full screen.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
XD_WORK="$(mktemp -d /tmp/skv_fs_XXXXXX)"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"

xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu"
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" || xd_fail "the first start is not full screen"
xd_key alt+Return
xd_wait_log "the choice of a window is stored" 10
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# The choice holds: the next start asks for a window (which a desktop of
# the game's size still shows full screen).
xd_start "$exe"
xd_wait_log "Main menu: first frame drawn"
xd_wait_window
grep -q "SetDisplay: 800x600, 0" "$XD_LOG" || xd_fail "the window choice was not kept"
xd_key alt+Return
xd_wait_log "the choice of full screen is stored" 10
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "full screen ok"
