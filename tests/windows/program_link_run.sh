#!/usr/bin/env bash
# Trelvik.exe under Wine against this machine's trelvik-rack serve on
# loopback (Wine's Winsock is the host's sockets): Write AO and Read AO reach
# the served rack, and trelvik-rack show --link on this side and
# trelvik-rack.exe show --link on Windows see the value written from Windows;
# trelvik-rack.exe log prints the calls Trelvik.exe made, and its get and set
# reach the served rack through DIRORO.dll, over a module profile's link too,
# and over RTU over TCP at another unit, where its registers reach as well.
#   program_link_run.sh <wine-run> --session <dir> <Trelvik.exe> <window_probe.exe> <trelvik-rack> <trelvik-rack.exe>
# Exits 77 (skipped) when this machine's trelvik-rack has not been built.
set -euo pipefail
wine_run=$1 session=$3 program=$4 probe=$5 rack=$6 rack_exe=$7
[ -x "$rack" ] || { echo "no $rack: build this machine's preset first" >&2; exit 77; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
# shellcheck source=../../tools/wine-ui.sh
. "$(dirname "$0")/../../tools/wine-ui.sh"

state=$(mktemp -d)
serve_pid=""
profile_pid=""
over_pid=""
cleanup() {
  [ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null || true
  [ -z "$profile_pid" ] || kill "$profile_pid" 2>/dev/null || true
  [ -z "$over_pid" ] || kill "$over_pid" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

source "$(dirname "$0")/serve_port.sh"
XDG_STATE_HOME=$state "$rack" serve --listen 127.0.0.1:0 2>"$state/serve.log" &
serve_pid=$!
port=$(serve_port "$state/serve.log" "$serve_pid")
link=tcp:127.0.0.1:$port
export TRELVIK_LINK=$link

start_program
fill $IDC_SLOT 1
fill $IDC_TOTAL_CHANNEL 4
fill $IDC_CHANNEL 1
fill $IDC_AO_VALUE 2.5
press $IDC_WRITE_AO
probe wait-no-box || fail "Write AO over $link failed"
press $IDC_READ_AO
probe wait-text $IDC_RESULT "Read AO: 2.5000" || fail "Read AO over $link did not show the value written"
end_with_escape "after Read AO over $link"

shown=$(XDG_STATE_HOME=$state "$rack" show --link "$link") || fail "show --link $link failed"
grep -Eq '^1 +1 +[-0-9.]+ +[-0-9.]+ +2\.5000$' <<<"$shown" ||
  fail "show --link does not see 2.5 at slot 1 channel 1: $shown"

shown=$("$wine_run" --session "$session" "$rack_exe" show --link "$link" | tr -d '\r') ||
  fail "trelvik-rack.exe show --link $link failed"
grep -Eq '^1 +1 +[-0-9.]+ +[-0-9.]+ +2\.5000$' <<<"$shown" ||
  fail "trelvik-rack.exe show --link does not see 2.5 at slot 1 channel 1: $shown"
traced=$("$wine_run" --session "$session" "$rack_exe" log | tr -d '\r') || fail "trelvik-rack.exe log failed"
grep -Fq "$link qel_WriteAO(handle=" <<<"$traced" && grep -Fq "value=2.5) = TRUE" <<<"$traced" ||
  fail "trelvik-rack.exe log does not show the Write AO over $link: $traced"
# The commissioning commands through DIRORO.dll, both ways.
got=$("$wine_run" --session "$session" "$rack_exe" get 1.1 output --link "$link" | tr -d '\r') ||
  fail "trelvik-rack.exe get over $link failed"
[ "$got" = "2.5 V" ] || fail "trelvik-rack.exe get 1.1 output says \"$got\", not 2.5 V"
"$wine_run" --session "$session" "$rack_exe" set 2.3 output 12.5 --link "$link" ||
  fail "trelvik-rack.exe set over $link failed"
XDG_STATE_HOME=$state "$rack" show --link "$link" | grep -Eq '^2 +3 +[-0-9.]+ +[-0-9.]+ +12\.5000$' ||
  fail "show --link does not see the 12.5 that trelvik-rack.exe set at slot 2 channel 3"
refused=$("$wine_run" --session "$session" "$rack_exe" set 1.1 output 30 --link "$link" 2>&1 | tr -d '\r') &&
  fail "trelvik-rack.exe set of 30 V succeeded"
[ "$refused" = "trelvik-rack: 30 V is outside -10 V to +10 V" ] ||
  fail "trelvik-rack.exe set of 30 V says \"$refused\""

# A module profile through DIRORO.dll: an imitated coupler with a 750-556
# output module behind it, served here.
XDG_STATE_HOME=$state "$rack" serve --listen 127.0.0.1:0 --profile wago-750-352 --modules 556,559 \
  2>"$state/profile.log" &
profile_pid=$!
profile_link="tcp:127.0.0.1:$(serve_port "$state/profile.log" "$profile_pid"),profile=wago-750-352"
"$wine_run" --session "$session" "$rack_exe" set 1.0 output 5 --link "$profile_link" ||
  fail "trelvik-rack.exe set over $profile_link failed"
got=$(XDG_STATE_HOME=$state "$rack" get 1.0 output --link "$profile_link")
[[ "$got" == 5.00* ]] || fail "get over $profile_link says \"$got\", not the 5 V set from Windows"

# RTU frames over TCP from Windows, to this machine's serve --rtuovertcp at
# unit 3: DIRORO.dll's link with unit=3, and trelvik-rack.exe registers with
# the frames it traced.
XDG_STATE_HOME=$state "$rack" serve --listen 127.0.0.1:0 --rtuovertcp 127.0.0.1:0 --unit 3 \
  2>"$state/over.log" &
over_pid=$!
for _ in $(seq 300); do
  grep -q "RTU over TCP on 127.0.0.1:[0-9]" "$state/over.log" && break
  sleep 0.1
done
over_link="rtuovertcp:$(grep -oE 'RTU over TCP on 127\.0\.0\.1:[0-9]+' "$state/over.log" |
  grep -oE '[^ ]+$')"
"$wine_run" --session "$session" "$rack_exe" set 1.2 output 3.5 --link "$over_link,unit=3" ||
  fail "trelvik-rack.exe set over $over_link,unit=3 failed"
got=$("$wine_run" --session "$session" "$rack_exe" registers read 3:1104 --type f32 \
  --link "$over_link" | tr -d '\r') || fail "trelvik-rack.exe registers read over $over_link failed"
grep -Fq "1104 (41105): 3.5  [0x4060 0x0000]" <<<"$got" ||
  fail "trelvik-rack.exe registers read over $over_link says \"$got\", not 3.5"
traced=$("$wine_run" --session "$session" "$rack_exe" log --frames | tr -d '\r')
grep -Eq "> 03 03 04 50 00 02 [0-9a-f]{2} [0-9a-f]{2}$" <<<"$traced" ||
  fail "trelvik-rack.exe log --frames does not show the RTU request"
kill "$over_pid" 2>/dev/null || true

# Its output a file, not a console: watch says so and ends with status 1.
status=0
why=$("$wine_run" --session "$session" "$rack_exe" watch --link "$link" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "trelvik-rack.exe watch ended with status $status, not 1"
[[ "$why" == *"watch needs a console"* ]] || fail "trelvik-rack.exe watch without a console says \"$why\""

[ "$failures" -eq 0 ]
