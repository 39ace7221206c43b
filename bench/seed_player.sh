#!/bin/bash
# Makes a player the way a first start does, so later starts go straight to
# the menu: the name typed into the name entry, then the window closed.
# $1: the skyvolt executable, $2: the folder that gets data/ and config/.
# Runs on the X server in DISPLAY.
set -u
. "$(dirname "$0")/../tests/support/xdriver.sh"
XD_WORK="$2" XD_KEEP=1
mkdir -p "$XD_WORK"
xd_start "$1" --multiple
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
xd_wait_log "Main menu: first frame drawn"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the seeding start ended with $XD_RC"
