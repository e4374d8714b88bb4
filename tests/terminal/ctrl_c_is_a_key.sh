#!/usr/bin/env bash
# Ctrl-C in the terminal is a key for the menus (it leaves a menu as Escape does), never a
# signal that ends the program.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

start_shell
type_line "'$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys C-c
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys C-c
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for "Good-bye from  QF/VELKAN  3.0"
# An exit status of 0, not the 130 of a program ended by SIGINT.
wait_for_line "DONE-0"
exit 0
