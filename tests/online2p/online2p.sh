#!/bin/bash
# Two copies of the real program, two players with their own profiles, each
# on its own virtual X server, play online through the loopback lobby and
# game server (skvlobbyd): both log in, meet in a room and chat, one makes
# a game for a lot she picks in the building chooser (not the first lot;
# its Back first makes no game) and the other joins it, and they play that
# lot's city match to its end by clicking columns in turn. Both must show
# the same final board and scores. Then both press Play again and the next
# round starts once on each side, each pauses and resumes, a lost focus
# leaves the match running, both chat beside the match and one restarts
# mid-round after a few moves; one leaves for the main menu, out of the
# room too, and the other's OK on the box that tells him so takes him back
# to the room, where he is alone. She comes back online, reports him to
# the lobby, leaves the room and comes back; a code nobody made leaves her
# in the room; then he makes a private game under a code (the chooser's
# Back first makes none), its lot picked on the city map in multiplayer
# mode, waits, and she joins with the code: both play that lot at once.
# The servers go: both are led back to the login, and meet again through a
# lobby that answers on the same address. $1: the skyvolt executable, $2:
# skvlobbyd, $3: the folder the screenshots and logs are kept in.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
exe="$(realpath "$1")" lobbyd="$2" out="$3"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt

# A program folder of its own: the game reads the lobby's address from
# "assets/settings.xml" beside itself, so the copy here has the pack's
# assets with a settings file that names the loopback lobby.
run="$(mktemp -d "$out/run_XXXXXX")"
xd_online_program "$exe" "$run"

# The servers end when this script ends (their input closes).
exec 7> >(exec "$lobbyd" --room "Harbour" --games-apart --settings "$run/assets/settings.xml" --stdin >"$out/skvlobbyd.txt" 2>&1)
lobbyd_pid=$!
for i in $(seq 1 50); do grep -q "^Settings:" "$out/skvlobbyd.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "^Settings:" "$out/skvlobbyd.txt" || xd_fail "skvlobbyd did not start: $(cat "$out/skvlobbyd.txt")"
export XD_KEEP=1

# Each copy on its own display; "--multiple" lets the second run beside
# the first.
for who in a b; do
  xd_display "$who"
  XD_WORK="$out/profile_$who"
  rm -rf "$XD_WORK"
  mkdir -p "$XD_WORK"
  xd_start "$run/skyvolt" --multiple
done
XD_AT_EXIT='rm -rf "$run"'
for who in a b; do
  xd_use "$who"
  xd_wait_log "Common data dir:"
  xd_wait_window
done
xd_use a; xd_first_player Ada
xd_use b; xd_first_player Bram
for who in a b; do
  xd_use "$who"
  xd_wait_pixel 600 176 255 200 97 40 30 || xd_fail "no menu"
  xd_shot "$out/${who}_menu.png"
done

# What the screens show, read off the current program's screen.
dark() { [ "$(xd_min_grey "$@")" -lt 110 ]; }
# The room list: its red header where the menu has sky, and the room's
# link in dark letters.
rooms_shown() { xd_is_pixel 700 100 200 85 61 24 && dark 195 168 140 12; }
# The room: its chat's red header, and a name in the user list.
room_shown() { xd_is_pixel 300 35 200 85 61 24 && dark 535 78 40 14; }
# A box's red header over a room's or the room list's cream panel.
box_shown() { xd_is_pixel 560 225 200 85 61 24; }
# The side bar's teal turn bar on the left: the side to move is the one
# on the left, this program's own.
our_turn() {
  local r g b
  read -r r g b <<<"$(xd_pixel 650 72)"
  [ -n "$b" ] && [ "$g" -gt 130 ] && [ "$r" -lt 120 ]
}
# The pause menu: its red header and "Back to the game".
pause_shown() { xd_is_pixel 300 170 200 85 61 24 && xd_is_pixel 330 240 247 168 69 40; }
logged() { grep -qF -- "$1" "$XD_LOG" 2>/dev/null; }

