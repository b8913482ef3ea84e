#!/usr/bin/env bash
# The program under valgrind, through a write, a read, a failing write and
# its message box, keys with modifiers and a resize: memcheck finds no error
# (an error makes the exit status 99).
RUNNER="valgrind -q --error-exitcode=99 --log-file=/dev/stderr"
source "$(dirname "$0")/tmux_session.sh"

start_program
wait_for "Read PowerOn ValueAO"

fill slot 1
fill total 4
fill channel 1
fill value 2.5
press write_ao
press read_ao
wait_for "Read AO: 2.5000"
fill slot 5
press write_ao
wait_for "Write AO error"
keys Enter
wait_until_gone "Write AO error"
keys Tab BTab C-Left M-x F5 S-Home
tmux -L "$socket" resize-window -t "$session" -x 100 -y 30
wait_for "Read PowerOn ValueAO"

keys Escape
wait_for "exit status 0"
