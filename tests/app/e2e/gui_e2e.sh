#!/usr/bin/env bash
# Runs the real program as a new user would, under the X server this script is started in
# (xvfb-run; its server started with -noreset, so the desktop picture stays when a client ends),
# with real input events from xdotool; keeps screenshots for a person to look at.
# Usage: gui_e2e.sh BIN_DIR SCREENSHOT_DIR TEST_LIBRARY_DIR
set -euo pipefail
bin=$1 shots=$2 libraries=$3

for tool in xdotool import display convert identify; do
  command -v "$tool" >/dev/null || { echo "FAIL: missing tool: $tool"; exit 1; }
done

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config

fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs a command every 0.2 s until it succeeds, for at most 10 s.
eventually() {
  local tries=50
  until "$@"; do
    ((--tries > 0)) || return 1
    sleep 0.2
  done
}
step() { echo "--- $*"; }

# A program folder of its own, so the settings it writes stay in this run.
program_folder() {
  local folder=$1
  mkdir -p "$folder"
  cp -a "$bin/quorlane" "$bin/quorlane.png" "$bin/Quorlane.html" "$bin/SKIN0" "$bin/SKIN1" "$folder/"
}

# Waits for a visible window whose title is exactly $1; prints its id.
wait_window() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1) || fail "no window \"$1\""
  sleep 0.3
  echo "$id"
}

# The colour of one pixel of a picture, as ImageMagick writes it.
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
debug_pixels() { echo "$(pixel "$1" "$3" "$4") vs $(pixel "$2" "$3" "$4")"; }

# Centre of button $2 of skin folder $1, relative to the window: from skin.ini and its bitmap.
button_centre() {
  local folder=$1 button=$2 file=$2 line x y width height
  [[ $button == 11 ]] && file=12
  line=$(tr -d '\r' <"$folder/skin.ini" | grep "^$button=")
  x=${line#*=}; x=${x%,*}; y=${line#*,}
  width=$(identify -format %w "$folder/ctrl$file.bmp"); height=$(identify -format %h "$folder/ctrl$file.bmp")
  echo "$((x + width / 8)) $((y + height / 2))"
}

click_in_window() {  # window-relative x y, button
  xdotool mousemove "$((wx + $1))" "$((wy + $2))"
  sleep 0.2
  xdotool click "$3"
  sleep 0.4
}

# Return in a dialog: with no window manager the keys go to the window under the pointer.
press_return_in() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
  sleep 0.2
  xdotool key Return
}

geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}

# A desktop picture that shows through wherever the window is not.
convert -size 1024x768 gradient:'#2f6f4f-#1d2f57' -fill '#ffffff30' -draw 'circle 200,600 420,600' "$work/desktop.png"
display -window root "$work/desktop.png" || true  # sets the root picture, then answers 1
import -window root "$work/desktop-shown.png"      # as the server shows it

step "start with everything present: no component dialog, a shaped main window"
program_folder "$work/program"
cp -a "$bin/libQuorlaneDll.so" "$bin/libPellucor.so" "$work/program/"
"$work/program/quorlane" &
pid=$!
window=$(wait_window "Tarvex Video Convert")
if xdotool search --onlyvisible --name "^Components missing\$" >/dev/null; then fail "component dialog shown"; fi
geometry "$window"
face0=$(identify -format "%wx%h" "$work/program/SKIN0/face.bmp")
[[ "${ww}x${wh}" == "$face0" ]] || fail "window ${ww}x${wh}, face $face0"
xdotool mousemove 5 5  # no button under the pointer in the picture
sleep 0.3
import -window root "$shots/skin0.png"
# Outside the face (top-left corner) and inside the disc's hole the desktop shows through.
for point in "1 1" "92 92"; do
  read -r px py <<<"$point"
  [[ $(pixel "$shots/skin0.png" $((wx + px)) $((wy + py))) == $(pixel "$work/desktop-shown.png" $((wx + px)) $((wy + py))) ]] ||
    fail "desktop not visible at window point $point: $(debug_pixels "$shots/skin0.png" "$work/desktop-shown.png" $((wx + px)) $((wy + py)))"
