#!/usr/bin/python3
"""Writes IFF ANIM files with vertical deltas 5, 7 or 8 from frames of palette indices.

Usage: animgen.py OUT MODE WIDTH HEIGHT PLANES FRAMES SEED [xor]
MODE is 5, 7s, 7l, 8s or 8l (s: 16-bit elements, l: 32-bit; a row that ends in half a 32-bit element
ends in a 16-bit column). The frames are random pictures that change a
few rectangles each; every delta is made against the frame two before (double buffering), or with "xor"
(mode 5 only) as the XOR of the frame before, applied to one buffer. Frame 0 is a ByteRun1 ILBM.
"""
import random
import struct
import sys


def chunk(cid, data):
    pad = b"\0" if len(data) % 2 else b""
    return cid + struct.pack(">I", len(data)) + data + pad


def rowbytes(width):
    return (width + 15) // 16 * 2


def to_planes(frame, width, height, planes):
    """Plane-major bitplanes: planes[p][y] is a bytearray of rowbytes."""
    rb = rowbytes(width)
    out = [[bytearray(rb) for _ in range(height)] for _ in range(planes)]
    for y in range(height):
        for x in range(width):
            v = frame[y][x]
            for p in range(planes):
                if v >> p & 1:
                    out[p][y][x >> 3] |= 0x80 >> (x & 7)
    return out


def byterun1(row):
    out = bytearray()
    i = 0
    while i < len(row):
        j = i
        while j + 1 < len(row) and row[j + 1] == row[i] and j - i < 127:
            j += 1
        if j > i:
            out += bytes([(1 - (j - i + 1)) & 0xFF, row[i]])
            i = j + 1
            continue
        j = i
        while j + 1 < len(row) and j - i < 127 and not (j + 2 < len(row) and row[j + 1] == row[j + 2]):
            j += 1
        out += bytes([j - i]) + row[i:j + 1]
        i = j + 1
    return out


def column_ops(old, new, maxskip, maxcopy, maxrun):
    """Operations turning column old into new: ('skip', n), ('copy', [values]) or ('run', n, value)."""
    ops = []
    y = 0
    n = len(new)
    while y < n:
        if old[y] == new[y]:
            s = y
            while y < n and old[y] == new[y] and y - s < maxskip:
                y += 1
            if y < n:  # trailing skips are not needed
                ops.append(("skip", y - s))
            continue
        s = y
        while y + 1 < n and new[y + 1] == new[s] and old[y + 1] != new[y + 1] and y + 1 - s < maxrun:
            y += 1
        if y - s >= 2:
            ops.append(("run", y - s + 1, new[s]))
            y += 1
            continue
        y = s
        vals = []
        while y < n and old[y] != new[y] and len(vals) < maxcopy:
            vals.append(new[y])
            y += 1
        ops.append(("copy", vals))
    return ops


