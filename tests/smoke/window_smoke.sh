#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable.
# The program opens its window full screen at the main menu, a second start
# ends at once, and a close request ends it with 0.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"

xd_start "$exe"
xd_wait_log "Common data dir:"
grep -q "Skyvolt, version " "$XD_LOG" || xd_fail "no version line"
xd_wait_window
xd_first_player Ada
# The menu's sky above the clouds: a dusk violet at the top left, not a
# cleared frame.
xd_wait_pixel 20 6 60 48 92 12 30 || xd_fail "no menu sky"
xd_shot "$(pwd)/skyvolt_window.png"

# A second start finds the first and ends at once with 0.
start=$(date +%s%N)
timeout 10 "$exe"
second=$?
spent=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$second" = 0 ] || xd_fail "second copy ended with $second"
[ "$spent" -lt 3000 ] || xd_fail "second copy took $spent ms"
kill -0 "$XD_PID" 2>/dev/null || xd_fail "the first copy did not survive the second start"

# The first ends on its close request with 0.
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "first copy ended with $XD_RC"
# The player's store was written in the per-user data folder.
[ -s "$XDG_DATA_HOME/Quellor/Skyvolt/prefs.dat" ] || xd_fail "no prefs.dat in the data folder"
echo "smoke ok: second copy ended after $spent ms, first ended with 0"
