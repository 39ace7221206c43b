#!/bin/bash
# Runs inside xvfb-run. $1: the skyvolt executable.
set -u
exe="$1"
work="$(mktemp -d /tmp/skv_smoke_XXXXXX)"
trap 'rm -rf "$work"' EXIT
# The real back end and data folders of our own.
unset SKYVOLT_HOST
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
log="$XDG_DATA_HOME/Quellor/Skyvolt/logfile.txt"
# Sanitizer builds: a known leak inside a system library is not ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; exit 1; }

# A player's desktop has a window manager, which is what resizes a
# full-screen window (the first start is full screen).
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.5

# The first copy asks its own window to close after 6 s.
SKYVOLT_SMOKE_CLOSE_AFTER_MS=6000 "$exe" &
first=$!

# Wait until its loop runs (the log shows the start-up lines).
for _ in $(seq 1 100); do
  grep -q "Common data dir:" "$log" 2>/dev/null && break
  kill -0 "$first" 2>/dev/null || fail "the first copy ended early"
  sleep 0.1
done
grep -q "Skyvolt, version " "$log" || fail "no version line"

# The window shows the frame the program clears to (a dark blue, not black):
# the middle of the screen is inside the centred 800 x 600 window. On a busy
# machine the window manager may place the window late: look again for a
# while before calling it wrong.
shot="$(pwd)/skyvolt_window.png"
near() { [ $(( $1 > $2 ? $1 - $2 : $2 - $1 )) -le 3 ]; }
cleared=0
for _ in $(seq 1 6); do
  sleep 0.5
  xwd -root -silent | xwdtopnm 2>/dev/null | tee >(pnmtopng > "$shot") |
    pnmcut -left 512 -top 384 -width 1 -height 1 | pnmdepth 255 | pnmtoplainpnm | tail -n +4 > "$work/pixel"
  sleep 0.2
  read -r pr pg pb < "$work/pixel" || fail "no screenshot"
  if near "$pr" 22 && near "$pg" 33 && near "$pb" 68; then cleared=1; break; fi
done
[ "$cleared" = 1 ] || fail "window shows $pr $pg $pb, not the clear colour"

# A second start finds the first and ends at once with 0.
start=$(date +%s%N)
timeout 10 "$exe"
second=$?
spent=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$second" = 0 ] || fail "second copy ended with $second"
[ "$spent" -lt 3000 ] || fail "second copy took $spent ms"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second start"

# The first ends on its close request with 0.
wait "$first"
rc=$?
[ "$rc" = 0 ] || fail "first copy ended with $rc"
grep -q "Close requested by the test hook" "$log" || fail "no close request in the log"
# The player's store was written in the per-user data folder.
[ -s "$XDG_DATA_HOME/Quellor/Skyvolt/prefs.dat" ] || fail "no prefs.dat in the data folder"
echo "smoke ok: frame $pr $pg $pb, second copy ended after $spent ms, first ended with 0"
