"""Reference pieces of the puzzle, diagonal, up-and-down, split, quad-rectangle, swiss and spiral effects.

Imported by stripes_oracle.py, which draws the masks. A piece whose origin lies left of or above the
rectangle draws nothing. The puzzle's order comes from a 48-bit linear congruential generator seeded as
srand48(parameter) seeds it, shuffled by the probing rule itself (free number, else nearest free below,
else nearest free above).
"""

TYPES = (82, 83, 105, 106, 107, 108, 109, 110)


class Rand48:
    def __init__(self, seed):
        self.x = ((seed & 0xFFFFFFFF) << 16) | 0x330E

    def next(self):
        self.x = (0x5DEECE66D * self.x + 0xB) & ((1 << 48) - 1)
        return self.x / float(1 << 48)


def puzzle_order(n, seed):
    rand, used, order = Rand48(seed), set(), []
    for _ in range(n):
        f = int(n * rand.next())
        j, upward = f, False
        while j in used:
            if upward:
                j += 1
            elif j <= 0:
                upward, j = True, f + 1
            else:
                j -= 1
        used.add(j)
        order.append(j)
    return order


def _keep(rects):
    return [r for r in rects if r[0] >= 0 and r[1] >= 0]


def puzzle(W, H, speed, seed):
    s = max(_size(speed, W, 20, 10, 30), 5)
    c, r = W // s + 1, H // s + 1
    order = puzzle_order(c * r, seed)
    return len(order), ([(t % c * s, t // c * s, s, s)] for t in order)


def diagonal(W, H, speed):
    s = _size(speed, W, 60, 20, 130)
    if s > W // 4:
        s = 1

    def gen():
        front, rows = s, 0
        while True:
            done = front >= W + H
            front = min(front, W + H)
            rows = min(rows + 1, H // s + 1)
            yield _keep([(front - (k + 1) * s, k * s, s, s) for k in range(rows)])
            if done:
                return
            front += s
    return _count(W + H - s, s, 0), gen()


def upndown(W, H, speed):
    s = min(max(_size(speed, max(W, H), 60, 30, 120), 1), 30)
    col = W // 8 + 1

    def gen():
        o, stored = 0, 0
        while True:
            p, h = o // H, o % H
            if p >= 4:
                yield [(0, 0, W, H)]
                return
            down, up = [0, 3, 4, 7][p] * col, [1, 2, 5, 6][p] * col
            rects = []
            if p != stored:
                stored = p
                rects += _keep([(down, 0, col, s + 2), (up, H - s - 1, col, s + 2)])
            v = H - h - s if H - h - s > 0 else 1
            yield rects + [(down, h, col, s + 2), (up, v - 1, col, s + 2)]
            o += s
    return _count(4 * H, s, 0), gen()


def area_size(W, H, speed):
    return min(max(_size(speed, max(W, H), 120, 60, 240), 1), 30)


def split(t, W, H, speed):
    s = area_size(W, H, speed)
    size = H if t == 109 else W
    q = size // 4

    def gen():
        m, n = q + s, q - s
        while True:
            m, n = m - s, n + s
            done = m <= 0
            m = max(m, 0)
            rects = []
            for off in (0, size // 2 + size % 2):
                for at in (off + m, off + n):
                    rects.append((0, at, W, s) if t == 109 else (at, 0, s, H))
            if done:
                yield _keep(rects) + [(0, 0, W, H)]
                return
            yield _keep(rects)
    return _count(q + s, s, 1), gen()


def minor(W, H, g):
    return max(int(min(W, H) / max(W, H) * g + 1), 1)


def quadrect(W, H, speed):
    s = area_size(W, H, speed)
    big = max(W, H)

    def gen():
        pw = ph = g = b = mirror = 0
        while True:
            g += s
            G = g - b
            wc = G if W >= H else minor(W, H, G)
            hc = G if W < H else minor(W, H, G)
            w = min(wc, W // 2)
            h = H // 2 if wc >= W // 2 else hc
            cx, cy = int((W // 2 - w) / 2), int((H // 2 - h) / 2)
            v, t = int((w - pw) / 2) + 1, int((h - ph) / 2)
            lower = cy + H // 2 + H % 2
            corners = [(cx, cy), (cx + W // 2 + W % 2, lower)] if not mirror else \
                [(cx + W // 2, cy), (cx - W % 2, lower)]
            rects = []
            for x0, y0 in corners:
                rects += [(x0, y0, v, h), (x0 + v, y0, pw, t + 1), (x0 + w - v, y0, v, h),
                          (x0 + v, y0 + h - t - 1, pw, t + 1)]
            rects = _keep(rects)
            if g >= big:
                yield rects + [(0, 0, W, H)]
                return
            if g >= big // 2 and not mirror:
                b, mirror, pw, ph = g, 1, 0, 0
            else:
                pw, ph = w, h
            yield rects
    return _count(big, s, 1), gen()


def swiss(W, H, speed):
    s = area_size(W, H, speed)
    big = max(W, H)

    def gen():
        g = pw = ph = 0
        while True:
            g += s
            w = g if W >= H else minor(W, H, g)
            h = g if W < H else minor(W, H, g)
            if g >= big // 2:
                yield [(0, 0, W, H)]
                return
            yield _keep([(pw, 0, w - pw, h), (0, ph, w, h - ph), (pw, H - ph, w - pw, ph),
                         (0, H - h, w, h - ph), (W - w, H - ph, w - pw, ph), (W - w, H - h, w, h - ph),
                         (W - w, 0, w - pw, h), (W - w, ph, w, h - ph)])
            pw, ph = w, h
    return _count(big // 2, s, 1), gen()


def spiral_pieces(W, H, speed):
    """Every step's piece of a full run, the counting run and the real one being the same walk."""
    s = {-3: 5, -1: 10, -2: 15}.get(speed, 1 if speed <= 0 else min(speed, 30))
    C, R = W // 7 + 1, H // 6 + 1
    # Per run: vertical?, piece column/row source, limit, forward?
    limits = [H - 1, 0, 0, W - C, H - R, C, R, W - 2 * C, H - 2 * R, 2 * C, 2 * R, W - 3 * C]
    forward = [True, False, False, True, True, False, False, True, True, False, False, True]
    p, run, x, y = 0, 0, W - C, 0
    pieces = []
    while True:
        if run % 2 == 0:
            pieces.append((0 if run == 2 else x, p, C, s))
        else:
            pieces.append((p, 0 if run == 3 else y, s, R))
        lim = limits[run]
        if p != lim:
            p = min(p + s, lim) if forward[run] else max(p - s, lim)
            continue
        if run == 11:
            return pieces
        p, x, y = {0: (x - s, x, H - R), 1: (y - s, x, y), 2: (C, x, y), 3: (R, W - 2 * C, y),
                   4: (x - s, x, H - 2 * R), 5: (y - s, C, y), 6: (2 * C, x, R), 7: (2 * R, W - 3 * C, y),
                   8: (x - s, x, 3 * R), 9: (y - s, 2 * C, y), 10: (3 * C, x, 2 * R)}[run]
        run += 1


def steps_of(t, W, H, speed, parameter):
    # The engine's step size and count, as the stripes' reference restates them.
    global _size, _count
    from stripes_oracle import step_size as _size, step_count as _count
    if t == 82:
        return puzzle(W, H, speed, parameter)
    if t == 83:
        return diagonal(W, H, speed)
    if t == 110:
        return upndown(W, H, speed)
    if t in (108, 109):
        return split(t, W, H, speed)
    if t == 107:
        return quadrect(W, H, speed)
    if t == 106:
        return swiss(W, H, speed)
    pieces = spiral_pieces(W, H, speed)
    return len(pieces), (_keep([r]) for r in pieces)
