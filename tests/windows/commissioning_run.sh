#!/usr/bin/env bash
# The commissioning commands from trelvik-rack.exe under Wine against racks
# served on this machine (the simulated rack, and an imitated coupler of
# another maker): each case of the table is run by both tools, which must
# print the same and end the same; then changes made from Windows, with
# Windows paths for the files, are seen from this machine.
#   commissioning_run.sh <wine-run> --session <dir> <trelvik-rack.exe> <trelvik-rack>
# Exits 77 (skipped) when this machine's trelvik-rack has not been built.
set -euo pipefail
source "$(dirname "$0")/serve_port.sh"
wine_run=$1 session=$3 rack_exe=$4 rack=$5
[ -x "$rack" ] || { echo "no $rack: build this machine's preset first" >&2; exit 77; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

state=$(mktemp -d)
folder=trelvik-commissioning-$$
files=$session/prefix/drive_c/$folder
mkdir -p "$files"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$state" "$files"
}
trap cleanup EXIT

serve() { # NAME ARG...: a rack served here, its link in $served
  local name=$1 port
  shift
  XDG_STATE_HOME=$state/$name "$rack" serve --listen 127.0.0.1:0 "$@" >/dev/null 2>"$state/$name.log" &
  pids+=($!)
  port=$(serve_port "$state/$name.log" "$!")
  served=tcp:127.0.0.1:$port
}
serve rack
rack_link=$served
serve profile --profile wago-750-352 --modules 559,556
profile_link=$served,profile=wago-750-352

linux() { XDG_STATE_HOME=$state/tool "$rack" "$@"; }
windows() { "$wine_run" --session "$session" "$rack_exe" "$@"; }

# Both tools, the same case: the same output (Windows' line ends aside) and
# the same status.
same() { # LINK ARG...
  local link=$1 here there here_status=0 there_status=0
  shift
  here=$(linux "$@" --link "$link" 2>&1) || here_status=$?
  there=$(windows "$@" --link "$link" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}") || there_status=$?
  [ "$here" = "$there" ] && [ "$here_status" -eq "$there_status" ] && return
  fail "$* over $link: trelvik-rack.exe says (status $there_status)
$there
where trelvik-rack says (status $here_status)
$here"
}

# The table: reads, and refusals that change nothing.
same "$rack_link" scan
same "$rack_link" scan --json
same "$rack_link" show
same "$rack_link" get 1.1 output
same "$rack_link" get 2.0 safe --json
same "$rack_link" get 1 watchdog
same "$rack_link" get 9.0 output
same "$rack_link" get 0.0 output
same "$rack_link" set 1.1 output 30
same "$rack_link" set 2.1 poweron -1
same "$rack_link" set 1 watchdog 99999
same "$profile_link" scan
same "$profile_link" get 1.0 output
same "$profile_link" get 2.3 safe
same "$profile_link" set 1.0 output 99
# A port nobody listens on: refused as on Linux, in the words libmodbus on
# Windows has for it ("no answer ... within ...", README).
status=0
refused=$(windows scan --link tcp:127.0.0.1:1 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}") || status=$?
[ "$status" -eq 1 ] && [[ "$refused" == "trelvik-rack: no answer from tcp:127.0.0.1:1 within "* ]] ||
  fail "trelvik-rack.exe scan of a closed port ended with $status: $refused"

# Changes from Windows, seen here.
windows set 1.2 safe 2.5 --link "$rack_link" >/dev/null || fail "trelvik-rack.exe set 1.2 safe failed"
got=$(linux get 1.2 safe --link "$rack_link")
[ "$got" = "2.5 V" ] || fail "get 1.2 safe says \"$got\" after trelvik-rack.exe set it to 2.5"
windows set 3 watchdog 20 --link "$rack_link" >/dev/null || fail "trelvik-rack.exe set 3 watchdog failed"
same "$rack_link" get 3 watchdog
windows wdt-test 3 --timeout 5 --link "$rack_link" >"$state/wdt-test.out" 2>&1 ||
  fail "trelvik-rack.exe wdt-test 3 failed: $(cat "$state/wdt-test.out")"
same "$rack_link" get 3 watchdog

# The settings kept in a file at a C:\ path, compared and put back from both
# sides.
windows config save "C:\\$folder\\rack.toml" --link "$rack_link" ||
  fail "trelvik-rack.exe config save C:\\$folder\\rack.toml failed"
linux config diff "$files/rack.toml" --link "$rack_link" >/dev/null ||
  fail "config diff of what trelvik-rack.exe saved finds differences"
linux set 1.2 safe 1 --link "$rack_link" >/dev/null
status=0
windows config diff "C:\\$folder\\rack.toml" --link "$rack_link" >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "trelvik-rack.exe config diff ended with $status, not 1, for a changed rack"
windows config apply "C:\\$folder\\rack.toml" --link "$rack_link" >/dev/null ||
  fail "trelvik-rack.exe config apply failed"
got=$(linux get 1.2 safe --link "$rack_link")
[ "$got" = "2.5 V" ] || fail "get 1.2 safe says \"$got\" after trelvik-rack.exe config apply"

# A plant's I/O list checked from Windows into a dossier at a C:\ path, its
# two links side by side (a process each), the dossier verified here.
cat >"$files/io-list.csv" <<LIST
tag,description,link,channel,range,field,tolerance,points
AO-1,rack,"$rack_link",1.0,,,,0;100
AO-2,coupler,"$profile_link",1.0,,,,0;100
LIST
printf 'tag,point,as found,as left\nAO-1,0,-10,\nAO-1,100,10,\nAO-2,0,0,\nAO-2,100,10,\n' \
  >"$files/readings.csv"
windows loopcheck --io-list "C:\\$folder\\io-list.csv" --dossier "C:\\$folder\\dossier" \
  --readings "C:\\$folder\\readings.csv" --technician T --witness W --instrument I \
  >"$state/dossier.out" 2>&1 || fail "trelvik-rack.exe loopcheck --io-list failed: $(cat "$state/dossier.out")"
linux dossier verify "$files/dossier" >/dev/null || fail "the dossier trelvik-rack.exe wrote does not verify"
got=$(linux dossier status "$files/dossier" --json)
[[ "$got" == *'{"tag": "AO-1", "verdict": "pass"'* && "$got" == *'{"tag": "AO-2", "verdict": "pass"'* ]] ||
  fail "the dossier trelvik-rack.exe wrote says $got"

[ "$failures" -eq 0 ]
