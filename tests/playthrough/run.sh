#!/bin/bash
# Runs the playthrough under its own virtual X server; a failed run is tried
# once more, its screenshots kept in first-try/: on a heavily loaded machine
# a screen can take longer to come than the script waits for it.
# $1: xvfb-run, $2: the playthrough script, $3: skyvolt, $4: the screenshot folder.
set -u
xvfb="$1" script="$2" exe="$3" out="$4"
"$xvfb" -a -s "-screen 0 1024x768x24" "$script" "$exe" "$out" && exit 0
echo "The playthrough failed; trying it once more."
rm -rf "$out/first-try"
mkdir -p "$out/first-try"
find "$out" -maxdepth 1 -type f -exec mv {} "$out/first-try/" \;
"$xvfb" -a -s "-screen 0 1024x768x24" "$script" "$exe" "$out"
