#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# A program folder without a file the game cannot start without says what
# is missing and where it looked, on the terminal and in a box, and ends
# with 1: no assets folder, no "mainloop.lua", no "menu/main.lua", a cut
# "menu/main.lua". A program folder with a "\" in its name is a plain one:
# the game comes to its first screen.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
xd_instance "$1"
pack="$(dirname "$(realpath "$1")")/assets"
# A player's desktop has a window manager (it places the box).
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  XD_WM=$!
fi


# A program folder of its own in $1 whose assets are the pack's, linked one
# by one, but for what the case takes out.
program_folder() {
  mkdir -p "$1"
  ln -f "$XD_EXE" "$1/skyvolt"
}
linked_assets() {
  local f
  mkdir -p "$1/assets"
  for f in "$pack"/*; do ln -s "$f" "$1/assets/"; done
}
linked_menu() {
  local f
  rm "$1/assets/menu"
  mkdir "$1/assets/menu"
  for f in "$pack"/menu/*; do ln -s "$f" "$1/assets/menu/"; done
}

n=0
# name | what the message names | how the folder is made
cases=(
  "no_assets|its assets folder is missing (looked for FOLDER/assets/)|"
  "no_mainloop|the script mainloop.lua is missing (looked for FOLDER/assets/mainloop.lua)|rm FOLDER/assets/mainloop.lua"
  "no_menu|the script menu/main.lua is missing (looked for FOLDER/assets/menu/main.lua)|rm FOLDER/assets/menu/main.lua"
  "cut_menu|the script FOLDER/assets/menu/main.lua cannot be read: |cut"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name said how <<<"$entry"
  n=$((n + 1))
  folder="$XD_WORK/case$n"
  program_folder "$folder"
  if [ "$name" != no_assets ]; then
    linked_assets "$folder"
    linked_menu "$folder"
  fi
  if [ "$how" = cut ]; then
    rm "$folder/assets/menu/main.lua"
    size="$(stat -L -c %s "$pack/menu/main.lua")"
    head -c $((size / 2)) "$pack/menu/main.lua" >"$folder/assets/menu/main.lua"
  elif [ -n "$how" ]; then
    ${how//FOLDER/$folder}
  fi
  said="${said//FOLDER/$folder}"
  export XDG_DATA_HOME="$XD_WORK/data$n" XDG_CONFIG_HOME="$XD_WORK/config$n"
  unset SKYVOLT_HOST
  xd_refused_start "$name" "$out/start_files_$name.png" "$XD_WORK/err$n" "$folder/skyvolt"
  grep -qF "Skyvolt cannot start: $said" "$XD_WORK/err$n" ||
    xd_fail "$name: the terminal does not say: $said ($(cat "$XD_WORK/err$n"))"
  log="$XDG_DATA_HOME/Quellor/Skyvolt/logfile.txt"
  grep -qF "Start-up failed: Skyvolt cannot start: $said" "$log" || xd_fail "$name: the log does not say it"
done

# A "\" in the program folder's name: the game's first screen (the name
# entry of a first start) shows, and then the main menu.
folder="$XD_WORK/sky\\volt"
program_folder "$folder"
ln -s "$pack" "$folder/assets"
xd_start "$folder/skyvolt"
xd_wait_log "Common data dir:"
xd_wait_window
xd_wait_pixel 400 205 200 85 61 24 60 || { xd_shot "$out/start_files_backslash.png"; xd_fail "a folder with a \\ in its name: no first screen"; }
xd_first_player Ada
xd_wait_log "Main menu: first frame drawn" 60
xd_menu_up 30 || { xd_shot "$out/start_files_backslash.png"; xd_fail "a folder with a \\ in its name: no main menu"; }
xd_shot "$out/start_files_backslash.png"
xd_stop 30
[ "$XD_RC" = 0 ] || xd_fail "a folder with a \\ in its name: the program ended with $XD_RC"
echo "start files ok"