def columns(planerows, size):
    """The plane as (element size, column) pairs, column[y] an integer: every whole element of a row, and
    for 32-bit elements a 16-bit column for a row that ends in half an element."""
    rb = len(planerows[0])
    out = [(size, [int.from_bytes(r[c * size:(c + 1) * size], "big") for r in planerows])
           for c in range(rb // size)]
    if rb % size:
        out.append((2, [int.from_bytes(r[rb - 2:], "big") for r in planerows]))
    return out


def delta5(old, new, xor):
    out = bytearray()
    for c in range(len(new[0])):
        oc = [r[c] for r in old]
        nc = [r[c] for r in new]
        if xor:
            nc = [a ^ b for a, b in zip(oc, nc)]
            oc = [0] * len(nc)
        ops = column_ops(oc, nc, 127, 127, 255)
        out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                out.append(op[1])
            elif op[0] == "copy":
                out += bytes([0x80 | len(op[1])]) + bytes(op[1])
            else:
                out += bytes([0, op[1], op[2]])
    return out


def delta7(old, new, size):
    ops_out, data_out = bytearray(), bytearray()
    for (size, oc), (_, nc) in zip(columns(old, size), columns(new, size)):
        ops = column_ops(oc, nc, 127, 127, 255)
        ops_out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                ops_out.append(op[1])
            elif op[0] == "copy":
                ops_out.append(0x80 | len(op[1]))
                for v in op[1]:
                    data_out += v.to_bytes(size, "big")
            else:
                ops_out += bytes([0, op[1]])
                data_out += op[2].to_bytes(size, "big")
    return ops_out, data_out


def delta8(old, new, size):
    out = bytearray()
    for (size, oc), (_, nc) in zip(columns(old, size), columns(new, size)):
        top = 1 << (size * 8 - 1)
        ops = column_ops(oc, nc, top - 1, top - 1, top - 1)
        out += len(ops).to_bytes(size, "big")
        for op in ops:
            if op[0] == "skip":
                out += op[1].to_bytes(size, "big")
            elif op[0] == "copy":
                out += (top | len(op[1])).to_bytes(size, "big")
                for v in op[1]:
                    out += v.to_bytes(size, "big")
            else:
                out += (0).to_bytes(size, "big") + op[1].to_bytes(size, "big") + op[2].to_bytes(size, "big")
    return out


def dlta(mode, old, new, xor):
    """The DLTA chunk data for all planes; unchanged planes get offset 0."""
    planes = len(new)
    size = 4 if mode.endswith("l") else 2
    nheads = 16 if mode.startswith("7") else 8
    body = bytearray()
    heads = [0] * nheads
    base = 4 * nheads
    for p in range(planes):
        if old[p] == new[p]:
            continue
        if mode == "5":
            heads[p] = base + len(body)
            body += delta5(old[p], new[p], xor)
        elif mode.startswith("7"):
            ops, data = delta7(old[p], new[p], size)
            heads[p] = base + len(body)
            body += ops
            if len(body) % 2:
                body.append(0)
            heads[8 + p] = base + len(body)
            body += data
        else:
            heads[p] = base + len(body)
            body += delta8(old[p], new[p], size)
        if len(body) % 2:
            body.append(0)
    # Four bytes of slack at the end: ffmpeg's word-column decoder stops short without them.
    return b"".join(struct.pack(">I", h) for h in heads) + bytes(body) + bytes(4)


def make_frames(width, height, planes, count, rng):
    first = [[rng.randrange(1 << planes) for _ in range(width)] for _ in range(height)]
    frames = [first]
    for _ in range(count - 1):
        f = [row[:] for row in frames[-1]]
        for _ in range(3):
            x0, y0 = rng.randrange(width), rng.randrange(height)
            x1, y1 = min(width, x0 + rng.randrange(1, 12)), min(height, y0 + rng.randrange(1, 9))
            v = rng.randrange(1 << planes)
            noisy = rng.random() < 0.5
            for y in range(y0, y1):
                for x in range(x0, x1):
                    f[y][x] = rng.randrange(1 << planes) if noisy else v
        frames.append(f)
    return frames


def main():
    out, mode, width, height, planes, count, seed = sys.argv[1:8]
    xor = len(sys.argv) > 8 and sys.argv[8] == "xor"
    width, height, planes, count = int(width), int(height), int(planes), int(count)
    rng = random.Random(int(seed))
    palette = bytes(rng.randrange(256) for _ in range(3 << planes))
    frames = make_frames(width, height, planes, count, rng)
    bitplanes = [to_planes(f, width, height, planes) for f in frames]

    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, 0, 1, 0, 0, 1, 1, width, height)
    body = bytearray()
    for y in range(height):
        for p in range(planes):
            body += byterun1(bitplanes[0][p][y])
    forms = [b"ILBM" + chunk(b"BMHD", bmhd) + chunk(b"CMAP", palette) + chunk(b"BODY", bytes(body))]
    op = int(mode[0])
    bits = 1 if mode.endswith("l") else 0
    interleave = 1 if xor else 0
    for n in range(1, count):
        if xor:
            old = bitplanes[n - 1]
        else:
            old = bitplanes[n - 2] if n >= 2 else bitplanes[0]
        anhd = struct.pack(">BBHHhhIIBBI16x", op, 0, width, height, 0, 0, 0, n % 5 + 1, interleave, 0, bits)
        forms.append(b"ILBM" + chunk(b"ANHD", anhd) + chunk(b"DLTA", dlta(mode, old, bitplanes[n], xor)))
    data = b"ANIM" + b"".join(chunk(b"FORM", f) for f in forms)
    with open(out, "wb") as f:
        f.write(chunk(b"FORM", data))
    # The expected frames as RGB, for checks that need no decoder.
    with open(out + ".rgb", "wb") as f:
        for fr in frames:
            f.write(bytes(b for row in fr for v in row for b in palette[v * 3:v * 3 + 3]))


if __name__ == "__main__":
    main()
