"""The clock wipe, sun and star effects restated from their geometry: the clock hand running along the border,
the sun's ellipse from whole-degree integer cosines and sines, the star's eleven points, Sutherland-Hodgman
clipping to the area and the even-odd scanline fill. Each generator yields the shape mask after each step
(a bool array), with the number of steps first."""
import math

import numpy as np


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trig():
    """1024 cos k and 1024 sin k truncated, exact where the value is a whole number."""
    def whole(v):
        r = round(v)
        return r if abs(v - r) < 1e-9 else math.trunc(v)
    cos = [whole(1024 * math.cos(math.radians(k))) for k in range(360)]
    sin = [whole(1024 * math.sin(math.radians(k))) for k in range(360)]
    return cos, sin


COS, SIN = trig()


def fill(mask, points):
    """Even-odd scanline fill; flat edges ignored, the lowest scanline also takes the edges' bottom ends."""
    H, W = mask.shape
    if not points or any(not (0 <= x < W and 0 <= y < H) for x, y in points):
        return
    ys = [y for _, y in points]
    top, bottom = min(ys), max(ys)
    edges = list(zip(points, points[-1:] + points[:-1]))
    for y in range(top, bottom + 1):
        xs = []
        for (x0, y0), (x1, y1) in edges:
            if y0 == y1:
                continue
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
            if y0 <= y < y1 or (y == bottom and y == y1):
                q = np.float32(np.float32((x1 - x0) * (y - y0)) / np.float32(y1 - y0))
                xs.append(math.trunc(x0 + float(q) + 0.5))
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            mask[y, a:b + 1] = True


def clip(points, limit, edge):
    """One Sutherland-Hodgman pass: 0 keeps x >= limit, 1 y >= limit, 2 x <= limit, 3 y <= limit."""
    def inside(p):
        v = p[edge % 2]
        return v >= limit if edge < 2 else v <= limit
    out = []
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        a, b = inside((x0, y0)), inside((x1, y1))
        if a:
            out.append((x0, y0))
        if a != b:
            slope = (y1 - y0) / (x1 - x0) if x1 != x0 else math.inf
            if edge in (0, 2):
                out.append((limit, y0 + math.trunc((limit - x0) * slope)))
            else:
                out.append((x0 + math.trunc((limit - y0) / slope), limit))
    return out


def clip_area(points, W, H):
    for limit, edge in ((0, 0), (0, 1), (W - 1, 2), (H - 1, 3)):
        if points:
            points = clip(points, limit, edge)
    return points


def accumulate(W, H, steps):
    """The step count and the masks of (points, last) steps: each fills its polygon, the last the whole area."""
    def gen():
        mask = np.zeros((H, W), bool)
        for pts, last in steps:
            if last:
                mask[:] = True
            fill(mask, pts)
            yield mask
    return len(steps), gen()


def clock(W, H, speed):
    s = {-3: 5, -1: 10, -2: 15}.get(speed, min(max(speed, 1), 30))
    cx, cy = W // 2, H // 2

    def run():
        prev, tip, side, turned = (W // 2, 0), (W // 2 + s, 0), 0, False
        while True:
            pts = [(cx, cy), prev]
            if turned:
                pts.append({1: (W - 1, prev[1]), 2: (W - 1, H - 1), 3: (0, H - 1), 4: (0, 0)}[side])
            pts += [tip, (cx, cy)]
            yield [(min(max(x, 0), W - 1), min(max(y, 0), H - 1)) for x, y in pts], side == 5
            if side == 5:
                return
            prev, (x, y), was = tip, tip, side
            if side == 0:
                x += s
                if x >= W:
                    x, y, side = W - 1, x - W + 1, 1
            elif side == 1:
                y += s
                if y >= H:
                    x, y, side = W + H - y - 2, H - 1, 2
            elif side == 2:
                x -= s
                if x < 0:
                    x, y, side = 0, H + x - 1, 3
            elif side == 3:
                y -= s
                if y < 0:
                    x, y, side = -y, 0, 4
            else:
                x += s
                if x > W // 2 + 1:
                    x, side = W // 2 + 1, 5
            tip, turned = (x, y), side != was and side < 5
    return accumulate(W, H, list(run()))


def ratio(W, H):
    return min(W, H) / max(W, H)


def shape_step(W, H, speed):
    """Pixels the sun and star grow by a step: a twelfth, sixth or 24th of the longer side, 1 to 100."""
    big = max(W, H)
    return min(max({-1: big // 12, -2: big // 6, -3: big // 24}.get(speed, speed), 1), 100)


def sun(W, H, speed):
    s = shape_step(W, H, speed)

    def shapes():
        size = s + 10
        while True:
            across = max(3, int(ratio(W, H) * size + 1))
            dx, dy = (size, across) if W >= H else (across, size)
            dx, dy = dx + (dx % 2 == 0), dy + (dy % 2 == 0)
            rx, ry = dx // 2, dy // 2
            ox, oy = tdiv(W - dx, 2), tdiv(H - dy, 2)
            pts = [(rx + tdiv((2 * rx + 1) * COS[k % 360], 2048) + ox,
                    ry + tdiv((2 * ry + 1) * SIN[k % 360], 2048) + oy) for k in range(361)]
            pts = clip_area(pts, W, H)
            done = all(x in (0, W - 1) and y in (0, H - 1) for x, y in pts)
            yield pts, done
            if done:
                return
            size += s
    return accumulate(W, H, list(shapes()))


def star(W, H, speed):
    s = shape_step(W, H, speed)

    def shapes():
        size = s + 10
        while True:
            across = max(1, int(ratio(W, H) * size + 1))
            bw, bh = (size, across) if W >= H else (across, size)
            if bw >= 4 * W:
                yield None
                return
            x0, y0 = tdiv(W - bw, 2), tdiv(H - bh, 2)
            t, u, v, z = y0 + int(0.375 * bh), int(0.4 * bw), x0 + bw, int(bw * 0.3)
            d = y0 + int(bh * 0.6)
            pts = [(x0, t), (x0 + u, t), (x0 + bw // 2, y0), (v - u, t), (v - 1, t), (v - z, d),
                   (v - bw // 5, y0 + bh - 1), (x0 + bw // 2, y0 + bh - bh // 4), (x0 + bw // 5, y0 + bh - 1),
                   (x0 + z, d), (x0, t)]
            yield clip_area(pts, W, H)
            size += s
    steps = list(shapes())

    def gen():
        mask = np.zeros((H, W), bool)
        for pts in steps:
            if pts is None:
                mask[:] = True
            else:
                fill(mask, pts)
            yield mask
    return len(steps), gen()


def shape(t, W, H, speed):
    return {97: clock, 114: sun, 98: star}[t](W, H, speed)


class Frame:
    def __init__(self, rgb, opaque):
        self.rgb, self.opaque = rgb, opaque


def shape_frames(t, W, H, speed, hiding, new, opaque):
    """The area after each step: the new picture through the shape (hiding: the new picture without it)."""
    total, masks = shape(t, W, H, speed)

    def gen():
        for mask in masks:
            shown = ~mask if hiding else mask
            yield Frame(new, (opaque.astype(bool) & shown).astype(np.uint8))
    return total, gen()
