#!/usr/bin/env bash
# Trelvik.exe under Wine as a user runs it: started beside DIRORO.dll, typed
# into and clicked with real X input (xdotool) on the session's X server, and
# read back through Win32 by window_probe.exe.
#   program_run.sh <wine-run> --session <dir> <Trelvik.exe> <window_probe.exe>
set -euo pipefail
wine_run=$1 session=$3 program=$4 probe=$5
eval "export $("$wine_run" --session "$session" --x-env)"

# Control identifiers, from res/resource.h.
IDC_SLOT=1000 IDC_TOTAL_CHANNEL=1001 IDC_CHANNEL=1002 IDC_WRITE_AO=1003 IDC_AO_VALUE=1004
IDC_RESULT=1005 IDC_READ_AO=1006

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
# The probe writes lines as Windows does, ending in CR LF.
probe() { "$wine_run" --session "$session" "$probe" "$@" | tr -d '\r'; }

start_program() {
  "$wine_run" --session "$session" "$program" &
  program_pid=$!
  dialog=$(probe dialog) || { fail "the dialog did not come up"; return 1; }
}

# The program's exit status once Escape has ended it.
end_with_escape() {
  xdotool key Escape
  local status=0
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || fail "$1: Escape ended the program with status $status"
}

click() {
  local at
  at=$(probe centre "$1") || { fail "no control $1"; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove --sync $at click 1
}

fill() {
  click "$1"
  probe wait-focus "$1" || fail "a click on control $1 did not give it the focus"
  xdotool key End type "$2"
  probe wait-text "$1" "$2" || fail "control $1 does not show what was typed"
}

# A button is done once it has the focus again after its command: the
# command's message box, if any, is then up.
press() {
  click "$1"
  probe wait-focus "$1" >/dev/null 2>&1 || true
}

# Starts centred, with the focus in the slot field.
start_program
read -r _ dl dt dr db <<<"$(sed -n 1p <<<"$dialog")"
read -r _ sl st sr sb <<<"$(sed -n 2p <<<"$dialog")"
(( ${dl} - sl - (sr - dr) <= 1 && sr - dr - (dl - sl) <= 1 )) || fail "not centred across: $dialog"
(( ${dt} - st - (sb - db) <= 1 && sb - db - (dt - st) <= 1 )) || fail "not centred down: $dialog"
[ "$(sed -n 3p <<<"$dialog")" = "focus $IDC_SLOT" ] || fail "the focus is not in the slot: $dialog"

# Write AO and Read AO go through DIRORO.dll.
fill $IDC_SLOT 1
fill $IDC_TOTAL_CHANNEL 4
fill $IDC_CHANNEL 1
fill $IDC_AO_VALUE 2.5
press $IDC_WRITE_AO
probe wait-no-box || fail "Write AO failed"
press $IDC_READ_AO
probe wait-text $IDC_RESULT "Read AO: 2.5000" || fail "Read AO did not show the value written"
end_with_escape "after Read AO"

# A failing command: slot 0 is empty.
start_program
fill $IDC_SLOT 0
fill $IDC_TOTAL_CHANNEL 4
press $IDC_WRITE_AO
probe wait-box "Write AO error" || fail "no box captioned Trelvik saying \"Write AO error\""
xdotool key Return
probe wait-no-box || fail "Enter did not close the box"
end_with_escape "after the error box"

[ "$failures" -eq 0 ]
