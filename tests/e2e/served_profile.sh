#!/usr/bin/env bash
# The program over a module profile: TRELVIK_LINK names trelvik-rack serve
# imitating a WAGO 750-352 coupler with a 750-559 (4 AO, 0 to 10 V) and a
# 750-556 (2 AO, -10 to +10 V) behind it. Write AO and Read AO show each
# terminal's value at its resolution, which mbpoll reads at the manual's
# addresses; what the coupler cannot carry is refused, the trace saying why;
# its one watchdog is set through either position.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

start_serve --profile wago-750-352 --modules 559,556
LINK="$LINK,profile=wago-750-352"
restart_program
trace="$state_dir/trelvik/trace.log"
poll() { mbpoll -m tcp -p "$serve_port" -a 1 -1 -0 -t 4 "$@" 127.0.0.1; }
expect_in() {
    if ! grep -qF -- "$2" <<<"$1"; then
        echo "expected \"$2\" in:" >&2
        echo "$1" >&2
        return 1
    fi
}
# Polls the register until mbpoll shows the text: the program writes it
# after the click, in its own time.
wait_for_register() {
    for _ in $(seq 400); do
        if poll -r "$1" | grep -qF -- "$2"; then
            return 0
        fi
        sleep 0.05
    done
    expect_in "$(poll -r "$1")" "$2"
}

# Position 1, channel 2: 2.5 V is the nearest step of 8 counts, 8192, and
# reads back as what that count stands for. The outputs read back from
# 0x0200 on, the 750-559's channels first.
address 1 4 2
fill value 2.5
press write_ao
read_result read_ao "Read AO: 2.5001"
expect_in "$(poll -r 0x0202)" "[514]: 	8192"

# Position 2, channel 1: the 750-556's channels follow the 750-559's four.
address 2 2 1
fill value -10
press write_ao
read_result read_ao "Read AO: -10.0000"
expect_in "$(poll -r 0x0205)" "[517]: 	32769 (-32767)"

# Refused, never clamped: 10.5 V on the 750-559.
address 1 4 0
fill value 10.5
press write_ao
expect_error "Write AO error"
# The coupler keeps no power-on value over Modbus: refused with the reason.
fill value 1
press write_poweron
expect_error "Write PowerOn ValueAO error"
grep -qF "the coupler keeps no power-on or safe value that Modbus can reach" "$trace" ||
    { echo "no reason in the trace:" >&2; cat "$trace" >&2; exit 1; }

# One watchdog for the coupler: set through position 1, read through 2, in
# the coupler's 100 ms steps at 0x1000.
fill wdt_timeout 600
press config_wdt
address 2 2 0
fill wdt_timeout 0
press get_wdt
wait_for "600"
expect_in "$(poll -r 0x1000)" "[4096]: 	600"
fill wdt_timeout ""
press config_wdt
wait_for_register 0x1000 "[4096]: 	0"
screen

keys Escape
wait_for "exit status 0"
