#!/usr/bin/env bash
# SIGTERM and SIGHUP in a dialog, in the plot view, during a fit, during a transfer and in the
# middle of a save: each time the program dies of the signal, the shell gets its terminal back
# in its own modes, and no file is left half written, neither in place of a good one nor
# beside it.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

screen_text() { tm capture-pane -p -t qfv; }
braille_shown() { screen_text | LC_ALL=C.UTF-8 grep -qP '[\x{2801}-\x{28FF}]'; }

# Starts the program from the shell; the pid written is the program's own after the exec.
PID=""
start_program() {
  rm -f "$WORK/qfv.pid"
  type_line "clear; sh -c 'echo \$\$ >qfv.pid; exec \"\$0\"' '$QFV'; echo DONE-\$?"
  wait_for " MAIN MENU                  QF/VELKAN 3.0"
  PID=$(cat "$WORK/qfv.pid" 2>/dev/null)
  [ -n "$PID" ] || fail "no pid"
}

# Sends the signal; the program must end with 128 + its number and the terminal be sane.
signal_and_check() {
  local sig=$1 status=$2 where=$3
  kill -s "$sig" "$PID" || fail "$where: no process $PID"
  wait_for_line "DONE-$status"
  type_line "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?icanon|-?echo' | tr '\n' ' '; echo MODES"
  wait_for "icanon echo MODES"
  # No dots of a picture and no menu left over on the shell's screen.
  braille_shown && fail "$where: the picture stays on the terminal"
  screen_text | grep -qF "QF/VELKAN 3.0" && fail "$where: the program's screen stays on the terminal"
  ls -A "$WORK" "$WORK/SPECTRA" | grep -q 'qfvtmp' && fail "$where: a temporary file was left"
  type_line "clear"
}

start_shell
printf 'status before\r\n' >"$WORK/COMMON.DAT"

# In a dialog: the options editor asking for an item.
start_program
keys F5
wait_for "C(hange)    L(oad)    S(ave profile)     ENTER/ESC to quit:"
keys C
wait_for "Item number to change and/or ENTER:"
signal_and_check TERM 143 "options dialog"

# In the plot view, the terminal hung up.
start_program
load_demo_foil
keys F2
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys F1
wait_for "F10:quit"
signal_and_check HUP 129 "plot view"

# During a fit, between two iterations.
start_program
load_demo_foil
keys Enter
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys F5
wait_for 'Hit "A" for automatic folding point search:'
keys A
wait_for "New folding point or ENTER:"
keys Enter
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys Escape
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys F3
wait_for " FIT MENU                   QF/VELKAN 3.0"
keys F2
wait_for "FESEXT.TM"
tm send-keys -t qfv -l "FESEXT.TM"
keys Enter
wait_for "Line width"
keys Space
wait_for " FIT MENU                   QF/VELKAN 3.0"
keys F3
wait_for "Enter values for parameters to fit (RETURN to keep)"
for value in 2.0E6 4.0E4 0 33 0 0.25 ""; do type_line "$value"; sleep 0.2; done
wait_for "Any key to continue"
keys Space
wait_for " FIT MENU                   QF/VELKAN 3.0"
keys F5
wait_for "STOP FIT (Y/N):"
signal_and_check TERM 143 "fit"

# During a transfer: COM1 is a terminal line on which no analyser answers.
tm new-window -d -t qfv: -n line "sleep 600"
LINE=$(tm display-message -p -t qfv:line '#{pane_tty}')
type_line "export QFV_COM1=$LINE"
start_program
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys F2
wait_for "O/P spectrum-filename (ENTER to escape):"
type_line "LINE"
wait_for "Enter Sprectrum title (<72 chars ):"
keys Enter
wait_for "Number of channels to read:"
type_line "512"
keys Enter
sleep 1
kill -0 "$PID" 2>/dev/null || fail "the transfer ended at once"
signal_and_check TERM 143 "transfer"
[ -e "$WORK/SPECTRA/LINE.ASC" ] && fail "the interrupted transfer wrote a spectrum"
tm kill-window -t qfv:line

# A pipe and a link planted at the temporary name older versions used: the save neither
# waits on the pipe nor writes through the link. (A signal in the middle of a save is tested
# by the unit tests, which can stop a save half way.)
start_program
load_demo_foil
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
mkfifo "$WORK/.COMMON.DAT.qfvtmp"
printf 'victim\n' >"$WORK/VICTIM"
ln -s VICTIM "$WORK/.COMMON.DAT.qfvtmp.1"
keys F5
for i in $(seq 50); do [ "$(stat -c %s "$WORK/COMMON.DAT")" = 62636 ] && break; sleep 0.1; done
[ "$(stat -c %s "$WORK/COMMON.DAT")" = 62636 ] || fail "the save did not end"
[ -p "$WORK/.COMMON.DAT.qfvtmp" ] || fail "the planted pipe was replaced"
[ "$(cat "$WORK/VICTIM")" = victim ] || fail "the save wrote through the planted link"
[ -L "$WORK/COMMON.DAT" ] && fail "COMMON.DAT became a link"
signal_and_check_files() { ls -A "$WORK" | grep 'qfvtmp' | grep -vxE '\.COMMON\.DAT\.qfvtmp(\.1)?'; }
[ -n "$(signal_and_check_files)" ] && fail "a temporary file was left: $(signal_and_check_files)"
kill -s TERM "$PID"
wait_for_line "DONE-143"
exit 0
