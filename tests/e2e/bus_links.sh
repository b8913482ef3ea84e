#!/usr/bin/env bash
# Links to what is on the bus, with trelvik-rack and socat: a rack served at
# unit 3 on a pseudo-terminal reached with unit=3, and RTU over TCP through
# socat bridging a TCP port to a pseudo-terminal (as a transparent serial
# server bridges it to its line), to the rack's own map and to an imitation
# with its profile.
set -euo pipefail
rack_tool=$1
source "$(dirname "$0")/scratch_dir.sh"
export XDG_STATE_HOME="$dir" XDG_CONFIG_HOME="$dir/config" TRELVIK_TRACE="$dir/trace.log"
unset TRELVIK_LINK
rack() { "$rack_tool" "$@"; }
# The time an answer may take where it must come, generous for a loaded
# machine; where none must come, the links' own is short.
patient=",timeout=3000"
fail() { echo "FAILED: $*" >&2; exit 1; }
# has [-E] PATTERN COMMAND...: whether the command succeeds and prints the
# pattern; its output read whole first, so that no early match cuts it off.
has() {
    local options=-q
    [ "$1" = -E ] && { options=-qE; shift; }
    local pattern=$1 out
    shift
    out=$("$@") || return 1
    grep $options -- "$pattern" <<<"$out"
}

# Waits until the file holds the pattern (grep -E).
wait_for_line() {
    for _ in $(seq 400); do
        grep -qE "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    cat "$1" >&2
    fail "no \"$2\" in $1"
}

# serve with its RTU side on a device; the rest of the arguments are serve's.
served=0
serve_rtu() {
    served=$((served + 1))
    local log="$dir/serve.$served.log"
    mkdir -p "$dir/state.$served"
    XDG_STATE_HOME="$dir/state.$served" "$rack_tool" serve --listen 127.0.0.1:0 --rtu "$@" \
        2>"$log" &
    pids+=($!)
    wait_for_line "$log" "serving .* on 127\.0\.0\.1:"
}

# A TCP port on loopback bridged to a pseudo-terminal at $dir/$1, one
# connection at a time as a serial server takes them; the port in
# bridge_port. Each connection gets a child of socat's, gone at once when
# the connection closes (-t 0).
bridge() {
    bridge_log="$dir/$1.socat.log"
    socat -d -d -t 0 "pty,raw,echo=0,link=$dir/$1" "tcp-listen:0,bind=127.0.0.1,reuseaddr,fork" \
        2>"$bridge_log" &
    pids+=($!)
    wait_for_line "$dir/$1.socat.log" "listening on .*:[0-9]+"
    bridge_port=$(grep -oE "listening on .*:[0-9]+" "$dir/$1.socat.log" | head -1 |
        grep -oE "[0-9]+$")
}

# trelvik-rack over the bridge, and then the wait until the bridge's child for
# its connection is gone: two children at once would both read the line.
over_bridge() {
    local status=0
    rack "$@" || status=$?
    for _ in $(seq 400); do
        [ "$(grep -c "forked off child" "$bridge_log")" = \
            "$(grep -c "exiting with status" "$bridge_log")" ] && break
        sleep 0.05
    done
    return $status
}

# --- unit=3 over RTU ---
socat -d -d "pty,raw,echo=0,link=$dir/rack-end" "pty,raw,echo=0,link=$dir/host-end" \
    2>"$dir/pair.socat.log" &
pids+=($!)
for _ in $(seq 400); do [ -e "$dir/rack-end" ] && [ -e "$dir/host-end" ] && break; sleep 0.05; done
serve_rtu "$dir/rack-end,115200,N,8,1" --unit 3
rtu="rtu:$dir/host-end,115200,N,8,1"
has "AO voltage" rack show --link "$rtu,unit=3$patient" || fail "unit=3 over RTU"
has "AO current" rack scan --link "$rtu,unit=3$patient" || fail "scan with unit=3 over RTU"
if rack show --link "$rtu,timeout=200" >/dev/null 2>&1; then fail "unit 1 answered for unit 3"; fi
has "1001 (41002): 4 " rack registers read 3:1001 --link "$rtu$patient" || fail "registers over RTU"

