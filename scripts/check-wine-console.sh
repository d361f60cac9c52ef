#!/usr/bin/env bash
# The Windows build used as a person uses it: `wine norvelta.exe` started from
# a shell in a tmux pane, which gives it a real Windows console over that
# terminal. Keys are typed into the pane and the screen is read back from it.
# Checks the clearing, the echo of typed answers, the statement's figures,
# the farewell's single key (type-ahead ignored, an arrow key as one key,
# Ctrl-C as a key, where at a prompt it interrupts), Ctrl-Z then Enter as the
# end of the input (after which the farewell waits for no key), no clearing
# under TERM=dumb, exit status 0 and the terminal modes afterwards.
#
#   bash scripts/check-wine-console.sh      # after scripts/check-windows.sh
#
# NORVELTA_EXE names another .exe to check. Every wait has a generous
# deadline; nothing here depends on how fast the machine is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-env.sh
exe=$(realpath "${NORVELTA_EXE:-build-windows/norvelta.exe}")
work=$(mktemp -d)
runs=0
tmux=(tmux -L "norvelta-wine-$$-$runs" -f /dev/null)
console=
cleanup() {
  # A console held back by a failed check must not stay stopped.
  if [ -n "$console" ]; then kill -CONT "$console" 2>/dev/null || true; fi
  "${tmux[@]}" kill-server >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# One Wine server for every run, with Wine's services started away from the
# terminal under test (see scripts/check-windows.sh).
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null || true  # or the one already running
wineboot --init >/dev/null 2>&1 </dev/null || true

screen() { "${tmux[@]}" capture-pane -p -t check; }

fail() {
  echo "FAILED: $*" >&2
  echo "---- screen ----" >&2
  screen >&2 || true
  exit 1
}

# Runs the command every 0.1 s until it succeeds, for at most a minute;
# fails with the message otherwise.
wait_until() {
  local message=$1 i
  shift
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$message"
}

shows() { screen | grep -F -- "$1" >/dev/null; }
shows_line() { screen | grep -xE -- "$1" >/dev/null; }

# Waits until the screen shows the text.
wait_for() { wait_until "the screen never showed: $1" shows "$1"; }

# Waits until a whole line of the screen matches the extended regex.
wait_line() { wait_until "no line of the screen matched: $1" shows_line "$1"; }

# Waits for the program to end; its exit status is then in $work/status.
wait_exit() { wait_until "the program did not end" test -s "$work/status"; }

type_keys() { "${tmux[@]}" send-keys -t check "$@"; }

# The process id of Wine's console on the pane's terminal.
console_pid() {
  local tty
  tty=$("${tmux[@]}" display-message -p -t check '#{pane_tty}')
  ps -t "${tty#/dev/}" -o pid=,args= | awk '/conhost\.exe/ && !found { print $1; found = 1 }'
}

# Waits until at least $1 typed bytes wait unread on the pane's terminal
# (Linux's FIONREAD).
wait_pending() {
  local tty
  tty=$("${tmux[@]}" display-message -p -t check '#{pane_tty}')
  wait_until "the typed keys never reached the terminal" perl -e '
    sysopen(my $t, $ARGV[0], 0x900) or exit 1; my $n = pack("i", 0);
    ioctl($t, 0x541B, $n) or exit 1; exit(unpack("i", $n) >= $ARGV[1] ? 0 : 1)' \
    "$tty" "$1"
}

# Starts the program in a fresh pane from a shell, as a person would, with the
# shell's susp character undefined so that Ctrl-Z reaches the program. The
# terminal modes are saved before and after the run. Each run has a tmux
# server of its own: a client that starts while the previous server is still
# shutting down can reach that server and fail.
start() {
  "${tmux[@]}" kill-server >/dev/null 2>&1 || true
  runs=$((runs + 1))
  tmux=(tmux -L "norvelta-wine-$$-$runs" -f /dev/null)
  rm -f "$work/status" "$work/before" "$work/after"
  "${tmux[@]}" new-session -d -s check -x 100 -y 40 \
    "env PS1='$ ' TERM=${1:-xterm} bash --norc --noprofile"
  "${tmux[@]}" pipe-pane -t check -o "cat > $work/raw"
  wait_for '$'
  type_keys -l "stty susp undef; stty -g > $work/before; wine '$exe'; echo \$? > $work/status; stty -g > $work/after; clear"
  type_keys Enter
  wait_for "Agree ?(n to exit)"
}

# Requires the terminal modes as they were before the run.
expect_modes_kept() {
  wait_until "$1: the modes after the run were never saved" test -s "$work/after"
  cmp -s "$work/before" "$work/after" || fail "$1: terminal modes changed: $(cat "$work/before") -> $(cat "$work/after")"
}

# Requires status 0 and the terminal modes as they were before the run.
expect_clean_exit() {
  wait_exit
  [ "$(cat "$work/status")" = 0 ] || fail "$1: exit status $(cat "$work/status")"
  expect_modes_kept "$1"
}

# Waits until the top line of the screen, where a cleared screen starts, is
# the text; fails with the reason otherwise.
wait_top() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ "$(screen | sed -n 1p)" = "$1" ] && return 0
    [ -s "$work/status" ] && fail "$2: the program ended already"
    sleep 0.1
  done
  fail "$2"
}

