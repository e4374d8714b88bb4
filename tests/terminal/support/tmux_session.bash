# Shared by the terminal tests: a private tmux server with a shell in a 100 x 30 window,
# started in a fresh copy of the demo directory. Usage: source it with "$@" = qfv source-dir.
set -u

QFV=$(realpath -- "$1" 2>/dev/null || echo "$1")
SOURCE_DIR=$(realpath -- "$2" 2>/dev/null || echo "$2")
SOCKET="qfv-test-$$"
WORK=$(mktemp -d)

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  tm capture-pane -p -t qfv >&2 2>/dev/null
  exit 1
}

# Starts the shell; qfv itself is typed at its prompt, as a person would start it.
start_shell() {
  [ -x "$QFV" ] || { echo "FAIL: no program at $QFV" >&2; exit 1; }
  if [ -d "$SOURCE_DIR/examples/demo" ]; then cp -R "$SOURCE_DIR/examples/demo/." "$WORK/"; fi
  tm new-session -d -s qfv -x 100 -y 30 -c "$WORK" \
    "env -u TMUX LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='prompt\$ ' sh" || fail "tmux did not start"
  wait_for 'prompt$'
}

# Waits up to 10 s until the pane shows the text (fixed string); fails otherwise.
wait_for() {
  local i
  for i in $(seq 100); do
    if tm capture-pane -p -t qfv | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "did not see: '$1'"
}

# Waits until some line of the pane is exactly the text.
wait_for_line() {
  local i
  for i in $(seq 100); do
    if tm capture-pane -p -t qfv | grep -qxF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "did not see the line: '$1'"
}

keys() { tm send-keys -t qfv "$@"; }

# Types a command line at the shell prompt.
type_line() { tm send-keys -t qfv -l -- "$1"; tm send-keys -t qfv Enter; }

# From the MAIN MENU: TRANSFER F1 and the demo foil chosen in the picker, back in the MAIN MENU.
load_demo_foil() {
  keys F1
  wait_for " TRANSFER MENU              QF/VELKAN 3.0"
  keys F1
  wait_for "FE-FOIL.UNF"
  tm send-keys -t qfv -l "FE-FOIL.UNF"
  keys Enter
  wait_for " MAIN MENU                  QF/VELKAN 3.0"
}