# Online play: the login asks for a name, its field filled with the
# player's; a guest needs no password.
login() {
  xd_use "$1"
  xd_click 660 296
  # The login box's white name field where the menu has sky.
  xd_wait_pixel 452 241 255 250 240 12 20 || xd_fail "$1: Play online opened no login box"
  sleep 0.3
  xd_shot "$out/${1}_login.png"
  xd_until 3 dark 334 232 120 20 || xd_fail "$1: the login's name field does not hold the player's name ($2)"
  xd_click 328 412
  xd_until 30 rooms_shown || xd_fail "$1: the login showed no room list"
}
login a Ada
login b Bram
for who in a b; do
  xd_use "$who"
  xd_shot "$out/${who}_rooms.png"
  # The first room's link in the list.
  xd_click 220 178
  xd_wait_log "TMPChatClient::OnLogMessage: Join game success" 30
  xd_until 30 room_shown || xd_fail "$who: the room shows no user list"
  xd_shot "$out/${who}_room.png"
done

# Chat: each says something, and each sees both lines.
say() {
  xd_use "$1"
  xd_click 150 270
  sleep 0.3
  xd_type "$2"
  sleep 0.3
  xd_click 376 272
}
chat_line() { dark 40 "$1" 220 14; }
both_lines() { chat_line 84 && chat_line 100; }
say a "Hello from Ada"
# Ada's line stands in her chat before Bram answers.
xd_until 20 chat_line 84 || xd_fail "Ada's chat line did not show in her chat"
say b "Hi Ada, Bram here"
for who in b a; do
  xd_use "$who"
  xd_until 20 both_lines || xd_fail "$who: the chat does not show both lines"
done
for who in a b; do
  xd_use "$who"
  xd_shot "$out/${who}_chat.png"
  # Both lines stand in both chats: dark text in the first two lines.
  for line_y in 84 100; do
    grey="$(xd_min_grey 40 "$line_y" 220 14)"
    [ "${grey:-255}" -lt 110 ] || xd_fail "no chat line at y $line_y (darkest grey ${grey:-none})"
  done
  # The users column stands on its panel: below the two names its list is
  # the panel's light ground, not the sky.
  grey="$(xd_min_grey 530 190 200 30)"
  [ "${grey:-0}" -gt 190 ] || xd_fail "the room's user list has no panel under it (darkest grey ${grey:-none})"
done

# Ada makes a game for a lot she picks in the building chooser: the
# first city's second lot. Bram sees it among the open games and joins
# it; Ada lets him in; both play that lot.
# The first row names its host at 465 px into its text: dark text there.
host_shown() { dark 553 372 40 14; }
# The chooser's red header over the room, and the amber "Play" that a
# chosen lot shows.
chooser_shown() { xd_is_pixel 220 40 200 85 61 24; }
play_shown() { xd_is_pixel 560 504 251 196 117 40; }
# The games Ada's program asked the lobby for (a new one or one under a
# code): each request tells the game client its kind first.
new_games() { xd_log_count "RECEIVED game message %TYPE%=newgame"; }
# The chooser's Back; the chooser's closing is logged as it goes.
chooser_back() {
  local closes
  closes=$(xd_log_count "Closing window because of kCloseWindow")
  xd_click 184 514
  xd_until 10 xd_log_more "Closing window because of kCloseWindow" "$closes" ||
    { xd_shot "$out/${1}_chooser_back_fail.png"; xd_fail "$1: the chooser's Back did not close it"; }
}
xd_use a
games_asked=$(new_games)
# Back in the chooser goes back to the room and makes no game.
xd_click 552 341
xd_until 20 chooser_shown || xd_fail "Ada's Create a game opened no building chooser"
sleep 0.5
chooser_back a
xd_until 10 room_shown || xd_fail "the chooser's Back did not lead Ada back to her room"
[ "$(new_games)" -eq "$games_asked" ] || xd_fail "the chooser's Back made Ada a game"
xd_click 552 341
xd_until 20 chooser_shown || xd_fail "Ada's Create a game opened no building chooser"
sleep 0.5
xd_shot "$out/a_chooser.png"
xd_until 3 xd_not play_shown || xd_fail "the chooser offers Play before a lot is chosen"
# Its arrows go to the next city and back: the first slot's building
# changes and comes back.
first_building="$(xd_pixel 150 130)"
building_changed() { [ "$(xd_pixel 150 130)" != "$first_building" ]; }
xd_click 658 48
xd_until 10 building_changed || xd_fail "the chooser's right arrow did not show the next city"
xd_shot "$out/a_chooser_next_city.png"
xd_click 142 48
xd_until 10 xd_not building_changed || xd_fail "the chooser's left arrow did not come back to the first city"
# The second slot's box: the first city's second lot.
xd_click 240 228
xd_until 10 play_shown || xd_fail "choosing a lot in the chooser showed no Play"
xd_shot "$out/a_chooser_chosen.png"
xd_click 616 514
xd_wait_log "@NEWGAME from client" 30
logged "RECEIVED game message @GAMEDESC=0,1 from -1" || xd_fail "Ada's game is not for the lot she chose"
[ "$(new_games)" -eq $((games_asked + 1)) ] || xd_fail "Ada's program asked for $(($(new_games) - games_asked)) games, not the one she made"
xd_until 20 host_shown || xd_fail "Ada's game is not among her open games"
xd_shot "$out/a_created.png"
xd_use b
xd_until 20 host_shown
xd_shot "$out/b_opengame.png"
grey="$(xd_min_grey 553 372 40 14)"
[ "${grey:-255}" -lt 110 ] || xd_fail "the open game's row shows no host (darkest grey ${grey:-none})"
xd_click 58 382
xd_until 20 box_shown || xd_fail "Bram's join showed no box to wait in"
xd_shot "$out/b_joining.png"
xd_use a
# The box that asks Ada, with its amber "Play".
asked() { box_shown && xd_is_pixel 290 354 251 196 117 40; }
xd_until 30 asked || xd_fail "Ada was not asked to let Bram in"
xd_shot "$out/a_asked.png"
xd_click 328 362
for who in a b; do xd_use "$who"; xd_wait_log "TMetroGame::CreateGameWindow" 30; done
xd_use b
logged "RECEIVED game message @GAMEDESC=0,1 from" || xd_fail "Bram's match is not the lot Ada chose"
# Bram moves first: his turn bar shows once the match runs.
xd_use b
xd_until 30 our_turn || xd_fail "the match never came to Bram's first move"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_match.png"; done

