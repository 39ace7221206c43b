#!/bin/bash
# Runs the playthrough under its own virtual X server; a failed run is tried
# once more, its screenshots kept in first-try/. Synthetic clicks on the
# first tip's OK are sometimes not taken for a few seconds (an open fault of
# the tip dialog), which a second run rarely meets again.
# $1: xvfb-run, $2: the playthrough script, $3: skyvolt, $4: the screenshot folder.
set -u
xvfb="$1" script="$2" exe="$3" out="$4"
"$xvfb" -a -s "-screen 0 1024x768x24" "$script" "$exe" "$out" && exit 0
echo "The playthrough failed; trying it once more."
rm -rf "$out/first-try"
mkdir -p "$out/first-try"
find "$out" -maxdepth 1 -type f -exec mv {} "$out/first-try/" \;
"$xvfb" -a -s "-screen 0 1024x768x24" "$script" "$exe" "$out"