# Answers every question of a one-installment account, up to the farewell.
reach_farewell() {
  type_keys y Enter
  wait_for "Principal        Rs.:"
  type_keys -l "1 1 1 m 1"
  type_keys Enter
  wait_for "Enter the installment number (1 to 1) :"
  type_keys 1 Enter
  wait_for "Do you want to continue (y/n)?"
  type_keys n Enter
  wait_for "Do you want to continue with new account (y/n)?"
  type_keys n Enter
  wait_for "Press any key to exit..."
}

echo "== a whole session: clearing, echo, figures, the farewell's key"
start
type_keys y Enter
wait_for "Principal        Rs.:"
wait_top "Please Enter the details of the new Account" "entry screen not cleared"
screen | grep -F "QUEX NORVELTA" >/dev/null && fail "the notice is still on the entry screen"
# Each answer must show behind its prompt. (Wine's console may put the echo
# of keys typed before the read began one column further on.)
answers=("Principal        Rs.:|100000" "Interest Rate       :|12"
         "No. of Installments :|12" "____________________:|m" "EMI Amount       Rs.:|8884.88")
for a in "${answers[@]}"; do
  prompt=${a%|*} answer=${a#*|}
  wait_for "$prompt"
  type_keys -l "$answer"
  type_keys Enter
  # The summary screen clears the last answer away at once; the terminal's
  # record of what was written shows its echo.
  [ "$answer" = 8884.88 ] && break
  wait_line "$prompt +$answer"
done
wait_for "Enter the installment number (1 to 12) :"
wait_top "DETAILS OF ACCOUNT" "summary screen not cleared"
perl -0ne 'exit !/EMI Amount       Rs\.:(?:(?!DETAILS).)*8884\.88(?:(?!DETAILS).)*DETAILS OF ACCOUNT/s' "$work/raw" ||
  fail "the EMI answer was not echoed"
type_keys 1 2 Enter
wait_for "Enter the installment number (1 to 12) : 12"
wait_for "Do you want to continue (y/n)?"
# Every line of the statement, as the piped transcript has it.
sed -n '/^Account as per Installment Number 12$/,/^\^\^\^/p' tests/golden/typical.out |
  sed 's/ *$//' | while IFS= read -r line; do
    screen | grep -xF -- "$line" >/dev/null || fail "statement line missing: $line"
  done
type_keys n Enter
wait_for "Do you want to continue with new account (y/n)?"
# A key typed along with the last answer must not answer the farewell. The
# console holds back while the keys are typed, so that it takes the answer
# and the key in one go, as from a fast typist, however the machine
# schedules it; it goes on once the terminal holds all three bytes.
console=$(console_pid)
kill -STOP "$console"
type_keys n Enter x
wait_pending 3
kill -CONT "$console"
wait_for "Press any key to exit..."
wait_top "Thank You For Using" "farewell screen not cleared"
sleep 2
[ -s "$work/status" ] && fail "the key typed with the last answer ended the farewell"
type_keys k
expect_clean_exit "whole session"

echo "== an arrow key at the farewell is one key"
start
reach_farewell
# The console takes the arrow's three bytes in one go, as a terminal sends
# them, however the machine schedules it.
console=$(console_pid)
kill -STOP "$console"
type_keys Up
wait_pending 3
kill -CONT "$console"
expect_clean_exit "arrow key"
# Nothing of the arrow's sequence is left over for the shell.
type_keys -l "echo after-the-arrow"
type_keys Enter
wait_for "after-the-arrow"
screen | grep -x '\$ echo after-the-arrow' >/dev/null || fail "the arrow left bytes behind"

echo "== Ctrl-C at a prompt interrupts; at the farewell it is a key"
# At a line prompt Ctrl-C ends the program with a failure status, so the
# status 0 below shows that the farewell took it as its key.
start
type_keys y Enter
wait_for "Principal        Rs.:"
type_keys C-c
wait_exit
[ "$(cat "$work/status")" != 0 ] || fail "Ctrl-C at a prompt reported success"
expect_modes_kept "Ctrl-C at a prompt"
start
reach_farewell
type_keys C-c
expect_clean_exit "Ctrl-C"

echo "== Ctrl-Z then Enter at the principal prompt ends the input"
start
type_keys y Enter
wait_for "Principal        Rs.:"
type_keys C-z Enter
# Every question left counts as declined and, as after a Ctrl-D on Unix, the
# farewell waits for no key once the input has ended: the program ends by
# itself. The shell's clear then wipes the pane, so the terminal's record
# of what was written shows the farewell.
expect_clean_exit "Ctrl-Z"
grep -aF "Press any key to exit..." "$work/raw" >/dev/null || fail "no farewell after Ctrl-Z"
grep -aF "Do you want to continue with new account (y/n)?" "$work/raw" >/dev/null ||
  fail "the questions after Ctrl-Z were not shown as declined"

echo "== TERM=dumb: the console is never cleared"
start dumb
reach_farewell
# The farewell follows the last question on the screen, not at the top of
# a cleared one.
shows "Do you want to continue with new account (y/n)?" || fail "a console with TERM=dumb was cleared"
type_keys k
expect_clean_exit "TERM=dumb"

echo "Wine console: clearing, echo, figures, farewell key, arrow, Ctrl-C, Ctrl-Z, TERM=dumb, status 0, modes kept"
