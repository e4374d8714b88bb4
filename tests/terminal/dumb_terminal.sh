#!/usr/bin/env bash
# A terminal that cannot address its cursor is refused with a message, as a missing TERM
# is, instead of the screen being drawn on one line.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

start_shell
type_line "clear; TERM=dumb '$QFV'; echo DONE-\$?"
wait_for "qfv: needs a terminal that can place its cursor, and TERM=dumb cannot (set TERM to the one in use)"
wait_for_line "DONE-2"
tm capture-pane -p -t qfv | grep -qF "MAIN MENU" && fail "the menu was drawn on a dumb terminal"
type_line "clear; env -u TERM '$QFV'; echo DONE-\$?"
wait_for "qfv: needs a terminal (standard input and output must be a terminal that TERM describes)"
wait_for_line "DONE-2"
exit 0
