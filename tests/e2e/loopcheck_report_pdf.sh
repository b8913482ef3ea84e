#!/usr/bin/env bash
# trelvik-rack loopcheck's HTML report in a real browser: headless Chromium
# prints it to PDF, and the PDF's text holds the tags, the points and the
# verdicts, with a description of 600 characters wrapping within the A4 page.
# "$1" is trelvik-rack.
set -euo pipefail
rack_tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in chromium pdftotext; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: tools/install-deps installs it" >&2; exit 1; }
done
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
unset TRELVIK_LINK
cat >"$work/readings.csv" <<'CSV'
channel,point,as_found,as_left
1.0,0,-10.01,-10
1.0,50,0.2,0.01
1.0,100,10,10
2.3,0,0.02,
2.3,50,10.3,
2.3,100,19.99,
CSV
long="Feed valve"
while [ ${#long} -lt 600 ]; do long="$long of the second reactor's cooling loop, north"; done
long=${long:0:600}
status=0
"$rack_tool" loopcheck 1.0 2.3 --points 0,50,100 --readings "$work/readings.csv" \
    --tag FV-101 --tag FT-202 --description "$long" --description "Flow loop" \
    --instrument "Calibrator 7, serial 0042" --calibrated-until 2999-12-31 \
    --technician "J. Smith" --csv "$work/l.csv" --report "$work/l.html" </dev/null >"$work/out" || status=$?
# FT-202 fails at 50 % and has no as-left round: the run says so.
[ "$status" -eq 1 ] || { echo "loopcheck exit status $status, not 1" >&2; cat "$work/out" >&2; exit 1; }

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$work/profile" \
    --print-to-pdf="$work/l.pdf" "file://$work/l.html" >"$work/chromium.log" 2>&1 || {
    cat "$work/chromium.log" >&2
    exit 1
}
pdftotext -layout "$work/l.pdf" "$work/l.txt"
text=$(cat "$work/l.txt")
expect() {
    grep -qE -- "$1" <<<"$text" || { echo "the printed report lacks: $1" >&2; cat "$work/l.txt" >&2; exit 1; }
}
# Every verdict on the page: a long description wraps in its own cell.
expect 'FV-101 +Feed valve of .* +1\.0 +AO +-10 V to +FAIL +PASS +restored to 0'
expect 'FT-202 +Flow loop +2\.3 +AO +0 mA to +FAIL +- +restored to 0'
expect 'of the second rea$'

expect 'Calibrator 7, serial 0042'
expect 'Readings +from .*/readings\.csv'
expect 'Witness'
expect 'FV-101 — Feed valve'
expect 'FT-202 — Flow loop'
# pdftotext may join a number and its unit where the glyphs sit close.
expect '50 % +0 ?V +0\.2 ?V +1\.00 ?% +FAIL +0\.01 ?V +0\.05 ?% +PASS'
expect '50 % +10 ?mA +10\.3 ?mA +1\.50 ?% +FAIL'
expect '100 % +20 ?mA +19\.99 ?mA +-0\.05 ?% +PASS'
expect 'J\. Smith'
# A summary and one page per channel.
pages=$(grep -c $'\f' "$work/l.txt" || true)
[ "$pages" -ge 3 ] || { echo "expected 3 pages, found $pages" >&2; exit 1; }
echo "loop check report in Chromium: ok"