# --- RTU over TCP, the rack's own map ---
bridge line
serve_rtu "$dir/line,19200,E,8,1"
over="rtuovertcp:127.0.0.1:$bridge_port"
has "AO voltage" over_bridge show --link "$over$patient" || fail "show over rtuovertcp"
over_bridge set 1.2 output 2.5 --link "$over$patient" >/dev/null || fail "set over rtuovertcp"
has "2.5" over_bridge get 1.2 output --link "$over$patient" || fail "get over rtuovertcp"
has ": 2.5 " over_bridge registers read 1:1104 --type f32 --link "$over$patient" ||
    fail "registers over rtuovertcp"
# The RTU frame, address and CRC included, is what goes over TCP.
has -E "> 01 03 04 50 00 02 [0-9a-f]{2} [0-9a-f]{2}$" rack log --frames ||
    fail "the RTU request in the frames"
has -E "< 01 03 04 40 20 00 00 [0-9a-f]{2} [0-9a-f]{2}$" rack log --frames ||
    fail "the RTU answer in the frames"
if over_bridge show --link "$over,unit=9,timeout=300" 2>"$dir/err" >/dev/null; then
    fail "unit 9 answered"
fi

# --- RTU over TCP, an imitation with its profile ---
bridge line2
serve_rtu "$dir/line2,9600,N,8,1" --profile waveshare-ao8-current
over="rtuovertcp:127.0.0.1:$bridge_port,profile=waveshare-ao8-current"
over_bridge set 1.1 output 5 --link "$over$patient" >/dev/null || fail "set over rtuovertcp with a profile"
has "5" over_bridge get 1.1 output --link "$over$patient" || fail "get over rtuovertcp with a profile"
has "1 (40002): 5000 " over_bridge registers read 1:1 --link "$over$patient" ||
    fail "the imitation's register over rtuovertcp"
# --- serve --rtuovertcp: RTU frames over TCP served directly ---
serve_over_tcp() {
    served=$((served + 1))
    local log="$dir/serve.$served.log"
    mkdir -p "$dir/state.$served"
    XDG_STATE_HOME="$dir/state.$served" "$rack_tool" serve --listen 127.0.0.1:0 \
        --rtuovertcp 127.0.0.1:0 "$@" 2>"$log" &
    pids+=($!)
    wait_for_line "$log" "RTU over TCP on 127\.0\.0\.1:[0-9]+"
    served_port=$(grep -oE "RTU over TCP on 127\.0\.0\.1:[0-9]+" "$log" | grep -oE "[0-9]+$")
}
serve_over_tcp --unit 3
over="rtuovertcp:127.0.0.1:$served_port"
has "AO voltage" rack scan --link "$over,unit=3$patient" || fail "scan of serve --rtuovertcp"
rack registers write 3:1100 1.25 --type f32 --order CDAB --link "$over$patient" >/dev/null ||
    fail "registers write to serve --rtuovertcp"
has "\[0x0000\]" rack registers read 3:1100:2 --link "$over$patient" ||
    fail "the low word first over serve --rtuovertcp"
if rack registers read 2:1100 --link "$over,timeout=200" 2>/dev/null; then
    fail "unit 2 answered serve --rtuovertcp --unit 3"
fi
serve_over_tcp --profile waveshare-ao8-current
over="rtuovertcp:127.0.0.1:$served_port,profile=waveshare-ao8-current"
rack set 1.3 output 7.5 --link "$over$patient" >/dev/null || fail "set over serve --rtuovertcp --profile"
has "3 (40004): 7500 " rack registers read 1:3 --link "$over$patient" ||
    fail "the imitation's register over serve --rtuovertcp"
echo "bus links: all passed"
