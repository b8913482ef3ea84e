#!/usr/bin/env bash
# trelvik-rack.exe watch in the console Wine makes of a terminal (tmux around
# it): it draws the rack served on this machine, shows a value set while it
# runs, reads again on r, and ends on q with status 0.
#   watch_console_run.sh <wine-run> --session <dir> <trelvik-rack.exe> <trelvik-rack>
# Exits 77 (skipped) when this machine's trelvik-rack has not been built.
set -euo pipefail
source "$(dirname "$0")/serve_port.sh"
wine_run=$1 session=$3 rack_exe=$4 rack=$5
[ -x "$rack" ] || { echo "no $rack: build this machine's preset first" >&2; exit 77; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

state=$(mktemp -d)
socket=trelvik-watch-$$
serve_pid=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

XDG_STATE_HOME=$state "$rack" serve --listen 127.0.0.1:0 2>"$state/serve.log" &
serve_pid=$!
port=$(serve_port "$state/serve.log" "$serve_pid")
link=tcp:127.0.0.1:$port

tmux -L "$socket" new-session -d -s watch -x 100 -y 30 \
  "WINE_RUN_DIRECT=1 '$wine_run' --session '$session' '$rack_exe' watch --link $link; echo watch-ended=\$?; sleep 600"
screen() { tmux -L "$socket" capture-pane -p -t watch; }
wait_screen() { # PATTERN
  for _ in $(seq 600); do
    screen | grep -Eq "$1" && return 0
    sleep 0.1
  done
  return 1
}

wait_screen "^Slot 2  AO current  8 channels" || fail "watch did not draw the served rack: $(screen)"
XDG_STATE_HOME=$state "$rack" set 1.2 output 6.5 --link "$link"
wait_screen "^   2 +6\.5000 V +\[" || fail "watch did not show the 6.5 V set while it ran: $(screen)"
tmux -L "$socket" send-keys -t watch r
sleep 0.5
screen | grep -q "watch-ended" && fail "watch ended on r"
tmux -L "$socket" send-keys -t watch q
wait_screen "^watch-ended=0" || fail "watch did not end with status 0 on q: $(screen)"

[ "$failures" -eq 0 ]
