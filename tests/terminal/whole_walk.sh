#!/usr/bin/env bash
# A first session on the demo data, typed as a person would: the raw double spectrum picked,
# folded at the searched point, calibrated, the sextet read, start values, the fit, the plot of
# data and fit, the report into its file, the status saved on leaving; then a second start
# that restores the status and reports the same parameters again, with their errors.
source "$(dirname "$0")/support/tmux_session.bash" "$@"

SPECTRA="$WORK/SPECTRA"
screen_text() { tm capture-pane -p -t qfv; }
braille_shown() { screen_text | LC_ALL=C.UTF-8 grep -qP '[\x{2801}-\x{28FF}]'; }
# Name, value and error of every parameter row of a report file.
report_rows() {
  tr -d '\r' <"$1" | awk '/^ Parameter +Value +Error/ {on = 1; next}
    on && NF == 0 && rows {exit}
    on && NF >= 3 {rows++; v = $(NF - 1); e = $NF; $NF = ""; $(NF - 1) = ""; sub(/ +$/, ""); print $0 "|" v "|" e}'
}

start_shell
type_line "'$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"

# TRANSFER F1: the picker lists the demo spectra; the name is typed into its name box.
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys F1
wait_for "FE-FOIL.ASC"
wait_for "FE-FOIL.UNF"
tm send-keys -t qfv -l "FE-FOIL.ASC"
wait_for "FE-FOIL.ASC   "
keys Enter
wait_for " MAIN MENU                  QF/VELKAN 3.0"

# EDITOR (the highlighted item after a load), F5 with the automatic search.
keys Enter
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys F5
wait_for 'Hit "A" for automatic folding point search:'
keys A
wait_for "512.5           "
screen_text | grep -qE '512\.5 +[0-9.]+ <<-<<' || fail "the search did not mark channel 512.5"
wait_for "Recommended folding point:  512.5"
wait_for "New folding point or ENTER:"
keys Enter
wait_for " EDITOR MENU                QF/VELKAN 3.0"

# FIT F1: a linear calibration.
keys Escape
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys F3
wait_for " FIT MENU                   QF/VELKAN 3.0"
keys F1
wait_for "MM/S per channel or        ENTER:    1.0000   ?"
type_line "0.03125"
wait_for "Channel per mm/s or      ENTER:   32.0000   ?"
keys Enter
wait_for "Zero-velocity channel or ENTER:"
type_line "256.5"
wait_for "Any key to continue"
keys Space
wait_for " FIT MENU                   QF/VELKAN 3.0"

# FIT F2: the sextet T-matrix from its directory; the working copy is written.
keys F2
wait_for "FESEXT.TM"
tm send-keys -t qfv -l "FESEXT.TM"
keys Enter
wait_for "Alpha-iron sextet: Isomer shift, Hyperfine field (T), Quadrupole shift"
wait_for "Line width"
[ -f "$WORK/%@%.TMX" ] || fail "no working copy %@%.TMX"
tr -d '\r' <"$WORK/%@%.TMX" | tail -n 1 | grep -q '^ETM' || fail "the working copy does not end with ETM"
keys Space
wait_for " FIT MENU                   QF/VELKAN 3.0"

# FIT F3: start values, nothing fixed.
keys F3
wait_for "Enter values for parameters to fit (RETURN to keep)"
for value in 2.0E6 4.0E4 0 33 0 0.25; do
  before=$(screen_text | grep -c '?')
  type_line "$value"
  for i in $(seq 50); do [ "$(screen_text | grep -c '?')" -gt "$before" ] && break; sleep 0.1; done
done
wait_for "Number of params to fix or RETURN:"
keys Enter
wait_for "No param fixed"
wait_for "Any key to continue"
keys Space
wait_for " FIT MENU                   QF/VELKAN 3.0"

# FIT F5: the iterations, answered N until the fit has converged.
keys F5
wait_for "ITERATION"
for i in $(seq 300); do
  s=$(screen_text)
  echo "$s" | grep -qF " FIT MENU                   QF/VELKAN 3.0" && break
  if echo "$s" | grep -qE 'STOP FIT \(Y/N\): *$'; then keys N; fi
  sleep 0.1
done
wait_for " FIT MENU                   QF/VELKAN 3.0"

# FIT F4: data and fit as a picture, with the view's file line.
keys F4
for i in $(seq 100); do braille_shown && break; sleep 0.1; done
braille_shown || fail "no picture of data and fit"
wait_for "FILE:FE-FOIL.ASC"
keys F10
wait_for " FIT MENU                   QF/VELKAN 3.0"
braille_shown && fail "dots of the picture are left on the menu"

