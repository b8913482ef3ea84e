#!/usr/bin/env bash
# trelvik-rack.exe serve under Wine, reached from this machine's trelvik-rack
# and from trelvik-rack.exe itself (through DIRORO.dll, as Trelvik.exe
# reaches a device): the simulated rack on a COM port (\\.\COMn, the
# prefix's dosdevices/comN leading to one end of a socat pseudo-terminal
# pair), that port going away and coming back, a module profile's imitation
# on a COM port with the profile's own line settings, and one over TCP.
# Trelvik.exe writes and reads an output over the COM port and over TCP to
# the imitation.
#   serve_windows_run.sh <wine-run> --session <dir> <trelvik-rack.exe> <trelvik-rack> <Trelvik.exe> <window_probe.exe>
# Exits 77 (skipped) when this machine's trelvik-rack has not been built.
set -euo pipefail
wine_run=$1 session=$3 rack_exe=$4 rack=$5 program=$6 probe=$7
[ -x "$rack" ] || { echo "no $rack: build this machine's preset first" >&2; exit 77; }
dosdevices=$session/prefix/dosdevices
[ -d "$dosdevices" ] || { echo "no Wine prefix in $session" >&2; exit 1; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
# shellcheck source=../../tools/wine-ui.sh
. "$(dirname "$0")/../../tools/wine-ui.sh"

# Trelvik.exe on the link: Write AO of the value, and Read AO shows it.
program_writes() { # LINK SLOT CHANNELS CHANNEL VALUE SHOWN
  TRELVIK_LINK=$1 start_program || return
  fill $IDC_SLOT "$2"
  fill $IDC_TOTAL_CHANNEL "$3"
  fill $IDC_CHANNEL "$4"
  fill $IDC_AO_VALUE "$5"
  press $IDC_WRITE_AO
  probe wait-no-box || fail "Trelvik.exe's Write AO over $1 failed"
  press $IDC_READ_AO
  probe wait-text $IDC_RESULT "Read AO: $6" || fail "Trelvik.exe's Read AO over $1 did not show $6"
  end_with_escape "after Read AO over $1"
}

state=$(mktemp -d)
socat_pid="" serve_pid=""
ports=()
stop_serve() {
  [ -z "$serve_pid" ] || { kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; }
  serve_pid=""
}
cleanup() {
  stop_serve
  [ -z "$socat_pid" ] || kill "$socat_pid" 2>/dev/null || true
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

# The pair's ends: $state/line-a for this machine, line-b behind COM$served,
# and line-a behind COM$client too, for trelvik-rack.exe's own calls.
line_up() {
  rm -f "$state/line-a" "$state/line-b"
  socat "pty,raw,echo=0,link=$state/line-a" "pty,raw,echo=0,link=$state/line-b" 2>"$state/socat.log" &
  socat_pid=$!
  for _ in $(seq 400); do
    [ -e "$state/line-a" ] && [ -e "$state/line-b" ] && break
    sleep 0.05
  done
  [ -e "$state/line-b" ] || { echo "socat made no pseudo-terminals: $(cat "$state/socat.log")" >&2; exit 1; }
  ln -sfn "$(readlink -f "$state/line-b")" "$dosdevices/com$served"
  ln -sfn "$(readlink -f "$state/line-a")" "$dosdevices/com$client"
}
served=$(free_port)
ports+=("com$served")
touch "$dosdevices/com$served" # held while the next is chosen
client=$(free_port)
ports+=("com$client")
line_up

# wait_log TEXT: until the server's log has the text (or the server ended).
wait_log() {
  for _ in $(seq 600); do
    grep -Fq "$1" "$state/serve.log" && return 0
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the server's log never said \"$1\": $(cat "$state/serve.log")"
  return 1
}
start_serve() {
  WINE_RUN_DIRECT=1 WINE_RUN_TIMEOUT=300 "$wine_run" --session "$session" "$rack_exe" serve "$@" \
    2>"$state/serve.log" &
  serve_pid=$!
}
linux() { XDG_STATE_HOME=$state "$rack" "$@"; }
windows() { "$wine_run" --session "$session" "$rack_exe" "$@" | tr -d '\r'; }

# The simulated rack on a COM port, the line settings given.
"$wine_run" --session "$session" "$rack_exe" reset >/dev/null
start_serve --listen 127.0.0.1:0 --rtu "COM$served,115200,N,8,1"
if wait_log "and COM$served at 115200,N,8,1"; then
  linux show --link "rtu:$state/line-a,115200,N,8,1" | grep -q "AO voltage  4" ||
    fail "show over the Windows server's COM$served does not list the rack"
  windows set 2.3 output 12.5 --link "rtu:COM$client,115200,N,8,1" ||
    fail "trelvik-rack.exe set over COM$client failed"
  got=$(linux get 2.3 output --link "rtu:$state/line-a,115200,N,8,1") || true
  [ "$got" = "12.5 mA" ] || fail "get over the line says \"$got\", not the 12.5 mA set from Windows"
  program_writes "rtu:COM$client,115200,N,8,1" 1 4 0 3.75 3.7500
  got=$(linux get 1.0 output --link "rtu:$state/line-a,115200,N,8,1") || true
  [ "$got" = "3.75 V" ] || fail "get over the line says \"$got\", not the 3.75 V Trelvik.exe wrote"

  # The port goes away: the server says so, and serves it again once it is
  # back, on its back-off.
  kill "$socat_pid"
  wait "$socat_pid" 2>/dev/null || true
  rm -f "$dosdevices/com$served" "$dosdevices/com$client"
  wait_log "lost COM$served at 115200,N,8,1" && wait_log "cannot open COM$served again"
  line_up
  wait_log "serving COM$served at 115200,N,8,1 again" &&
    { linux show --link "rtu:$state/line-a,115200,N,8,1" | grep -q "AO current  8" ||
      fail "show over COM$served after it came back does not list the rack"; }
fi
stop_serve

# A profile's imitation on a COM port: its line settings are the profile's.
start_serve --listen 127.0.0.1:0 --rtu "COM$served" --profile isma-4u4a-h
if wait_log "and COM$served at 115200,N,8,1 as unit 1"; then
  linux set 1.0 output 4 --link "rtu:$state/line-a,profile=isma-4u4a-h" ||
    fail "set over the imitation's COM$served failed"
  got=$(windows get 1.0 output --link "rtu:COM$client,profile=isma-4u4a-h") || true
  [ "$got" = "4 V" ] || fail "trelvik-rack.exe get over COM$client says \"$got\", not 4 V"
fi
stop_serve

# A profile's imitation over TCP.
start_serve --listen 127.0.0.1:0 --profile wago-750-352 --modules 556,559
if wait_log "serving an imitation of wago-750-352"; then
  port=$(grep -o 'on 127\.0\.0\.1:[0-9]*' "$state/serve.log" | head -1 | cut -d: -f2)
  link="tcp:127.0.0.1:$port,profile=wago-750-352"
  windows set 1.0 output 5 --link "$link" || fail "trelvik-rack.exe set over $link failed"
  got=$(linux get 1.0 output --link "$link") || true
  [[ "$got" == 5.00* ]] || fail "get over $link says \"$got\", not the 5 V set from Windows"
  # The imitation keeps the value as its raw steps give it: what 6 V comes
  # to is first asked from here.
  linux set 2.1 output 6 --link "$link" >/dev/null
  kept=$(linux get 2.1 output --link "$link" | cut -d' ' -f1)
  linux set 2.1 output 0 --link "$link" >/dev/null
  program_writes "$link" 2 4 1 6 "$(printf '%.4f' "$kept")"
  got=$(linux get 2.1 output --link "$link") || true
  [ "$got" = "$kept V" ] || fail "get over $link says \"$got\", not the $kept V Trelvik.exe wrote"
fi
stop_serve

[ "$failures" -eq 0 ]