# The lot's board: where its cells stand on the screen (the first city's
# second lot stands on building 2).
layout="$run/assets/metro/bldgs/bldg_02.lua"
board="$(grep -m1 '^Board' "$layout" 2>/dev/null)"
bx="$(sed -n 's/.*[{ ,]x = \([0-9]*\).*/\1/p' <<<"$board")"
by="$(sed -n 's/.*[{ ,]y = \([0-9]*\).*/\1/p' <<<"$board")"
bs="$(sed -n 's/.*xspacing = \([0-9]*\).*/\1/p' <<<"$board")"
# A pack without the lot's building layout has no board to click on.
if [ -z "$bx" ] || [ -z "$by" ] || [ -z "${bs:-}" ]; then
  echo "SKIP: the pack has no board layout for the chosen lot (metro/bldgs/bldg_02.lua)"
  exit 77
fi
moves() { grep -c "Sending: @MOVE" "$1" 2>/dev/null; }
# play SIDE MAX: from SIDE's turn on, Bram drops into the first column and
# Ada into the second, in turn, until one of them has the lot's score or
# MAX moves went out: a click during the other side's checker or a line's
# scoring is not yet a move, so each side clicks until its move went out.
# n: the moves played.
fireworks() { grep -c "Playing firework sound" "$1" 2>/dev/null; }
won() { [ "$(fireworks "$XD_LOG")" -gt "$(eval echo "\$fw_$turn")" ]; }
play() {
  local turn=$1 max=$2 col before sent try who
  n=0
  for who in a b; do xd_use "$who"; eval "fw_$who=$(fireworks "$XD_LOG")"; done
  while [ "$n" -lt "$max" ]; do
    xd_use "$turn"
    won && break
    col=$([ "$turn" = b ] && echo 0 || echo 1)
    before=$(moves "$XD_LOG")
    sent=""
    # A click is tried again only after two seconds without its move: a
    # second click still queued on a loaded machine is read on the next
    # turn and plays that turn too.
    for try in $(seq 1 25); do
      xd_click $((bx + 5 + bs * col + bs / 2)) $((by + bs))
      xd_within 2 xd_log_more "Sending: @MOVE" "$before" && { sent=1; break; }
      won && break
    done
    [ -n "$sent" ] || { won || xd_shot "$out/${turn}_no_move.png"; break; }
    n=$((n + 1))
    echo "move $n by $turn"
    turn=$([ "$turn" = b ] && echo a || echo b)
  done
}
# A click of the last turn may already end the result's show on the side
# that saw the match end first: the drops are counted from here.
for who in a b; do xd_use "$who"; eval "drops_$who=$(xd_log_count "Sending game message: @DROP")"; done
play b 40
# The end's "Click to go on": light letters over the veiled board. The
# winner's sparks can pass there too; the clicks below make sure.
prompt_shown() { [ "$(xd_max_grey 225 238 150 8)" -gt 200 ]; }
for who in a b; do
  xd_use "$who"
  xd_until 30 logged "Playing firework sound" || xd_fail "the match did not end after $n moves"
  xd_until 30 prompt_shown || xd_fail "$who: the match's end shows no prompt to go on"
