#!/bin/bash
# Runs inside xvfb-run on a screen larger than the game (1280 x 1024), so
# the display can leave full screen. $1: the skyvolt executable, $2: the
# folder the screenshots are kept in.
# The options' own boxes: "Full screen" switches the display to a window
# and "Sound off" mutes; both hold for the next start, whose options show
# them so. Change player: a new player, renamed, then deleted. In a
# classic game the z key no window takes brings the next open game to the
# front.
set -u
. "$(dirname "$0")/../../support/xdriver.sh"
out="$2"
mkdir -p "$out"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"
# A sound device that plays to nowhere: the options show their sound controls.
export SDL_AUDIODRIVER=dummy
shot() { xd_shot "$out/options_keys_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }

# The options' cream panel.
options_up() { xd_wait_pixel 260 400 246 226 194 16 10; }
# A ticked box of the options (its teal fill) at the box's top edge Y; a
# clear one is cream there.
ticked() { xd_is_pixel 222 $(($1 + 8)) 110 200 186 35; }
kFullBox=142
kMuteBox=256
# "WIDTH" of the program's window as the X server has it, once it stays put.
win_width() {
  local w
  w="$(xdotool search --onlyvisible --pid "$XD_PID" 2>/dev/null | head -n 1)"
  [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | awk '/^ *Width:/ { print $NF }'
}
settled() {
  local a b
  a="$(win_width)"
  sleep 0.3
  b="$(win_width)"
  [ -n "$a" ] && [ "$a" = "$b" ] && [ "$a" = "$1" ]
}

xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
xd_menu_up 30 || fail menu "no menu"
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" || fail full "the first start is not full screen"
# A player without sound device sees no sound controls: then there is no
# box to mute with.
grep -q "No sound device was found" "$XD_LOG" && fail nosound "the test's audio driver gave no sound device"

# Esc opens the options: full screen is ticked, sound off is not.
xd_key Escape
options_up || fail options "Esc opened no options"
sleep 0.5
ticked $kFullBox || fail full_box "the full screen box is not ticked in full screen"
ticked $kMuteBox && fail mute_box "the sound off box is ticked at first"
shot options_full
before="$(xd_log_count "SetDisplay: 800x600")"
xd_click 228 $((kFullBox + 18))
xd_wait_log_more "SetDisplay: 800x600" "$before" 10
xd_wait_log "SetDisplay: 800x600, 0" 5 || fail window "the full screen box asked for no window"
xd_until 20 settled 800 || fail window_size "the window is not 800 wide or does not settle ($(win_width))"
xd_wait_window
options_up || fail options_window "the options are gone in the window"
xd_until 3 xd_not ticked $kFullBox || fail full_box_off "the full screen box stays ticked in a window"
# Sound off: the box ticks.
xd_click 228 $((kMuteBox + 18))
xd_until 3 ticked $kMuteBox || fail mute "the sound off box did not tick"
sleep 0.5
shot options_window_muted
xd_key Escape
xd_menu_up 10 || fail options_closed "Esc did not close the options"

# Change player: a second player, renamed, then deleted.
xd_click 664 128
options_up || fail players "Change player opened no player choice"
xd_click 604 180
xd_wait_pixel 400 205 200 85 61 24 10 || fail new_player "New opened no name entry"
xd_type "Bo"
sleep 0.3
xd_click 484 372
options_up || fail players_back "the name entry did not lead back to the players"
sleep 0.5
shot players_two
# The second player's button, chosen (teal) under Ada's.
second() { xd_is_pixel 160 238 79 181 167 30; }
xd_until 3 second || fail two "New made no second player"
xd_click 604 230
xd_wait_pixel 400 205 200 85 61 24 10 || fail rename "Rename opened no name entry"
for i in 1 2 3; do xd_key BackSpace; done
xd_type "Bartholomew"
sleep 0.3
xd_click 484 372
options_up || fail renamed "the name entry did not lead back to the players"
sleep 0.5
shot players_renamed
# The long name reaches left of where "Bo" stood: dark letters there.
[ "$(xd_min_grey 195 228 20 16)" -lt 90 ] || fail long_name "Rename did not give the player the new name"
xd_click 604 280
# The box that asks first: its Delete.
delete_box() { xd_is_pixel 540 215 200 85 61 30 && xd_is_pixel 316 370 241 148 50 30; }
xd_until 10 delete_box || fail delete_box "Delete asked nothing"
xd_click 484 362
xd_until 3 xd_not second || fail deleted "Delete left the second player"
# Ada is chosen again.
xd_is_pixel 150 176 79 181 167 30 || fail ada "Delete did not make Ada the chosen player"
shot players_deleted
xd_click 604 470
xd_menu_up 10 || fail play "Play did not lead back to the menu"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# The next start opens a window, and its options show the window and the
# muted sound.
xd_start "$exe"
xd_wait_log "Main menu: first frame drawn"
xd_wait_window
xd_menu_up 30 || fail menu2 "no menu on the second start"
grep -q "SetDisplay: 800x600, 0" "$XD_LOG" || fail window2 "the next start did not open a window"
grep -q "SetDisplay: 800x600, 1" "$XD_LOG" && fail full2 "the next start asked for full screen"
xd_key Escape
options_up || fail options2 "Esc opened no options on the second start"
sleep 0.5
ticked $kFullBox && fail full_box2 "the full screen box is ticked in a window"
ticked $kMuteBox || fail mute2 "the sound came back on after a restart"
shot options_kept
# Sound on again for the rest.
xd_click 228 $((kMuteBox + 18))
xd_until 3 xd_not ticked $kMuteBox || fail unmute "the sound off box did not clear"
xd_key Escape
xd_menu_up 10 || fail options_closed2 "Esc did not close the options on the second start"

# A classic game; z, which no window of it takes, turns the open games.
xd_click_until 660 236 700 110 200 85 61 24 20 || fail classic "no classic game"
xd_click 443 340
# The skill box goes: the board's teal frame where its red header was.
xd_wait_pixel 400 105 126 206 190 40 20 || fail classic_game "the skill choice started no classic game"
shot classic
xd_key z
xd_wait_log "TGameInfo::NextGame: classic in front of 1 open" 5 || fail next "the z key turned no games"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
echo "options and keys ok"
