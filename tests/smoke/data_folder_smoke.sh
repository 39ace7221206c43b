#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# One copy writes a data folder at a time:
# - a join link clicked while the game runs brings the running copy to the
#   front and ends with 0, leaving its log and its players' data alone;
# - a copy from another program folder on the same data folder (with or
#   without "--multiple") says why on the terminal and in a box, and ends
#   with 1, writing nothing there;
# - "--multiple" with a data folder of its own runs beside the first;
# - a copy killed outright leaves the folder free for the next start;
# - a data folder another user owns, or others may write to, is refused.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
data="$XD_WORK/data/Quellor/Skyvolt"

# The data folder's files but the log, with their contents' sums.
data_sums() { (cd "$data" && find . -type f ! -name logfile.txt -print0 | sort -z | xargs -0 md5sum); }

# $1: what; the rest: the command, started with the current data folders
# and its stderr in $XD_WORK/err: it must show its box and end with 1.
refused() {
  local what="$1"
  shift
  xd_refused_start "$what" "$out/data_folder_$what.png" "$XD_WORK/err" "$@"
}

xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ann
xd_wait_log "Main menu: first frame drawn"
xd_menu_up 30 || xd_fail "no menu"
log_lines="$(wc -l <"$XD_LOG")"
log_inode="$(stat -c %i "$XD_LOG")"
sums="$(data_sums)"
grep -q . <<<"$sums" || xd_fail "the first copy keeps no data"
unchanged() {
  [ "$(stat -c %i "$XD_LOG")" = "$log_inode" ] || xd_fail "$1: the first copy's log was made anew"
  [ "$(xd_log_count "Common data dir:")" = 1 ] || xd_fail "$1: a second start wrote into the first copy's log"
  [ "$(data_sums)" = "$sums" ] || xd_fail "$1: the first copy's data changed"
}

# A join link while the game runs: the running copy comes to the front.
xd_focus_away
[ "$(xdotool getactivewindow 2>/dev/null)" != "$XD_WIN" ] || xd_fail "the other program did not take the focus"
"$exe" -nostart -mult /url "skv://join?g=1" 2>"$XD_WORK/err" &
link=$!
xd_end_of "$link" 30 || xd_fail "the join link's copy kept running beside the first"
rc="$XD_END_RC"
[ "$rc" = 0 ] || xd_fail "the join link's copy ended with $rc: $(cat "$XD_WORK/err")"
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$XD_WIN" ]; }
xd_until 20 is_active || { xd_shot "$out/data_folder_link.png"; xd_fail "the running copy did not come to the front"; }
unchanged "a join link"
xd_focus_back

# Another program folder on the same data folder.
mkdir -p "$XD_WORK/second"
ln -f "$exe" "$XD_WORK/second/skyvolt"
ln -sfn "$(dirname "$(realpath "$1")")/assets" "$XD_WORK/second/assets"
for extra in "" --multiple; do
  refused "other_folder${extra}" "$XD_WORK/second/skyvolt" $extra
  grep -qF "the data folder $data is in use" "$XD_WORK/err" || xd_fail "no reason given: $(cat "$XD_WORK/err")"
  grep -qF "needs a data folder of its own" "$XD_WORK/err" || xd_fail "no way out given: $(cat "$XD_WORK/err")"
  unchanged "another program folder $extra"
done

# "--multiple" with a data folder of its own runs beside the first.
XDG_DATA_HOME="$XD_WORK/data2" XDG_CONFIG_HOME="$XD_WORK/config2" "$XD_WORK/second/skyvolt" --multiple \
  2>"$XD_WORK/err" &
beside=$!
own_log="$XD_WORK/data2/Quellor/Skyvolt/logfile.txt"
has_own_start() { grep -qF "Common data dir:" "$own_log" 2>/dev/null; }
xd_until 60 has_own_start || { kill "$beside"; xd_fail "the copy with a data folder of its own did not start: $(cat "$XD_WORK/err")"; }
kill -0 "$beside" 2>/dev/null || xd_fail "the copy with a data folder of its own ended"
kill "$beside"
wait "$beside"
unchanged "a copy with its own data folder"

# A copy killed outright: the next start has the folder.
kill -9 "$XD_PID"
wait "$XD_PID" 2>/dev/null
xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_wait_log "Main menu: first frame drawn"
xd_stop
[ "$XD_RC" = 0 ] || xd_fail "the start after a killed copy ended with $XD_RC"

# Data folders that other users can change.
other="$XD_WORK/shared/Quellor/Skyvolt"
mkdir -p "$other"
chmod 0777 "$other"
refused writable env XDG_DATA_HOME="$XD_WORK/shared" "$exe"
grep -qF "Skyvolt cannot start: the data folder $other is not safe to use: other users can write to it" "$XD_WORK/err" ||
  xd_fail "no reason for a folder all may write to: $(cat "$XD_WORK/err")"
[ -e "$other/logfile.txt" ] && xd_fail "a log was written into a folder all may write to"
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  chmod 0700 "$other"
  chown nobody "$other"
  refused someone_elses env XDG_DATA_HOME="$XD_WORK/shared" "$exe"
  grep -qF "Skyvolt cannot start: the data folder $other is not safe to use: it belongs to another user (nobody)" "$XD_WORK/err" ||
    xd_fail "no reason for another user's folder: $(cat "$XD_WORK/err")"
  [ -e "$other/logfile.txt" ] && xd_fail "a log was written into another user's folder"
  chown -R "$(id -u)" "$XD_WORK/shared"
fi
echo "data folder ok"
