# A small driver of the real program under a virtual X server, for the
# smoke and playthrough tests. Source it from a script that runs inside
# xvfb-run, then:
#   xd_instance EXE            a program folder of this run's own (a link of
#                              EXE beside links to its assets and tests);
#                              XD_EXE is the program's path there. A copy
#                              started from it is an instance of its own:
#                              runs of other tests do not find it (call it
#                              in the script itself, not in a subshell)
#   xd_online_program EXE DIR  the same in DIR, with the assets linked one
#                              by one but for "settings.xml" (the loopback
#                              lobby writes that one)
#   xd_start EXE [ARGS...]     start the program (own data folders, gl back
#                              end); XD_PID, XD_LOG, XD_WORK are set
#   xd_wait_log TEXT [SECS]    wait until the log holds TEXT
#   xd_log_count TEXT          the number of log lines holding TEXT
#   xd_wait_log_more TEXT N [SECS]
#                              wait until more than N log lines hold TEXT
#   xd_until SECS COMMAND...   run COMMAND every tenth of a second until it
#                              succeeds; false when it never did in SECS
#                              (tenths allowed: 0.5) times XD_PATIENCE; a
#                              slow COMMAND stretches the bound, never
#                              shortens it
#   xd_within SECS COMMAND...  the same for SECS as they are: a window in
#                              which something must not happen, or a look
#                              whose "no" a passing run often gets
#   xd_not COMMAND...          true when COMMAND fails (xd_until 5 xd_not ...)
#   xd_wait_window [SECS]      wait until the game window is mapped
#   xd_click X Y               left click at game point X, Y
#   xd_move X Y                move the pointer to game point X, Y
#   xd_key KEY                 press and release a key (xdotool names)
#   xd_shot FILE               screenshot of the whole screen as PNG
#   xd_pixel X Y               "r g b" of game point X, Y on the screen now
#                              (or on the held screen, see xd_grab)
#   xd_min_grey X Y W H        the darkest grey (0..255) in that area (text
#                              drawn there is dark)
#   xd_max_grey X Y W H        the lightest grey in that area (light text)
#   xd_drag X1 Y1 X2 Y2        drag with the left button held
#   xd_type TEXT               type TEXT as key presses
#   xd_wait_pixel X Y R G B [TOL] [SECS]
#                              wait until that pixel is near R G B
#   xd_click_until X Y PX PY R G B [TOL] [SECS]
#                              click X, Y until pixel PX, PY is near R G B
#                              (once more when the first click only
#                              activated the window); false if it never is
#   xd_ppm FILE                screenshot of the whole screen as binary PPM
#   xd_grab FILE               take one screenshot (as xd_ppm) and hold it:
#                              xd_pixel, xd_is_pixel, xd_min_grey and
#                              xd_max_grey read it until xd_ungrab, so that
#                              several looks cost one screenshot and agree
#                              with each other
#   xd_ungrab                  let them read the live screen again
#   xd_is_pixel X Y R G B [TOL]
#                              true when that pixel is near R G B now
#   xd_focus_away              another program (xmessage) takes the focus,
#                              no click of ours
#   xd_focus_back              the window manager gives the focus back and
#                              the other program ends
#   xd_stop                    ask the window to close (Alt+F4) and wait
#                              for the end; XD_RC is the exit code
#   xd_wait_end [SECS]         wait for the end; XD_RC is the exit code
#   xd_fail TEXT               print TEXT and the log, exit 1
# Several programs, each on its own virtual X server:
#   xd_display NAME            start an 800 x 600 X server for NAME and make
#                              NAME the current program
#   xd_use NAME                make NAME the current program: every call
#                              above then drives its display, log and window
# Every bound a wait fails on (xd_until, xd_wait_log, xd_wait_log_more,
# xd_wait_window, xd_wait_pixel, xd_wait_end) is XD_PATIENCE times the one the caller
# names (3 unless set): the callers name what a quiet machine needs, and a
# test fails on what never comes, not on a machine that is busy beside it.
# Game points are the 800 x 600 game space; the window's place and scale on
# the screen are found from the window itself (XD_OX, XD_OY, XD_SCALE).
# shellcheck shell=bash

