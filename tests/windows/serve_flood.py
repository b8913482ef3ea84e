#!/usr/bin/env python3
"""trelvik-rack.exe serve under Wine with a stderr pipe that nobody reads
after its first line: a flood of refused requests (3,000, five on each of
600 connections, every one a line of its own) is answered in full, as the
Linux serve answers it; once stderr is read again, the lines it could not
take are counted there, and Ctrl-C (Wine's for SIGINT) ends it with a line
that says so.

    serve_flood.py WINE_RUN SESSION TRELVIK_RACK_EXE
"""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import time

CONNECTIONS = 600
PER_CONNECTION = 5


def refused_requests():
    # Function 0x41 is served by nobody: each is answered with exception 1.
    return b"".join(bytes([0, i, 0, 0, 0, 2, 1, 0x41]) for i in range(PER_CONNECTION))


def receive(peer, count):
    got = b""
    while len(got) < count:
        try:
            chunk = peer.recv(count - len(got))
        except socket.timeout:
            break
        if not chunk:
            break
        got += chunk
    return got


def read_line(stream, deadline):
    line = b""
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([stream], [], [], 1)[0]:
            byte = os.read(stream.fileno(), 1)
            if not byte:
                break
            line += byte
    return line.decode(errors="replace")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def main():
    wine_run, session, exe = sys.argv[1:4]
    environment = dict(os.environ, WINE_RUN_DIRECT="1", WINE_RUN_TIMEOUT="600")
    server = subprocess.Popen(
        [wine_run, "--session", session, exe, "serve", "--listen", "127.0.0.1:0"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        env=environment)
    try:
        first = read_line(server.stderr, time.monotonic() + 120)
        found = re.search(r" on 127\.0\.0\.1:([0-9]+)", first)
        if not found:
            print(f"serve did not start: {first!r}")
            return 1
        port = int(found.group(1))
        answered = 0
        for _ in range(CONNECTIONS):
            with socket.create_connection(("127.0.0.1", port), timeout=30) as peer:
                peer.sendall(refused_requests())
                answer = receive(peer, 9 * PER_CONNECTION)
                answered += len(answer) // 9
                if len(answer) != 9 * PER_CONNECTION:
                    break
        total = CONNECTIONS * PER_CONNECTION
        print(f"answered {answered:,} of {total:,} refused requests")
        if answered != total:
            return 1
        # Read again, stderr catches up and says what it lost.
        log = ""
        deadline = time.monotonic() + 60
        while "dropped: stderr could not take them" not in log and time.monotonic() < deadline:
            if select.select([server.stderr], [], [], 1)[0]:
                chunk = os.read(server.stderr.fileno(), 65536)
                if not chunk:
                    break
                log += chunk.decode(errors="replace")
        dropped = re.search(r"([0-9,]+) lines? dropped: stderr could not take them", log)
        if not dropped:
            print("no count of the lines stderr could not take; the log read:\n" + log[-2000:])
            return 1
        print(f"{dropped.group(1)} lines dropped, and counted")
        # wine-run runs the program under timeout, whose child it is.
        for child in children(server.pid):
            os.kill(child, signal.SIGINT)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if select.select([server.stderr], [], [], 1)[0]:
                chunk = os.read(server.stderr.fileno(), 65536)
                if not chunk:
                    break
                log += chunk.decode(errors="replace")
        status = server.wait(timeout=30)
        if "stopped by Ctrl-C" not in log or status != 0:
            print(f"Ctrl-C: exit status {status}; the log ends:\n" + log[-500:])
            return 1
        return 0
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
