#!/usr/bin/env bash
# Modbus masters nobody here wrote, mbpoll and pymodbus, read the served rack
# as docs/modbus-map.md says; what they write the program reads back, and a
# refusal reaches them as the exception the map gives.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

start_serve
poll() { mbpoll -m tcp -p "$serve_port" -a 1 -1 -0 "$@" 127.0.0.1; }
# poll_write "OPTIONS" VALUE...: the values come after the host.
poll_write() {
    local options=$1
    shift
    # shellcheck disable=SC2086
    mbpoll -m tcp -p "$serve_port" -a 1 -1 -0 $options -- 127.0.0.1 "$@"
}
expect_lines() {
    local output=$1
    shift
    for line in "$@"; do
        if ! grep -qF -- "$line" <<<"$output"; then
            echo "expected \"$line\" in:" >&2
            echo "$output" >&2
            return 1
        fi
    done
}

# Identity of slot 2 (0 to 20 mA, 8 channels) and of empty slot 4, with
# protocol addresses (-0) as the map gives them.
expect_lines "$(poll -t 4 -r 2000 -c 2)" "[2000]: 	2" "[2001]: 	8"
expect_lines "$(poll -t 4:float -B -r 2002 -c 2)" "[2002]: 	0" "[2004]: 	20"
expect_lines "$(poll -t 4 -r 4000 -c 2)" "[4000]: 	0" "[4001]: 	0"

# pymodbus writes slot 1, channel 3 and reads the identity; a value outside
# the range comes back as exception 3, an empty slot's output as 2.
/usr/bin/python3 - "$serve_port" <<'PYTHON'
import sys
from pymodbus.client import ModbusTcpClient
from pymodbus.constants import Endian
from pymodbus.payload import BinaryPayloadBuilder, BinaryPayloadDecoder

def registers(value):
    builder = BinaryPayloadBuilder(byteorder=Endian.Big, wordorder=Endian.Big)
    builder.add_32bit_float(value)
    return builder.to_registers()

client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]))
assert client.connect()
identity = client.read_holding_registers(1000, 6, slave=1)
decoder = BinaryPayloadDecoder.fromRegisters(identity.registers[2:], byteorder=Endian.Big,
                                             wordorder=Endian.Big)
assert identity.registers[:2] == [1, 4], identity.registers
assert (decoder.decode_32bit_float(), decoder.decode_32bit_float()) == (-10.0, 10.0)
assert not client.write_registers(1106, registers(-6.5), slave=1).isError()
refused = client.write_registers(1106, registers(10.5), slave=1)
assert refused.isError() and refused.exception_code == 3, refused
refused = client.write_registers(4100, registers(1.0), slave=1)
assert refused.isError() and refused.exception_code == 2, refused
outputs = client.read_holding_registers(1100, 8, slave=1)
values = BinaryPayloadDecoder.fromRegisters(outputs.registers, byteorder=Endian.Big,
                                            wordorder=Endian.Big)
assert [values.decode_32bit_float() for _ in range(4)] == [0.0, 0.0, 0.0, -6.5]
client.close()
PYTHON

restart_program
address 1 4 3
read_result read_ao "Read AO: -6.5000"

# The program writes; mbpoll reads it, then writes the safe value, arms the
# watchdog for a tenth of a second and, once it has run out, is refused an
# output with exception 1.
fill value 8.5
press write_ao
expect_lines "$(poll -t 4:float -B -r 1106)" "[1106]: 	8.5"
poll_write "-t 4:float -B -r 1506" 2.25 >/dev/null
poll_write "-t 4 -r 1010" 1 1 0 >/dev/null
wait_for_served "safe state"
expect_lines "$(poll -t 4 -r 1013)" "[1013]: 	1"
if poll_write "-t 4:float -B -r 1106" 1 2>"$serve_dir/mbpoll.err"; then
    echo "mbpoll wrote an output in the safe state" >&2
    exit 1
fi
expect_lines "$(cat "$serve_dir/mbpoll.err")" "Illegal function"
read_result read_ao "Read AO: 2.2500"
screen

keys Escape
wait_for "exit status 0"
