#!/usr/bin/python3
"""Reference frames of the stretch and zoom, flow, zoom in and out, strange push, flip coin, crush,
crossfade, fade and blend, pixel zoom and dissolve effects, drawn from their geometry with numpy, and the
step counts and last frames of water and strudel.

argv[1] holds rows "type width height speed parameter hiding steps..." (steps: numbers, or -1 for the last);
for row n the files argv[2]/n.new, n.opaque and n.old hold the new picture (width x height little-endian
words 0xRRGGBB), where it is opaque (one byte a pixel, 0 or 1) and the old picture; n.random the dissolve's
random byte of each pixel. Writes argv[3]: per row
a line with the total of steps; argv[4]: per row and wanted step the effect area as the effect left it:
width x height words of colour, then width x height bytes of opacity (1: the area shows this colour,
0: what lies under the area shows through).
"""
import sys

import numpy as np

from roll_oracle import roll_frames
from shapes_oracle import Frame, shape_frames
from stripes_oracle import step_count, step_size
from wholedisplay_oracle import whole_display


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def nearest(picture, tw, th, sx=0, sy=0, sw=None, sh=None):
    """Nearest-neighbour scaling: single-precision column step in 16.16, single-precision row accumulator."""
    sh = picture.shape[0] - sy if sh is None else sh
    sw = picture.shape[1] - sx if sw is None else sw
    step = int(np.float32(sw) / np.float32(tw) * np.float32(65536))
    columns = [min((k * step) >> 16, sw - 1) + sx for k in range(tw)]
    rowstep, position, rows = np.float32(sh) / np.float32(th), np.float32(0), []
    for _ in range(th):
        rows.append(min(int(position), sh - 1) + sy)
        position = np.float32(position + rowstep)
    return picture[np.ix_(rows, columns)]


class Area:
    """The effect area: colour and opacity."""

    def __init__(self, W, H, colour=None, opaque=0):
        self.rgb = np.zeros((H, W), np.uint32) if colour is None else colour.copy()
        self.opaque = np.full((H, W), opaque, np.uint8)
        self.W, self.H = W, H

    def clip(self, x, y, w, h):
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, self.W), min(y + h, self.H)
        return (slice(y0, y1), slice(x0, x1)) if w > 0 and h > 0 and x1 > x0 and y1 > y0 else None

    def fill(self, x, y, w, h, colour, opaque=1):
        r = self.clip(x, y, w, h)
        if r:
            self.rgb[r] = colour
            self.opaque[r] = opaque

    def put(self, rgb, opaque, x, y):
        """Draws a picture at (x, y), clipped to the area (a zoom on a 1 x 1 area is 1 x 2)."""
        h, w = rgb.shape
        r = self.clip(x, y, w, h)
        if r:
            opaque = np.broadcast_to(opaque, rgb.shape)
            ys, xs = slice(r[0].start - y, r[0].stop - y), slice(r[1].start - x, r[1].stop - x)
            self.rgb[r] = rgb[ys, xs]
            self.opaque[r] = opaque[ys, xs]


ZOOM_COLUMNS = [1, 1, 2, 2, 2, 1, 0, 0, 0]  # 0 west, 1 centre, 2 east; ZOOMCENTER first
ZOOM_ROWS = [1, 0, 0, 1, 2, 2, 2, 1, 0]


