#!/usr/bin/env bash
# The menus in a real terminal: MAIN, F1 to TRANSFER, back with Escape, the exit dialog,
# Q, the good-bye line and a terminal that works as before.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

start_shell
type_line "'$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys Escape
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for "Good-bye from  QF/VELKAN  3.0"
wait_for_line "DONE-0"
# The shell has its terminal back in its own modes.
type_line "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?icanon|-?echo' | tr '\n' ' '; echo"
wait_for "icanon echo"
exit 0
