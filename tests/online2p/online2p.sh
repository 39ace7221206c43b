#!/bin/bash
# Two copies of the real program, two players with their own profiles, each
# on its own virtual X server, play online through the loopback lobby and
# game server (skvlobbyd): both log in, meet in a room and chat, one makes
# a game and the other joins it, and they play the city match to its end
# by clicking columns in turn. Both must show the same final board and
# scores. Then both press Play again and the next round starts once on
# each side, each pauses and resumes, a lost focus leaves the match
# running, both chat beside the match and one restarts mid-round after a
# few moves. $1: the skyvolt executable, $2: skvlobbyd, $3: the folder the
# screenshots and logs are kept in.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
exe="$(realpath "$1")" lobbyd="$2" out="$3"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt

# A program folder of its own: the game reads the lobby's address from
# "assets/settings.xml" beside itself, so the copy here has the pack's
# assets with a settings file that names the loopback lobby.
run="$(mktemp -d "$out/run_XXXXXX")"
ln "$exe" "$run/skyvolt" 2>/dev/null || cp "$exe" "$run/skyvolt"
mkdir "$run/assets"
for f in "$(dirname "$exe")"/assets/*; do
  [ "$(basename "$f")" = settings.xml ] || ln -s "$f" "$run/assets/"
done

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

# Online play: the login asks for a name; a guest needs no password.
login() {
  xd_use "$1"
  xd_click 660 296
  sleep 1
  xd_shot "$out/${1}_login.png"
  xd_click 452 241
  sleep 0.3
  xd_key ctrl+a
  xd_type "$2"
  sleep 0.3
  xd_click 328 433
  sleep 3
}
login a Ada
login b Bram
for who in a b; do
  xd_use "$who"
  xd_shot "$out/${who}_rooms.png"
  # The first room's link in the list.
  xd_click 220 178
  sleep 2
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
  sleep 1
}
say a "Hello from Ada"
say b "Hi Ada, Bram here"
sleep 2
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

# Ada makes a game; Bram sees it among the open games and joins it; Ada
# lets him in.
xd_use a
xd_click 552 341
sleep 3
xd_shot "$out/a_created.png"
xd_use b
xd_shot "$out/b_opengame.png"
# The first row names its host at 465 px into its text: dark text there.
grey="$(xd_min_grey 553 372 40 14)"
[ "${grey:-255}" -lt 110 ] || xd_fail "the open game's row shows no host (darkest grey ${grey:-none})"
xd_click 58 382
sleep 3
xd_shot "$out/b_joining.png"
xd_use a
xd_shot "$out/a_asked.png"
xd_click 328 383
sleep 10
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_match.png"; done

# The lot's board: where its cells stand on the screen.
layout="$run/assets/metro/bldgs/bldg_01.lua"
board="$(grep -m1 '^Board' "$layout" 2>/dev/null)"
bx="$(sed -n 's/.*[{ ,]x = \([0-9]*\).*/\1/p' <<<"$board")"
by="$(sed -n 's/.*[{ ,]y = \([0-9]*\).*/\1/p' <<<"$board")"
bs="$(sed -n 's/.*xspacing = \([0-9]*\).*/\1/p' <<<"$board")"
# A pack without the lot's building layout has no board to click on.
if [ -z "$bx" ] || [ -z "$by" ] || [ -z "${bs:-}" ]; then
  echo "SKIP: the pack has no board layout for the first lot (metro/bldgs/bldg_01.lua)"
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
    for try in $(seq 1 20); do
      xd_click $((bx + 5 + bs * col + bs / 2)) $((by + bs))
      sleep 1
      [ "$(moves "$XD_LOG")" -gt "$before" ] && { sent=1; break; }
      won && break
    done
    [ -n "$sent" ] || { won || xd_shot "$out/${turn}_no_move.png"; break; }
    n=$((n + 1))
    echo "move $n by $turn"
    turn=$([ "$turn" = b ] && echo a || echo b)
  done
}
play b 40
sleep 5
for who in a b; do
  xd_use "$who"
  xd_shot "$out/${who}_end.png"
  grep -q "Playing firework sound" "$XD_LOG" || xd_fail "the match did not end after $n moves"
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