def stretch(t, W, H, speed, hiding, new, opaque):
    horizontal, far = t in (55, 56, 60), t in (56, 58)
    zoom = t >= 61
    D = max(W, H) if zoom else (W if horizontal else H)
    s = step_size(speed, D, 30, 10, 80)
    if far:
        start, end = (s, D) if hiding else (D - s, 0)
    else:
        start, end = (D - s, 0) if hiding else (s, D)
    total = step_count(end - start if end else start, s, 0)
    area = Area(W, H)
    if hiding:
        area.rgb[:], area.opaque[:] = new, opaque
    towards_zero = far != hiding

    def gen():
        e, prev = start, (0, 0, W, H)
        while True:
            done = False
            ax = ay = 0
            if zoom:
                if not hiding and e >= max(W, H):
                    done, dw, dh = True, W, H
                elif hiding and e < 1:
                    done, dw, dh = True, 0, 0
                else:
                    shorter = max(int(e * min(W, H) / max(W, H)), 1)
                    dw, dh = (e, shorter) if W >= H else (shorter, e)
                place = lambda anchor, full, n: 0 if anchor == 0 else tdiv(full - n, 2) if anchor == 1 else full - n
                ax, ay = place(ZOOM_COLUMNS[t - 61], W, dw), place(ZOOM_ROWS[t - 61], H, dh)
            else:
                full = W if horizontal else H
                if towards_zero and e < 1:
                    done, e = True, 0
                elif not towards_zero and e >= full:
                    done, e = True, full
                n = full - e if far else e
                dw, dh = (n, H) if horizontal else (W, n)
                if t == 56:
                    ax = e
                if t == 58:
                    ay = e
                if t == 59:
                    ay = tdiv(H - e, 2)
                if t == 60:
                    ax = tdiv(W - e, 2)
            if hiding:
                pl, pt, pw, ph = prev
                for x, y, w, h in ((pl, pt, pw, ay - pt), (pl, pt, ax - pl, ph),
                                   (ax + dw, pt, pl + pw - ax - dw, ph), (pl, ay + dh, pw, pt + ph - ay - dh)):
                    area.fill(x, y, w, h, 0, 0)
            if dw > 0 and dh > 0:
                area.put(nearest(new, dw, dh), nearest(opaque, dw, dh), ax, ay)
            yield area
            if done:
                return
            e += -s if towards_zero else s
            prev = (ax, ay, dw, dh)
    return total, gen()


def zoominout(t, W, H, speed, parameter, new, old):
    M = max(W, H)
    s = step_size(speed, M, 60, 30, 120)
    total = step_count(2 * M - s, s, 0)
    colour = 0 if parameter == -1 else parameter & 0xFFFFFF
    area = Area(W, H, old, 1)

    def gen():
        k, prev = s, (0, 0, W, H)
        while True:
            done = k >= 2 * M
            if done:
                k, dw, dh = 2 * M, W, H
            else:
                e = max(abs(M - k), 1)
                if W < H:
                    dh, dw = e, max(int(e * W / H + 1.0), 1)
                else:
                    dw, dh = e, max(int(e * H / W + 1.0), 1)
            ox, oy = tdiv(W - dw, 2), tdiv(H - dh, 2)
            source = old if k <= M else new
            if t == 118:
                area.put(nearest(source, dw, dh), 1, ox, oy)
                if k <= M:
                    pl, pt, pw, ph = prev
                    area.fill(pl, pt, ox + 1 - pl, ph, colour)
                    area.fill(pl, pt, pw, oy + 1 - pt, colour)
                    area.fill(ox + dw - 1, pt, pl + pw - ox - dw + 1, ph, colour)
                    area.fill(pl, oy + dh - 1, pw, pt + ph - oy - dh + 1, colour)
                prev = (ox, oy, dw, dh)
            else:
                area.put(nearest(source, W, H, ox, oy, dw, dh), 1, 0, 0)
            yield area
            if done:
                return
            k += s
    return total, gen()


