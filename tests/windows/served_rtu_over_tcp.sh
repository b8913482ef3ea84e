#!/usr/bin/env bash
# trelvik-rack.exe serve --rtuovertcp under Wine, on the one serve loop, and
# this machine's trelvik-rack reaching it with rtuovertcp: links: a value
# written and read back, the rack scanned at its unit, another unit unanswered.
# Exits 77 (skipped) until the default preset has built trelvik-rack.
#   served_rtu_over_tcp.sh <wine-run> <session> <trelvik-rack.exe> <trelvik-rack>
set -euo pipefail
wine_run=$1 session=$2 rack_exe=$3 linux_rack=$4
[ -x "$linux_rack" ] || { echo "no $linux_rack: build this machine's preset first" >&2; exit 77; }
source "$(dirname "$0")/../e2e/scratch_dir.sh"
export XDG_STATE_HOME="$dir" XDG_CONFIG_HOME="$dir/config" TRELVIK_TRACE="$dir/trace.log"
unset TRELVIK_LINK
fail() { echo "FAILED: $*" >&2; exit 1; }
patient=",timeout=3000"

"$wine_run" --session "$session" "$rack_exe" reset >/dev/null
WINE_RUN_DIRECT=1 WINE_RUN_TIMEOUT=200 "$wine_run" --session "$session" "$rack_exe" serve \
    --listen 127.0.0.1:0 --rtuovertcp 127.0.0.1:0 --unit 3 2>"$dir/serve.log" &
server=$!
pids+=("$server")
for _ in $(seq 1200); do
    grep -qE "RTU over TCP on 127\.0\.0\.1:[0-9]+" "$dir/serve.log" && break
    kill -0 "$server" 2>/dev/null || { cat "$dir/serve.log" >&2; fail "serve ended"; }
    sleep 0.05
done
port=$(grep -oE "RTU over TCP on 127\.0\.0\.1:[0-9]+" "$dir/serve.log" | grep -oE "[0-9]+$") ||
    { cat "$dir/serve.log" >&2; fail "serve --rtuovertcp never listened"; }
over="rtuovertcp:127.0.0.1:$port"

"$linux_rack" registers write 3:1100 1.25 --type f32 --order CDAB --link "$over$patient" \
    >/dev/null || fail "registers write"
out=$("$linux_rack" registers read 3:1100:2 --link "$over$patient") || fail "registers read"
grep -q "1101 (41102): 16288 " <<<"$out" || fail "the written words not read back: $out"
out=$("$linux_rack" scan --link "$over,unit=3$patient") || fail "scan"
grep -q "AO voltage" <<<"$out" || fail "scan found no module: $out"
if "$linux_rack" registers read 2:1100 --link "$over,timeout=200" 2>/dev/null; then
    fail "unit 2 answered serve --rtuovertcp --unit 3"
fi
"$wine_run" --session "$session" "$rack_exe" reset >/dev/null
kill -INT "$server"
wait "$server" || fail "serve did not end with status 0 on Ctrl-C"
grep -q "stopped by Ctrl-C" "$dir/serve.log" || fail "no stop line: $(cat "$dir/serve.log")"
echo "served RTU over TCP: all passed"
