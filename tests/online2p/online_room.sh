#!/bin/bash
# One copy of the real program online in a busy lobby (skvlobbyd with a
# crowd of stand-in users): the player tries a full room and is told so in
# a box; in the busy room the user list shows more users than it has lines,
# with their icons, and its scroll bar pages it; the open games are more
# than a page, and their scroll bar pages them, and one of them, gone,
# cannot be joined; a right click on the chat
# leaves its entry taking the keys; she makes a game of her own; back on
# the room list it shows the game server's message; the lobby goes and
# she is led back to the login, where a lobby that answers again takes
# her next login. $1: the skyvolt
# executable, $2: skvlobbyd, $3: the folder the screenshots and logs are
# kept in.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
exe="$(realpath "$1")" lobbyd="$2" out="$3"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt

# A program folder of its own, its settings naming the loopback lobby (as
# in online2p.sh).
run="$(mktemp -d "$out/run_XXXXXX")"
xd_online_program "$exe" "$run"

# Harbour: twelve stand-ins, each with a game on show; Attic: full with
# its two. The server ends when this script ends (its input closes).
exec 7> >(exec "$lobbyd" --room "Harbour" --crowd 12 --room "Attic" --crowd 2 --room-size 2 --games-apart \
  --server-message "Harbour lights at nine" --settings "$run/assets/settings.xml" --stdin >"$out/skvlobbyd.txt" 2>&1)
lobbyd_pid=$!
for i in $(seq 1 50); do grep -q "^Settings:" "$out/skvlobbyd.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "^Settings:" "$out/skvlobbyd.txt" || xd_fail "skvlobbyd did not start: $(cat "$out/skvlobbyd.txt")"
export XD_KEEP=1

xd_display a
XD_WORK="$out/profile_a"
rm -rf "$XD_WORK"
mkdir -p "$XD_WORK"
xd_start "$run/skyvolt" --multiple
XD_AT_EXIT='rm -rf "$run"'
xd_wait_log "Common data dir:"
xd_wait_window
xd_first_player Ada
xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu"

dark() { [ "$(xd_min_grey "$@")" -lt 110 ]; }
logged() { grep -qF -- "$1" "$XD_LOG" 2>/dev/null; }
# The room list's red header, the room's chat's red header and a name in
# its user list, a box's red header over either (as in online2p.sh).
rooms_shown() { xd_is_pixel 700 100 200 85 61 24 && dark 195 168 140 12; }
room_shown() { xd_is_pixel 300 35 200 85 61 24 && dark 535 78 40 14; }
box_shown() { xd_is_pixel 560 225 200 85 61 24; }
# A fingerprint of what an area of the screen shows.
area() { xd_screen | pnmcut -left "$(xd_sx "$1")" -top "$(xd_sy "$2")" -width "$3" -height "$4" | md5sum; }
# True once the area no longer looks as it did ($5: its earlier area); read
# afresh at every look.
area_changed() { [ "$(area "$1" "$2" "$3" "$4")" != "$5" ]; }

xd_click 660 296
xd_wait_pixel 452 241 255 250 240 12 20 || xd_fail "Play online opened no login box"
sleep 0.3
xd_click 328 412
xd_until 30 rooms_shown || xd_fail "the login showed no room list"
# Both rooms are listed, the second one full.
xd_until 10 dark 195 186 140 10 || xd_fail "the room list shows no second room"
xd_shot "$out/rooms.png"

# The full room: the join is refused, and a box says so over the list.
xd_click 220 190
xd_wait_log "Failed to join game: The game is full" 30
xd_until 20 box_shown || xd_fail "a full room's refusal showed no box"
xd_shot "$out/room_full.png"
xd_click 400 362
xd_until 20 xd_not box_shown || xd_fail "the full room's box did not close on its OK"
xd_until 20 rooms_shown || xd_fail "after the full room's box no room list"

# The busy room.
xd_click 220 178
xd_wait_log "TMPChatClient::OnLogMessage: Join game success" 30
xd_until 30 room_shown || xd_fail "the busy room shows no user list"
# Thirteen users: the list's ninth line is taken, and it has a knob.
xd_until 20 dark 535 206 40 14 || xd_fail "the user list does not fill its nine lines"
xd_until 30 logged "Received MESSAGE_ID_SERVER_MESSAGE" || xd_fail "the room's server message did not arrive"
xd_shot "$out/room.png"

# Icons: the lobby's teal square at each stand-in's line start.
teal() { xd_is_pixel 526 "$1" 42 157 143 24; }
for y in 84 100 212; do xd_until 10 teal "$y" || xd_fail "the user list shows no icon on the line at y $y"; done
# Its scroll bar's track below the knob pages the list down, to its end:
# the last stand-in's line (its icon's address is gone: a clear icon) and
# Ada's own.
first_user="$(area 535 78 60 14)"
for i in 1 2; do
  xd_click 748 200
  sleep 0.5
