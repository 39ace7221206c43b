#!/bin/bash
# Runs inside xvfb-run (an 800 x 600 screen). $1: the skyvolt executable,
# $2: the folder the screenshots are kept in, $3: skvlobbyd (the loopback
# lobby).
# Window paths a player meets off the beaten track: a name pasted into the
# first start's name entry (its OK shows, and the player is made); a right
# click on a hover note hides it at once; the cross-sell screen's "Our
# site" opens the game's site in the browser, and its stamp of thanks is
# tilted; the click that takes the focus back from another program
# presses nothing; minimised and brought back, the window goes inactive and
# active again; the options' volume knob lights under the pointer and
# goes dark when it leaves, and a drag of it outside the slider keeps
# going while the button is held; a lobby with more rooms than its list
# shows: a click on the list's rail below or above the knob turns a page.
set -u
. "$(dirname "$0")/../support/xdriver.sh"
out="$2" lobbyd="$3"
xd_instance "$1"
exe="$XD_EXE"
export SDL_AUDIODRIVER=dummy

# The game reads the lobby's address from "assets/settings.xml" beside
# itself: the program folder gets the pack's assets with a settings file
# that names the loopback lobby, which lists twenty rooms.
rm "$XD_WORK/program/assets"
mkdir "$XD_WORK/program/assets"
for f in "$(dirname "$(realpath "$1")")"/assets/*; do
  [ "$(basename "$f")" = settings.xml ] || ln -s "$f" "$XD_WORK/program/assets/"
done
rooms=()
for r in Harbour Market Tower Bridge Canal Station Garden Square Quay Forum Arcade Pier \
         Terrace Yard Chapel Mill Wharf Lantern Gate Orchard; do rooms+=(--room "$r"); done
exec 7> >(exec "$lobbyd" "${rooms[@]}" --settings "$XD_WORK/program/assets/settings.xml" --stdin \
  >"$XD_WORK/skvlobbyd.txt" 2>&1)
xd_until 5 grep -q "^Settings:" "$XD_WORK/skvlobbyd.txt" || xd_fail "skvlobbyd did not start: $(cat "$XD_WORK/skvlobbyd.txt")"

# A browser stand-in on the path: it notes the address it is asked to open.
opened="$XD_WORK/opened.txt"
mkdir -p "$XD_WORK/bin"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$opened" >"$XD_WORK/bin/xdg-open"
chmod +x "$XD_WORK/bin/xdg-open"
export PATH="$XD_WORK/bin:$PATH"

# Another program holds a name on the clipboard (with the line break a copy
# from a text often brings); without Tk the name is typed instead.
clip_pid=""
if python3 -c 'import tkinter' 2>/dev/null; then
  python3 -c "
import tkinter
r = tkinter.Tk(); r.withdraw(); r.clipboard_clear(); r.clipboard_append('Nova\n'); r.update()
r.after(120000, r.destroy); r.mainloop()" 2>/dev/null &
  clip_pid=$!
fi
stop_clip() { [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null; clip_pid=""; }

xd_start "$exe"
xd_wait_window
dark() { [ "$(xd_min_grey "$@")" -lt 110 ]; }

# The first start's name entry: the pasted name fills the field, its OK
# shows, and the player is made.
if [ -n "$clip_pid" ]; then
  xd_wait_pixel 400 205 200 85 61 24 30 || xd_fail "no name entry on the first start"
  xd_click 380 273
  sleep 0.5
  xd_click 380 273
  xd_until 3 xd_not dark 260 260 100 16 || xd_fail "the name field is not empty at first"
  xdotool key ctrl+v
  xd_until 3 dark 260 260 100 16 || { xd_shot "$out/window_paths_paste_fail.png"; xd_fail "the paste left the name field empty"; }
  # OK's amber face.
  xd_until 3 xd_is_pixel 440 366 255 200 97 40 || { xd_shot "$out/window_paths_paste_fail.png"; xd_fail "no OK after the paste"; }
  xd_shot "$out/window_paths_paste.png"
  xd_click 484 375
  stop_clip
  player=Nova
else
  echo "no Tk: the name is typed, the paste is not tried"
  xd_first_player Ada
  player=Ada
fi
xd_menu_up 30 || xd_fail "no menu"

# A right click on a hover note: the note goes at once, and the same
# button shows none again for a while.
popup() { xd_is_pixel 700 236 255 250 240 14; }
xd_move 660 170
xd_until 5 popup || { xd_shot "$out/window_paths_popup_fail.png"; xd_fail "no hover note"; }
# On the note, still within the button.
xd_move 690 188
sleep 0.3
popup || xd_fail "the hover note went when the pointer moved onto it"
xd_shot "$out/window_paths_popup.png"
xdotool click 3
xd_until 1 xd_not popup || { xd_shot "$out/window_paths_popup_fail.png"; xd_fail "a right click left the hover note"; }
xd_move 300 560

# "More games", then "Our site": the browser is asked for the game's site.
xd_click_until 220 568 200 104 200 85 61 30 10 || xd_fail "no cross-sell screen"
sleep 0.5
xd_is_pixel 280 462 255 200 97 40 || { xd_shot "$out/window_paths_xsell_fail.png"; xd_fail "no Our site button"; }
xd_shot "$out/window_paths_xsell.png"
# Its stamp of thanks is tilted: its dark teal letters stand lower on the
# left than on the right.
xd_ppm "$XD_WORK/xsell.ppm"
tilt=$(python3 - "$XD_WORK/xsell.ppm" "$(xd_sx 250)" "$(xd_sy 215)" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
at += 1
w = int(fields[1]); x0, y0 = int(sys.argv[2]), int(sys.argv[3])
ys = {0: [], 1: []}
for y in range(y0, y0 + 95):
    for x in range(x0, x0 + 300):
        i = at + 3 * (y * w + x)
        r, g, b = data[i], data[i + 1], data[i + 2]
        if abs(r - 29) < 30 and abs(g - 111) < 30 and abs(b - 102) < 30:
            ys[0 if x < x0 + 150 else 1].append(y)
if len(ys[0]) < 50 or len(ys[1]) < 50:
    print('none')
else:
    print(round(sum(ys[0]) / len(ys[0]) - sum(ys[1]) / len(ys[1])))
PY
)
[ "$tilt" != none ] || xd_fail "the cross-sell screen shows no stamp of thanks"
echo "stamp tilt: $tilt px"
[ "$tilt" -ge 6 ] || xd_fail "the stamp of thanks is not tilted (its left half stands $tilt px below its right)"
xd_click 280 472
xd_until 5 grep -qx "https://www.skyvolt.invalid/" "$opened" || xd_fail "Our site opened no page: $(cat "$opened" 2>/dev/null)"
xd_click 524 472
xd_menu_up 10 || xd_fail "Back did not leave the cross-sell screen"

# Another program takes the focus: the click that brings the game back
# only activates its window and presses nothing; the next one does.
xsell_up() { xd_is_pixel 200 104 200 85 61 30; }
xd_focus_away
sleep 0.5
xd_click 220 568
sleep 1
xsell_up && { xd_shot "$out/window_paths_focus_fail.png"; xd_fail "the click that took the focus back pressed More games"; }
kill "$XD_OTHER" 2>/dev/null
XD_OTHER=""
xd_click 220 568
xd_until 5 xsell_up || xd_fail "a click on the active window did not press More games"
xd_click 524 472
xd_menu_up 10 || xd_fail "Back did not leave the cross-sell screen"

# Minimised and brought back: the window goes inactive and active again,
# and the menu is drawn again.
inactive=$(xd_log_count "Switching to INACTIVE") active=$(xd_log_count "Switching to ACTIVE")
xdotool windowminimize "$XD_WIN"
xd_until 10 xd_log_more "Switching to INACTIVE" "$inactive" || xd_fail "minimised, the window did not go inactive"
xdotool windowactivate "$XD_WIN" 2>/dev/null
xd_until 10 xd_log_more "Switching to ACTIVE" "$active" || xd_fail "brought back, the window did not go active"
xd_menu_up 10 || { xd_shot "$out/window_paths_restore_fail.png"; xd_fail "no menu after the window came back"; }

# The options' effects volume: the knob's face lights under the pointer
# and goes back when the pointer leaves the slider.
knob_g() { local r g b; read -r r g b <<<"$(xd_pixel 531 328)"; echo "${g:-0}"; }
knob_at_least() { [ "$(knob_g)" -ge "$1" ]; }
knob_at_most() { [ "$(knob_g)" -le "$1" ]; }
xd_key Escape
xd_wait_pixel 260 400 246 226 194 16 10 || xd_fail "Esc opened no options"
sleep 0.5
rest=$(knob_g)
xd_move 538 324
xd_until 3 knob_at_least $((rest + 10)) || { xd_shot "$out/window_paths_slider_fail.png"; xd_fail "the knob did not light under the pointer ($rest, $(knob_g))"; }
xd_move 538 380
xd_until 3 knob_at_most $((rest + 4)) || { xd_shot "$out/window_paths_slider_fail.png"; xd_fail "the knob stayed lit when the pointer left ($rest, $(knob_g))"; }
# A drag that leaves the slider below, then goes left: the knob follows
# while the button is held, and stays where it was let go.
xd_move 538 324
sleep 0.2
xdotool mousedown 1
for p in "538 350" "538 400" "500 400" "460 400" "430 400"; do
  sleep 0.08
  # shellcheck disable=SC2086
  xd_move $p
done
sleep 0.2
xdotool mouseup 1
xd_move 300 560
sleep 0.3
xd_shot "$out/window_paths_slider.png"
# The knob's amber round near the drop point, the rail where it was.
xd_until 3 xd_is_pixel 430 324 248 173 73 40 || { xd_shot "$out/window_paths_slider_fail.png"; xd_fail "the knob did not follow the drag outside the slider: $(xd_pixel 430 324)"; }
xd_is_pixel 538 324 248 173 73 40 && xd_fail "the knob stayed where the drag began"
xd_click 400 424
xd_menu_up 10 || xd_fail "Done did not close the options"

# Online: a guest's login, then the room list, longer than its box.
xd_click 660 296
xd_wait_pixel 452 241 255 250 240 12 20 || xd_fail "Play online opened no login box"
sleep 0.3
xd_click 328 412
rooms_shown() { xd_is_pixel 700 100 200 85 61 24 && dark 195 168 140 12; }
xd_until 30 rooms_shown || { xd_shot "$out/window_paths_rooms_fail.png"; xd_fail "the login showed no room list"; }
# The list's knob: the top of its amber face on the rail (0 when none).
knob_top() {
  local y
  xd_grab "$XD_WORK/rail.ppm"
  for ((y = 166; y <= 392; y += 2)); do
    xd_is_pixel 693 "$y" 248 173 73 40 && { xd_ungrab; echo "$y"; return; }
  done
  xd_ungrab
  echo 0
}
knob_below() { [ "$(knob_top)" -gt "$1" ]; }
knob_above() { local t; t=$(knob_top); [ "$t" -gt 0 ] && [ "$t" -lt "$1" ]; }
sleep 0.5
first=$(knob_top)
[ "$first" -gt 0 ] && [ "$first" -lt 190 ] || { xd_shot "$out/window_paths_rooms_fail.png"; xd_fail "the room list's knob is not at the top of its rail ($first)"; }
# A click on the rail below the knob: a page down, the knob follows.
xd_click 692 340
xd_until 3 knob_below $((first + 40)) || { xd_shot "$out/window_paths_rooms_fail.png"; xd_fail "a click below the knob turned no page ($(knob_top))"; }
paged=$(knob_top)
xd_shot "$out/window_paths_rooms.png"
# And above it: a page back up.
xd_click 692 $((first + 4))
xd_until 3 knob_above $((paged - 40)) || { xd_shot "$out/window_paths_rooms_fail.png"; xd_fail "a click above the knob turned no page back ($paged, $(knob_top))"; }
echo "room list knob: $first, a page down $paged, back $(knob_top)"

xd_stop 20
[ "$XD_RC" = 0 ] || xd_fail "the program ended with $XD_RC"
stop_clip
echo "window paths ok ($player)"
