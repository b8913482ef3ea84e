#!/usr/bin/env python3
"""trelvik-rack watch on a served rack: its CPU time while nothing changes,
and how long a changed output takes to reach the terminal.

    bench/watch_cost.py build/trelvik-rack [--idle-seconds 30] [--changes 20]

Starts `trelvik-rack serve` on a free loopback port and `watch --link` in an
80 x 24 tmux session of its own, whose output is copied to a file (tmux
pipe-pane) to count the bytes sent while idle. The idle figure is the watch
process's user and system time over the interval, from /proc; the latency is
from the moment a Modbus write of a new output (a raw Modbus TCP request,
function 16) is answered to the moment tmux shows the new value (polled with
capture-pane every few milliseconds), at random phases of the refresh."""

import argparse
import os
import random
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def write_output(port, slot, channel, value, transaction):
    # Holding registers of slot's block: outputs at 100, two per channel,
    # the high word first (docs/modbus-map.md).
    address = slot * 1000 + 100 + 2 * channel
    data = struct.pack(">f", value)
    pdu = struct.pack(">BHHB", 16, address, 2, 4) + data
    frame = struct.pack(">HHHB", transaction, 0, len(pdu) + 1, 1) + pdu
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(frame)
        answer = s.recv(256)
    if len(answer) < 8 or answer[7] != 16:
        sys.exit(f"the write was refused: {answer.hex()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rack_tool")
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--changes", type=int, default=20)
    args = parser.parse_args()

    work = tempfile.mkdtemp()
    port = free_port()
    env = dict(os.environ, XDG_STATE_HOME=work, TRELVIK_TRACE="off")
    serve = subprocess.Popen(
        [args.rack_tool, "serve", "--listen", f"127.0.0.1:{port}"],
        env=env, stderr=subprocess.DEVNULL)
    socket_name = f"watch-bench-{os.getpid()}"
    tmux = ["tmux", "-L", socket_name]
    out = os.path.join(work, "terminal")
    try:
        time.sleep(0.5)
        subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24",
                               f"exec env XDG_STATE_HOME={work} {args.rack_tool} watch "
                               f"--link tcp:127.0.0.1:{port}"], check=True)
        subprocess.run(tmux + ["pipe-pane", "-o", f"cat >> {out}"], check=True)
        pid = int(subprocess.run(tmux + ["display", "-p", "#{pane_pid}"], check=True,
                                 capture_output=True, text=True).stdout)
        time.sleep(2)  # settled: every module read, the first frame drawn

        before_bytes = os.path.getsize(out)
        start_cpu, start = cpu_seconds(pid), time.monotonic()
        time.sleep(args.idle_seconds)
        cpu, wall = cpu_seconds(pid) - start_cpu, time.monotonic() - start
        idle_bytes = os.path.getsize(out) - before_bytes
        print(f"idle: {cpu:.3f} s of CPU in {wall:.1f} s = {100 * cpu / wall:.2f} % of one core, "
              f"{idle_bytes} bytes to the terminal")

        latencies = []
        for i in range(args.changes):
            value = 1.0 + i * 0.125
            text = f"{value:.4f}".encode()
            write_output(port, 1, 0, value, i + 1)
            written = time.monotonic()
            while True:
                # What tmux shows: its copy to the pipe is written late.
                shown = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True).stdout
                if text in shown:
                    break
                if time.monotonic() - written > 5:
                    sys.exit(f"{text.decode()} never reached the terminal")
                time.sleep(0.002)
            latencies.append((time.monotonic() - written) * 1000)
            time.sleep(random.uniform(0.2, 0.6))  # at any phase of the refresh
        print(f"a changed output on the terminal after: median {statistics.median(latencies):.0f} ms, "
              f"max {max(latencies):.0f} ms, min {min(latencies):.0f} ms ({len(latencies)} changes)")
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        serve.terminate()
        serve.wait()


if __name__ == "__main__":
    main()
