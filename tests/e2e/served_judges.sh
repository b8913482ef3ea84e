#!/usr/bin/env bash
# trelvik-rack serve judged by parsers and masters nobody here wrote: tshark
# dissects what goes over loopback (pipelined requests, a request whose
# length hides a second one, functions not in the map), pymodbus asks for the
# device's identification and a diagnostic echo, and mbpoll polls it over RTU
# on a line it shares with another slave. "$2" is the trelvik-rack program.
set -euo pipefail
rack_tool=$2
source "$(dirname "$0")/scratch_dir.sh"
fail() { echo "$*" >&2; exit 1; }
wait_for_file_text() {
    for _ in $(seq 600); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    cat "$1" >&2 || true
    fail "no \"$2\" in $1"
}

# A pseudo-terminal pair for the serial line; serve as slave 3 on one end.
socat -d -d "pty,raw,echo=0,link=$dir/rack-end" "pty,raw,echo=0,link=$dir/host-end" \
    2>"$dir/socat.log" &
socat_pid=$!
pids+=("$socat_pid")
for _ in $(seq 400); do
    [ -e "$dir/rack-end" ] && [ -e "$dir/host-end" ] && break
    sleep 0.05
done
XDG_STATE_HOME="$dir" "$rack_tool" serve --listen 127.0.0.1:0 \
    --rtu "$dir/rack-end,115200,N,8,1" --unit 3 2>"$dir/serve.log" &
serve_pid=$!
pids+=("$serve_pid")
wait_for_file_text "$dir/serve.log" "serving the simulated rack on 127.0.0.1:"
port=$(grep -o "on 127.0.0.1:[0-9]*" "$dir/serve.log" | head -1 | cut -d: -f2)

# tshark on loopback, for this test's port alone.
tshark -i lo -f "tcp port $port" -w "$dir/wire.pcap" 2>"$dir/tshark.log" &
tshark_pid=$!
pids+=("$tshark_pid")
wait_for_file_text "$dir/tshark.log" "Capturing on"
# The capture is on once it holds a probe connection's packets.
captured=0
for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || true
    sleep 0.05
    if [ "$(tshark -r "$dir/wire.pcap" 2>/dev/null | wc -l)" -gt 0 ]; then
        captured=1
        break
    fi
done
[ "$captured" -eq 1 ] || fail "tshark captured nothing: $(cat "$dir/tshark.log")"

/usr/bin/python3 - "$port" <<'PYTHON'
import socket, struct, sys, time
port = int(sys.argv[1])

def mbap(transaction, pdu, unit=3):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, unit) + pdu

def answers(sock, count):
    got = []
    data = b""
    while len(got) < count:
        while len(data) < 6 or len(data) < 6 + struct.unpack(">H", data[4:6])[0]:
            chunk = sock.recv(4096)
            assert chunk, ("closed after", got)
            data += chunk
        length = 6 + struct.unpack(">H", data[4:6])[0]
        got.append(data[:length])
        data = data[length:]
    return got

sock = socket.create_connection(("127.0.0.1", port))
write = bytes.fromhex("10044c000204c1200000")          # slot 1 channel 0 := -10
hidden = bytes.fromhex("03044c0002") + mbap(99, write)  # a read whose length hides a write
segment = (mbap(1, bytes.fromhex("0303e80002"), unit=0xFF) + mbap(2, hidden) +
           mbap(3, bytes.fromhex("41")) + mbap(4, bytes.fromhex("08000012ab")) +
           mbap(5, bytes.fromhex("03044c0002"), unit=9))
sock.sendall(segment)
got = answers(sock, 5)
assert [a[:2] for a in got] == [struct.pack(">H", t) for t in range(1, 6)], got
assert got[0][6:] == bytes.fromhex("ff030400010004"), got[0]
assert got[1][7:] == bytes.fromhex("8303"), got[1]
assert got[2][7:] == bytes.fromhex("c101"), got[2]
assert got[3][7:] == bytes.fromhex("08000012ab"), got[3]
assert got[4][7:] == bytes.fromhex("830b"), got[4]
sock.sendall(mbap(6, bytes.fromhex("03044c0002")))
value = answers(sock, 1)[0]
assert value[9:] == bytes(4), ("the hidden write was carried out", value)
sock.close()
PYTHON

