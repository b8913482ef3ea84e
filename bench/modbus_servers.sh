#!/usr/bin/env bash
# One sitting: trelvik-rack serve beside the peer Modbus server (pymodbus),
# each loaded by ../shared/bench/modbus/client.c and by build/bench/modbus_load
# with 1 and 16 clients reading two holding registers, then each server's
# peak RSS. Run from the repository after the build:
#   bench/modbus_servers.sh [SECONDS]
set -euo pipefail
seconds=${1:-5}
# The shared measuring scripts sit beside the repository, as ../shared.
shared=${TRELVIK_SHARED_BENCH:-$(cd "$(dirname "$0")/../.." && pwd)/shared/bench/modbus}
[ -d "$shared" ] || shared=/work/shared/bench/modbus
build=$(cd "$(dirname "$0")/.." && pwd)/build
work=$(mktemp -d)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap finish EXIT

cc -O2 -o "$work/client" "$shared/client.c" $(pkg-config --cflags --libs libmodbus) -lpthread

XDG_STATE_HOME="$work" "$build/trelvik-rack" serve --listen 127.0.0.1:0 2>"$work/serve.log" &
serve_pid=$!
pids+=("$serve_pid")
for _ in $(seq 100); do grep -q "serving" "$work/serve.log" && break; sleep 0.05; done
serve_port=$(grep -o "on 127.0.0.1:[0-9]*" "$work/serve.log" | cut -d: -f2)

peer_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 "$shared/peer_server.py" "$peer_port" &
peer_pid=$!
pids+=("$peer_pid")
for _ in $(seq 100); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$peer_port))" 2>/dev/null && break
    sleep 0.1
done

measure() { # NAME PORT UNIT ADDRESS PID
    for clients in 1 16; do
        echo "$1, client.c: $("$work/client" 127.0.0.1 "$2" "$clients" "$seconds" "$3" "$4")"
        echo "$1, modbus_load: $("$build/bench/modbus_load" 127.0.0.1 "$2" "$clients" "$seconds" "$3" "$4")"
    done
    echo "$1, peak RSS: $(grep VmHWM "/proc/$5/status")"
}
# The served rack: slot 1's kind and channel count; the peer: its register block.
measure "trelvik-rack serve" "$serve_port" 1 1000 "$serve_pid"
measure "peer (pymodbus)" "$peer_port" 1 0 "$peer_pid"
