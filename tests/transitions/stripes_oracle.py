#!/usr/bin/python3
"""Reference frames of the effects that uncover pieces of the new picture in place (stripes, blinds, bars,
quarters, curtains, reveals, lines and zoom rectangles), drawn from their geometry with numpy.

Reads rows "type width height speed thickness hiding steps..." (steps: numbers, or -1 for the last
step; hiding 1 runs the type's reversal partner) from argv[1]; writes argv[2]: per row one line "total";
and argv[3]: per row and step the width x height uncovered mask, one byte a pixel (1 = new picture), row
after row.
"""
import sys

import numpy as np

import tiles_oracle


def step_size(speed, size, normal, fast, slow):
    step = {-1: size // normal if normal else 0, -2: size // fast, -3: size // slow}.get(speed, speed)
    return step if step > 0 else 1


def step_count(distance, step, exact):
    if distance <= 0:
        return 1
    n = distance // step + (1 if distance % step else 0)
    return n if exact else n + 1


def c_div(a, b):
    return int(a / b)


def curtains(t, W, H, speed):
    columns = t in (24, 25)
    size = W if columns else H
    half = size // 2
    step = step_size(speed, size, 140, 60, 320)
    opening = t in (24, 26)
    if opening:
        step = min(step, size // 4)
        total = step_count(size - (half - 1) - step - 1, step + 1, 0)
    else:
        step = 1 if step > half else step
        total = step_count(half, step + 1, 0)

    def band(p):
        return (p, 0, step + 1, H) if columns else (0, p, W, step + 1)

    def gen():
        a, b = (half, half - 1) if opening else (0, size - 1)
        while True:
            if opening:
                done = b >= size - step - 1
                if done:
                    b = size - step - 1
                a = max(a, step)
                yield [band(b), band(a - step)]
                a, b = a - step - 1, b + step + 1
            else:
                done = a >= half
                if done:
                    a = half
                yield [band(a), band(b - step)]
                a, b = a + step + 1, b - step - 1
            if done:
                return
    return total, gen()


def reveals(t, W, H, speed):
    columns = t in (30, 31)
    size = W if columns else H
    step = step_size(speed, size, 70, 30, 200)
    step = (1 if step > size // 2 else step) if columns else min(step, size // 2)
    total = step_count(size - step - 1, step + 1, 0)

    def band(p):
        return (p, 0, step + 1, H) if columns else (0, p, W, step + 1)

    def gen():
        forward = t in (30, 32)
        p = 0 if forward else size - 1
        while True:
            if forward:
                done = p >= size - step - 1
                p = size - step - 1 if done else p
                yield [band(p)]
                p += step + 1
            else:
                done = p <= step
                p = step if done else p
                yield [band(p - step)]
                p -= step + 1
            if done:
                return
    return total, gen()


def lines(t, W, H):
    columns = t in (34, 37)
    size = W if columns else H

    def line(p):
        return (p, 0, 1, H) if columns else (0, p, W, 1)

    if t in (34, 35):
        total = step_count(size, 2, 0)

        def gen():
            first, second = 0, size - 1 if size % 2 == 0 else size - 2
            while True:
                done = first >= size
                yield [line(min(first, size - 1)), line(max(second, 0))]
                if done:
                    return
                first, second = first + 2, second - 2
        return total, gen()
    total = step_count(2 * size, 2, 0)

    def gen():
        c = 0
        while True:
            yield [line(min(max(c if c < size else 2 * size - c + 1, 0), size - 1))]
            if c == 2 * size:
                return
            c += 2
    return total, gen()


GROW = [("c", "c"), ("c", "s"), ("e", "s"), ("e", "c"), ("e", "e"), ("c", "e"), ("s", "e"), ("s", "c"),
        ("s", "s")]
SHRINK = [("c", "c"), ("c", "e"), ("s", "e"), ("s", "c"), ("s", "s"), ("c", "s"), ("e", "s"), ("e", "c"),
          ("e", "e")]


def zoom_rects(t, W, H, speed):
    L, small = max(W, H), min(W, H)
    r = small / L
    step = step_size(speed, L, 70, 30, 200)
    if step < 1 or step > L // 4:
        step = 1
    total = step_count(L - step, step, 0)

    def sized(size, minimum):
        other = max(int(size * r + 1), minimum)
        return (other, size) if W < H else (size, other)

    def place(how, origin, full, side):
        return origin if how == "s" else origin + full - side if how == "e" else origin + (full - side) // 2

    def ring(outer, inner):
        """The pixels of outer outside inner, as one rectangle and negative holes."""
        return [outer, ("hole",) + inner] if inner[2] > 0 and inner[3] > 0 else [outer]

    def grow():
        hx, hy = GROW[t - 38]
        size = step
        while True:
            done = size >= L
            if done:
                size -= step
                outer = (0, 0, W, H)
            else:
                w, h = sized(size, 1)
                x, y = place(hx, 0, W, w), place(hy, 0, H, h)
                w += 1 if hx == "c" and (W - w) % 2 else 0
                h += 1 if hy == "c" and (H - h) % 2 else 0
                outer = (x, y, w, h)
            inner = (0, 0, 0, 0)
            if size - step > 0:
                iw, ih = sized(size - step, 0)
                inner = (place(hx, outer[0], outer[2], iw), place(hy, outer[1], outer[3], ih), iw, ih)
            yield ring(outer, inner)
            if done:
                return
            size += step

    def shrink():
        hx, hy = SHRINK[t - 88]
        size, px, py = L - step, 0, 0
        while True:
            done = size < 1
            inner = (0, 0, 0, 0)
            if not done:
                iw, ih = sized(size, 1)
                inner = (place(hx, 0, W, iw), place(hy, 0, H, ih), iw, ih)
            pw, ph = sized(size + step, 1)
            yield ring((px, py, pw, ph), inner)
            if done:
                return
            px, py = inner[0], inner[1]
            size -= step
    return total, grow() if t <= 46 else shrink()


def steps_of(t, W, H, speed, thickness):
    """The total, and a generator of the rectangles (x, y, w, h) each step draws; a rectangle led by
    "hole" is cut out of the one before it."""
    if 24 <= t <= 27:
        return curtains(t, W, H, speed)
    if 30 <= t <= 33:
        return reveals(t, W, H, speed)
    if 34 <= t <= 37:
        return lines(t, W, H)
    if 38 <= t <= 46 or 88 <= t <= 96:
        return zoom_rects(t, W, H, speed)
    if t in tiles_oracle.TYPES:
        return tiles_oracle.steps_of(t, W, H, speed, thickness)
    if t <= 13:
        vertical = t >= 7
        size, across = (H, W) if vertical else (W, H)
        level = t - 7 if vertical else t
        th = max(1 << level if level else thickness, 1)
        step = max(min(step_size(speed, size, 70, 30, 200), size - 1), 1)
        total = step_count(size - step, step, 0)

        def gen():
            pos = 0
            while True:
                done = pos >= size - step
                if done:
                    pos = size - step
                rects = []
                for b in range(0, across, 2 * th):
                    if vertical:
                        rects += [(b, pos, th, step), (b + th, size - pos - step, th, step)]
                    else:
                        rects += [(pos, b, step, th), (size - pos - step, b + th, step, th)]
                yield rects
                if done:
                    return
                pos += step
        return total, gen()
    if t <= 23:
        vertical = t >= 19
        slat = 8 << (t - 19 if vertical else t - 14)
        count = (W if vertical else H) // slat
        step = min(step_size(speed, slat, 8, 3, 20), slat // 2)
        total = step_count(slat - step, step, 0)

        def gen():
            pos = step
            while True:
                done = pos >= slat
                if done:
                    pos = slat
                at = [i * slat + pos - step for i in range(count + 1)]
                yield [(a, 0, step, H) if vertical else (0, a, W, step) for a in at]
                if done:
                    return
                pos += step
        return total, gen()
    if t == 28:
        step = min(step_size(speed, 16, 16, 8, 40), 8)
        total = step_count(23, step + 1, 0)

        def gen():
            p = 0
            while True:
                done = p > 22
                if done:
                    p = 23
                if p <= 8:
                    rects = [(16 * i, 0, p + 1, H) for i in range(W // 16)] + [(W // 16 * 16, 0, W % 16, H)]
                else:
                    rects = [(0, 16 * i, W, p - 7) for i in range(H // 16)] + [(0, H // 16 * 16, W, H % 16)]
                yield rects
                if done:
                    return
                p += step + 1
        return total, gen()
    assert t == 29
    hw, hh = W // 2, H // 2
    step = min(step_size(speed, W, 70, 30, 200), H // 4)
    total = step_count(H - 1 - hh - step, step + 1, 0)

    def gen():
        p = 0
        while True:
            end = H - 1 - hh - step
            done = p >= end
            if done:
                p = end
            rows = step + 1
            rects = [(0, p, hw, rows), (0, hh + p, hw, rows), (hw, H - 1 - p - hh - step, hw, rows),
                     (hw, H - 1 - p - step, hw, rows)]
            if W % 2:
                rects += [(2 * hw, H - 1 - p - hh - step, 1, rows), (2 * hw, H - 1 - p - step, 1, rows)]
            yield rects
            if done:
                return
            p += rows
    return total, gen()


# Hiding runs the member of the pair that uncovers in the other direction, and erases with it.
PARTNERS = {24: 25, 25: 24, 26: 27, 27: 26, 30: 31, 31: 30, 32: 33, 33: 32}
PARTNERS.update({t: t + 50 for t in range(38, 47)})
PARTNERS.update({t + 50: t for t in range(38, 47)})


def main():
    totals, masks = open(sys.argv[2], "w"), open(sys.argv[3], "wb")
    for line in open(sys.argv[1]):
        t, W, H, speed, thickness, hiding, *wanted = map(int, line.split())
        if hiding:
            t = PARTNERS.get(t, t)
        total, gen = steps_of(t, W, H, speed, thickness)
        wanted = [total if k == -1 else k for k in wanted]
        totals.write(f"{total}\n")
        mask = np.zeros((H, W), np.uint8)
        frames = {}
        for k, rects in enumerate(gen, 1):
            piece = np.zeros((H, W), np.uint8)
            for rect in rects:
                value = 0 if rect[0] == "hole" else 1
                x, y, w, h = rect[-4:]
                x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
                if w > 0 and h > 0 and x1 > x0 and y1 > y0:
                    piece[y0:y1, x0:x1] = value
            mask |= piece
            if k in wanted:
                frames[k] = mask.copy()
        for k in wanted:
            masks.write(frames.get(k, mask).tobytes())


if __name__ == "__main__":
    main()