done
magenta=$(convert "$shots/skin0.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage -fill black +opaque '#ff00ff' \
  -fill white -opaque '#ff00ff' -format '%[fx:round(mean*w*h)]' info:)
[[ $magenta == 0 ]] || fail "$magenta magenta pixels visible"
echo "window ${ww}x${wh} at $wx,$wy; no magenta pixel"

step "dragging the picture moves the window"
start_x=$wx start_y=$wy
xdotool mousemove "$((wx + 200))" "$((wy + 40))"
sleep 0.2
xdotool mousedown 1
for offset in 10 20 30 40; do xdotool mousemove "$((wx + 200 + offset))" "$((wy + 40 + offset * 3 / 4))"; sleep 0.1; done
xdotool mouseup 1
moved() { geometry "$window" && ((wx == start_x + 40 && wy == start_y + 30)); }
eventually moved || fail "window at $wx,$wy after dragging from $start_x,$start_y by 40,30"

step "ChangeSkin: the picture changes and Index=1 is written"
read -r bx by < <(button_centre "$work/program/SKIN0" 9)
click_in_window "$bx" "$by" 1
index_written() { grep -qsx 'Index=1' "$work/program/config.ini"; }
eventually index_written || fail "config.ini: $(cat "$work/program/config.ini" 2>&1)"
face1=$(identify -format "%wx%h" "$work/program/SKIN1/face.bmp")
window_is_face1() { geometry "$window" && [[ "${ww}x${wh}" == "$face1" ]]; }
eventually window_is_face1 || fail "after ChangeSkin the window is ${ww}x${wh}, face $face1"
xdotool mousemove 5 5
sleep 0.3
import -window root "$shots/skin1.png"

step "the pop-up menu with the skin submenu"
click_in_window 150 96 3
for _ in 1 2 3 4 5 6; do xdotool key Down; sleep 0.15; done  # Convert, File Info..., Fit, High quality, HomePage, SelectSkin
xdotool key Right
sleep 0.6
import -window root "$shots/menu.png"
xdotool key Escape Escape
sleep 0.5

step "the About box"
click_in_window 150 96 3
for _ in 1 2 3 4 5 6 7 8; do xdotool key Down; sleep 0.15; done  # ... SelectSkin, Help, About
xdotool key Return
about=$(wait_window "About")
import -window root "$shots/about.png"
press_return_in "$about"
about_closed() { ! xdotool search --onlyvisible --name "^About\$" >/dev/null; }
eventually about_closed || fail "About box still open"

step "Exit ends the program with status 0"
read -r bx by < <(button_centre "$work/program/SKIN1" 7)
click_in_window "$bx" "$by" 1
status=0
timeout 10 tail --pid="$pid" -f /dev/null || fail "program still running after Exit"
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "exit status $status"

step "a missing QuickTime support brings the component dialog, then the main window"
program_folder "$work/no-quicktime"
cp -a "$bin/libQuorlaneDll.so" "$work/no-quicktime/"
cp "$libraries/libtest_pellucor.so" "$work/no-quicktime/libPellucor.so"
QUORLANE_TEST_QUICKTIME_STATUS=1 "$work/no-quicktime/quorlane" &
pid=$!
dialog=$(wait_window "Components missing")
import -window root "$shots/components.png"
press_return_in "$dialog"
wait_window "Tarvex Video Convert" >/dev/null
kill "$pid"; wait "$pid" 2>/dev/null || true
pid=

step "without the libraries: \"Can not find DLL\" and the end"
program_folder "$work/no-libraries"
"$work/no-libraries/quorlane" &
pid=$!
box=$(wait_window "error")
import -window root "$shots/cannot-find-dll.png"
press_return_in "$box"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 1 ]] || fail "exit status $status after \"Can not find DLL\""
echo "PASS: screenshots in $shots"
