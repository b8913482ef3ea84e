#!/usr/bin/env bash
# trelvik-rack watch on another maker's device, the imitation of a WAGO
# coupler served on a loopback port: the modules the library's calls reach,
# an output written beside it shown live, and "-" for the power-on and safe
# values the coupler does not keep.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"
export LC_ALL=C.UTF-8

start_serve --profile wago-750-352
profile_link="$LINK,profile=wago-750-352"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s watch \
    "env XDG_STATE_HOME='$serve_dir' '$rack_tool' watch --link '$profile_link'; echo \"watch status \$?\"; sleep 600"
wait_for "Slot 1  AO voltage  4 channels  0 V to 10 V" watch
wait_for "Slot 2  AO voltage  2 channels  -10 V to +10 V" watch
XDG_STATE_HOME="$serve_dir" "$rack_tool" set 1.1 output 5 --link "$profile_link"
wait_for "   1      5.0002 V  [" watch
screen watch | grep -E "^ +1 +5.0002 V +\[.*\] +- +-" >/dev/null ||
    { screen watch >&2; echo "power-on and safe values not shown as -" >&2; exit 1; }
tmux -L "$socket" send-keys -t watch q
wait_for "watch status 0" watch
