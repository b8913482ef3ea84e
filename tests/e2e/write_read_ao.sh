#!/usr/bin/env bash
# Writes 2.5 to channel 1 of the 4-channel module in slot 1 and reads it back.
source "$(dirname "$0")/tmux_session.sh"

start_program
wait_for "Read PowerOn ValueAO"

# The focus starts in the slot field; the tab order is slot, total, channel,
# "Write AO", value, result, "Read AO".
keys 1 Tab 4 Tab 1 Tab Tab 2.5 BTab Space
keys Tab Tab Tab Space
wait_for "Read AO: 2.5000"
screen

keys Escape
wait_for "exit status 0"
