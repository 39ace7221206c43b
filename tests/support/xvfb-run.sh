#!/bin/bash
# xvfb-run.sh [-a] [-s "-screen 0 WxHxD"] COMMAND...: the real-program
# tests' way to run a command under a virtual X server of its own, taking
# xvfb-run's arguments. xvfb-run -a picks a display number by looking for a
# free one, so runs started side by side can pick the same: one of them then
# talks to the other's server (its clients are refused, its window shows on
# the other's screen). xvfb.sh has the server pick and name a free display
# itself.
set -u
size=800x600x24
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s)
      # The only server argument the tests give is the screen.
      if [[ "$2" =~ -screen\ +0\ +([0-9]+x[0-9]+x[0-9]+) ]]; then
        size="${BASH_REMATCH[1]}"
      else
        echo "xvfb-run.sh: server arguments other than -screen 0 WxHxD are not taken: $2" >&2
        exit 2
      fi
      shift 2
      ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: xvfb-run.sh [-a] [-s \"-screen 0 WxHxD\"] COMMAND..." >&2; exit 2; }
exec "$(dirname "$0")/xvfb.sh" "$size" "$@"
