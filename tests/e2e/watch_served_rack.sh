#!/usr/bin/env bash
# trelvik-rack watch beside the program, both on a rack served on a loopback
# port of the test's own: the values and bars the program writes, the
# watchdog counting down and expiring, and the served rack killed and
# started again.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

# The bars checked below are drawn with block characters, which only a UTF-8
# locale shows (C.UTF-8 is built into the C library); without one the view
# falls back to '#' and '.'. The test pins its locale rather than inherit one.
export LC_ALL=C.UTF-8

start_watch() {
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s watch \
        "env XDG_STATE_HOME='$serve_dir' '$rack_tool' watch $*; echo \"watch status \$?\"; sleep 600"
}

# Nothing listens on the port any more: one line and a non-zero status.
start_serve
stop_serve
start_watch --link "$LINK"
wait_for "watch status 1" watch
screen watch | grep -F "trelvik-rack: connection refused by $LINK"
tmux -L "$socket" kill-session -t watch

start_serve
start_watch --link "$LINK"
wait_for "Slot 3  AO voltage  2 channels  0 V to 10 V" watch
restart_program

# 7.5 V on channel 2 of slot 1 fills 27 of the 31 cells of -10 to +10 V.
address 1 4 2
fill value 7.5
press write_ao
wait_for "   2      7.5000 V  [███████████████████████████····]      0.0000 V    0.0000 V" watch
fill value -2.5
press write_safe
wait_for "   2      7.5000 V  [███████████████████████████····]      0.0000 V   -2.5000 V" watch

# The watchdog armed for three seconds counts down, then expires: the outputs
# take their safe values.
time_left() { screen watch | grep -o "WDT armed: [0-9.]* s" | grep -o "[0-9.]*" | head -1; }
fill wdt_timeout 30
press config_wdt
wait_for "WDT armed:" watch
first=$(time_left)
for _ in $(seq 400); do
    now=$(time_left || true)
    [ -n "$now" ] && [ "$now" != "$first" ] && break
    sleep 0.05
done
python3 -c "import sys; sys.exit(0 if float('$now') < float('$first') else 1)" ||
    { echo "the time left went from $first to $now" >&2; exit 1; }
wait_for "expired: safe since" watch
wait_for "   2     -2.5000 V  [████████████···················]" watch
screen watch

# The served rack killed: "no answer" in place of the values; started again,
# the view finds it by itself, still in its safe state.
kill_serve
wait_for "no answer: " watch
wait_for "   2     no answer  [" watch
start_serve
wait_for "   2     -2.5000 V  [" watch
wait_until_gone "no answer" watch
wait_for "expired: safe " watch
screen watch

# Resized: too small for the view, one clear line; larger again, the view.
tmux -L "$socket" resize-window -t watch -x 60 -y 24
wait_for "terminal too small: 72 x 20 needed, 60 x 24 here" watch
tmux -L "$socket" resize-window -t watch -x 80 -y 24
wait_for "Slot 3  AO voltage" watch

tmux -L "$socket" send-keys -t watch q
wait_for "watch status 0" watch
keys Escape
wait_for "exit status 0"

# The built-in rack: its stored memory only; Escape ends it too.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s builtin \
    "env XDG_STATE_HOME='$serve_dir' '$rack_tool' watch; echo \"watch status \$?\"; sleep 600"
wait_for "Present outputs live inside the program that drives them." builtin
wait_for "Stored memory: $serve_dir/trelvik/rack.txt" builtin
tmux -L "$socket" send-keys -t builtin Escape
wait_for "watch status 0" builtin

# Ended by a signal: the terminal given back (the view's screen gone), and
# the status says which signal.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s signalled \
    "sh -c 'echo \$\$ >\"$serve_dir/watch.pid\"; exec env XDG_STATE_HOME=\"$serve_dir\" \"$rack_tool\" watch'; \
    echo \"watch status \$?\"; sleep 600"
wait_for "Present outputs live inside the program that drives them." signalled
kill -TERM "$(cat "$serve_dir/watch.pid")"
wait_for "watch status 143" signalled
wait_until_gone "Present outputs live inside" signalled