XD_PID="" XD_RC="" XD_LOG="" XD_WORK="" XD_WIN="" XD_OX=0 XD_OY=0 XD_SCALE=1000 XD_WM=""
XD_NAME="" XD_NAMES="" XD_XVFB=""
XD_PATIENCE="${XD_PATIENCE:-3}"
XD_VARS="XD_PID XD_RC XD_LOG XD_WORK XD_WIN XD_OX XD_OY XD_SCALE XD_WM XD_XVFB DISPLAY"

xd_fail() {
  echo "FAIL${XD_NAME:+ ($XD_NAME)}: $*"
  [ -n "$XD_LOG" ] && [ -f "$XD_LOG" ] && cat "$XD_LOG"
  exit 1
}

xd_cleanup_one() {
  [ -n "${XD_OTHER:-}" ] && kill "$XD_OTHER" 2>/dev/null
  # The program ends on TERM as it does on a close; its display stays until
  # it has, so that it ends cleanly (a coverage build writes its counters
  # then) instead of dying with its X connection.
  if [ -n "$XD_PID" ] && kill "$XD_PID" 2>/dev/null; then
    local i
    for i in $(seq 1 100); do
      kill -0 "$XD_PID" 2>/dev/null || break
      sleep 0.1
    done
  fi
  [ -n "$XD_WM" ] && kill "$XD_WM" 2>/dev/null
  [ -n "$XD_XVFB" ] && kill "$XD_XVFB" 2>/dev/null
  [ -n "$XD_WORK" ] && [ -z "${XD_KEEP:-}" ] && rm -rf "$XD_WORK"
}

# XD_AT_EXIT: the caller's own clean-up, run last.
xd_cleanup() {
  local n
  if [ -z "$XD_NAMES" ]; then
    xd_cleanup_one
  else
    for n in $XD_NAMES; do
      xd_use "$n"
      xd_cleanup_one
    done
  fi
  [ -n "${XD_AT_EXIT:-}" ] && eval "$XD_AT_EXIT"
}

# The current program's variables are kept under its name while another
# one is driven.
xd_keep() {
  local v
  [ -n "$XD_NAME" ] || return 0
  for v in $XD_VARS; do
    printf -v "XD_${XD_NAME}_${v}" '%s' "${!v-}"
  done
}

xd_use() {
  local v saved
  xd_keep
  XD_NAME="$1"
  case " $XD_NAMES " in *" $1 "*) ;; *) XD_NAMES="$XD_NAMES $1" ;; esac
  for v in $XD_VARS; do
    saved="XD_${1}_${v}"
    printf -v "$v" '%s' "${!saved-}"
  done
  [ -n "${DISPLAY:-}" ] && export DISPLAY
  trap xd_cleanup EXIT
}

xd_display() {
  local fd_file i
  command -v Xvfb >/dev/null || xd_fail "Xvfb is missing (tools/install-deps.sh installs it)"
  xd_use "$1"
  fd_file="$(mktemp /tmp/skv_xd_display_XXXXXX)"
  # The server picks a free display number and writes it once it is ready.
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XD_XVFB=$!
  for i in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    kill -0 "$XD_XVFB" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$fd_file" ] || { rm -f "$fd_file"; xd_fail "no virtual X server started"; }
  export DISPLAY=":$(tr -dc 0-9 <"$fd_file")"
  rm -f "$fd_file"
  xd_keep
}

