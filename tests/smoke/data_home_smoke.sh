#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable.
# Started with HOME unset (and no XDG folders), the program keeps its data
# in the user's home from the password database, not in a shared folder.
# The home is a folder of this test's own: in a mount namespace of its
# own, the test's folder is mounted over the user's home, so the real home
# is never written. Without the rights for that the test is skipped (77).
set -u
. "$(dirname "$0")/../support/xdriver.sh"
xd_instance "$1"
exe="$XD_EXE"
home="$(getent passwd "$(id -u)" | cut -d: -f6)"
[ -n "$home" ] && [ -d "$home" ] || { echo "no home in the password database: skipped"; exit 77; }
fake="$XD_WORK/home"
mkdir -p "$fake"
unshare -m sh -c "mount --bind '$fake' '$home'" 2>/dev/null || { echo "no mount namespace: skipped"; exit 77; }
# A player's desktop has a window manager.
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  XD_WM=$!
fi
unset SKYVOLT_HOST
# exec: the program keeps the shell's process id, so XD_PID is the program.
unshare -m sh -c "mount --bind '$fake' '$home' && exec env -u HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME '$exe'" &
XD_PID=$!
XD_LOG="$fake/.local/share/Quellor/Skyvolt/logfile.txt"
xd_wait_log "Common data dir: $home/.config/Quellor/Skyvolt" 60
grep -qF "User data dir: $home/.local/share/Quellor/Skyvolt" "$XD_LOG" || xd_fail "the data is not in the home"
for shared in /tmp/.local /var/tmp/.local; do
  [ -e "$shared/share/Quellor/Skyvolt/logfile.txt" ] && [ "$shared/share/Quellor/Skyvolt/logfile.txt" -nt "$fake" ] &&
    xd_fail "the data went to $shared"
done
xd_wait_window
xd_stop 30
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "data home ok: $home"
