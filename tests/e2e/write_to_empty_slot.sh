#!/usr/bin/env bash
# A write to slot 5, which holds no module, brings up the command's error.
source "$(dirname "$0")/tmux_session.sh"

start_program
wait_for "Read PowerOn ValueAO"

fill slot 5
fill total 4
fill channel 1
fill value 2.5
press write_ao
wait_for "Write AO error"
screen

# The box goes with Enter; the dialog stays until Escape.
keys Enter
wait_until_gone "Write AO error"
wait_for "Read PowerOn ValueAO"
keys Escape
wait_for "exit status 0"
