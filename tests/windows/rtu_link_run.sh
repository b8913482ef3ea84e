#!/usr/bin/env bash
# The library's RTU link under Wine: COM ports of the session's prefix
# (dosdevices/comN) lead to pseudo-terminal pairs that socat makes, one with
# this machine's trelvik-rack serve --rtu on its other end, one with nobody.
#   rtu_link_run.sh <wine-run> --session <dir> <modbus_link_test.exe> <trelvik-rack>
# Exits 77 (skipped) when this machine's trelvik-rack has not been built.
set -euo pipefail
wine_run=$1 session=$3 tests=$4 rack=$5
[ -x "$rack" ] || { echo "no $rack: build this machine's preset first" >&2; exit 77; }
dosdevices=$session/prefix/dosdevices
[ -d "$dosdevices" ] || { echo "no Wine prefix in $session" >&2; exit 1; }

state=$(mktemp -d)
pids=()
ports=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for port in "${ports[@]}"; do rm -f "$dosdevices/$port"; done
  rm -rf "$state"
}
trap cleanup EXIT

# A COM port that no device of the prefix uses yet.
free_port() {
  local n
  for n in $(seq 20 99); do
    [ -e "$dosdevices/com$n" ] || [ -L "$dosdevices/com$n" ] || { echo "$n"; return; }
  done
  return 1
}

pty_pair() { # name
  socat "pty,raw,echo=0,link=$state/$1-a" "pty,raw,echo=0,link=$state/$1-b" 2>"$state/$1.log" &
  pids+=($!)
  for _ in $(seq 400); do
    [ -e "$state/$1-a" ] && [ -e "$state/$1-b" ] && return
    sleep 0.05
  done
  echo "socat made no pseudo-terminals: $(cat "$state/$1.log")" >&2
  exit 1
}

pty_pair served
pty_pair silent
XDG_STATE_HOME=$state "$rack" serve --listen 127.0.0.1:0 --rtu "$state/served-a,115200,N,8,1" \
  2>"$state/serve.log" &
pids+=($!)
for _ in $(seq 300); do
  grep -q "serving the simulated rack" "$state/serve.log" && break
  sleep 0.1
done
grep -q "serving the simulated rack" "$state/serve.log" || { cat "$state/serve.log" >&2; exit 1; }

served=$(free_port)
ln -s "$(readlink -f "$state/served-b")" "$dosdevices/com$served"
ports+=("com$served")
silent=$(free_port)
ln -s "$(readlink -f "$state/silent-b")" "$dosdevices/com$silent"
ports+=("com$silent")

# COM20 and above: the library opens them by the device namespace's name.
export TRELVIK_TEST_RTU_LINK="rtu:COM$served,115200,N,8,1"
export TRELVIK_TEST_RTU_SILENT_LINK="rtu:\\\\.\\COM$silent,115200,N,8,1,timeout=150"
"$wine_run" --session "$session" "$tests" --gtest_filter='WindowsRtu.*' 2>&1 |
  tee "$state/tests.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
grep -q '^\[  PASSED  \] 2 tests' "$state/tests.log" || { echo "the two RTU cases did not both run and pass" >&2; exit 1; }
