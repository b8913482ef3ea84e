#!/usr/bin/env bash
# The dossier's index in a real browser: headless Chromium prints it to PDF,
# and the PDF's text holds every tag with its verdict and the totals. "$1" is
# trelvik-rack.
set -euo pipefail
rack_tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/printed_text.sh"
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
unset TRELVIK_LINK
# Port 1 of loopback: nothing listens there.
cat >"$work/io.csv" <<'CSV'
tag,description,link,channel,range,field,tolerance,points
FV-101,Feed valve,,2.3,4..20,0..100 %,,0;50;100
FT-202,Flow loop,,1.0,,,,0;100
PT-303,Pressure,tcp:127.0.0.1:1,1.0,,,,
TT-404,Temperature,,3.1,,,,
CSV
cat >"$work/readings.csv" <<'CSV'
tag,point,as found,as left
FV-101,0,4,
FV-101,50,12.01,
FV-101,100,20,
FT-202,0,-10,
FT-202,100,10.4,
CSV
status=0
"$rack_tool" loopcheck --io-list "$work/io.csv" --dossier "$work/dossier" \
    --readings "$work/readings.csv" --technician "J. Smith" --witness "K. Lee" \
    --instrument "Meter 87" --calibrated-until 2999-01-01 </dev/null >"$work/out" || status=$?
[ "$status" -eq 1 ] || { echo "loopcheck exit status $status, not 1" >&2; cat "$work/out" >&2; exit 1; }

printed_text "$work/dossier/index.html" "$work"
expect 'FV-101 +Feed valve +pass'
expect 'FT-202 +Flow loop +fail'
expect '100 % as found is off by 2\.000'
expect 'PT-303 +Pressure +not checked'
expect 'unreachable: connection refused'
expect 'TT-404 +Temperature +pending'
expect 'Meter 87'
expect 'J\. Smith'
expect 'K\. Lee'
expect 'pass +1'
expect 'fail +1'
expect 'not checked +1'
expect 'pending +1'
echo "dossier index in Chromium: ok"
