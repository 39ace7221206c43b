#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in, $3: tests/support's
# skvprogress, then the lots to play, each as CITY,LOT[,TYPE...]: the
# special checkers (by their "type") that the player drops on that lot. A
# type ending in "?" is played when the hand deals it (the lot's hand
# gives it at random) and only noted when it never came. "lucky" is the
# hands' bonus checker (it has no type, but a picture of its own);
# "lineN" drops plain checkers into column N first, onto a checker of the
# board map, until a line of four scores or three have gone in. "atN"
# drops every special of the lot into column N (and no plain checker
# first): where the board map gives the special something to meet there,
# a ghost a hole to pass, a drill a rock that stands up to it, a heavy a
# level checker to pass. "plainN" drops the lot's plain-looking checkers
# into column N (the heavy's picture reads as a plain one).
# A returning player's campaign: a first start makes the player, then the
# player's file is given the progress that opens the lot (its city enabled,
# the campaign's next lot pointing at it), as a player who has won the lots
# before it would have it. Each lot is started from the map's "Next game"
# and played by clicks: the hand's special checkers are read off the side
# bar's dialer, a slot is clicked to select it and a column to drop it,
# onto the computer's checker where there is one. Shots of every move of a
# special checker (its drop, its landing, the animations after it, the
# board once the turn is over) stay in the screenshot folder, named by
# city, lot, move and the checker's type; the log names the type played.
# Hover pop-ups of the blocks of a lot's board map are shot too.
# The computer is the test's fixed opponent (SKYVOLT_TEST_OPPONENT): plain
# checkers into the outer columns in turn, none of those the lot's run pins,
# from one seed (the hands dealt): every run of a lot makes the same moves.
# Extra variables: CAMPAIGN_ASSETS, a pack to run with in place of the
# built one (a scratch copy); CAMPAIGN_PREFIX, the shots' name prefix.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xdriver.sh"
. "$here/../support/citydriver.sh"
export SDL_AUDIODRIVER=dummy
exe_in="$1" out="$2" progress="$3"
shift 3
prefix="${CAMPAIGN_PREFIX:-campaign}"
mkdir -p "$out"
rm -f "$out/${prefix}"_*.png "$out/${prefix}.txt"
xd_instance "$exe_in"
exe="$XD_EXE"
if [ -n "${CAMPAIGN_ASSETS:-}" ]; then
  ln -sfn "$CAMPAIGN_ASSETS" "$XD_WORK/program/assets"
fi
[ -x "$progress" ] || xd_fail "no progress writer at $progress"
src_assets="$here/../../assets"
note() { echo "$*" | tee -a "$out/${prefix}.txt"; }
shot() { xd_shot "$out/${prefix}_$1.png"; }
fail() { shot "fail_$1"; xd_fail "$2"; }

returning_player

# The lot's building number and its board as its layout script gives it.
board_of() {
  local city="$1" lot="$2" bldg line
  bldg="$(awk -v c="City_0$city" -v l="Lot_0$lot" '$0 ~ "<"c" " {in_c=1} $0 ~ "</"c">" {in_c=0}
    in_c && $0 ~ "<"l" " { match($0, /bldgType="[0-9]+"/); print substr($0, RSTART + 10, RLENGTH - 11); exit }' \
    "$src_assets/metro/metrospec.xml")"
  line="$(grep -E '^Board *=' "$src_assets/metro/bldgs/bldg_$(printf %02d "$bldg").lua")"
  BX="$(sed -E 's/.*[{ ,]x *= *([0-9.]+).*/\1/' <<<"$line")"
  BY="$(sed -E 's/.*[{ ,]y *= *([0-9.]+).*/\1/' <<<"$line")"
  BS="$(sed -E 's/.*xspacing *= *([0-9.]+).*/\1/' <<<"$line")"
  BW="$(sed -E 's/.*width *= *([0-9]+).*/\1/' <<<"$line")"
  BH="$(sed -E 's/.*height *= *([0-9]+).*/\1/' <<<"$line")"
}


# The types that have been played so far.
played_count() { grep -cx -- "$1" "$XD_WORK/kinds.txt" 2>/dev/null; }

