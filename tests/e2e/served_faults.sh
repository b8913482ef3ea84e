#!/usr/bin/env bash
# The program when the served rack is not there: no server at all, and a
# server killed while the program runs. Each command fails with its error box
# within the response time, the program keeps running, and works again once
# the server is back.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

# A port the server had and gave back: nothing listens there now.
start_serve
stop_serve
restart_program
address 1 4 0
read_result read_ao "Read AO error"
keys Enter
wait_until_gone "Read AO error"

# The server comes; the same program, without a restart, reaches it.
start_serve
fill value 3
press write_ao
read_result read_ao "Read AO: 3.0000"

# Killed as a power cut takes it: the next command fails, the program stays.
kill_serve
fill value 4
press write_ao
expect_error "Write AO error"
press reset_wdt
expect_error "Reset Module WDT error"
wait_for "Read PowerOn ValueAO"

# Back again: its outputs powered up at their power-on values (0).
start_serve
read_result read_ao "Read AO: 0.0000"
press write_ao
read_result read_ao "Read AO: 4.0000"
screen

keys Escape
wait_for "exit status 0"
