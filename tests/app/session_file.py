#!/usr/bin/env python3
"""Builds a session file from a JSON description, from the published layout
alone, so that the program's reader and writer are checked against an
independent one.

usage: session_file.py OUT SPEC_JSON

SPEC: {"kind", "version", "creator", "date", "chunks": [CHUNK...], "tail": hex}
CHUNK: {"id", optional "itemCount"/"dataSize" overrides, and one of
  "output": {"fps", "logo_w", "logo_h", "codec", "patch": [[offset, fmt, value...]]}
  "blocks": [{"name", "block": [fileIndex, in, out, fileQuants, freq, linked,
              link, silenceLen, inTime, outTime, fileTime]}]   (chunk 2 or 3)
  "effects": [{"rec": {...} or "rec_hex", "params": {...} or null or "params_hex"}]
  "items": [hex...] (counted as given by "itemCount"), or "data_hex": the raw payload}
Every "hex" is raw bytes; text fields are UTF-8 unless given as "_hex"."""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import output_record  # noqa: E402

NONE = 0xAF100D7C - (1 << 32)


def short_string(text, n):
    raw = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    raw = raw[:n]
    return bytes([len(raw)]) + raw + bytes(n - len(raw))


def output(o):
    data = bytearray(output_record.record(float(o["fps"]), o["logo_w"], o["logo_h"], o["codec"]))
    for patch in o.get("patch", []):
        offset, fmt = patch[0], patch[1]
        if fmt == "s255":
            packed = short_string(patch[2], 255)
        else:
            packed = struct.pack("<" + fmt, *patch[2:])
        data[offset:offset + len(packed)] = packed
    assert len(data) == 13874
    return bytes(data)


def block(b):
    out = struct.pack("<iiiidiidddd", *b)
    assert len(out) == 64
    return out


def text_settings(t):
    out = short_string(t.get("font", "Arial"), 128)
    out += struct.pack("<8i", t.get("height", 24), t.get("charset", 0), t.get("color", 0xFFFFFF),
                       t.get("style", 1), t.get("effect", 1), t.get("shadowX", 2), t.get("shadowY", 2),
                       t.get("shadowColor", 0))
    out += bytes(12) + struct.pack("<2i", t.get("x", 8), t.get("y", 8))
    out += short_string(t.get("text", ""), 255) + struct.pack("<i", t.get("back", 0xC0C0C0))
    assert len(out) == 441
    return out


def fun_data(r):
    name = bytes.fromhex(r["name_hex"]) if "name_hex" in r else r["name"]
    out = struct.pack("<i", r["id"]) + short_string(name, 64)
    out += struct.pack("<5i", r["first"], r["last"], r["start"], r["end"], 0)
    assert len(out) == 89
    return out


def fun_params(p):
    out = struct.pack("<ii", p["usedSize"], p["inPlace"])
    values = (list(p["values"]) + [0.0] * 8)[:8]
    out += struct.pack("<8d", *[float(v) for v in values])
    out += short_string(p.get("description", ""), 255)
    out += text_settings(p.get("text", {}))
    out += bytes(796)  # the history picture: empty
    assert len(out) == 1565
    return out


def item(data):
    return struct.pack("<i", len(data)) + data


def chunk(c):
    items, count = [], 0
    if "output" in c:
        items, count = [item(output(c["output"]))], 1
    elif "blocks" in c:
        for b in c["blocks"]:
            name = bytes.fromhex(b["name_hex"]) if "name_hex" in b else b["name"].encode("utf-8")
            items += [item(name), item(bytes.fromhex(b["block_hex"]) if "block_hex" in b else block(b["block"]))]
            count += 1
    elif "effects" in c:
        for e in c["effects"]:
            rec = bytes.fromhex(e["rec_hex"]) if "rec_hex" in e else fun_data(e["rec"])
            if "params_hex" in e:
                params = bytes.fromhex(e["params_hex"])
            elif e.get("params") is None:
                params = b""
            else:
                params = fun_params(e["params"])
            items += [item(rec), item(params)]
            count += 1
    elif "items" in c:
        items = [item(bytes.fromhex(h)) for h in c["items"]]
    data = bytes.fromhex(c["data_hex"]) if "data_hex" in c else b"".join(items)
    count = c.get("itemCount", count)
    size = c.get("dataSize", len(data))
    return struct.pack("<4i", c["id"], 16, count, size) + data


def session(spec):
    creator = spec.get("creator", "Tessaloom 2.7.2").encode("utf-8")
    out = struct.pack("<3i", spec.get("kind", 1122334455), 150, spec.get("version", 2))
    out += creator + bytes(128 - len(creator))
    out += spec.get("date", "2026-12-22").encode("ascii")[:10].ljust(10, b"\0")
    assert len(out) == 150
    for c in spec.get("chunks", []):
        out += chunk(c)
    return out + bytes.fromhex(spec.get("tail", ""))


def main():
    out, spec = sys.argv[1], json.loads(sys.argv[2])
    with open(out, "wb") as f:
        f.write(session(spec))


if __name__ == "__main__":
    main()
