#!/usr/bin/env bash
# trelvik-rack.exe log --follow under Wine, with the trace at a Windows path
# (TRELVIK_TRACE=C:\...): it prints a call made after it started, and goes
# on with the new file when that call rotates the trace it holds open,
# printing every line once and none as missed; a second rotation, with the
# follower still holding trace.log.1, goes through too.
#   log_follow_run.sh <wine-run> --session <dir> <trelvik-rack.exe> <trelvik-rack>
# Exits 77 (skipped) when this machine's trelvik-rack has not been built.
set -euo pipefail
source "$(dirname "$0")/serve_port.sh"
wine_run=$1 session=$3 rack_exe=$4 rack=$5
[ -x "$rack" ] || { echo "no $rack: build this machine's preset first" >&2; exit 77; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

state=$(mktemp -d)
folder=trelvik-follow-$$
trace_dir=$session/prefix/drive_c/$folder
export TRELVIK_TRACE="C:\\$folder\\trace.log"
serve_pid="" follow_pid=""
cleanup() {
  for pid in $follow_pid $serve_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$state" "$trace_dir"
}
trap cleanup EXIT

XDG_STATE_HOME=$state "$rack" serve --listen 127.0.0.1:0 2>"$state/serve.log" &
serve_pid=$!
port=$(serve_port "$state/serve.log" "$serve_pid")
link=tcp:127.0.0.1:$port
windows() { "$wine_run" --session "$session" "$rack_exe" "$@" >/dev/null; }

# A trace one line short of its rotation: copies of a real line.
windows get 1.1 output --link "$link"
[ -s "$trace_dir/trace.log" ] || { echo "no trace at $TRELVIK_TRACE" >&2; exit 1; }
python3 - "$trace_dir/trace.log" <<'EOF'
import sys
path = sys.argv[1]
line = open(path, "rb").read().splitlines(keepends=True)[-1]
copies = (1024 * 1024 - 64) // len(line)
open(path, "wb").write(line * copies)
print(copies, file=open(path + ".copies", "w"))
EOF
copies=$(cat "$trace_dir/trace.log.copies")

WINE_RUN_DIRECT=1 WINE_RUN_TIMEOUT=300 "$wine_run" --session "$session" "$rack_exe" log --follow \
  >"$state/follow.out" 2>"$state/follow.err" &
follow_pid=$!
printed() { tr -d '\r' <"$state/follow.out" | grep -c "$1" || true; }
wait_printed() { # TEXT COUNT
  for _ in $(seq 600); do
    [ "$(printed "$1")" -ge "$2" ] && return 0
    kill -0 "$follow_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
wait_printed "$link" "$copies" || fail "log --follow did not print the $copies lines already there"

# The call rotates the trace: its lines are in the new file.
windows set 1.2 output 3.25 --link "$link"
[ -e "$trace_dir/trace.log.1" ] || fail "the call made after the follower started did not rotate the trace"
wait_printed "value=3.25" 1 || fail "log --follow did not print the call made after it started"
windows get 2.1 output --link "$link"
wait_printed "qel_ReadAO(handle=[0-9]* slot=2 channel=1" 1 ||
  fail "log --follow did not print the call after the rotation"

# A second rotation replaces the trace.log.1 the follower held.
python3 - "$trace_dir/trace.log" "$copies" <<'EOF'
import sys
path, copies = sys.argv[1], int(sys.argv[2])
line = open(path, "rb").read().splitlines(keepends=True)[-1]
open(path, "ab").write(line * (copies - 8))
EOF
sleep 0.5 # the follower has read the copies before the call rotates them away
windows set 3.1 output 7.5 --link "$link"
grep -q "slot=2 channel=1" "$trace_dir/trace.log.1" ||
  fail "the second rotation did not replace the trace.log.1 the follower held"
wait_printed "value=7.5" 1 || fail "log --follow did not print the call of the second rotation"
[ "$(printed "value=3.25")" -eq 1 ] || fail "log --follow printed the call of the first rotation $(printed "value=3.25") times"
if grep -q "missed\|torn" "$state/follow.err"; then
  fail "log --follow says lines were missed or torn: $(cat "$state/follow.err")"
fi

[ "$failures" -eq 0 ]