xd_instance() {
  local exe folder
  exe="$(realpath "$1")"
  folder="$(dirname "$exe")"
  xd_find_pixel "$exe"
  XD_WORK="${XD_WORK:-$(mktemp -d /tmp/skv_xd_XXXXXX)}"
  trap xd_cleanup EXIT
  mkdir -p "$XD_WORK/program"
  # The single-instance name is the program's path: a link of its own
  # (never a symbolic one, which would resolve to the shared path).
  ln -f "$exe" "$XD_WORK/program/skyvolt" 2>/dev/null || cp "$exe" "$XD_WORK/program/skyvolt" ||
    xd_fail "cannot make a program folder in $XD_WORK"
  ln -sfn "$folder/assets" "$XD_WORK/program/assets"
  ln -sfn "$folder/tests" "$XD_WORK/program/tests"
  XD_EXE="$XD_WORK/program/skyvolt"
}

# xd_online_program EXE DIR: a program folder DIR of its own whose assets
# link to EXE's, all but "settings.xml", which the loopback lobby writes
# (its --settings) to point that copy at itself.
xd_online_program() {
  local exe f
  exe="$(realpath "$1")"
  xd_find_pixel "$exe"
  mkdir -p "$2/assets"
  ln "$exe" "$2/skyvolt" 2>/dev/null || cp "$exe" "$2/skyvolt" || xd_fail "cannot make a program folder in $2"
  for f in "$(dirname "$exe")"/assets/*; do
    [ "$(basename "$f")" = settings.xml ] || ln -s "$f" "$2/assets/"
  done
}

xd_start() {
  local exe="$1"
  shift
  xd_find_pixel "$exe"
  command -v xdotool >/dev/null || xd_fail "xdotool is missing (tools/install-deps.sh installs it)"
  XD_WORK="${XD_WORK:-$(mktemp -d /tmp/skv_xd_XXXXXX)}"
  trap xd_cleanup EXIT
  xd_keep
  unset SKYVOLT_HOST
  export XDG_DATA_HOME="$XD_WORK/data" XDG_CONFIG_HOME="$XD_WORK/config"
  XD_LOG="$XDG_DATA_HOME/Quellor/Skyvolt/logfile.txt"
  # A player's desktop has a window manager (it places and closes windows).
  if [ -z "$XD_WM" ] && command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    XD_WM=$!
    sleep 0.5
  fi
  "$exe" "$@" &
  XD_PID=$!
  xd_keep
}

# A caller's bound in seconds, stretched by XD_PATIENCE.
xd_patient() { echo $((${1:-30} * XD_PATIENCE)); }

xd_wait_log() {
  local text="$1" secs i
  secs="$(xd_patient "${2:-30}")"
  for i in $(seq 1 $((secs * 10))); do
    grep -qF -- "$text" "$XD_LOG" 2>/dev/null && return 0
    kill -0 "$XD_PID" 2>/dev/null || xd_fail "the program ended before the log showed: $text"
    sleep 0.1
  done
  xd_fail "the log never showed: $text"
}

xd_log_count() { grep -cF -- "$1" "$XD_LOG" 2>/dev/null; }

xd_log_more() { [ "$(xd_log_count "$1")" -gt "$2" ]; }

xd_wait_log_more() {
  xd_until "$(xd_patient "${3:-30}")" xd_log_more "$1" "$2" && return 0
  kill -0 "$XD_PID" 2>/dev/null || xd_fail "the program ended before the log showed more than $2 lines of: $1"
  xd_fail "the log never showed more than $2 lines of: $1 ($(xd_log_count "$1") there)"
}

# Counted in polls, not on the clock: on a loaded machine the bound grows
# with the time each look takes.
xd_until() {
  local secs="$1"
  shift
  XD_TIMES="$XD_PATIENCE" xd_polls "$secs" "$@"
}

xd_within() {
  local secs="$1"
  shift
  XD_TIMES=1 xd_polls "$secs" "$@"
}

xd_polls() {
  local secs="$1" i tenths frac
  shift
  case "$secs" in
    *.*) frac="${secs#*.}" && tenths=$((${secs%%.*} * 10 + ${frac:0:1})) ;;
    *) tenths=$((secs * 10)) ;;
  esac
  tenths=$((tenths * XD_TIMES))
  for ((i = 0; i <= tenths; i++)); do
    "$@" && return 0
    [ "$i" -lt "$tenths" ] && sleep 0.1
  done
  return 1
}

xd_not() { ! "$@"; }

# The window's client area: its top-left corner on the screen.
xd_wait_window() {
  local secs i geo
  secs="$(xd_patient "${1:-30}")"
  for i in $(seq 1 $((secs * 10))); do
    XD_WIN="$(xdotool search --onlyvisible --pid "$XD_PID" 2>/dev/null | head -n 1)"
    if [ -n "$XD_WIN" ]; then
      geo="$(xdotool getwindowgeometry --shell "$XD_WIN" 2>/dev/null)" || geo=""
      local X Y WIDTH HEIGHT
      eval "$geo"
      if [ -n "${WIDTH:-}" ] && [ "${WIDTH:-0}" -ge 800 ] && [ "${HEIGHT:-0}" -ge 600 ]; then
        # xdotool counts a window manager's frame into the place; the X
        # server's own answer does not.
        if command -v xwininfo >/dev/null; then
          X="$(xwininfo -id "$XD_WIN" 2>/dev/null | sed -n 's/.*Absolute upper-left X: *//p')"
          Y="$(xwininfo -id "$XD_WIN" 2>/dev/null | sed -n 's/.*Absolute upper-left Y: *//p')"
        fi
        # A window larger than the game (full screen) shows it scaled to
        # fit, in the middle; XD_SCALE is that scale in thousandths.
        XD_SCALE=$((WIDTH * 1000 / 800))
        [ $((HEIGHT * 1000 / 600)) -lt "$XD_SCALE" ] && XD_SCALE=$((HEIGHT * 1000 / 600))
        XD_OX=$((X + (WIDTH - 800 * XD_SCALE / 1000) / 2))
        XD_OY=$((Y + (HEIGHT - 600 * XD_SCALE / 1000) / 2))
        # The window has the keyboard before any input; a click that only
        # activates a window is not taken as a click.
        xdotool windowfocus --sync "$XD_WIN" 2>/dev/null
        sleep 0.5
        return 0
      fi
    fi
    kill -0 "$XD_PID" 2>/dev/null || xd_fail "the program ended before its window showed"
    sleep 0.1
  done
  xd_fail "no game window"
}