done
for who in a b; do
  xd_use "$who"
  xd_shot "$out/${who}_end.png"
  grep -q "refused" "$XD_LOG" && xd_fail "a move or message of the other side was refused"
  # The board as this side played it: every checker's cell and every
  # scored line, in order.
  grep -o "Playing checker at.*\|Adding:.*\|Scoring:.*" "$XD_LOG" >"$out/${who}_board.txt"
  cp "$XD_LOG" "$out/${who}_log.txt"
done
[ -s "$out/a_board.txt" ] || xd_fail "no checker was played"
cmp -s "$out/a_board.txt" "$out/b_board.txt" || { diff "$out/a_board.txt" "$out/b_board.txt"; xd_fail "the two sides saw different boards"; }
echo "online2p: the match ended after $n moves, $(grep -c "Scoring:" "$out/a_board.txt") lines scored"

restarts() { xd_use "$1"; grep -c "DoMsg: @RESTART" "$XD_LOG"; }

# A click ends the result's show (it sends the drop of the checkers); the
# game-over screen follows. A click while the skill bonus still counts
# only ends the count: once more then.
drop_sent() { xd_log_more "Sending game message: @DROP" "$1"; }
for who in a b; do
  xd_use "$who"
  drops=$(eval echo "\$drops_$who")
  for try in 1 2 3 4 5; do
    drop_sent "$drops" && break
    xd_click 300 300
    xd_within 3 drop_sent "$drops" && break
  done
  drop_sent "$drops" || xd_fail "$who: no click ended the match's end"
done
# The game-over window's amber "Play again".
gameover_shown() { xd_is_pixel 420 392 250 189 102 40; }
for who in a b; do
  xd_use "$who"
  xd_until 30 gameover_shown || xd_fail "$who: no game-over window"
  xd_shot "$out/${who}_gameover.png"
done
# Play again: online each player asks for the next round. Ada presses
# first and waits in a box, nothing restarts; Bram's press then starts the
# next round once on each side and closes Ada's box.
ra=$(restarts a) rb=$(restarts b)
xd_use b
asks=$(xd_log_count "RECEIVED game message @QRESTART")
xd_use a
xd_click 490 400
# Her box to wait in: its red header and amber "Leave".
waiting() { xd_is_pixel 560 225 200 85 61 24 && xd_is_pixel 330 340 251 197 117 40; }
xd_until 20 waiting || xd_fail "Ada's Play again showed no box to wait in"
xd_shot "$out/a_waiting_for_replay.png"
# Bram's program has her request (it acts on it as it logs it); a moment
# for any restart it would wrongly start.
xd_use b
xd_wait_log_more "RECEIVED game message @QRESTART" "$asks" 20
sleep 0.5
xd_shot "$out/b_gameover_after_a_replay.png"
[ "$(restarts a)" -eq "$ra" ] || xd_fail "Ada's Play again alone restarted her match"
[ "$(restarts b)" -eq "$rb" ] || xd_fail "Ada's Play again alone restarted Bram's match"
xd_use b
xd_click 490 400
restarted() { [ "$(restarts a)" -gt "$ra" ] && [ "$(restarts b)" -gt "$rb" ]; }
xd_until 20 restarted
# The next round runs (Bram to move), and a second for a second restart
# that must not come.
xd_use b
xd_until 20 our_turn || xd_fail "the next round never came to Bram's first move"
sleep 1
[ "$(restarts a)" -eq $((ra + 1)) ] || xd_fail "Ada's match did not restart once after both pressed Play again ($(restarts a) restarts, $ra before)"
[ "$(restarts b)" -eq $((rb + 1)) ] || xd_fail "Bram's match did not restart once after both pressed Play again ($(restarts b) restarts, $rb before)"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_nextround.png"; done

