#!/usr/bin/env bash
# trelvik-rack loopcheck ended in a terminal while it waits for a reading:
# Ctrl-C, SIGTERM and a closed terminal (SIGHUP). Each time the output goes
# back to what it was, and the readings taken so far are kept, marked as
# stopped by the signal.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

start_serve
work=$(mktemp -d)
trap 'rm -rf "$work"; finish_served' EXIT
"$rack_tool" set 3.1 output 3.5 --link "$LINK"

for stop in SIGINT SIGTERM SIGHUP; do
    rm -f "$work/l.csv" "$work/l.html" "$work/pid"
    tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 40 -s "$session" \
        "sh -c 'echo \$\$ >$work/pid; exec env XDG_STATE_HOME=$state_dir XDG_CONFIG_HOME=$state_dir \
        $rack_tool loopcheck 3.1 --points 0,100 --tag TT-7 --description Trim --technician J \
        --link $LINK --csv $work/l.csv --report $work/l.html 2>$work/err'; \
        echo \"exit status \$?\"; sleep 600"
    wait_for "0 % = 0 V written"
    keys -l "0.01"; keys Enter
    wait_for "100 % = 10 V written"
    [ "$("$rack_tool" get 3.1 output --link "$LINK")" = "10 V" ]
    case $stop in
    SIGINT) keys C-c ;;
    SIGTERM) kill -TERM "$(cat "$work/pid")" ;;
    SIGHUP) tmux -L "$socket" kill-session -t "$session" ;;
    esac
    for _ in $(seq 400); do
        [ -s "$work/l.html" ] && ! kill -0 "$(cat "$work/pid")" 2>/dev/null && break
        sleep 0.05
    done
    [ "$("$rack_tool" get 3.1 output --link "$LINK")" = "3.5 V" ] || {
        echo "$stop: the output was not put back" >&2; cat "$work/err" >&2; exit 1; }
    grep -q "^trelvik-rack: $stop: put back slot 3 channel 1 output 3.5 V$" "$work/err" || {
        echo "$stop: no line of what was put back" >&2; cat "$work/err" >&2; exit 1; }
    grep -q "^stopped: interrupted ($stop),.*,as found,0.0,0,V,0.01,0.100,0.500,PASS" "$work/l.csv"
    grep -q "<td>stopped: interrupted ($stop)</td>" "$work/l.html"
    ! grep -q "FAIL" "$work/l.html"
    tmux -L "$socket" kill-session -t "$session" 2>/dev/null || true
done
echo "loop check interrupted: ok"
