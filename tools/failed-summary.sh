#!/bin/bash
# Prints, for every test the last CTest run of a build folder failed, its
# name and the lines of its output that say why (a script's "FAIL:" line,
# GoogleTest's failures), and the last lines of that output. CTest prints
# whole outputs as the tests end, among the others; this short account
# comes last, where a reader of a long run's end finds it.
#   tools/failed-summary.sh BUILD_DIR
set -u
log="${1:?usage: failed-summary.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "no test log at $log"; exit 0; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); sub(/  # GetParam.*/, "", name); next }
  /^Output:$/ { inout = 1; n = 0; getline; next }
  /^<end of output>$/ { inout = 0; next }
  inout { out[n++] = $0; next }
  /^Test time = / { took = $0; next }
  /^Test Failed/ {
    print "---- " name " (" took ")"
    shown = 0
    for (i = 0; i < n && shown < 12; i++)
      if (out[i] ~ /^FAIL/ || out[i] ~ /Failure$/ || out[i] ~ /^\[  FAILED  \]/ || out[i] ~ /(Expected|Which is|Value of|Actual):/) { print "  " out[i]; shown++ }
    print "  (last lines)"
    for (i = (n > 4 ? n - 4 : 0); i < n; i++) print "  " substr(out[i], 1, 300)
  }
' "$log"