# Each pauses and resumes in turn: the one who paused sees the pause menu,
# the other's match goes on.
for who in a b; do
  other=$([ "$who" = a ] && echo b || echo a)
  xd_use "$other"
  told=$(xd_log_count "RECEIVED game message @PAUSE")
  xd_use "$who"
  before=$(xd_log_count "TMetroGame::PauseGame 1")
  resumed=$(xd_log_count "TMetroGame::PauseGame 0")
  xd_click 651 574
  xd_until 20 xd_log_more "TMetroGame::PauseGame 1" "$before" || xd_fail "$who could not pause"
  xd_until 10 pause_shown || xd_fail "$who: the pause shows no pause menu"
  xd_shot "$out/${who}_paused.png"
  xd_use "$other"
  xd_wait_log_more "RECEIVED game message @PAUSE" "$told" 20
  xd_shot "$out/${other}_while_${who}_paused.png"
  xd_use "$who"
  xd_click 400 226
  xd_wait_log_more "TMetroGame::PauseGame 0" "$resumed" 20
  xd_until 10 xd_not pause_shown || xd_fail "$who: Back to the game left the pause menu open"
  xd_shot "$out/${who}_resumed.png"
done

# Losing the focus in an online match leaves it running on that side.
# The program logs each change of its focus as it takes it.
xd_use a
before=$(xd_log_count "TMetroGame::PauseGame 1")
lost=$(xd_log_count "TGameInfo::Activate: 0") back=$(xd_log_count "TGameInfo::Activate: 1")
xd_focus_away
xd_wait_log_more "TGameInfo::Activate: 0" "$lost" 20
xd_shot "$out/a_focus_away.png"
xd_focus_back
xd_wait_log_more "TGameInfo::Activate: 1" "$back" 20
[ "$(xd_log_count "TMetroGame::PauseGame 1")" -eq "$before" ] || xd_fail "losing the focus paused the online match"

# Chat beside the match: the icon opens it; each line shows under the
# writer's name on both sides.
# Its white text and entry over the building.
chat_open() { xd_is_pixel 330 200 255 250 240 12 && xd_is_pixel 450 120 255 250 240 12; }
ingame_line() { chat_open && dark 312 "$1" 130 9; }
both_ingame_lines() { ingame_line 74 && ingame_line 88; }
ingame_say() {
  xd_use "$1"
  xd_click 580 24
  xd_until 10 chat_open || xd_fail "$1: the chat icon opened no chat"
  xd_click 390 209
  sleep 0.3
  xd_type "$2"
  sleep 0.3
  xd_key Return
}
ingame_say a "good luck Bram"
xd_until 20 ingame_line 74 || xd_fail "Ada's line did not show in her chat beside the match"
ingame_say b "thanks Ada"
for who in b a; do
  xd_use "$who"
  xd_until 20 both_ingame_lines || xd_fail "$who: the chat beside the match does not show both lines"
done
for who in a b; do
  xd_use "$who"
  xd_shot "$out/${who}_ingamechat.png"
  # The chat's frame reaches down below its entry (right of the pointer).
  grey="$(xd_min_grey 420 228 80 3)"
  [ "${grey:-0}" -gt 190 ] || xd_fail "$who: the in-match chat's frame ends above its entry (darkest grey ${grey:-none})"
done

