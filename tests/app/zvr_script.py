#!/usr/bin/env python3
"""Builds a script file of the older program from a JSON description.

usage: zvr_script.py OUT SPEC_JSON
SPEC: {"count", "entries": [[code, v0, .. v5], ...], "magic" (text), "size"}"""
import json
import struct
import sys


def script(spec):
    magic = spec.get("magic", "ZELVOR-SCRIPT-01").encode("ascii")
    out = bytearray(bytes([len(magic)]) + magic + bytes(20 - len(magic)))
    for i in range(25):
        entry = spec["entries"][i] if i < len(spec.get("entries", [])) else [0, 0, 0, 0, 0, 0, 0]
        slot = struct.pack("<i6d", int(entry[0]), *[float(v) for v in entry[1:7]]) + bytes(24)
        assert len(slot) == 76
        out += slot
    out += struct.pack("<i", spec.get("count", len(spec.get("entries", []))))
    assert len(out) == 1925
    size = spec.get("size", 1925)
    return bytes(out[:size]) + bytes(max(0, size - len(out)))


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(script(json.loads(sys.argv[2])))


if __name__ == "__main__":
    main()