# Waits for the end of the move's turn; every step of a scored line (a
# bonus checker's award among them) is shot as it comes.
wait_turn_over() {
  local turns="$1" name="$2" steps i now
  steps="$(xd_log_count "eStateBattleAnimation")"
  for i in $(seq 1 1200); do
    xd_log_more "eStateTurnOver:" "$turns" && return 0
    now="$(xd_log_count "eStateBattleAnimation")"
    if [ "$now" -gt "$steps" ]; then
      steps="$now"
      sleep 0.3
      shot "${name}_line_$now"
      [ "$(xd_log_count "Scoring:")" -gt 0 ] && note "$lotname move $move_no: a line scores (step $now)"
    fi
    sleep 0.1
  done
  return 1
}

# One move: a slot clicked, a column clicked, shots until the turn is over.
move_no=0
play_move() {
  local mode="$1" sx sy col turns landed type
  xd_ppm "$XD_WORK/hand.ppm"
  read -r sx sy col <<<"$(python3 "$here/hand_slot.py" "$XD_WORK/hand.ppm" "$XD_OX" "$XD_OY" "$BX" "$BY" "$BS" \
    "$BW" "$BH" "$mode" "$XD_WORK/played.txt" 2>/dev/null)"
  [ "$sx" = -1 ] && return 1
  if [ "$mode" = special ] && [ -n "$pin" ]; then
    col="$pin"
  elif [ "$mode" = plain ] && [ -n "${2:-}" ]; then
    col="$2"
  elif [ "$mode" = plain ] && [ -n "$plain_pin" ]; then
    col="$plain_pin"
  elif [ "$mode" = plain ]; then
    col="$(python3 "$here/../playthrough/pick_column.py" "$XD_WORK/hand.ppm" "$XD_OX" "$XD_OY" \
      "$BX" "$BY" "$BS" "$BS" "$BW" "$BH" 2>/dev/null)"
    [ "$col" -ge 0 ] 2>/dev/null || col=$((BW / 2))
  fi
  # The click turns the dialer: the slot comes to the selected place. A
  # click the side bar did not take is made once more.
  # The dialer turns for a moment: the selected slot is read once two
  # reads agree.
  local try held look k prev
  for try in 1 2; do
    bar_click "$sx" "$sy" || fail "${lotname}_bar" "the side bar never took a click on its slot at $sx,$sy"
    # A pointer that rests on a slot opens its pop-up over the others.
    xd_move 600 20
    prev=""
    for k in 1 2 3 4 5 6 7 8; do
      sleep 0.3
      xd_ppm "$XD_WORK/hand.ppm"
      read -r held look <<<"$(python3 "$here/hand_slot.py" "$XD_WORK/hand.ppm" "$XD_OX" "$XD_OY" "$BX" "$BY" \
        "$BS" "$BW" "$BH" selected 2>/dev/null)"
      [ "$held $look" = "$prev" ] && break
      prev="$held $look"
    done
    [ "$held" = "$mode" ] && break
    # Another slot stands there now: read the hand afresh.
    xd_ppm "$XD_WORK/hand.ppm"
    read -r sx sy _ <<<"$(python3 "$here/hand_slot.py" "$XD_WORK/hand.ppm" "$XD_OX" "$XD_OY" "$BX" "$BY" "$BS" \
      "$BW" "$BH" "$mode" "$XD_WORK/played.txt" 2>/dev/null)"
    [ "$sx" = -1 ] && break
  done
  # The looks of the specials played: the next choice prefers another.
  [ "$held" = special ] && echo "$look" >>"$XD_WORK/played.txt"
  turns="$(xd_log_count "eStateTurnOver:")"
  landed="$(xd_log_count "eStateLanded")"
  local sent played
  sent="$(xd_log_count "Sending game message: single@MOVE")"
  move_no=$((move_no + 1))
  local cx=$((BX + BS / 2 + BS * col)) cy=$((BY + BS / 2 + BS * 2)) refused
  refused="$(xd_log_count "Move refused (")"
  if [ -z "$double_tried" ]; then
    # The run's first move is a double click: the second click comes while
    # the first one's move is on its way, and the match refuses it. A
    # loaded machine may read both clicks only after the move has gone,
    # when the second one is no move at all: that is noted, not failed.
    double_tried=1
    xd_move "$cx" "$cy"
    sleep 0.15
    xdotool click --repeat 2 --delay 1 1
    if xd_within 5 xd_log_more "Move refused (" "$refused"; then
      note "$lotname move $move_no: the second click of a double click is refused"
    else
      note "$lotname move $move_no: the second click of a double click came after the move"
    fi
  else
    xd_click "$cx" "$cy"
  fi
  # The player's move went out (the pointer stays on the column until the
  # match has taken the click); the line that names its type comes next
  # (the computer's moves log the same line).
  xd_until 30 xd_log_more "Sending game message: single@MOVE" "$sent" ||
    { xd_move 600 20; shot "${lotname}_refused_$move_no"; return 0; }
  xd_move 600 20
  played="$(grep -an "Sending game message: single@MOVE" "$XD_LOG" | tail -n 1 | cut -d: -f1)"
  next_type() { tail -n "+$played" "$XD_LOG" | grep -a -m 1 "Playing checker type"; }
  xd_until 30 next_type >/dev/null || { shot "${lotname}_refused_$move_no"; return 0; }
  type="$(next_type | sed 's/.*Playing checker type *//')"
  if [ -z "$type" ]; then
    type=plain
    [ "$held" = special ] && type=lucky
  fi
  echo "$type" >>"$XD_WORK/kinds.txt"
  echo "$type $col" >>"$XD_WORK/columns.txt"
  local name="${lotname}_m${move_no}_${type}"
  if [ "$type" != plain ]; then
    note "$lotname move $move_no: a $type checker in column $col"
    shot "${name}_1drop"
    xd_within 30 xd_log_more "eStateLanded" "$landed" && shot "${name}_2landed"
    sleep 0.3
    shot "${name}_3active"
    sleep 0.5
    shot "${name}_4active"
  fi
  wait_turn_over "$turns" "$name" || fail "${name}_turn" "the move's turn did not end"
  [ "$type" = plain ] && return 0
  shot "${name}_5after"
  # What a special does when the player's next turn begins (a fire burns
  # then), and the board once that is over.
  if xd_within 120 xd_log_more "eStateTurnOver:" $((turns + 1)); then
    shot "${name}_6next"
    sleep 0.4
    shot "${name}_7next"
    sleep 0.8
    shot "${name}_8next"
    xd_within 60 our_turn && shot "${name}_9settled"
  fi
  return 0
}

# The lot's board-map blocks: the pointer rests on each until its pop-up.
hover_blocks() {
  local city="$1" lot="$2" row col ch cells
  cells="$(awk -v c="City_0$city" -v l="Lot_0$lot" '$0 ~ "<"c" " {in_c=1} $0 ~ "</"c">" {in_c=0}
    in_c && $0 ~ "<"l" " {in_l=1} in_c && in_l && /<Board/ {
      for (r = 0; r < 9; r++) if (match($0, "map_0" r "=\"[^\"]*\"")) {
        m = substr($0, RSTART + 8, RLENGTH - 9)
        for (k = 1; k <= length(m); k++) { ch = substr(m, k, 1); if (ch ~ /[WRhHlL]/) print r, k - 1, ch }
      }
      exit }' "$src_assets/metro/metrospec.xml")"
  [ -n "$cells" ] || return 0
  while read -r row col ch; do
    xd_move 600 20
    sleep 0.5
    popups="$(xd_log_count "TMetroGame::OnMouseHover doing popup")"
    xd_move $((BX + BS / 2 + BS * col)) $((BY + BS / 2 + BS * row))
    xd_wait_log_more "TMetroGame::OnMouseHover doing popup" "$popups" 30
    sleep 0.5
    shot "${lotname}_hover_${ch}_${col}_${row}"
    note "$lotname: the pointer rests on the block '$ch' at column $col, row $row"
  done <<<"$cells"
  xd_move 600 20
  sleep 0.5
}

# A right click (and a middle one) on the side bar's houses: the side bar
# lets buttons other than the left one through: no move goes out and the
# turn stays the player's.
side_bar_other_buttons() {
  local sent button
  sent="$(xd_log_count "Sending game message: single@MOVE")"
  for button in 3 2; do
    xd_move 700 300
    sleep 0.3
    xdotool click "$button"
    sleep 0.5
  done
  xd_move 600 20
  xd_until 10 our_turn || fail "${lotname}_other_buttons" "the side bar's right click ended the player's turn"
  [ "$(xd_log_count "Sending game message: single@MOVE")" = "$sent" ] ||
    fail "${lotname}_other_buttons" "the side bar's right click played a move"
  note "$lotname: right and middle clicks on the side bar play nothing"
}

buttons_tried="" double_tried=""
for spec in "$@"; do
  IFS=, read -r city lot types <<<"$spec"
  lotname="c${city}l${lot}"
  board_of "$city" "$lot"
  line="" pin="" plain_pin=""
  for t in ${types//,/ }; do
    case "$t" in line*) line="${t#line}" ;; at*) pin="${t#at}" ;; plain*) plain_pin="${t#plain}" ;; esac
  done
  types="$(tr ',' '\n' <<<"$types" | grep -Ev '^(line|at|plain)[0-9]' | paste -sd, -)"
  columns=""
  for c in 0 $((BW - 1)) 1 $((BW - 2)); do
    case " $pin $line $plain_pin " in *" $c "*) continue ;; esac
    columns="${columns:+$columns,}$c"
  done
  export SKYVOLT_TEST_OPPONENT="seed=$((city * 10 + lot + 1)) columns=$columns"
  start_lot "$city" "$lot"
  grep -aq "Test opponent: seed" "$XD_LOG" || fail "${lotname}_opponent" "the computer is not the test's fixed opponent"
  shot "${lotname}_start"
  hover_blocks "$city" "$lot"
  [ -n "$buttons_tried" ] || side_bar_other_buttons
  buttons_tried=1
  : >"$XD_WORK/kinds.txt"
  : >"$XD_WORK/columns.txt"
  if [ -n "$line" ]; then
    for i in 1 2 3; do
      [ "$i" = 1 ] || wait_turn || break
      play_move plain "$line" || break
      # A line of four or more (short runs score as well).
      [ "$(grep -acE "Adding: [4-9]:" "$XD_LOG")" -gt 0 ] && break
    done
  fi
  # A plain checker first, so that the special has a checker to act on.
  [ -n "$line$pin" ] || play_move plain || true
  moves=0
  while [ $moves -lt 12 ]; do
    wait_turn || break
    missing=""
    for t in ${types//,/ }; do
      [ "$(played_count "${t%\?}")" -gt 0 ] || missing="$missing $t"
    done
    [ -z "$missing" ] && break
    play_move special || play_move plain || fail "${lotname}_nomove" "no checker to play in the hand"
    moves=$((moves + 1))
  done
  for t in ${types//,/ }; do
    [ "$(played_count "${t%\?}")" -gt 0 ] && continue
    case "$t" in
      *\?) note "$lotname: the hand dealt no ${t%\?} checker in $moves moves" ;;
      *) fail "${lotname}_missing_$t" "no $t checker was played on city $city, lot $lot" ;;
    esac
  done
  # What the pinned column gave each special to meet.
  if [ -n "$pin" ]; then
    for t in ${types//,/ }; do
      [ "$(played_count "${t%\?}")" -gt 0 ] || continue
      case "${t%\?}" in
        ghost) want="Ghost phase: metro/anim/ghost-phase.xml" what="no ghost passed a hole" ;;
        drill) want="Stone response at" what="no rock stood up to the drill" ;;
        heavy) want="The heavy checker passes the level checker" what="no heavy passed a level checker" ;;
        *) continue ;;
      esac
      # The slots are told apart by their look, read off the screen while
      # the dialer may still turn: on a busy machine the other specials
      # can fill the pinned column before this one comes up.
      if ! grep -qx -- "${t%\?} $pin" "$XD_WORK/columns.txt"; then
        note "$lotname: the ${t%\?} came up only after column $pin was full: $(paste -sd, "$XD_WORK/columns.txt")"
        continue
      fi
      grep -aq "$want" "$XD_LOG" || fail "${lotname}_pinned_${t%\?}" "$what in column $pin of city $city, lot $lot"
      note "$lotname: $(grep -a -m 1 "$want" "$XD_LOG" | sed 's/^.*: \([A-Z]\)/\1/')"
    done
  fi
  cp "$XD_LOG" "$out/${prefix}_${lotname}_log.txt"
  xd_stop 20
  [ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC on city $city, lot $lot"
done
echo "campaign ok: $*"