# A game point's place on the screen.
xd_sx() { echo $((XD_OX + $1 * XD_SCALE / 1000)); }
xd_sy() { echo $((XD_OY + $1 * XD_SCALE / 1000)); }

xd_move() { xdotool mousemove "$(xd_sx "$1")" "$(xd_sy "$2")"; }

xd_click() {
  xd_move "$1" "$2"
  sleep 0.15
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

xd_key() {
  [ -n "$XD_WIN" ] && xdotool windowfocus --sync "$XD_WIN" 2>/dev/null
  xdotool key "$1"
}

xd_shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1" 2>/dev/null; }

# The screen as a PNM stream: the held one, or a fresh screenshot.
XD_FRAME=""
xd_screen() {
  if [ -n "$XD_FRAME" ]; then
    cat "$XD_FRAME"
  else
    xwd -root -silent | xwdtopnm 2>/dev/null
  fi
}

# tests/support's skvpixel of the build beside the program, when there is
# one: it asks the server for the few pixels wanted (the waits look many
# times a second); the screen dump below is the way without it (and with
# XD_PIXEL=none).
XD_PIXEL="${XD_PIXEL:-}"
xd_find_pixel() {
  [ -n "$XD_PIXEL" ] && return 0
  local folder
  folder="$(dirname "$(realpath "$1")")"
  [ -x "$folder/tests/support/skvpixel" ] && XD_PIXEL="$folder/tests/support/skvpixel"
  return 0
}
xd_fast() { [ -z "$XD_FRAME" ] && [ -n "$XD_PIXEL" ] && [ "$XD_PIXEL" != none ]; }

xd_pixel() {
  if xd_fast; then
    "$XD_PIXEL" "$(xd_sx "$1")" "$(xd_sy "$2")"
    return 0
  fi
  xd_screen | pnmcut -left "$(xd_sx "$1")" -top "$(xd_sy "$2")" -width 1 -height 1 |
    pnmdepth 255 | pnmtoplainpnm | tail -n +4 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'
  echo
}

xd_ppm() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmdepth 255 >"$1"; }