# pymodbus: the basic identification objects and a diagnostic echo.
/usr/bin/python3 - "$port" <<'PYTHON'
import sys
from pymodbus.client import ModbusTcpClient
from pymodbus.mei_message import ReadDeviceInformationRequest
from pymodbus.diag_message import ReturnQueryDataRequest
client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]))
assert client.connect()
info = client.execute(ReadDeviceInformationRequest(read_code=1, object_id=0, unit=3))
assert not info.isError(), info
assert info.information[0] == b"Trelvik" and info.information[1] == b"Trelvik", info.information
assert info.information[2].count(b".") == 3, info.information
echo = client.execute(ReturnQueryDataRequest(0x1234, unit=3))
assert not echo.isError() and list(echo.message) == [0x1234], (echo, echo.message)
client.close()
PYTHON

sleep 0.5
kill -INT "$tshark_pid"
wait "$tshark_pid" 2>/dev/null || true
# What tshark's dissector sees, on this port: the five pipelined requests in
# one segment, and their answers, by transaction, unit, function and
# exception; the length that hid a second request framed it as part of one.
dissect() {
    tshark -r "$dir/wire.pcap" -d "tcp.port==$port,mbtcp" "$@" 2>/dev/null
}
dissect -Y mbtcp -T fields -E separator=' ' -e tcp.srcport \
    -e mbtcp.trans_id -e mbtcp.unit_id -e modbus.func_code -e modbus.exception_code \
    >"$dir/dissected.txt"
for line in "[0-9]* 1,2,3,4,5 255,3,3,3,9 3,3,65,8,3 " "$port 1,2,3,4,5 255,3,3,3,9 3,3,65,8,3 3,1,11" \
    "$port 6 3 3 " "$port 1 3 43 " "$port 2 3 8 "; do
    grep -q "^$line\$" "$dir/dissected.txt" ||
        { cat "$dir/dissected.txt" >&2; fail "tshark did not see \"$line\""; }
done
! grep -qw 99 "$dir/dissected.txt" || fail "the hidden request was framed"
! dissect | grep -qi malformed || fail "tshark finds a malformed frame: $(dissect | grep -i malformed)"

# RTU: mbpoll asks slave 2, which nobody answers, then slave 3, us; and one
# write carries a frame for slave 2 and one for us back to back.
if mbpoll -m rtu -b 115200 -P none -a 2 -t 4 -r 1001 -c 2 -0 -1 -o 0.3 "$dir/host-end" \
    >"$dir/other.txt" 2>&1; then
    fail "slave 2 answered: $(cat "$dir/other.txt")"
fi
mbpoll -m rtu -b 115200 -P none -a 3 -t 4 -r 1000 -c 2 -0 -1 "$dir/host-end" >"$dir/ours.txt"
grep -qF "[1000]: 	1" "$dir/ours.txt" && grep -qF "[1001]: 	4" "$dir/ours.txt" ||
    { cat "$dir/ours.txt" >&2; fail "slave 3 did not answer its identity"; }
/usr/bin/python3 - "$dir/host-end" <<'PYTHON'
import os, select, sys, termios, tty
def crc(frame):
    value = 0xFFFF
    for byte in frame:
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
    return frame + bytes([value & 0xFF, value >> 8])
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
# Broadcast: slot 2 channel 0 := 19.5 mA, unanswered; then slave 2 and us at once.
os.write(fd, crc(bytes.fromhex("00100834000204419c0000")))
os.write(fd, crc(bytes.fromhex("020307d00002")) + crc(bytes.fromhex("03030834 0002".replace(" ", ""))))
expected = crc(bytes.fromhex("030304419c0000"))
got = b""
while len(got) < len(expected):
    ready, _, _ = select.select([fd], [], [], 10)
    assert ready, ("no answer", got)
    got += os.read(fd, 256)
assert got == expected, (got.hex(), expected.hex())
PYTHON

# The line's other end goes away: said once, reopened on a back-off, no
# busy loop meanwhile.
kill "$socat_pid"
wait "$socat_pid" 2>/dev/null || true
wait_for_file_text "$dir/serve.log" "lost $dir/rack-end at 115200,N,8,1"
ticks() { awk '{print $14 + $15}' "/proc/$serve_pid/stat"; }
before=$(ticks)
sleep 2
after=$(ticks)
# A busy loop spends all of the two seconds (200 ticks); a sleeping server none.
[ $((after - before)) -lt 50 ] || fail "serve spent $((after - before)) ticks with nothing to do"
[ "$(grep -c "lost $dir/rack-end" "$dir/serve.log")" -eq 1 ] || fail "$(cat "$dir/serve.log")"
kill "$serve_pid"
wait "$serve_pid" || true
grep -q "stopped by" "$dir/serve.log"
