#!/usr/bin/env bash
# TRANSFER F1 in the demo workspace: the file picker lists the spectrum directory of the
# profile, and ESC leaves it for the TRANSFER menu again.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

start_shell
type_line "'$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys F1
wait_for "C:\\SPECTRA\\"
wait_for "FE-FOIL.ASC"
wait_for "FE-FOIL.UNF"
wait_for "DOUBLET.ASC"
wait_for "<DIR>"
wait_for "Matching files: 3"
keys Escape
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys Escape
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for_line "DONE-0"
exit 0
