#!/usr/bin/python3
"""Reference frames of the stripe, blind, bar and quarter effects, drawn from their geometry with numpy.

Reads rows "type width height speed thickness steps..." (steps: numbers, or -1 for the last step) from
argv[1]; writes argv[2]: per row one line "total" followed by nothing; and argv[3]: per row and step the
width x height uncovered mask, one byte a pixel (1 = new picture), row after row.
"""
import sys

import numpy as np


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


def steps_of(t, W, H, speed, thickness):
    """The total, and a generator of the rectangles (x, y, w, h) each step draws."""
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


def main():
    totals, masks = open(sys.argv[2], "w"), open(sys.argv[3], "wb")
    for line in open(sys.argv[1]):
        t, W, H, speed, thickness, *wanted = map(int, line.split())
        total, gen = steps_of(t, W, H, speed, thickness)
        wanted = [total if k == -1 else k for k in wanted]
        totals.write(f"{total}\n")
        mask = np.zeros((H, W), np.uint8)
        frames = {}
        for k, rects in enumerate(gen, 1):
            for x, y, w, h in rects:
                x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
                if w > 0 and h > 0 and x1 > x0 and y1 > y0:
                    mask[y0:y1, x0:x1] = 1
            if k in wanted:
                frames[k] = mask.copy()
        for k in wanted:
            masks.write(frames.get(k, mask).tobytes())


if __name__ == "__main__":
    main()