def flipcoin(t, W, H, speed, parameter, new, old):
    horizontal = t in (126, 127)
    D = W if horizontal else H
    s = step_size(speed, D, 60, 30, 120)
    colour = 0 if parameter == -1 else parameter & 0xFFFFFF
    total = step_count(2 * D - s, s, 0)
    area = Area(W, H, old, 1)

    def gen():
        k, prev = s, (0, 0, W, H)
        while True:
            done = k >= 2 * D
            if done:
                k = 2 * D
            e = max(abs(D - k), 1)
            if horizontal:
                left, top, dw, dh = (tdiv(W - e, 2) if t == 126 else W - e), 0, e, H
            else:
                left, top, dw, dh = 0, (tdiv(H - e, 2) if t == 124 else H - e), W, e
            if k <= D:
                pl, pt, pw, ph = prev
                strips = {124: [(pl, pt, pw, top + 1 - pt), (pl, top + dh - 1, pw, pt + ph - top - dh + 1)],
                          125: [(0, pt, pw, ph - dh)],
                          126: [(pl, pt, left + 1 - pl, ph), (left + dw - 1, pt, pl + pw - left - dw + 1, ph)],
                          127: [(pl, 0, pw - dw, ph)]}[t]
                for x, y, w, h in strips:
                    area.fill(x, y, w, h, colour)
                prev = (left, top, dw, dh)
            area.put(nearest(old if k <= D else new, dw, dh), 1, left, top)
            yield area
            if done:
                return
            k += s
    return total, gen()


def crush(t, W, H, speed, new, old):
    D = W if t in (120, 121) else H
    s = step_size(speed, D, 60, 30, 120)
    total = step_count(D - s, s, 0)
    area = Area(W, H, old, 1)

    def gen():
        k = s
        while True:
            done = k >= D
            if done:
                k = D
            r = D - k
            fresh, rest = {120: ((0, 0, k, H), (k, 0, r, H)), 121: ((r, 0, k, H), (0, 0, r, H)),
                           122: ((0, 0, W, k), (0, k, W, r)), 123: ((0, r, W, k), (0, 0, W, r))}[t]
            for picture, (x, y, w, h) in ((new, fresh), (old, rest)):
                if w > 0 and h > 0:
                    area.put(nearest(picture, w, h), 1, x, y)
            yield area
            if done:
                return
            k += s
    return total, gen()


def strangepush(t, W, H, speed, hiding, new, opaque):
    horizontal = t == 99
    D = W if horizontal else H
    s = step_size(speed, D, 60, 30, 120)
    s += s % 2
    total = step_count(D - s, s, 0)
    # Plane i lets through the rows of the other parity, within the picture's own opacity.
    parity = (np.arange(H) % 2)[:, None]
    planes = [opaque * (parity == 1), opaque * (parity == 0)]

    def gen():
        k = D - s if hiding else s
        while True:
            done = (hiding and k <= 0) or (not hiding and k >= D)
            if done:
                k = 0 if hiding else D
            d = D - k
            area = Area(W, H)
            pieces = [((d, 0, k, H), (0, 0)), ((0, 0, k, H), (d, 0))] if horizontal else \
                [((0, d, W, k), (0, 0)), ((0, 0, W, k), (0, d))]
            for i, ((sx, sy, w, h), (dx, dy)) in enumerate(pieces):
                if w <= 0 or h <= 0:
                    continue
                through = planes[i][sy:sy + h, sx:sx + w].astype(bool)
                rgb, op = area.rgb[dy:dy + h, dx:dx + w], area.opaque[dy:dy + h, dx:dx + w]
                rgb[through] = new[sy:sy + h, sx:sx + w][through]
                op[through] = 1
            yield area
            if done:
                return
            k += -s if hiding else s
    return total, gen()