xd_grab() {
  XD_FRAME=""
  xd_ppm "$1"
  XD_FRAME="$1"
}

xd_ungrab() { XD_FRAME=""; }

xd_is_pixel() {
  local pr pg pb tol="${6:-6}"
  read -r pr pg pb <<<"$(xd_pixel "$1" "$2")"
  [ -n "$pb" ] && xd_near "$pr" "$3" "$tol" && xd_near "$pg" "$4" "$tol" && xd_near "$pb" "$5" "$tol"
}

xd_min_grey() {
  xd_fast && { "$XD_PIXEL" min "$(xd_sx "$1")" "$(xd_sy "$2")" "$3" "$4"; return 0; }
  xd_screen | pnmcut -left "$(xd_sx "$1")" -top "$(xd_sy "$2")" -width "$3" -height "$4" |
    ppmtopgm | pnmdepth 255 | pnmtoplainpnm | tail -n +4 | tr -s ' ' '\n' | grep -v '^$' | sort -n | head -n 1
}

xd_max_grey() {
  xd_fast && { "$XD_PIXEL" max "$(xd_sx "$1")" "$(xd_sy "$2")" "$3" "$4"; return 0; }
  xd_screen | pnmcut -left "$(xd_sx "$1")" -top "$(xd_sy "$2")" -width "$3" -height "$4" |
    ppmtopgm | pnmdepth 255 | pnmtoplainpnm | tail -n +4 | tr -s ' ' '\n' | grep -v '^$' | sort -n | tail -n 1
}

xd_drag() {
  local i steps=6
  xd_move "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  for i in $(seq 1 $steps); do
    sleep 0.08
    xd_move $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
  done
  sleep 0.1
  xdotool mouseup 1
}

xd_type() {
  [ -n "$XD_WIN" ] && xdotool windowfocus --sync "$XD_WIN" 2>/dev/null
  xdotool type --delay 60 "$1"
}

xd_near() {
  local a="$1" b="$2" tol="$3"
  [ $((a > b ? a - b : b - a)) -le "$tol" ]
}

xd_wait_pixel() {
  xd_wait_pixel_for "$1" "$2" "$3" "$4" "$5" "${6:-6}" "$(xd_patient "${7:-20}")"
}

# The same with the bound as it is given: a look that is not a failure,
# after which the caller tries again.
xd_wait_pixel_for() {
  local x="$1" y="$2" r="$3" g="$4" b="$5" tol="${6:-6}" secs="${7:-20}" i pr pg pb
  for i in $(seq 1 $((secs * 4))); do
    read -r pr pg pb <<<"$(xd_pixel "$x" "$y")"
    if [ -n "$pb" ] && xd_near "$pr" "$r" "$tol" && xd_near "$pg" "$g" "$tol" && xd_near "$pb" "$b" "$tol"; then
      return 0
    fi
    sleep 0.25
  done
  echo "pixel $x,$y is $pr $pg $pb, not $r $g $b" >&2
  return 1
}

xd_click_until() {
  local x="$1" y="$2"
  shift 2
  xd_click "$x" "$y"
  # Long enough for a slow screen to come (a second click on it would land
  # on what it shows there), short beside the caller's bound.
  xd_wait_pixel_for "$1" "$2" "$3" "$4" "$5" "${6:-6}" 20 2>/dev/null && return 0
  xd_click "$x" "$y"
  xd_wait_pixel "$@"
}

# The main menu is up: its amber first button (waits up to $1 s, 20).
xd_menu_up() { xd_wait_pixel 600 176 255 200 97 40 "${1:-20}"; }
# The start-up card: its cream panel and its red checker.
xd_card() { xd_is_pixel 300 200 254 241 218 16 && xd_is_pixel 220 255 211 75 57 24; }

