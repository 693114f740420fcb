#!/usr/bin/env python3
"""Builds the default stored output settings record (13,874 bytes) from the
published layout alone, so the program's own writer is checked against an
independent one.

usage: output_record.py OUT FPS LOGO_W LOGO_H CODEC_JSON
CODEC_JSON holds the AVI codec record the catalogue gives for 'cvid'."""
import json
import struct
import sys

NONE = 0xAF100D7C - (1 << 32)  # as a signed 32-bit value
TRUE = -1


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def short_string(text, n):
    raw = text.encode("utf-8")[:n]
    return bytes([len(raw)]) + raw + bytes(n - len(raw))


def codec(c):
    out = struct.pack("<iII", c["number"], c["fourCC"], 0)
    out += short_string(c["name"], 16) + short_string(c["description"], 128)
    for key in ("hasAbout", "hasConfigure", "qualitySupported", "keyFramesSupported",
                "dataRateSupported", "encoder", "usable", "outWidth", "outHeight", "outDepth",
                "keyFrames", "dataRate", "quality", "stateSize"):
        out += i32(c[key])
    out += i32(0)  # the state reference is never stored
    assert len(out) == 218
    return out


def save_info(mask, c):
    out = i32(TRUE, mask, TRUE, NONE, NONE, NONE, NONE, NONE, NONE, NONE)
    out += i32(1, 1, 1, 1, 0, 1, 7, 0)  # TGA, TIFF, SGI, RAS, PNM, HAV, PNG, MPEG type
    assert len(out) == 0x48
    out += codec(c)
    out += i32(85, 25, 1758, 224, 4)
    assert len(out) == 0x136
    out += bytes(7 * 256) + i32(0) + bytes(16 * 261)
    out += i32(NONE, NONE, NONE)  # prepared size and depth
    assert len(out) == 6294
    return out


def wave(tag, channels, rate, bits):
    align = bits // 8 * channels
    return struct.pack("<HHIIHHH", tag, channels, rate, rate * align, align, bits, 0)


def prepared():
    return i32(NONE, 0, 0, 0) + bytes(18)


def record(fps, logo_w, logo_h, c):
    r = i32(0) + save_info(8, c) + prepared()
    assert len(r) == 0x18BC
    r += i32(TRUE, TRUE, TRUE, 0) + bytes(256) + bytes(256)
    assert len(r) == 0x1ACC
    r += i32(0) + struct.pack("<d", fps) + i32(TRUE) + struct.pack("<d", 0.0)
    assert len(r) == 0x1AE4
    r += i32(32, NONE, logo_w, logo_h, 1, 0, 0, 0, 1, logo_w, logo_h, 0, 0, 0, 0, 0, 0,
             logo_w, logo_h, 1, TRUE, 2, 0)
    assert len(r) == 0x1B40
    r += save_info(16, c) + prepared()
    assert len(r) == 0x33F8
    r += i32(TRUE, TRUE, TRUE, TRUE, 0) + bytes(256) + bytes(256)
    assert len(r) == 0x360C
    r += i32(NONE, 0) + struct.pack("<d", 0.0) + wave(1, 1, 8000, 8) + i32(int(fps))
    assert len(r) == 13874
    return r


def main():
    out, fps, logo_w, logo_h, codec_json = sys.argv[1:6]
    data = record(float(fps), int(logo_w), int(logo_h), json.loads(codec_json))
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
