#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen: full screen and a window are
# the same size). $1: the skyvolt executable.
# Alt+Enter cannot give a window there: the display stays full screen, and
# full screen is what is stored, so the next start asks for it again.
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
xd_wait_log "Alt+Enter: the display stays full screen at 800x600" 10
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# The display's mode holds: the next start asks for full screen again.
xd_start "$exe"
xd_wait_log "Main menu: first frame drawn"
xd_wait_window
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" || xd_fail "the next start did not ask for full screen"
grep -q "SetDisplay: 800x600, 0" "$XD_LOG" && xd_fail "the next start asked for a window the desktop cannot hold"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "full screen ok"
