# The city match played as a player: the side bar's turn light, the tips
# over the board, a returning player made once and a lot of the campaign
# started from the map. Sourced after xdriver.sh by scripts that define
# shot NAME and fail NAME TEXT, and $progress (tests/support's
# skvprogress). A script may set lotname: the tips' shots carry it.
# shellcheck shell=bash

# The turn light is green while it is the player's turn.
our_turn() {
  local r g b
  read -r r g b <<<"$(xd_pixel 650 72)"
  [ -n "$b" ] && [ "$g" -gt 130 ] && [ "$r" -lt 120 ]
}
# A tip with a picture, a text-only tip or the lot's introduction.
tip_picture() { xd_is_pixel 300 170 200 85 61 24 && xd_is_pixel 400 409 255 200 97 70; }
tip_text() { xd_is_pixel 300 215 200 85 61 24 && xd_is_pixel 360 360 255 200 97 60; }
close_tips() {
  local n=0
  while [ $n -lt 4 ]; do
    if tip_picture; then
      shot "${lotname:-lot}_tip_$n"
      xd_click 400 409
    elif tip_text; then
      shot "${lotname:-lot}_tip_$n"
      xd_click 400 362
    else
      return 0
    fi
    n=$((n + 1))
    sleep 0.7
  done
}

# Plays until the computer has moved and it is the player's turn again;
# false once the match is over.
wait_turn() {
  local i
  # Generous: a deep lot's search in a coverage build beside other runs.
  for i in $(seq 1 1200); do
    close_tips
    if our_turn; then
      sleep 0.4
      our_turn && return 0
    fi
    grep -q "eStateGameOver" "$XD_LOG" 2>/dev/null && return 1
    sleep 0.25
  done
  return 1
}

# A first start makes "prefs.dat" with Ada in it; $data is her folder.
returning_player() {
  xd_start "$exe"
  xd_wait_log "Common data dir:"
  xd_wait_window
  xd_first_player Ada
  xd_wait_pixel 600 176 255 200 97 40 30 || fail menu "no menu"
  xd_stop 20
  [ "$XD_RC" = 0 ] || xd_fail "the first start ended with $XD_RC"
  data="$XD_WORK/data/Quellor/Skyvolt"
}

# start_lot CITY LOT: starts the program with the progress that makes that
# lot the campaign's next one, starts it from the map and plays on until
# the player's first turn. The player has seen the tips of the first
# points and of the dialer before.
start_lot() {
  local city="$1" lot="$2" tag="${lotname:-c$1l$2}" i
  "$progress" "$data" "$XD_WORK/program" nextcity="$city" nexthouse="$lot" \
    "$(printf 'City_%02d_Single_Enabled' "$city")=1" help_firstscore=1 spinnerhelp=1 ||
    xd_fail "the progress could not be written"
  xd_start "$exe"
  xd_wait_log "Main menu: first frame drawn"
  xd_wait_window
  xd_wait_pixel 600 176 255 200 97 40 30 || fail "${tag}_menu" "no menu"
  xd_click_until 660 174 40 25 255 200 97 60 15 || fail "${tag}_map" "the city campaign opened no map"
  # "Next game", clicked once its button shows (the map takes clicks once it
  # is built), again when the first click came before that.
  local starts try
  starts="$(xd_log_count "DoMsg: @START")"
  for try in 1 2; do
    xd_wait_pixel 668 28 245 162 64 30 60 || fail "${tag}_next" "no Next game button on the map"
    xd_click 722 25
    xd_until 60 xd_log_more "DoMsg: @START" "$starts" && break
  done
  xd_log_more "DoMsg: @START" "$starts" || fail "${tag}_start" "Next game on the map started no lot"
  for i in $(seq 1 400); do
    close_tips
    our_turn && break
    sleep 0.3
  done
  our_turn || fail "${tag}_turn" "the player's first turn never came"
}

# A click on the side bar, taken before the pointer moves on: the program
# reads a click's place when it handles it, so a pointer moved on at once
# on a loaded machine would take the click along. The side bar logs each
# click it takes; one taken elsewhere is made again.
bar_click() {
  local x="$1" y="$2" try n
  for try in 1 2 3; do
    n="$(xd_log_count "Received click:")"
    xd_click "$x" "$y"
    xd_wait_log_more "Received click:" "$n" 60
    grep -a "Received click:" "$XD_LOG" | tail -n 1 | grep -q "Received click: $x,$y\$" && return 0
  done
  return 1
}
