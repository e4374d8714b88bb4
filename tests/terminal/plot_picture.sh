#!/usr/bin/env bash
# The plot view as a picture in a terminal without sixel graphics (tmux): braille dots for
# the plot, the status and help lines as text, the cursor moving, and on leaving the same
# menu text, cell for cell, as before the view.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

braille_shown() { tm capture-pane -p -t qfv | LC_ALL=C.UTF-8 grep -qP '[\x{2801}-\x{28FF}]'; }

start_shell
type_line "'$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"
load_demo_foil
before=$(tm capture-pane -p -t qfv)
keys F2
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys F1
# The frame's top line in dots, the status and help lines as text.
wait_for "⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀⣀"
wait_for "Chn: 511"
wait_for "FILE:FE-FOIL.UNF"
wait_for "F10:quit"
keys Right
wait_for "Chn: 512"
keys Down
wait_for "Chn: 512"
keys F10
wait_for " MAIN MENU                  QF/VELKAN 3.0"
for i in $(seq 50); do
  after=$(tm capture-pane -p -t qfv)
  [ "$after" = "$before" ] && break
  sleep 0.1
done
[ "$after" = "$before" ] || fail "the menu screen differs from before the picture: $(diff <(echo "$before") <(echo "$after") | cat -v)"
braille_shown && fail "dots of the picture are left on the text screen"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for_line "DONE-0"
exit 0