# One player restarts mid-round, after a few moves: both matches start
# again once, with empty boards and Bram to move first as in the first
# round.
for who in a b; do xd_use "$who"; xd_click 580 24; done
for who in a b; do xd_use "$who"; xd_until 10 xd_not chat_open || xd_fail "$who: the chat icon did not close the chat"; done
play b 3
[ "$n" -eq 3 ] || xd_fail "only $n of 3 moves went out before the restart"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_before_restart.png"; done
ra=$(restarts a) rb=$(restarts b)
xd_use b
xd_click 747 574
xd_until 20 restarted
# The new round runs (Bram to move), and a second for a second restart
# that must not come.
xd_use b
xd_until 20 our_turn || xd_fail "the restarted round never came to Bram's first move"
sleep 1
[ "$(restarts a)" -eq $((ra + 1)) ] || xd_fail "Bram's restart did not restart Ada's match once"
[ "$(restarts b)" -eq $((rb + 1)) ] || xd_fail "Bram's restart did not restart his match once"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_restarted.png"; done
# Ada's click is not a move while it is Bram's turn.
xd_use a
before=$(moves "$XD_LOG")
xd_click $((bx + 5 + bs + bs / 2)) $((by + bs))
sleep 2
[ "$(moves "$XD_LOG")" -eq "$before" ] || xd_fail "Ada could move first after the restart"
# Each side's first checker of the new round lands where the first one of
# the first round did: at the bottom of an emptied column.
for who in a b; do xd_use "$who"; grep -c "Playing checker at" "$XD_LOG" >"$out/${who}_checkers_before.txt"; done
play b 2
[ "$n" -eq 2 ] || xd_fail "only $n of 2 moves went out after the restart"
for who in a b; do
  xd_use "$who"
  xd_wait_log_more "Playing checker at" $(($(cat "$out/${who}_checkers_before.txt") + 1)) 20
done
for who in a b; do
  xd_use "$who"
  first="$(grep -o "Playing checker at ([0-9]*,[0-9]*)" "$XD_LOG" | head -2)"
  skip=$(cat "$out/${who}_checkers_before.txt")
  again="$(grep -o "Playing checker at ([0-9]*,[0-9]*)" "$XD_LOG" | tail -n +$((skip + 1)) | head -2)"
  [ -n "$again" ] && [ "$again" = "$first" ] || xd_fail "$who: the new round's checkers ($again) do not land as the first round's did ($first)"
  xd_shot "$out/${who}_after_restart_moves.png"
done

# Ada pauses and goes to the main menu: she is there, out of the room and
# the lobby; Bram is told at once that his opponent left, and Ada is not
# told anything about Bram later.
xd_use a
xd_click 651 574
xd_until 10 pause_shown || xd_fail "Ada's Pause opened no pause menu"
xd_click 400 406
xd_menu_up 30 || { xd_shot "$out/a_left_fail.png"; xd_fail "Ada's Main menu in the pause menu did not lead to the main menu"; }
rooms_shown && xd_fail "the room list shows over Ada's main menu"
xd_shot "$out/a_left.png"
xd_use b
xd_until 20 logged "Other player left" || xd_fail "Bram was not told that Ada left"
# His box's cream text panel over the board.
xd_until 20 xd_is_pixel 500 320 249 231 201 16 || xd_fail "Bram was told in no box that Ada left"
xd_shot "$out/b_opponent_left.png"
# Anything Ada's program would be told has reached Bram's by now; a moment
# for it on her side too.
sleep 1
xd_use a
grep -q "Queuing OnClientLeaves" "$XD_LOG" && xd_fail "Ada was told of an opponent leaving after she left"
# Bram's OK on that box leads him off the dead board, back to his room (or
# the room list).
xd_use b
xd_click 400 362
room_or_list() { room_shown || rooms_shown; }
xd_until 30 room_or_list || { xd_shot "$out/b_after_opponent_left_fail.png"; xd_fail "after the OK Bram stays on the match his opponent left"; }
xd_shot "$out/b_after_opponent_left.png"
rooms_shown && xd_click 220 178
xd_until 30 room_shown || xd_fail "Bram did not get back into the room"
# Ada left the room with the match: Bram's room lists him alone.
second_user() { dark 535 94 40 14; }
xd_until 20 xd_not second_user || { xd_shot "$out/b_room_after_a_left_fail.png"; xd_fail "Bram's room still lists Ada after she went to the main menu"; }
xd_shot "$out/b_room_after_a_left.png"

# Ada comes back online and into the room; there she reports a player to
# the lobby.
login a Ada
xd_use a
xd_click 220 178
xd_until 30 room_shown || xd_fail "Ada did not get back into the room"
xd_use b
xd_until 20 second_user || xd_fail "Bram's room does not list Ada after she came back online"
xd_use a
xd_click 384 37
# The report's box: its red header over the room's chat.
report_shown() { xd_is_pixel 300 150 200 85 61 24; }
xd_until 10 report_shown || xd_fail "Ada's Report opened no box"
xd_click 430 225
xd_type "Bram"
xd_click 312 315
xd_type "rude words"
sleep 0.3
xd_shot "$out/a_report.png"
xd_click 328 412
for i in $(seq 1 100); do grep -q "abuse report from 'Ada'" "$out/skvlobbyd.txt" && break; sleep 0.1; done
grep -q "abuse report from 'Ada'.*abuser=\"Bram\".*rude words" "$out/skvlobbyd.txt" ||
  xd_fail "the lobby got no report from Ada about Bram: $(grep abuse "$out/skvlobbyd.txt")"