# A click ends the result's show; the game-over screen follows.
for who in a b; do xd_use "$who"; xd_click 300 300; done
sleep 6
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_gameover.png"; done
# Play again: online each player asks for the next round. Ada presses
# first and waits in a box, nothing restarts; Bram's press then starts the
# next round once on each side and closes Ada's box.
ra=$(restarts a) rb=$(restarts b)
xd_use a
xd_click 490 400
sleep 3
xd_shot "$out/a_waiting_for_replay.png"
xd_use b
xd_shot "$out/b_gameover_after_a_replay.png"
[ "$(restarts a)" -eq "$ra" ] || xd_fail "Ada's Play again alone restarted her match"
[ "$(restarts b)" -eq "$rb" ] || xd_fail "Ada's Play again alone restarted Bram's match"
xd_use b
xd_click 490 400
sleep 4
[ "$(restarts a)" -eq $((ra + 1)) ] || xd_fail "Ada's match did not restart once after both pressed Play again ($(restarts a) restarts, $ra before)"
[ "$(restarts b)" -eq $((rb + 1)) ] || xd_fail "Bram's match did not restart once after both pressed Play again ($(restarts b) restarts, $rb before)"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_nextround.png"; done

# Each pauses and resumes in turn: the one who paused sees the pause menu,
# the other's match goes on.
for who in a b; do
  other=$([ "$who" = a ] && echo b || echo a)
  xd_use "$who"
  before=$(grep -c "TMetroGame::PauseGame 1" "$XD_LOG")
  xd_click 651 574
  sleep 2
  [ "$(grep -c "TMetroGame::PauseGame 1" "$XD_LOG")" -gt "$before" ] || xd_fail "$who could not pause"
  xd_shot "$out/${who}_paused.png"
  xd_use "$other"
  xd_shot "$out/${other}_while_${who}_paused.png"
  xd_use "$who"
  xd_click 400 226
  sleep 2
  xd_shot "$out/${who}_resumed.png"
done

# Losing the focus in an online match leaves it running on that side.
xd_use a
before=$(grep -c "TMetroGame::PauseGame 1" "$XD_LOG")
xd_focus_away
sleep 1
xd_shot "$out/a_focus_away.png"
xd_focus_back
[ "$(grep -c "TMetroGame::PauseGame 1" "$XD_LOG")" -eq "$before" ] || xd_fail "losing the focus paused the online match"

# Chat beside the match: the icon opens it; each line shows under the
# writer's name on both sides.
ingame_say() {
  xd_use "$1"
  xd_click 580 24
  sleep 1
  xd_click 390 209
  sleep 0.3
  xd_type "$2"
  sleep 0.3
  xd_key Return
  sleep 1
}
ingame_say a "good luck Bram"
ingame_say b "thanks Ada"
sleep 2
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
sleep 1
play b 3
[ "$n" -eq 3 ] || xd_fail "only $n of 3 moves went out before the restart"
for who in a b; do xd_use "$who"; xd_shot "$out/${who}_before_restart.png"; done
ra=$(restarts a) rb=$(restarts b)
xd_use b
xd_click 747 574
sleep 5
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
sleep 3
for who in a b; do
  xd_use "$who"
  first="$(grep -o "Playing checker at ([0-9]*,[0-9]*)" "$XD_LOG" | head -2)"
  skip=$(cat "$out/${who}_checkers_before.txt")
  again="$(grep -o "Playing checker at ([0-9]*,[0-9]*)" "$XD_LOG" | tail -n +$((skip + 1)) | head -2)"
  [ -n "$again" ] && [ "$again" = "$first" ] || xd_fail "$who: the new round's checkers ($again) do not land as the first round's did ($first)"
  xd_shot "$out/${who}_after_restart_moves.png"
done

# Ada pauses and goes to the main menu: Bram is told at once that his
# opponent left, and Ada is not told anything about Bram later.
xd_use a
xd_click 651 574
sleep 2
xd_click 400 406
sleep 4
xd_shot "$out/a_left.png"
xd_use b
grep -q "Other player left" "$XD_LOG" || xd_fail "Bram was not told that Ada left"
xd_shot "$out/b_opponent_left.png"
xd_use a
grep -q "Queuing OnClientLeaves" "$XD_LOG" && xd_fail "Ada was told of an opponent leaving after she left"

# The servers go: both programs notice at once and tell their players in a
# box (Bram's waiting game, Ada's room list).
kill "$lobbyd_pid"
sleep 3
for who in a b; do
  xd_use "$who"
  grep -q "Connection closed by the server" "$XD_LOG" || xd_fail "$who's program did not notice the server going"
  xd_shot "$out/${who}_server_gone.png"
done
for who in a b; do xd_use "$who"; cp "$XD_LOG" "$out/${who}_log.txt"; done
echo "online2p ok: $n moves, play again, pauses, chat, a restart, a leaver and the servers gone"
