#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in, $3: skvhiscored (the
# high-score service on this machine and the returning player's score).
# A returning player with a campaign score not yet submitted, and a
# high-score service named by "hiscoreserver.txt" beside the program: the
# high scores offer the online tables and "Submit". The submit dialog opens
# with the player's name and the score, and Cancel closes it; a refused
# password brings the service's message in a box and the local table back;
# the right password submits the score, after which the service's table
# shows it with its congratulations and the player's rank, and the local
# table offers no second submission of it.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2" service="$3"
xd_instance "$1"
exe="$XD_EXE"
export SDL_AUDIODRIVER=dummy
[ -x "$service" ] || xd_fail "no high-score service at $service"
shot() { xd_shot "$out/hiscore_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }

# The service: another player's score on the table and Ada's account.
seen="$XD_WORK/service.txt"
"$service" serve "$XD_WORK/program/hiscoreserver.txt" --account "Ada:secret" --score "Otto:500" >"$seen" 2>&1 &
service_pid=$!
XD_AT_EXIT="kill $service_pid 2>/dev/null"
xd_until 10 test -s "$XD_WORK/program/hiscoreserver.txt" || xd_fail "the service did not start: $(cat "$seen")"
requests() { grep -c "^request action=$1" "$seen"; }
# True once the service has seen at least $2 requests of action $1.
requested() { [ "$(requests "$1")" -ge "$2" ]; }
# A returning player's campaign score: 1234 points, not yet submitted.
data="$XD_WORK/data/Quellor/Skyvolt"
mkdir -p "$data"
"$service" seed "$data" Ada 1234 || xd_fail "the player's score could not be written"

xd_start "$exe"
xd_wait_window
xd_first_player Ada
xd_menu_up 30 || fail menu "no menu"
# The high scores: the local table with the player's row, "Submit" and
# "Online" offered (a named service brings them).
xd_click 660 416
xd_until 10 xd_is_pixel 300 160 245 235 215 30 || fail local "no high-score screen"
sleep 1
shot local
# The orange of a button: "Online" and "Submit" on the lower edge.
button_at() { local r g b; read -r r g b <<<"$(xd_pixel "$1" "$2")"; [ -n "$b" ] && [ "$r" -gt 200 ] && [ "$b" -lt 140 ]; }
button_at 110 540 || fail online "no Online button with a service named"
button_at 244 540 || fail submit "no Submit button for the unsubmitted score"

# The dialog: the score, the player's name in its field, the account
# fields; Cancel closes it and nothing was sent.
dialog_up() { xd_is_pixel 400 175 200 85 61 30; }
open_dialog() {
  xd_click 264 550
  xd_until 10 dialog_up || fail "dialog_$1" "Submit opened no dialog"
  sleep 0.5
}
open_dialog first
shot dialog
[ "$(xd_min_grey 320 208 60 22)" -lt 110 ] || fail dialog_score "the dialog shows no score"
# Written as an amount, "$1,234", as every screen writes scores: wider than
# the bare "1234" would be.
[ "$(xd_min_grey 362 208 14 22)" -lt 110 ] || fail dialog_amount "the dialog's score is not written as an amount"
[ "$(xd_min_grey 330 243 60 22)" -lt 110 ] || fail dialog_name "the name field does not hold the player's name"
xd_click 472 422
xd_until 10 xd_not dialog_up || fail cancel "Cancel did not close the dialog"
[ "$(requests submit)" = 0 ] || fail cancel_sent "Cancel sent a submission"

# A refused password: the service's message in a small box, and the local
# table back with the score still offered.
open_dialog wrong
xd_click 450 305
xd_type Ada
xd_click 450 345
xd_type wrong
sleep 0.3
shot dialog_wrong
xd_click 328 422
xd_wait_log "HiScore User Message: hiscore.error.invalidUsernameOrPassword" 20
xd_until 10 xd_is_pixel 400 362 255 200 97 50 || fail refused_box "no message box for the refused password"
sleep 0.5
shot refused
xd_click 400 362
xd_until 10 xd_not xd_is_pixel 400 362 255 200 97 50 || fail refused_ok "OK did not close the message box"
xd_until 10 button_at 244 540 || fail refused_local "the local table did not come back with Submit"
grep -q "^request action=submit name=Ada score=1234 type=vornet_single_total password=yes" "$seen" ||
  fail refused_sent "the service saw no submission with a password: $(cat "$seen")"

# The right password: the score goes in, the service's table follows with
# the congratulations and the player's rank, both players' rows in it.
open_dialog right
xd_click 450 305
xd_type Ada
xd_click 450 345
xd_type secret
sleep 0.3
xd_click 328 422
xd_until 20 xd_not dialog_up || fail connecting "the dialog stayed after the submission"
xd_until 20 requested get 1 || fail online_get "no score list was asked for after the submission"
xd_until 30 requested submit 2 || fail submitted "the service saw $(requests submit) submissions, not 2"
shot submitted
[ "$(requests submit)" = 2 ] || fail submitted_count "the service saw $(requests submit) submissions, not 2"
# "Congratulations..." and "Your rank: 1" on the lines under the table.
[ "$(xd_min_grey 150 450 300 20)" -lt 110 ] || fail congratulations "no congratulations under the table"
[ "$(xd_min_grey 150 470 120 20)" -lt 110 ] || fail rank "no rank under the table"
# Two rows: Ada's 1234 above Otto's 500.
[ "$(xd_min_grey 228 210 60 22)" -lt 110 ] || fail rows "the service's table shows no second row"

# The local table again: the score went in, so nothing is offered.
xd_click 128 550
xd_until 10 xd_not button_at 244 540 || fail resubmit "the submitted score is offered again"
sleep 0.5
shot local_after
xd_click 400 550
xd_menu_up 10 || fail back "Back did not lead to the menu"
xd_click 660 536
xd_wait_end 20
[ "$XD_RC" = 0 ] || xd_fail "Quit ended the program with $XD_RC"
echo "hiscore ok"
