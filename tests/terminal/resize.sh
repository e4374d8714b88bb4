#!/usr/bin/env bash
# The terminal resized in a menu, the picker, a dialog and the plot view: the screen is drawn
# again, centred, and the program goes on where it was. A terminal too small says so and
# takes no keys until it is large enough again. A terminal without colours shows the
# highlighted item in reverse video.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

screen_text() { tm capture-pane -p -t qfv; }
braille_shown() { screen_text | LC_ALL=C.UTF-8 grep -qP '[\x{2801}-\x{28FF}]'; }
size() { tm resize-window -t qfv -x "$1" -y "$2"; }

# Waits until a line starts with exactly n blanks and then the text: the 80 x 25 screen
# centred in a terminal of the given width.
wait_centred() {
  local width=$1 column=$2 text=$3 i
  local blanks=$(((width - 80) / 2 + column))
  for i in $(seq 100); do
    if screen_text | grep -qE "^ {$blanks}$(printf '%s' "$text" | sed 's/[][\.*^$()+?{}|/]/\\&/g')"; then return 0; fi
    sleep 0.1
  done
  fail "did not see '$text' at column $column of a $width-wide terminal"
}

too_small_then_back() {
  local where=$1
  size 70 20
  wait_for "Terminal too small: need 80 x 25, have 70 x 20. Please enlarge it."
  # A key typed now would act on a screen nobody sees: it is not taken.
  keys Escape
  sleep 0.3
  size 100 30
}

start_shell
type_line "'$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"

# A menu.
size 120 40
wait_centred 120 17 "MAIN MENU                  QF/VELKAN 3.0"
wait_centred 120 26 "F1: TRANSFER MENU"
too_small_then_back menu
wait_centred 100 17 "MAIN MENU                  QF/VELKAN 3.0"

# The picker, with its name box open.
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys F1
wait_for "FE-FOIL.UNF"
tm send-keys -t qfv -l "FE-FO"
size 90 27
wait_for "FE-FOIL.UNF"
wait_for "FE-FO "
too_small_then_back picker
wait_for "FE-FOIL.UNF"
tm send-keys -t qfv -l "IL.UNF"
keys Enter
wait_for " MAIN MENU                  QF/VELKAN 3.0"

# A dialog: the title editor, its line half typed.
keys F2
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys F2
wait_for "Editor commands :"
size 81 26
wait_for "Editor commands :"
too_small_then_back dialog
wait_for "Editor commands :"
keys End
tm send-keys -t qfv -l "X"
keys Enter
wait_for " EDITOR MENU                QF/VELKAN 3.0"

# The plot view.
keys F1
wait_for "F10:quit"
size 140 45
for i in $(seq 100); do braille_shown && break; sleep 0.1; done
braille_shown || fail "no picture after the resize"
wait_for "F10:quit"
too_small_then_back "plot view"
for i in $(seq 100); do braille_shown && break; sleep 0.1; done
braille_shown || fail "no picture after the terminal was large enough again"
keys Right
wait_for "Chn: 512"
keys F10
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for_line "DONE-0"

# A terminal without colours: no colour at all, the highlighted item in reverse video.
type_line "clear; TERM=vt100 '$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"
styled=$(tm capture-pane -p -e -t qfv)
echo "$styled" | grep -qE $'\e\\[[0-9;]*(3[0-7]|4[0-7]|38;|48;)[0-9;]*m' && fail "colours on a terminal without them"
echo "$styled" | grep -E 'F1: TRANSFER MENU' | grep -qE $'\e\\[[0-9;]*7[0-9;]*m *F1: TRANSFER MENU' ||
  fail "the highlighted item is not in reverse video"
echo "$styled" | grep -E 'F2: EDITOR MENU' | grep -qE $'\e\\[[0-9;]*7' && fail "an item not highlighted is in reverse video"
keys Down
for i in $(seq 50); do
  tm capture-pane -p -e -t qfv | grep -E 'F2: EDITOR MENU' | grep -qE $'\e\\[[0-9;]*7' && break
  sleep 0.1
done
tm capture-pane -p -e -t qfv | grep -E 'F2: EDITOR MENU' | grep -qE $'\e\\[[0-9;]*7' || fail "the highlight did not move"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for_line "DONE-0"
exit 0
