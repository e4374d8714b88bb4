#!/usr/bin/env bash
# The plot view in braille and in blocks: the axis numbers of the demo spectrum read as text
# at their rows (counts left of the frame, channels under it) and the exponent of the counts
# just above and after "*10".
source "$(dirname "$0")/support/tmux_session.bash" "$@"

start_shell
for style in braille blocks; do
  type_line "QFV_GRAPHICS=$style '$QFV'; echo DONE-\$?"
  wait_for " MAIN MENU                  QF/VELKAN 3.0"
  load_demo_foil
  keys F2
  wait_for " EDITOR MENU                QF/VELKAN 3.0"
  keys F1
  wait_for "Chn: 511"
  screen=$(tm capture-pane -p -t qfv)
  # The channel scale of 1024 channels: ticks every 200, labelled as numbers on one row.
  echo "$screen" | grep -qE '^ +200 +400 +600 +800 +1000 *$' || fail "$style: no channel labels row"
  # Count labels in thousands, one above the other at the left edge, each on its own row.
  for label in 1005 990 975 960 945; do
    echo "$screen" | grep -qE "^ +$label [^0-9]" || fail "$style: no count label $label"
  done
  rows=$(echo "$screen" | grep -nE '^ +(1005|990|975|960|945) ' | cut -d: -f1 | tr '\n' ' ')
  [ "$(echo $rows | wc -w)" = 5 ] || fail "$style: count labels share rows: $rows"
  # The exponent 3 (thousands) sits right after "*10", one row up.
  echo "$screen" | awk '
    { line[NR] = $0 }
    index($0, "*10") { n = NR; c = index($0, "*10") }
    END { exit !(n > 1 && substr(line[n - 1], c + 3, 1) == "3" && substr(line[n - 1], c + 2, 1) == " ") }' ||
    fail "$style: no exponent 3 after *10"
  keys F10
  wait_for " MAIN MENU                  QF/VELKAN 3.0"
  keys Escape
  wait_for " Q: QUIT    E: END, status saved   ESC: cancel:"
  keys q
  wait_for_line "DONE-0"
  tm send-keys -t qfv -l "clear"; keys Enter
done
exit 0