done
xd_until 10 area_changed 535 78 60 14 "$first_user" || xd_fail "the user list's scroll bar did not page it"
xd_until 10 dark 535 206 40 14 || xd_fail "the paged user list has no last line"
teal 180 || xd_fail "the paged list's stand-ins show no icons"
# Its download ends in a 404 (icons come one at a time: give it time),
# and its line still shows none.
xd_until 30 logged "HTTP request answered with status 404" || xd_fail "the gone icon's download was not refused"
sleep 0.5
teal 196 && xd_fail "the stand-in whose icon is gone shows one"
xd_shot "$out/room_users_paged.png"

# The open games: twelve, five at a time; the track below the knob pages
# them.
first_game="$(area 88 370 200 16)"
xd_click 765 520
xd_until 10 area_changed 88 370 200 16 "$first_game" || xd_fail "the open games' scroll bar did not page them"
dark 88 370 200 16 || xd_fail "the paged open games show no first row"
xd_shot "$out/room_games_paged.png"
# A stand-in's game is for show: the join is refused as a game that is
# gone, and a box says so; its OK leaves her in the room.
xd_click 58 382
xd_wait_log "Failed to join game: No such game" 30
xd_until 20 box_shown || xd_fail "a refused join of an open game showed no box"
xd_shot "$out/room_game_gone.png"
xd_click 400 362
xd_until 20 xd_not box_shown || xd_fail "the refused join's box did not close on its OK"
xd_until 20 room_shown || xd_fail "after the refused join's box she is not in the room"

# A right click on the chat (beside its entry) leaves the entry taking the
# keys: the line typed then shows in the chat.
xd_move 309 270
sleep 0.2
xdotool click 3
sleep 0.3
xd_type "Busy here"
sleep 0.3
xd_key Return
xd_until 20 dark 40 84 220 14 || xd_fail "after a right click on the chat the typed line did not show"
xd_shot "$out/room_chat.png"

# Ada makes a game of her own: its game server sends its message too.
messages=$(xd_log_count "Received MESSAGE_ID_SERVER_MESSAGE")
xd_click 552 341
xd_until 20 xd_is_pixel 220 40 200 85 61 24 || xd_fail "Create a game opened no building chooser"
sleep 0.5
xd_click 240 228
xd_until 10 xd_is_pixel 560 504 251 196 117 40 || xd_fail "choosing a lot showed no Play"
xd_click 616 514
xd_wait_log "@NEWGAME from client" 30
xd_wait_log_more "Received MESSAGE_ID_SERVER_MESSAGE" "$messages" 20
xd_shot "$out/room_own_game.png"

# Back on the room list, it shows the server's message.
xd_click 640 270
xd_until 30 rooms_shown || xd_fail "Leave the room led to no room list"
xd_until 10 dark 194 444 300 20 || xd_fail "the room list shows no server message"
xd_shot "$out/rooms_message.png"

# The servers go while the room list shows: her own game's server is told
# lost at once; once the lobby's refreshes have failed too (the list is
# kept through a few), the login takes the list's place with a box over it
# that says the lobby was lost. A lobby that answers again on the same
# address takes her next login, without a restart of the program.
login_shown() { xd_is_pixel 452 241 255 250 240 12 && xd_not rooms_shown; }
# The login's red title band beside a box.
box_over_login() { box_shown && xd_is_pixel 190 165 200 85 61 24; }
box_or_login() { box_shown || login_shown; }
lobby="$(sed -n 's|^Lobby: http://127.0.0.1:\([0-9]*\).*|\1|p' "$out/skvlobbyd.txt")"
[ -n "$lobby" ] || xd_fail "skvlobbyd named no lobby port: $(cat "$out/skvlobbyd.txt")"
kill "$lobbyd_pid"
told_at_login=""
for box in 1 2 3; do
  xd_until 120 box_or_login || { xd_shot "$out/lobby_gone_fail.png"; xd_fail "the servers' going left her on the room list"; }
  login_shown && break
  xd_shot "$out/lobby_gone_$box.png"
  box_over_login && told_at_login=1
  xd_click 400 362
  xd_within 5 xd_not box_shown
done
login_shown || { xd_shot "$out/lobby_gone_fail.png"; xd_fail "after the boxes about the servers' going she is not back at the login"; }
[ -n "$told_at_login" ] || xd_fail "no box over the login said that the lobby was lost"
xd_shot "$out/lobby_gone_login.png"
exec 8> >(exec "$lobbyd" --room "Harbour" --port "$lobby" --settings "$run/assets/settings.xml" --stdin \
  >"$out/skvlobbyd_again.txt" 2>&1)
for i in $(seq 1 50); do grep -q "^Settings:" "$out/skvlobbyd_again.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "^Settings:" "$out/skvlobbyd_again.txt" || xd_fail "skvlobbyd did not start again: $(cat "$out/skvlobbyd_again.txt")"
xd_click 328 412
xd_until 30 rooms_shown || xd_fail "the lobby back on its address showed no room list to her new login"
joins=$(xd_log_count "TMPChatClient::OnLogMessage: Join game success")
xd_click 220 178
xd_wait_log_more "TMPChatClient::OnLogMessage: Join game success" "$joins" 30
xd_until 30 room_shown || xd_fail "the lobby back on its address took her into no room"
xd_shot "$out/lobby_back_room.png"
cp "$XD_LOG" "$out/a_log.txt"
echo "online_room ok: a full room refused, a busy room's users and games paged, icons, the server's message, a lost lobby"
