#!/usr/bin/env bash
# discover's sweep of 247 addresses at one line setting, 9600,N, with three
# devices present on a socat line (build/tests/modules/imitated_bus), beside
# a sweep that gives every address a fixed second. That one takes four
# minutes: by default it is timed on units 1-12 (one device among them) and
# its 247 estimated from the time per silent address; "full" times it whole.
# Run from the repository after the build:
#   bench/discover_sweep.sh [full]
set -euo pipefail
build=$(cd "$(dirname "$0")/.." && pwd)/build
work=$(mktemp -d)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap finish EXIT
export XDG_STATE_HOME="$work" XDG_CONFIG_HOME="$work"

socat "pty,raw,echo=0,link=$work/device" "pty,raw,echo=0,link=$work/host" &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/device" ] && [ -e "$work/host" ] && break; sleep 0.05; done
"$build/tests/modules/imitated_bus" --line "$work/device" --master "$work/host" \
    5:waveshare-ao8-voltage@9600 100:adam-6224@9600 200:waveshare-ao8-current@9600 >"$work/bus.out" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/bus.out" 2>/dev/null && break; sleep 0.05; done

# One sweep: its wall time in seconds, then the units found.
sweep() {
    local start end
    start=$(date +%s.%N)
    "$build/trelvik-rack" discover "rtu:$work/host" --bauds 9600 --parities N --json "$@" \
        >"$work/found.json" 2>/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
    grep -o '"unit":[0-9]*' "$work/found.json" | cut -d: -f2 | tr '\n' ' '
    echo
}

timed=$(sweep --units 1-247)
echo "9600-baud timing, 247 addresses: $(echo "$timed" | head -1 | xargs printf '%.1f') s," \
    "found units $(echo "$timed" | tail -1)"

if [ "${1:-}" = full ]; then
    fixed=$(sweep --units 1-247 --turnaround 1000)
    echo "fixed 1 s timeout, 247 addresses: $(echo "$fixed" | head -1 | xargs printf '%.1f') s," \
        "found units $(echo "$fixed" | tail -1)"
    exit 0
fi
fixed=$(sweep --units 1-12 --turnaround 1000)
seconds=$(echo "$fixed" | head -1)
# 11 silent addresses and one that answered at once.
per_silent=$(echo "$seconds / 11" | bc -l)
estimate=$(echo "$per_silent * 244" | bc -l)
echo "fixed 1 s timeout, 12 addresses: $(printf '%.1f' "$seconds") s, found units" \
    "$(echo "$fixed" | tail -1); 247 addresses estimated: $(printf '%.0f' "$estimate") s"
