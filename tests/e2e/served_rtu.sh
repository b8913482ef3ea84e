#!/usr/bin/env bash
# The program over Modbus RTU at 115200 baud: trelvik-rack serve --rtu on one
# end of a pseudo-terminal pair that socat makes, the library on the other.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

socat -d -d "pty,raw,echo=0,link=$serve_dir/rack-end" "pty,raw,echo=0,link=$serve_dir/host-end" \
    2>"$serve_dir/socat.log" &
socat_pid=$!
finish_rtu() {
    kill "$socat_pid" 2>/dev/null || true
    finish_served
}
trap finish_rtu EXIT
for _ in $(seq 400); do
    [ -e "$serve_dir/rack-end" ] && [ -e "$serve_dir/host-end" ] && break
    sleep 0.05
done

start_serve --rtu "$serve_dir/rack-end,115200,N,8,1"
grep -q "and $serve_dir/rack-end at 115200,N,8,1" "$serve_log"
LINK="rtu:$serve_dir/host-end,115200,N,8,1"
restart_program

address 2 8 5
fill value 19.5
press write_ao
read_result read_ao "Read AO: 19.5000"
fill value 7.25
press write_safe
read_result read_safe "Read Safe ValueAO: 7.2500"
fill value 21
press write_poweron
expect_error "Write PowerOn ValueAO error"
fill wdt_timeout 1234
press config_wdt
fill wdt_timeout 0
press get_wdt
wait_for "1234"
press refresh_wdt
# The same rack over TCP sees what was written over RTU.
LINK="tcp:127.0.0.1:$serve_port"
wait_for_served "7.2500    19.5000"
screen

keys Escape
wait_for "exit status 0"
