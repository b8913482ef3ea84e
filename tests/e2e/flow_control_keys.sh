#!/usr/bin/env bash
# Ctrl-S and Ctrl-Q are keys to the program, not the terminal's flow control:
# after a Ctrl-S the program still draws what is typed, and once it has
# ended the terminal has its flow control back.
source "$(dirname "$0")/tmux_session.sh"

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s "$session" \
    "env XDG_STATE_HOME='$state_dir' XDG_CONFIG_HOME='$state_dir' TRELVIK_LINK=builtin \
    '$program'; echo \"exit status \$?\"; stty -a | tr ' ' '\n' | grep -x -- '-\\?ixon'; sleep 600"
wait_for "Read PowerOn ValueAO"
keys C-s
keys 777
wait_for "777"
keys C-q Escape
wait_for "exit status 0"
wait_for "ixon"
if screen | grep -qx -- "-ixon"; then
    screen >&2
    echo "the terminal's flow control was not given back" >&2
    exit 1
fi