xd_until 10 xd_not report_shown || xd_fail "the report's box stayed after the report went"
# Ada leaves the room and comes back: Bram's list of the room's users
# loses her name and shows it again.
xd_use b
xd_until 10 second_user || xd_fail "Bram's room lists one user only"
xd_use a
xd_click 640 270
xd_until 30 rooms_shown || xd_fail "Ada's Leave the room led to no room list"
xd_use b
xd_until 20 xd_not second_user || xd_fail "Bram's room still lists Ada after she left"
xd_use a
xd_click 220 178
xd_until 30 room_shown || xd_fail "Ada did not get back into the room"
xd_use b
xd_until 20 second_user || xd_fail "Bram's room does not list Ada again after she came back"

# A private game: Bram makes one under a code, picking its lot on the city
# map (multiplayer mode: every city open, Next game takes the least-won
# lot), and waits; Ada joins with the code and both play at once.
private() {
  xd_use "$1"
  xd_click 408 341
  xd_until 10 box_code_shown || xd_fail "$1: With a friend opened no box"
  xd_click 450 241
  xd_type "$2"
  sleep 0.3
}
box_code_shown() { xd_is_pixel 300 150 200 85 61 24 && xd_is_pixel 420 241 255 250 240 12; }
# A code nobody made: Ada is told so and stays in the room, where her
# line still reaches Bram and his list keeps her.
private a "nosuch9"
xd_click 400 412
xd_until 30 box_shown || xd_fail "a code nobody made was not told in a box"
xd_shot "$out/a_no_such_code.png"
xd_click 400 362
xd_until 20 xd_not box_shown || xd_fail "the unknown code's box did not close on its OK"
xd_until 20 room_shown || xd_fail "after the unknown code's box Ada is not in the room"
xd_use b
bram_chat="$(xd_screen | pnmcut -left "$(xd_sx 40)" -top "$(xd_sy 80)" -width 380 -height 166 | md5sum)"
bram_chat_changed() { [ "$(xd_screen | pnmcut -left "$(xd_sx 40)" -top "$(xd_sy 80)" -width 380 -height 166 | md5sum)" != "$bram_chat" ]; }
say a "Still here"
xd_use b
xd_until 20 bram_chat_changed || xd_fail "Ada's line after the unknown code did not reach Bram"
second_user || xd_fail "Bram's room lost Ada after her unknown code"
xd_shot "$out/b_room_after_a_no_code.png"
for who in a b; do xd_use "$who"; eval "windows_$who=$(xd_log_count "TMetroGame::CreateGameWindow")"; done
private b "harbour7"
xd_shot "$out/b_private_code.png"
# The chooser's Back leaves the code's box open and makes no game.
games_asked=$(new_games)
xd_click 264 412
xd_until 20 chooser_shown || xd_fail "Bram's Create opened no building chooser"
sleep 0.5
chooser_back b
xd_until 10 box_code_shown || xd_fail "the chooser's Back did not lead Bram back to the code's box"
[ "$(new_games)" -eq "$games_asked" ] || xd_fail "the chooser's Back made Bram a game under his code"
xd_click 264 412
xd_until 20 chooser_shown || xd_fail "Bram's Create opened no building chooser"
xd_click 400 514
# The map's amber Next game at its top right.
map_shown() { xd_is_pixel 672 18 252 208 136 30 && xd_not chooser_shown; }
xd_until 30 map_shown || xd_fail "the chooser's On the map opened no city map"
sleep 1
xd_shot "$out/b_mpmap.png"
xd_click 724 28
wait_shown() { xd_is_pixel 300 200 200 85 61 24 && xd_not map_shown; }
xd_until 30 wait_shown || xd_fail "Bram's private game showed no box to wait in"
logged "RECEIVED game message @GAMEDESC=0,0 from -1" || xd_fail "the map's Next game did not pick the least-won lot"
xd_wait_log "Join game success" 30
[ "$(new_games)" -eq $((games_asked + 1)) ] || xd_fail "Bram's program asked for $(($(new_games) - games_asked)) games, not the one under his code"
sleep 0.5
xd_shot "$out/b_private_wait.png"
private a "harbour7"
xd_click 400 412
xd_use a
xd_until 30 xd_log_more "TMetroGame::CreateGameWindow" "$windows_a" || xd_fail "Ada's code joined no match"
logged "RECEIVED game message @GAMEDESC=0,0 from" || xd_fail "Ada's private match is not Bram's lot"
xd_use b
xd_until 30 xd_log_more "TMetroGame::CreateGameWindow" "$windows_b" || xd_fail "Bram's private game started no match"
for who in a b; do xd_use "$who"; sleep 1; xd_shot "$out/${who}_private_match.png"; done

