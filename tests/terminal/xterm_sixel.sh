#!/usr/bin/env bash
# The plot view in a real sixel terminal: xterm in VT340 mode under Xvfb, a window larger
# than the 800 x 480 pixels of its largest sixel image. The demo spectrum is shown with
# EDITOR F1, the window is photographed, and the plot's frame and points must be there in
# the picture area between the text rows; leaving the view gives back the menu.
# Skipped (exit 77) when no X server can be started.
set -u
QFV=$(realpath -- "$1")
SOURCE_DIR=$(realpath -- "$2")
RELAY=$(realpath -- "${3:-}" 2>/dev/null || echo "")

skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xterm xwd convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (make test installs it)"
done
[ -x "$RELAY" ] || { echo "FAIL: no key relay at ${3:-}" >&2; exit 1; }

WORK=$(mktemp -d)
XVFB_PID=""
XTERM_PID=""
cleanup() {
  [ -n "$XTERM_PID" ] && kill "$XTERM_PID" 2>/dev/null && wait "$XTERM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "(screenshot kept as $SHOT_KEPT)" >&2
  exit 1
}
SHOT_KEPT="none"

# A free display number, told by the server itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for i in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || skip "no X server could be started: $(tail -1 "$WORK/xvfb.log")"
export DISPLAY=":$(cat "$WORK/display")"

cp -R "$SOURCE_DIR/examples/demo/." "$WORK/"
mkfifo "$WORK/keys"
cd "$WORK"
# 100 x 30 cells of an 11-point font: about 1000 x 600 pixels.
LANG=C.UTF-8 LC_ALL=C.UTF-8 xterm -ti vt340 -u8 -fa "DejaVu Sans Mono" -fs 11 -geometry 100x30+0+0 \
  -bg black -fg white -e "$RELAY" "$WORK/keys" "$WORK/out.log" sh -c "env -u QFV_GRAPHICS '$QFV'; echo \$? > '$WORK/exit'" &
XTERM_PID=$!

# Waits up to 8 s until the program has written the text.
wait_for() {
  local i
  for i in $(seq 80); do
    grep -qaF -- "$1" "$WORK/out.log" 2>/dev/null && return 0
    sleep 0.1
  done
  [ -n "${QFV_KEEP_LOG:-}" ] && cp "$WORK/out.log" "$QFV_KEEP_LOG"; fail "did not see: '$1'"
}
send() { printf '%b' "$1" >"$WORK/keys"; }
F1='\033OP'
F2='\033OQ'
F10='\033[21~'

wait_for "MAIN MENU"
send "$F1"; wait_for "TRANSFER MENU"
send "$F1"; wait_for "FE-FOIL.UNF"
send "FE-FOIL.UNF\r"
sleep 0.3
send "$F2"; wait_for "EDITOR MENU"
send "$F1"; wait_for "Chn:"
wait_for "\"1;1;"
sleep 0.5
xwd -root -silent >"$WORK/shot.xwd" || fail "no screenshot"
convert "$WORK/shot.xwd" "$WORK/shot.png" || fail "screenshot not converted"
if [ -n "${QFV_KEEP_SHOT:-}" ]; then cp "$WORK/shot.png" "$QFV_KEEP_SHOT"; SHOT_KEPT=$QFV_KEEP_SHOT; fi

# The xterm window's size, and the size of the image sent.
geometry=$(grep -aoE '"1;1;[0-9]+;[0-9]+' "$WORK/out.log" | head -1 | cut -d';' -f3,4)
width=${geometry%;*}
height=${geometry#*;}
[ "$width" -le 800 ] && [ "$height" -le 480 ] || fail "an image of $width x $height is larger than the terminal takes"

# Lit pixels in the band between the header and status rows, across the middle of the window:
# the frame's long lines and the points. The text rows alone leave it black.
lit() { convert "$WORK/shot.png" -crop "$1" +repage -threshold 30% -format "%[fx:round(mean*w*h)]" info:; }
middle=$(lit 900x330+50+120)
[ "$middle" -gt 1500 ] || fail "the picture area is (nearly) black: $middle lit pixels"
# A frame line: some pixel row of the picture area lit over most of its width.
brightest_row() {
  convert "$1" -crop 900x420+50+80 +repage -threshold 30% -scale 1x420! -format "%[fx:round(maxima*100)]" info:
}
frame=$(brightest_row "$WORK/shot.png")
[ "$frame" -gt 60 ] || fail "no frame line (the brightest row is lit over $frame% of the width)"

send "$F10"; wait_for "MAIN MENU"
sleep 0.3
xwd -root -silent | convert xwd:- "$WORK/after.png"
if [ -n "${QFV_KEEP_SHOT:-}" ]; then cp "$WORK/after.png" "${QFV_KEEP_SHOT%.png}-after.png"; fi
# The menu's text rows only: no line across the window is left of the picture.
left=$(brightest_row "$WORK/after.png")
[ "$left" -lt 60 ] || fail "the picture stayed after leaving the view ($left% of a row lit)"
send '\033'; sleep 0.2; send 'q'
for i in $(seq 50); do [ -s "$WORK/exit" ] && break; sleep 0.1; done
[ "$(cat "$WORK/exit" 2>/dev/null)" = 0 ] || fail "the program did not end well"
exit 0
