#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The first lot of the campaign (Rainport, where it rains) played by clicks
# until the first points bring their tip, which is closed; the sky above
# the building is read off the screen at the start, after the tip and
# after each later move: the rain falls on a sky drawn afresh each frame,
# so its streaks stay few instead of piling up. The match also offers its
# Restart button beside Pause on the way in through the loading bar.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xdriver.sh"
out="$2"
xd_instance "$1"
exe="$XD_EXE"
mkdir -p "$out"
rm -f "$out"/sky_*.png "$out"/sky_*.ppm "$out"/sky.txt
shot() { xd_shot "$out/sky_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }

# The lot's introduction: its red header and the amber face of its "OK".
intro_shown() { xd_is_pixel 300 215 200 85 61 24 && xd_is_pixel 360 360 255 200 97 60; }
# A tip's amber "OK" under its picture.
tip_shown() { xd_is_pixel 400 405 255 200 97 70 || intro_shown; }
our_turn() {
  local r g b
  read -r r g b <<<"$(xd_pixel 650 72)"
  [ -n "$b" ] && [ "$g" -gt 130 ] && [ "$r" -lt 120 ]
}
# Bright pixels of the sky, per mille; more than 30 is rain that piled up
# (a clean sky holds about 10).
worst=0
sky() {
  local n
  xd_ppm "$out/sky_$1.ppm"
  n="$(python3 "$here/skylight.py" "$out/sky_$1.ppm" "$XD_OX" "$XD_OY")"
  echo "$1 $n" >>"$out/sky.txt"
  rm -f "$out/sky_$1.ppm"
  [ "$n" -gt "$worst" ] && worst="$n"
  [ "$n" -le 30 ] || fail "$1" "the sky holds $n per mille of bright pixels at $1: the rain piles up on a sky that is not redrawn"
}

xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_wait_pixel 400 205 200 85 61 24 90 || fail name "no name entry on the first start"
xd_first_player Ada
xd_wait_pixel 600 176 255 200 97 40 30 || fail menu "no menu"
xd_click_until 660 174 40 25 255 200 97 60 15 || fail map "the city campaign opened no map"
# "Next game", clicked once its button shows.
xd_wait_pixel 668 28 245 162 64 30 60 || fail next "no Next game button on the map"
xd_click 722 25
xd_until 60 intro_shown || fail intro "no introduction at the start of the lot"
xd_key Return
xd_until 30 xd_not intro_shown || fail intro_key "Return did not close the introduction"
xd_wait_pixel 450 300 200 85 61 24 15 || fail dialer "no dialer help"
xd_move 300 200
xdotool click 3
xd_until 10 our_turn || fail turn "the player's turn never came"
sleep 1
shot start
sky start
# Restart stands beside Pause: the same button face at the same height.
read -r pr pg pb <<<"$(xd_pixel 650 566)"
restart=1
xd_is_pixel 745 566 "$pr" "$pg" "$pb" 12 || { shot no_restart; restart=0; }

# Columns 0, 1, 2, ...: the first run of two scores and brings its tip.
cols=(90 160 230 300 370 440 510)
tip=""
for i in $(seq 0 9); do
  xd_until 30 our_turn || fail "turn_$i" "the player's turn did not come back after move $i"
  xd_click "${cols[$((i % 7))]}" 300
  sleep 2
  if [ -z "$tip" ] && xd_within 3 tip_shown; then
    tip="$i"
    shot tip
    xd_key Return
    xd_until 3 xd_not tip_shown || fail tip_key "Return did not close the tip"
    sleep 2
    shot after_tip
    sky after_tip
  elif [ -n "$tip" ]; then
    shot "move_$i"
    sky "move_$i"
    [ "$i" -ge $((tip + 3)) ] && break
  fi
done
[ -n "$tip" ] || fail no_tip "no tip came with the first points in ten moves"
xd_stop 20
[ "$restart" = 1 ] || xd_fail "no Restart button beside Pause after the loading bar (sky_no_restart.png)"
echo "city sky ok: at most $worst per mille of bright sky"