def pixelate(picture, block):
    """Blocks of block x block pixels from the top left take their top-left pixel."""
    H, W = picture.shape
    return picture[np.ix_(np.arange(H) // block * block, np.arange(W) // block * block)]


def pixelzoom(t, W, H, hiding, new, opaque, old):
    total = step_count(25 if t == 132 else 49, 1, 1)
    area = Area(W, H)
    if hiding:
        area.rgb[:], area.opaque[:] = new, opaque

    def gen():
        for a in range(1, total + 1):
            if hiding and a >= 25:
                area.fill(0, 0, W, H, 0, 0)
            elif not hiding and ((t == 132 and a >= 25) or a > 48):
                pass
            else:
                first = t == 133 and a < 24 and not hiding
                blocks = a if hiding else 24 - a if t == 132 else a if first else 48 - a
                if first:
                    area.put(pixelate(old, blocks + 1), 1, 0, 0)
                else:
                    area.put(pixelate(new, blocks + 1), pixelate(opaque, blocks + 1), 0, 0)
            yield area
    return total, gen()


def dissolve(W, H, speed, hiding, new, opaque, random):
    s = {-3: 2, -1: 4, -2: 8}.get(speed, min(max(speed, 1), 8))
    total = step_count(256, s, 1)
    area = Area(W, H, new, 0)

    def gen():
        for k in range(1, total + 1):
            t = k * s
            if t >= 256:
                area.opaque[:] = 0 if hiding else opaque
            else:
                shown = random >= t if hiding else random < t
                area.opaque[:] = opaque * shown
            yield area
    return total, gen()


def tint(picture, colour, level):
    """Each channel moved towards the colour's by level / 255 (level 255: the colour)."""
    strength, out = level * 256 // 255, np.zeros_like(picture)
    for shift in (0, 8, 16):
        c = (picture.astype(np.int64) >> shift) & 255
        t = (colour >> shift) & 255
        out |= (((c + ((strength * (t - c)) >> 8)) & 255) << shift).astype(np.uint32)
    return out


def crossfade(W, H, speed, hiding, new, opaque, old):
    """The display path (and the last frame of a layer): the new picture over the old by the level."""
    s = 10 if speed <= 0 else min(speed, 120)
    total = step_count(255, s, 1)
    area = Area(W, H)

    def gen():
        for k in range(1, total + 1):
            level = min(k * s, 255)
            mixed = np.zeros_like(new)
            for shift in (0, 8, 16):
                o, n = (old.astype(np.int64) >> shift) & 255, (new.astype(np.int64) >> shift) & 255
                mixed |= (((o + (((n - o) * level) >> 8)) & 255) << shift).astype(np.uint32)
            area.put(new if level >= 255 else mixed, opaque, 0, 0)
            if level >= 255 and hiding:
                area.opaque[:] = 0
            yield area
    return total, gen()


def fade(t, W, H, speed, parameter, hiding, new, opaque, old):
    """The display path (and the last frame of a layer)."""
    s = 10 if speed < 1 else min(speed, 255)
    total = step_count(511 - s, s, 0)
    area = Area(W, H)

    def gen():
        c = s
        while True:
            done = c >= 511
            c = min(c, 511)
            d = 0 if done else c if c <= 255 else 511 - c
            source = old if t == 116 and c <= 255 else new
            area.put(tint(source, parameter, d) if d else source, opaque, 0, 0)
            if done and hiding:
                area.opaque[:] = 0
            yield area
            if done:
                return
            c += s
    return total, gen()


def warp_end(t, W, H, speed, hiding, new, opaque):
    """Water and strudel: the count of frames and the last one (the frames between distort through the
    graphics library's own warp kernels)."""
    if t == 138:
        s = {-3: 4, -1: 8, -2: 16}.get(speed, min(max(speed, 2), 16))
        total = step_count(720, s, 1)
    else:
        total = 2 * {-3: 50, -1: 25, -2: 10}.get(speed, min(max(speed, 5), 100))
    area = Area(W, H, new, 0)
    area.opaque[:] = 0 if hiding else opaque

    def gen():
        for _ in range(total):
            yield area
    return total, gen()


def flow(t, W, H, speed, hiding, new, opaque):
    """The band and the smear of its edge line, on rows (70, 71) or on columns (72, 73) seen as rows."""
    columns = t in (72, 73)
    size = W if columns else H
    divisors = (30, 10, 80) if columns else (50, 20, 120)
    s = min(max(step_size(speed, size, *divisors), 1), 30)
    total = step_count(size - 2 * s if hiding else size - s, s, 0)
    area = Area(W, H, new, 1) if hiding else Area(W, H)
    if hiding:
        area.opaque = opaque.copy()
    rgb, op = (area.rgb.T, area.opaque.T) if columns else (area.rgb, area.opaque)
    src, srcop = (new.T, opaque.T) if columns else (new, opaque)

    def put(first, to, count):
        """Lines first .. first + count - 1 at to; the part of them before the first line is cut away."""
        if first < 0:
            count, to, first = count + first, to - first, 0
        if count < 1:
            return
        rgb[to:to + count] = src[first:first + count]
        op[to:to + count] = srcop[first:first + count]

    def gen():
        near = t in (70, 72)
        if near:
            e = size - s if hiding else s
        else:
            e = s if hiding else size - s
        while True:
            if near:
                done = s >= e if hiding else e >= size
                if done:
                    e = s if hiding else size
            else:
                done = e >= size - s if hiding else e <= 0
                if done:
                    e = size - s if hiding else 0
            if done and hiding:
                op[:] = 0
                yield area
                return
            if near:
                put(e - s, e - s, s)
                for i in range(e, size):
                    put(e - 1, i, 1)
            else:
                put(e, e, min(s, size - e))
                for i in range(0, e):
                    put(e - 1, i, 1)
            yield area
            if done:
                return
            e += -s if near == bool(hiding) else s
    return total, gen()


def main():
    rows, folder = open(sys.argv[1]).read().splitlines(), sys.argv[2]
    totals, frames = open(sys.argv[3], "w"), open(sys.argv[4], "wb")
    for n, line in enumerate(rows):
        t, W, H, speed, parameter, hiding, *wanted = map(int, line.split())
        new = np.fromfile(f"{folder}/{n}.new", "<u4").reshape(H, W)
        opaque = np.fromfile(f"{folder}/{n}.opaque", np.uint8).reshape(H, W)
        old = np.fromfile(f"{folder}/{n}.old", "<u4").reshape(H, W)
        if t == 139:
            random = np.fromfile(f"{folder}/{n}.random", np.uint8).reshape(H, W)
            total, gen = dissolve(W, H, speed, hiding, new, opaque, random)
        elif t == 115:
            total, gen = crossfade(W, H, speed, hiding, new, opaque, old)
        elif t in (116, 117):
            total, gen = fade(t, W, H, speed, parameter, hiding, new, opaque, old)
        elif 134 <= t <= 138:
            total, gen = warp_end(t, W, H, speed, hiding, new, opaque)
        elif t in (132, 133):
            total, gen = pixelzoom(t, W, H, hiding, new, opaque, old)
        elif 55 <= t <= 69:
            total, gen = stretch(t, W, H, speed, hiding, new, opaque)
        elif t in (99, 100):
            total, gen = strangepush(t, W, H, speed, hiding, new, opaque)
        elif t in (118, 119):
            total, gen = zoominout(t, W, H, speed, parameter, new, old)
        elif 84 <= t <= 87:
            total, gen = roll_frames(t, W, H, speed, hiding, new, opaque, Frame)
        elif t in (97, 98, 114):
            total, gen = shape_frames(t, W, H, speed, hiding, new, opaque)
        elif 70 <= t <= 73:
            total, gen = flow(t, W, H, speed, hiding, new, opaque)
        elif 120 <= t <= 123:
            total, gen = crush(t, W, H, speed, new, old)
        elif 74 <= t <= 81 or 101 <= t <= 104 or t in (111, 112) or 128 <= t <= 131:
            total, gen = whole_display(t, W, H, speed, parameter, new, old, Area, nearest)
        else:
            assert 124 <= t <= 127, t
            total, gen = flipcoin(t, W, H, speed, parameter, new, old)
        wanted = [total if k == -1 else k for k in wanted]
        totals.write(f"{total}\n")
        seen = {}
        for k, area in enumerate(gen, 1):
            if k in wanted:
                seen[k] = (area.rgb.astype("<u4").tobytes(), area.opaque.tobytes())
            last = area
        for k in wanted:
            rgb, op = seen.get(k, (last.rgb.astype("<u4").tobytes(), last.opaque.tobytes()))
            frames.write(rgb + op)


main()
