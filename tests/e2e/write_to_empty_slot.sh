#!/usr/bin/env bash
# A write to slot 5, which holds no module, brings up the command's error.
source "$(dirname "$0")/tmux_session.sh"

start_program
wait_for "Read PowerOn ValueAO"

keys 5 Tab 4 Tab 1 Tab Tab 2.5 BTab Space
wait_for "Write AO error"
screen

# The box goes with Enter; the dialog stays until Escape.
keys Enter
wait_until_gone "Write AO error"
wait_for "Read PowerOn ValueAO"
keys Escape
wait_for "exit status 0"