# Asks the window to close as a player would, then waits for the end.
# A first start asks for the player's name before the menu: type one and
# take it. The first click on the field only activates the window.
xd_first_player() {
  local name="${1:-Ada}"
  xd_wait_pixel 400 205 200 85 61 24 90 || { xd_shot "${XD_WORK}/first_player.png"; xd_fail "no name entry on the first start"; }
  xd_click 380 273
  sleep 0.5
  xd_click 380 273
  xd_type "$name"
  sleep 0.5
  xd_click 484 370
}

XD_OTHER=""
xd_focus_away() {
  local w=""
  xmessage -geometry 160x50+320+0 other &
  XD_OTHER=$!
  # xmessage names no process on its window: it is found by its class.
  xd_until 10 xd_find_other >/dev/null || xd_fail "the other program's window never showed"
  w="$(xd_find_other)"
  timeout 10 xdotool windowactivate --sync "$w" 2>/dev/null
}

xd_find_other() { xdotool search --onlyvisible --classname xmessage 2>/dev/null | tail -n 1 | grep .; }

xd_focus_back() {
  xdotool windowactivate --sync "$XD_WIN" 2>/dev/null
  [ -n "$XD_OTHER" ] && kill "$XD_OTHER" 2>/dev/null && wait "$XD_OTHER" 2>/dev/null
  XD_OTHER=""
  sleep 0.5
}

xd_stop() {
  [ -n "$XD_WIN" ] && xdotool windowfocus --sync "$XD_WIN" 2>/dev/null
  xdotool key alt+F4
  # A close asked for while the window had lost the keyboard is asked for
  # once more.
  if ! xd_within 10 xd_not kill -0 "$XD_PID" 2>/dev/null; then
    [ -n "$XD_WIN" ] && xdotool windowfocus --sync "$XD_WIN" 2>/dev/null
    xdotool key alt+F4
  fi
  xd_wait_end "${1:-20}"
}

# A program that does not end in time is killed (XD_RC 124).
xd_wait_end() {
  local secs i
  secs="$(xd_patient "${1:-20}")"
  for i in $(seq 1 $((secs * 10))); do
    kill -0 "$XD_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$XD_PID" 2>/dev/null; then
    kill "$XD_PID" 2>/dev/null
    wait "$XD_PID" 2>/dev/null
    XD_RC=124
  else
    wait "$XD_PID"
    XD_RC=$?
  fi
  XD_PID=""
}

# The message box of a start the program refuses (its title "Skyvolt").
xd_box_window() { xwininfo -root -tree 2>/dev/null | grep '"Skyvolt": ()' | awk '{print $1}' | head -n 1 | grep .; }

# A start the program must refuse: $1 names the case in failures, $2 is the
# screenshot of its message box, $3 the file its standard error goes to,
# the rest the command. The box must come; it is answered with Return, and
# the program must then end with 1.
xd_refused_start() {
  local what="$1" shot="$2" err="$3" pid w i rc
  shift 3
  "$@" 2>"$err" &
  pid=$!
  xd_until 60 xd_box_window >/dev/null || { kill "$pid"; xd_fail "$what: no message box ($(cat "$err"))"; }
  w="$(xd_box_window)"
  xd_shot "$shot"
  xdotool windowactivate --sync "$w" 2>/dev/null
  xdotool key --window "$w" Return
  xd_end_of "$pid" 30 || xd_fail "$what: the program did not end after its box"
  rc="$XD_END_RC"
  [ "$rc" = 1 ] || xd_fail "$what: the program ended with $rc, not 1"
}

# xd_end_of PID SECS: waits for another process of the test's to end
# (SECS stretched by XD_PATIENCE); XD_END_RC is its exit status. False, the
# process killed, when it is still running then.
xd_end_of() {
  local pid="$1"
  if ! xd_until "$2" xd_not kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
  fi
  wait "$pid"
  XD_END_RC=$?
}
