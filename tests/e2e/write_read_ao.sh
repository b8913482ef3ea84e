#!/usr/bin/env bash
# Writes 2.5 to channel 1 of the 4-channel module in slot 1 and reads it back.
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
screen

keys Escape
wait_for "exit status 0"
