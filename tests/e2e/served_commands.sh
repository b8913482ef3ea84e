#!/usr/bin/env bash
# The eleven commands against trelvik-rack serve over Modbus TCP, and the
# served rack outliving the program: its outputs kept, its watchdog counting
# while no program runs, its safe state kept when the server itself restarts.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

start_serve
restart_program

# Write AO, Read AO, Clear on slot 1, channel 2.
address 1 4 2
fill value 2.5
press write_ao
read_result read_ao "Read AO: 2.5000"
press clear
read_result read_ao "Read AO: 0.0000"

# Power-on and safe values of slot 2, channel 7.
address 2 8 7
fill value 12.25
press write_poweron
fill value 3.5
press write_safe
read_result read_poweron "Read PowerOn ValueAO: 12.2500"
read_result read_safe "Read Safe ValueAO: 3.5000"
wait_for_served "2     7           12.2500     3.5000"

# A refusal over the link: the value outside 0 to 20 mA.
fill value 25
press write_ao
expect_error "Write AO error"

# The watchdog of slot 3: configure, read back, refresh, reset.
address 3 2 0
fill wdt_timeout 600
press config_wdt
fill wdt_timeout 0
press get_wdt
wait_for "600"
press refresh_wdt
press reset_wdt
wait_for_served "1, 600, 0"
# An empty timeout field disarms it again.
fill wdt_timeout ""
press config_wdt
wait_for_served "1, 0, 0"

# The program ends and starts again: the output it wrote is still there.
address 1 4 1
fill value -7.5
press write_ao
keys Escape
wait_for "exit status 0"
restart_program
address 1 4 1
read_result read_ao "Read AO: -7.5000"

# Slot 1's watchdog armed with a tenth of a second, then no program at all:
# it expires meanwhile, and the outputs take the safe value.
fill value 4
press write_safe
fill wdt_timeout 1
press config_wdt
keys Escape
wait_for "exit status 0"
wait_for_served "safe state"
restart_program
address 1 4 1
read_result read_ao "Read AO: 4.0000"

# The server restarts: the module is still in its safe state, at its safe
# values, until Reset WDT.
stop_serve
start_serve
wait_for_served "safe state"
read_result read_ao "Read AO: 4.0000"
fill value 1
press write_ao
expect_error "Write AO error"
fill wdt_timeout 0
press config_wdt
press reset_wdt
press write_ao
fill value 0
read_result read_ao "Read AO: 1.0000"
screen

keys Escape
wait_for "exit status 0"
