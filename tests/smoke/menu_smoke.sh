#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in.
# The main menu shows its buttons and a readable "Change player"; Esc opens
# the options, also after "Done" closed them, and Esc closes them; the
# online login box comes with the player's name in its field and the keys
# there, and a lobby that cannot be reached is not told as a wrong password;
# the classic game opens with its skill choice beside the round counts and
# leaves again; Quit ends the program. Without a sound device the options
# say so.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2"
# A program folder of its own: the smoke tests run side by side.
xd_instance "$1"
exe="$XD_EXE"

# SDL's silent audio driver stands in for a sound device; the second start
# below has none.
export SDL_AUDIODRIVER=dummy
xd_start "$exe"
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
# The amber face of the first menu button and the menu's sky.
xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu button"
xd_wait_pixel 20 6 60 48 92 12 10 || xd_fail "no menu sky"
xd_shot "$out/menu.png"

# "Change player" in dark letters on its button, inside its edges.
# Its face between the letters is the button's light orange.
[ "$(xd_min_grey 620 118 88 14)" -lt 110 ] || xd_fail "the Change player label is not dark on its button"
for x in 606 720; do
  xd_is_pixel "$x" 124 255 200 97 60 || xd_fail "the Change player label reaches its button's edge at $x: $(xd_pixel "$x" 124)"
done

# Esc: the options' cream panel covers the middle of the menu.
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || { xd_shot "$out/menu_esc.png"; xd_fail "Esc opened no options"; }
sleep 1
xd_shot "$out/options.png"
# Both volume rails whole from cap to cap (a rail drawn from the wrong
# art breaks up into caps and smears), their knobs at the default volume.
for y in 325 367; do
  for x in 386 400 430 470 500 570 594; do
    xd_is_pixel "$x" "$y" 232 201 156 12 || xd_fail "the volume rail at $x,$y is $(xd_pixel "$x" "$y")"
  done
  xd_is_pixel 538 "$y" 247 170 71 24 || xd_fail "no volume knob at 538,$y: $(xd_pixel 538 "$y")"
done
# "Done" closes the options; with a second one open the panel would stay.
xd_click 400 424
xd_wait_pixel 600 176 255 200 97 40 10 || { xd_shot "$out/after_done.png"; xd_fail "the menu did not come back"; }
xd_until 1 xd_not xd_is_pixel 260 400 246 226 194 16 || xd_fail "a second options screen was open"
xd_shot "$out/menu_again.png"
# Esc again after "Done": the options again; Esc there closes them.
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || { xd_shot "$out/options_esc_again_fail.png"; xd_fail "Esc after Done opened no options"; }
xd_shot "$out/options_again.png"
sleep 0.5
xd_key Escape
xd_wait_pixel 600 176 255 200 97 40 10 || { xd_shot "$out/options_esc_close_fail.png"; xd_fail "Esc did not close the options"; }
xd_shot "$out/options_closed_by_esc.png"

# Play online: the login box (its white name field where the menu has sky)
# holds the player's name and has the keys: Backspace empties the field
# and typing fills it again, without a click on it.
name_dark() { [ "$(xd_min_grey 334 232 120 20)" -lt 110 ]; }
xd_click 660 296
xd_wait_pixel 452 241 255 250 240 12 20 || { xd_shot "$out/login_fail.png"; xd_fail "Play online opened no login box"; }
sleep 0.5
xd_shot "$out/login.png"
xd_until 2 name_dark || xd_fail "the login's name field does not hold the player's name"
for i in 1 2 3; do xd_key BackSpace; done
xd_until 2 xd_not name_dark || { xd_shot "$out/login_keys_fail.png"; xd_fail "the keys do not reach the login's name field"; }
xd_type Ada
xd_until 2 name_dark || xd_fail "typing did not fill the login's name field"
# With a password typed, a lobby that cannot be reached is said in a box,
# and after its OK the login shows no "Wrong password."
xd_click 452 291
sleep 0.3
xd_type secret
xd_click 328 412
xd_until 30 xd_is_pixel 560 225 200 85 61 24 || { xd_shot "$out/login_nolobby_fail.png"; xd_fail "no box told that the lobby cannot be reached"; }
sleep 0.5
xd_shot "$out/login_nolobby.png"
xd_click 400 362
xd_until 5 xd_not xd_is_pixel 560 225 200 85 61 24 || xd_fail "OK did not close the box"
# The pointer off the box: its arrow is no letter.
xd_move 700 560
sleep 0.5
xd_shot "$out/login_after_nolobby.png"
[ "$(xd_min_grey 214 330 370 40)" -gt 150 ] || xd_fail "the login tells of a wrong password after the lobby could not be reached"
xd_click 472 412
xd_wait_pixel 600 176 255 200 97 40 20 || { xd_shot "$out/login_cancel_fail.png"; xd_fail "Cancel did not bring the menu back"; }

# The classic game opens in the menu's place with its skill choice (the
# choice's red header band on the right); "Back" leaves it and the menu
# comes back.
xd_click_until 660 236 700 110 200 85 61 24 20 || { xd_shot "$out/classic_fail.png"; xd_fail "no classic game"; }
xd_shot "$out/classic.png"
# The round counts stay in sight beside the skill choice: its cream panel
# does not reach over them.
xd_is_pixel 150 212 246 226 194 16 && xd_fail "the skill choice covers the round counts"
xd_click 443 448
xd_wait_pixel 600 176 255 200 97 40 20 || { xd_shot "$out/back_fail.png"; xd_fail "the menu did not come back"; }

# "Quit" ends the program with 0.
xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"

# Without a sound device the options say so in place of the sound
# controls (dark words where the volume rails stand), and the log once.
# Closing the window in the middle of a classic game ends it cleanly too.
export SDL_AUDIODRIVER=no_such_driver
xd_start "$exe"
xd_wait_log "Main menu: first frame drawn"
xd_wait_window
# The start-up card comes first; a key on it would only end it.
xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu on the second start"
[ "$(xd_log_count "No sound device was found")" = 1 ] || xd_fail "the log does not say once that no sound device was found"
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || xd_fail "Esc opened no options"
no_sound_said() { [ "$(xd_min_grey 210 292 300 30)" -lt 110 ]; }
xd_until 20 no_sound_said || xd_fail "the options do not say that no sound device was found"
xd_shot "$out/options_nosound.png"
xd_is_pixel 470 325 232 201 156 12 && xd_fail "the options show a volume rail without a sound device"
xd_key Escape
xd_wait_pixel 600 176 255 200 97 40 10 || xd_fail "Esc did not close the options"
xd_click_until 660 236 700 110 200 85 61 24 20 || xd_fail "no classic game"
xd_click 443 340
# The skill box goes: the board's teal frame where its red header was.
xd_wait_pixel 400 105 126 206 190 40 20 || { xd_shot "$out/classic_game_fail.png"; xd_fail "the skill choice started no classic game"; }
xd_shot "$out/classic_game.png"
xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "closing during a game ended with $XD_RC"
echo "menu ok"
