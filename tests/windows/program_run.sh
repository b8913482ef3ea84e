#!/usr/bin/env bash
# Trelvik.exe under Wine as a user runs it: started beside DIRORO.dll, typed
# into and clicked with real X input (xdotool) on the session's X server, and
# read back through Win32 by window_probe.exe.
#   program_run.sh <wine-run> --session <dir> <Trelvik.exe> <window_probe.exe>
set -euo pipefail
wine_run=$1 session=$3 program=$4 probe=$5
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
# shellcheck source=../../tools/wine-ui.sh
. "$(dirname "$0")/../../tools/wine-ui.sh"

# Starts centred, with the focus in the slot field.
start_program
read -r _ dl dt dr db <<<"$(sed -n 1p <<<"$dialog")"
read -r _ sl st sr sb <<<"$(sed -n 2p <<<"$dialog")"
(( dl - sl - (sr - dr) <= 1 && sr - dr - (dl - sl) <= 1 )) || fail "not centred across: $dialog"
(( dt - st - (sb - db) <= 1 && sb - db - (dt - st) <= 1 )) || fail "not centred down: $dialog"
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
keys key Return
probe wait-no-box || fail "Enter did not close the box"
end_with_escape "after the error box"

[ "$failures" -eq 0 ]
