#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# A player's files that the game cannot read or save: every byte of them
# is still there after the run, and the player is told in the game's own
# box, before the first start's name entry would take over.
#   1. an unreadable prefs.dat beside a damaged hiscore.dat;
#   2. a damaged prefs.dat beside an unreadable hiscore.dat;
#   3. a data folder the game cannot write to: nothing can be saved;
#   4. a data folder that stops taking saves while the game runs: told when
#      the options that could not be saved close.
# "Unreadable" is what a player meets after one run under sudo: the file
# belongs to another user, mode 0600. Root reads every file, so as root the
# program runs without the capabilities that override file modes (setpriv):
# root is then bound by the modes like any player.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
export SDL_AUDIODRIVER=dummy
data="$XD_WORK/data/Quellor/Skyvolt"

if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || xd_fail "setpriv is missing (util-linux)"
  bound=(setpriv --bounding-set=-dac_override,-dac_read_search)
  other=nobody
else
  bound=()
  other=""
fi
# Makes a file or folder one the program may not read or write.
foreign() {
  if [ -n "$other" ]; then chown "$other" "$1"; else chmod 000 "$1"; fi
}
readable_by_program() { "${bound[@]}" cat "$1" >/dev/null 2>&1; }

# The notice box: its brick title band above the name entry's frame, and
# the log line of what it tells.
notice_up() { xd_is_pixel 650 110 200 85 61 24; }
wait_notice() {
  xd_wait_log "Profiles: the player is told:" 60
  xd_until 30 notice_up || { xd_shot "$out/data_$1_fail.png"; xd_fail "no notice box ($1)"; }
  xd_move 700 560
  sleep 0.5
  xd_shot "$out/data_$1.png"
  grep -F "Profiles: the player is told:" "$XD_LOG" | tail -n 1
  # OK closes it.
  xd_click 400 454
  xd_until 5 xd_not notice_up || xd_click 400 454  # the first click may only activate the window
  xd_until 20 xd_not notice_up || { xd_shot "$out/data_$1_stays.png"; xd_fail "OK did not close the notice ($1)"; }
}
same() { cmp -s "$1" "$2" || xd_fail "$3: $1 is not the original"; }
# A file's bytes, read past its modes.
keep() { cp --preserve=mode,ownership "$1" "$2"; }

rm -rf "$data"
mkdir -p "$data" "$XD_WORK/originals"
# Damaged: what a disk or an interrupted copy leaves behind.
head -c 3000 /dev/urandom >"$XD_WORK/originals/damaged"
printf 'prefs of every player\n%.0s' $(seq 1 40) >"$XD_WORK/originals/prefs_unreadable"
printf 'fifty score rows\n%.0s' $(seq 1 50) >"$XD_WORK/originals/scores_unreadable"

# 1. An unreadable prefs.dat, a damaged hiscore.dat.
cp "$XD_WORK/originals/prefs_unreadable" "$data/prefs.dat"
chmod 600 "$data/prefs.dat"
foreign "$data/prefs.dat"
cp "$XD_WORK/originals/damaged" "$data/hiscore.dat"
readable_by_program "$data/prefs.dat" && xd_fail "the program could read the unreadable prefs.dat"
xd_start "${bound[@]}" "$exe"
xd_wait_window
wait_notice unreadable_prefs
grep -qF "prefs.dat cannot be read; it is left as it is" "$XD_LOG" || xd_fail "the log does not say prefs.dat is left"
grep -qF "Kept the damaged $data/hiscore.dat as $data/hiscore.dat.bad" "$XD_LOG" ||
  xd_fail "the damaged hiscore.dat was not kept aside"
# The name entry still comes: this run's player is not saved.
xd_first_player Ada
xd_menu_up 30 || xd_fail "no menu after the name entry"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
same "$data/prefs.dat" "$XD_WORK/originals/prefs_unreadable" "unreadable prefs"
same "$data/hiscore.dat.bad" "$XD_WORK/originals/damaged" "damaged hiscore"
[ -e "$data/prefs.dat.bad" ] && xd_fail "the unreadable prefs.dat was moved"
grep -qF "Preferences not saved" "$XD_LOG" && xd_fail "a save was tried over the unreadable prefs.dat"

# 2. A damaged prefs.dat, an unreadable hiscore.dat.
rm -rf "$data"
mkdir -p "$data"
cp "$XD_WORK/originals/damaged" "$data/prefs.dat"
cp "$XD_WORK/originals/scores_unreadable" "$data/hiscore.dat"
chmod 600 "$data/hiscore.dat"
foreign "$data/hiscore.dat"
xd_start "${bound[@]}" "$exe"
xd_wait_window
wait_notice damaged_prefs
grep -qF "Kept the damaged $data/prefs.dat as $data/prefs.dat.bad" "$XD_LOG" ||
  xd_fail "the damaged prefs.dat was not kept aside"
grep -qF "hiscore.dat cannot be read; it is left as it is" "$XD_LOG" || xd_fail "the log does not say hiscore.dat is left"
xd_first_player Ada
xd_menu_up 30 || xd_fail "no menu after the name entry"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
same "$data/prefs.dat.bad" "$XD_WORK/originals/damaged" "damaged prefs"
same "$data/hiscore.dat" "$XD_WORK/originals/scores_unreadable" "unreadable hiscore"
# The new player was saved afresh beside the kept copy.
[ -s "$data/prefs.dat" ] || xd_fail "the new player was not saved"

# 3. A data folder the game cannot write to: the log file stands ready in
# it, nothing else can be made there. The folder stays the player's own
# (read only): one of another user's is refused at the start.
rm -rf "$data"
mkdir -p "$data"
: >"$data/logfile.txt"
chmod 600 "$data/logfile.txt"
chmod 555 "$data"
xd_start "${bound[@]}" "$exe"
xd_wait_window
xd_wait_log "Preferences not saved" 60
wait_notice not_saved
grep -F "Profiles: the player is told:" "$XD_LOG" | grep -qF "$data/prefs.dat" || xd_fail "the notice does not name prefs.dat"
xd_first_player Ada
xd_menu_up 30 || xd_fail "no menu after the name entry"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
# Told once: the failed saves after the first one bring no second box.
[ "$(xd_log_count "Profiles: the player is told:")" = 1 ] || xd_fail "the notice came more than once"
chmod 755 "$data"
chown "$(id -u)" "$data"

# 4. Saves that start failing while the game runs.
rm -rf "$data"
xd_start "${bound[@]}" "$exe"
xd_wait_window
xd_first_player Ada
xd_menu_up 30 || xd_fail "no menu after the name entry"
[ "$(xd_log_count "Profiles: the player is told:")" = 0 ] || xd_fail "a notice with nothing wrong"
if [ -n "$other" ]; then chown "$other" "$data"; chmod 755 "$data"; else chmod 555 "$data"; fi
failed="$(xd_log_count "Preferences not saved")"
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || xd_fail "Esc opened no options"
sleep 0.5
# The intro box, kept when the options close.
xd_click 228 236
sleep 0.5
xd_click 400 424
xd_wait_log_more "Preferences not saved" "$failed" 30
wait_notice save_failed_later
xd_menu_up 30 || xd_fail "no menu after the notice"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
chmod 755 "$data"
chown "$(id -u)" "$data"
echo "data ok"