# The servers go in the middle of the private match: both programs notice
# at once, end the match and tell their players in a box.
# The box over the login (the lobby is gone too), or over the room or the
# room list the match leaves them in, not the one over Bram's match
# before.
gone_told() {
  box_shown && { xd_is_pixel 190 165 200 85 61 24 || xd_is_pixel 300 35 200 85 61 24 || xd_is_pixel 700 100 200 85 61 24; }
}
kill "$lobbyd_pid"
for who in a b; do
  xd_use "$who"
  xd_until 20 logged "Connection closed by the server" || xd_fail "$who's program did not notice the server going"
  xd_until 20 gone_told || xd_fail "$who was not told in a box that the servers went"
  xd_shot "$out/${who}_server_gone.png"
done
# Without the lobby the room can do nothing: once its refreshes have
# failed, each is led back to the login, a box over it saying that the
# lobby was lost. A lobby that answers again on the same address takes
# both new logins, without a restart, and they meet in the room again.
login_shown() { xd_is_pixel 452 241 255 250 240 12 && xd_not rooms_shown && xd_not room_shown; }
box_over_login() { box_shown && xd_is_pixel 190 165 200 85 61 24; }
box_or_login() { box_shown || login_shown; }
for who in a b; do
  xd_use "$who"
  told_at_login=""
  # The match's end and the lost connections may each have a box.
  for box in 1 2 3 4 5; do
    xd_until 120 box_or_login || { xd_shot "$out/${who}_lobby_gone_fail.png"; xd_fail "$who was not led back to the login"; }
    login_shown && break
    box_over_login && told_at_login=1
    xd_shot "$out/${who}_lobby_gone_$box.png"
    xd_click 400 362
    xd_within 5 xd_not box_shown
  done
  login_shown || { xd_shot "$out/${who}_lobby_gone_fail.png"; xd_fail "after the boxes about the servers' going $who is not at the login"; }
  [ -n "$told_at_login" ] || xd_fail "$who: no box over the login said that the lobby was lost"
done
lobby="$(sed -n 's|^Lobby: http://127.0.0.1:\([0-9]*\).*|\1|p' "$out/skvlobbyd.txt")"
[ -n "$lobby" ] || xd_fail "skvlobbyd named no lobby port: $(cat "$out/skvlobbyd.txt")"
exec 8> >(exec "$lobbyd" --room "Harbour" --games-apart --port "$lobby" --settings "$run/assets/settings.xml" --stdin \
  >"$out/skvlobbyd_again.txt" 2>&1)
for i in $(seq 1 50); do grep -q "^Settings:" "$out/skvlobbyd_again.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "^Settings:" "$out/skvlobbyd_again.txt" || xd_fail "skvlobbyd did not start again: $(cat "$out/skvlobbyd_again.txt")"
for who in a b; do
  xd_use "$who"
  xd_click 328 412
  xd_until 30 rooms_shown || xd_fail "$who: the lobby back on its address showed no room list to the new login"
  xd_click 220 178
  xd_until 30 room_shown || xd_fail "$who: the lobby back on its address took nobody into the room"
done
xd_until 20 second_user || xd_fail "back in the room after the lobby came back, Bram does not see Ada"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_lobby_back.png"; cp "$XD_LOG" "$out/${who}_log.txt"; done
echo "online2p ok: $n moves, play again, pauses, chat, a restart, a leaver, the servers gone and back"
