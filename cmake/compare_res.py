#!/usr/bin/env python3
"""Compares two compiled resource images (.res): the same resources, each of
the same type, name and language with the same bytes.

The memory flags (MOVEABLE, PURE, DISCARDABLE) are left out: compilers set
them differently, and 32-bit Windows ignores them.

usage: compare_res.py <a.res> <b.res>
"""
import struct
import sys


def name_or_id(data, at):
    if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def resources(path):
    data = open(path, "rb").read()
    found = {}
    at = 0
    while at + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, at)
        kind, after = name_or_id(data, at + 8)
        name, after = name_or_id(data, after)
        after = (after + 3) & ~3
        _, _, language = struct.unpack_from("<IHH", data, after)
        body = data[at + header_size:at + header_size + size]
        # The image starts with an empty entry that marks it as 32-bit.
        if not (kind == 0 and name == 0 and size == 0):
            found[(kind, name, language)] = body
        at = (at + header_size + size + 3) & ~3
    return found


a, b = (resources(p) for p in sys.argv[1:3])
differences = sorted(str(k) for k in a.keys() | b.keys() if a.get(k) != b.get(k))
for key in differences:
    print(f"resource {key} differs between {sys.argv[1]} and {sys.argv[2]}")
if not a:
    print(f"{sys.argv[1]} holds no resources")
sys.exit(1 if differences or not a else 0)
