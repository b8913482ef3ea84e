#!/usr/bin/env python3
"""Keeps of a preprocessed resource script only the lines that came from the
script's own folders (the script and the headers beside it).

A toolchain's windows.h may leave C declarations in the output even with
RC_INVOKED defined; windres skips them, llvm-rc cannot. The identifiers and
styles the script uses are expanded already, so nothing it needs is lost.

usage: script_lines_only.py <preprocessed> <output> <script folder>...
"""
import os
import re
import sys

source, output, *folders = sys.argv[1:]
folders = [os.path.realpath(f) + os.sep for f in folders]
marker = re.compile(r'^#\s*(?:line\s+)?\d+\s+"([^"]*)"')
keep = False
lines = []
with open(source, encoding="utf-8", errors="surrogateescape") as f:
    for line in f:
        found = marker.match(line)
        if found:
            origin = found.group(1)
            keep = not origin.startswith("<") and any(
                os.path.realpath(origin).startswith(f) for f in folders)
            lines.append("\n")
            continue
        lines.append(line if keep else "\n")
with open(output, "w", encoding="utf-8", errors="surrogateescape") as f:
    f.writelines(lines)