# FIT F0: option 16 = -8 (the report into its file only), then FIT F6.
keys F10
wait_for "ENTER/ESC to quit:"
keys C
wait_for "Item number to change and/or ENTER:"
type_line "16"
wait_for "New value:"
tm send-keys -t qfv -l -- "-8"  # after --, so tmux does not take it for a flag
keys Enter
wait_for "ENTER/ESC to quit:"
keys Enter
wait_for " FIT MENU                   QF/VELKAN 3.0"
# The report goes to its file alone ("Reportfile : FE-FOIL.REP" flashes by): the menu comes
# back without a report screen to page through.
keys F6
for i in $(seq 100); do [ -s "$SPECTRA/FE-FOIL.REP" ] && break; sleep 0.1; done
wait_for " FIT MENU                   QF/VELKAN 3.0"
[ -f "$SPECTRA/FE-FOIL.REP" ] || fail "no report file"
grep -q "STATUS: Fit convergent" "$SPECTRA/FE-FOIL.REP" || fail "the report does not say the fit converged"
grep -q "File     : FE-FOIL.ASC" "$SPECTRA/FE-FOIL.REP" || fail "the report does not name the spectrum"
first=$(report_rows "$SPECTRA/FE-FOIL.REP")
[ "$(echo "$first" | wc -l)" -eq 6 ] || fail "the report lists not 6 parameters: $first"
echo "$first" | grep -q '^Hyperfine field|32\.99' || fail "no field near 33 T: $first"
cp "$SPECTRA/FE-FOIL.REP" "$WORK/first.rep"

# MAIN ESC and E: the status saved on leaving.
keys Escape
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys Escape
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys E
wait_for "Good-bye from  QF/VELKAN  3.0"
wait_for_line "DONE-0"
[ "$(stat -c %s "$WORK/COMMON.DAT")" -eq 62636 ] || fail "COMMON.DAT is not 62636 bytes"
[ "$(head -c 1 "$WORK/COMMON.DAT" | od -An -tx1 | tr -d ' ')" = 4b ] || fail "COMMON.DAT lacks its file mark"
[ "$(tail -c 1 "$WORK/COMMON.DAT" | od -An -tx1 | tr -d ' ')" = 82 ] || fail "COMMON.DAT lacks its end mark"
cmp -s "$WORK/QFV.PIF" "$SOURCE_DIR/examples/demo/QFV.PIF" || fail "the profile changed without S"

# A second start: TRANSFER F6 restores, and FIT F6 reports the same fit again.
rm "$SPECTRA/FE-FOIL.REP"
type_line "clear; '$QFV'; echo DONE-\$?"
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys F1
wait_for " TRANSFER MENU              QF/VELKAN 3.0"
keys F6
wait_for " FIT MENU                   QF/VELKAN 3.0"
keys F6
for i in $(seq 100); do [ -s "$SPECTRA/FE-FOIL.REP" ] && break; sleep 0.1; done
wait_for " FIT MENU                   QF/VELKAN 3.0"
[ -f "$SPECTRA/FE-FOIL.REP" ] || fail "no report file after the restore"
second=$(report_rows "$SPECTRA/FE-FOIL.REP")
# The same names and values, character for character; errors measured again, not 0.0.
[ "$(echo "$first" | cut -d'|' -f1,2)" = "$(echo "$second" | cut -d'|' -f1,2)" ] ||
  fail "the restored report has other values: $(diff <(echo "$first") <(echo "$second"))"
paste -d'|' <(echo "$first") <(echo "$second") | awk -F'|' '{
    if ($6 + 0 == 0 || $3 - $6 > 0.01 * $3 || $6 - $3 > 0.01 * $3) { print "error of " $1 ": " $3 " then " $6; bad = 1 }
  } END { exit bad }' || fail "the restored errors differ"
grep -q "Strong correlation between parameters:" "$SPECTRA/FE-FOIL.REP" || fail "no correlations after the restore"
diff <(tr -d '\r' <"$WORK/first.rep" | grep -v -e 'Date     :' -e '^  [A-Z].*[0-9]$') \
  <(tr -d '\r' <"$SPECTRA/FE-FOIL.REP" | grep -v -e 'Date     :' -e '^  [A-Z].*[0-9]$') >/dev/null ||
  fail "the restored report differs beyond the date and the numbers of its rows"
keys Escape
wait_for " EDITOR MENU                QF/VELKAN 3.0"
keys Escape
wait_for " MAIN MENU                  QF/VELKAN 3.0"
keys Escape
wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
keys q
wait_for_line "DONE-0"
exit 0
