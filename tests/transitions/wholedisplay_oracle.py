"""Reference frames of push, slide, card, gate and turn-down, drawn from their position tables with numpy.
Each function returns (total of steps, generator of the effect area after each step). The effect area and
the nearest-neighbour scaler are the image effects' oracle's (Area, nearest), handed in by whole_display."""
from types import SimpleNamespace

from stripes_oracle import step_count, step_size

Area = nearest = None


def new_area(W, H, old):
    return Area(W, H, old, 1)


def transposed(area):
    return SimpleNamespace(rgb=area.rgb.T, opaque=area.opaque.T)


def push(t, W, H, speed, new, old):
    d = W if t in (78, 79) else H
    s = step_size(speed, d, 40, 10, 100)
    total = step_count(d - s, s, 0)
    area = new_area(W, H, old)

    def gen():
        k = s
        while True:
            done = k >= d
            k = min(k, d)
            places = {78: ((k - W, 0), (k, 0)), 79: ((W - k, 0), (-k, 0)),
                      80: ((0, k - H), (0, k)), 81: ((0, H - k), (0, -k))}[t]
            for picture, (x, y) in zip((new, old), places):
                area.put(picture, 1, x, y)
            yield area
            if done:
                return
            k += s
    return total, gen()


def slide(t, W, H, speed, parameter, new, old):
    d = W if t in (101, 102) else H
    s = min(max(step_size(speed, d, 60, 30, 120), 1), 30)
    colour = 0 if parameter == -1 else parameter & 0xFFFFFF
    total = step_count(2 * d - s, s, 0)
    area = new_area(W, H, old)

    def gen():
        k, prev = s, (0, 0)
        while True:
            done = k >= 2 * d
            k = min(k, 2 * d)
            first = k <= d
            p = k if first else 2 * d - k
            x, y, extent, strip = {
                101: (p, 0, W - p, (prev[0], 0, s, H)),
                102: (-p, 0, W - k if first else W, (W - k, 0, s, H)),
                103: (0, p, H - p, (0, prev[1], W, s)),
                104: (0, -p, H - k if first else H, (0, H - k, W, s))}[t]
            if done:
                area.put(new, 1, 0, 0)
            elif first:
                area.fill(*strip, colour)
                if extent > 0:
                    area.put(old, 1, x, y)
            elif extent > 0:
                area.put(new, 1, x, y)
            prev = (x, y)
            yield area
            if done:
                return
            k += s
    return total, gen()


def card(t, W, H, speed, new, old):
    s = min(max(step_size(speed, max(W, H), 60, 30, 120), 1), 30)
    total = step_count(H - s, s, 0)
    area = new_area(W, H, old)
    a, b = (new, old) if t == 111 else (old, new)

    def rows(picture, first, y, count):
        if first < 0:  # cut at row 0: the rest lands where it belongs
            y, count, first = y - first, count + first, 0
        if count > 0:
            area.put(picture[first:first + count], 1, 0, y)

    def gen():
        k = s
        while True:
            done = k >= H
            k = min(k, H)
            l = k if k < H // 2 else H - k
            if (t == 111) == (k < H // 2):
                rows(a, l, 0, l)
                rows(b, 0, l, H - l)
            else:
                rows(a, l, 0, H - l)
                rows(b, H - 2 * l, H - l, l)
            yield area
            if done:
                return
            k += s
    return total, gen()


def gate(t, W, H, speed, new, old):
    """The vertical gates run as the horizontal ones on the transposed pictures."""
    vertical = t in (76, 77)
    if vertical:
        new, old, W, H = new.T, old.T, H, W
    D, h = H, H // 2
    s = step_size(speed, D, 80, 30, 200)
    area = new_area(W, H, old)
    opening = t in (74, 76)
    total = step_count((D - h) - s if opening else h - s, s, 0)

    def band(picture, first, at, count):
        if first >= 0 and count > 0:  # the blits drop a piece that starts above its picture
            area.put(picture[first:first + count], 1, 0, at)

    def gen():
        u, v = ((D - h) - s, h + s) if opening else (s, D - s)
        while True:
            if opening:
                done = v >= D or u <= 0
                if done:
                    u, v = 0, D
                band(old, 0, u - h, h)
                band(new, u, u, s)
                band(new, v - s, v - s, s)
                band(old, h, v, D - h)
                u, v = u - s, v + s
            else:
                if v <= D - h or u >= h:
                    u, v = h, D - h
                done = u == h and v == D - h
                if done:
                    area.put(new, 1, 0, 0)
                else:
                    band(new, 0, u - h, h)
                    band(new, h, v, D - h)
                u, v = u + s, v - s
            yield transposed(area) if vertical else area
            if done:
                return
    return total, gen()


def turndown(t, W, H, speed, new, old):
    horizontal = t in (130, 131)
    d = W if horizontal else H
    half, odd = d // 2, d % 2
    s = step_size(speed, d, 60, 30, 120)
    total = step_count(d - s, s, 0)
    area = new_area(W, H, old)
    leading = t in (128, 130)

    def scaled(picture, first, count, at, size):
        size = min(size, d - at)
        if size < 1 or count < 1:
            return
        if horizontal:
            area.put(nearest(picture, size, H, first, 0, count, H), 1, at, 0)
        else:
            area.put(nearest(picture, W, size, 0, first, W, count), 1, 0, at)

    def gen():
        k = s
        while True:
            done = k >= d
            k = min(k, d)
            if k <= half:
                f = min(half, k + s)
                if leading:
                    scaled(new, 0, half, 0, f)
                    scaled(old, 0, half, f, half - f)
                else:
                    scaled(new, half, half, d - f, f)
                    scaled(old, half, half, half, half - f)
            else:
                e = k - half
                if leading:
                    scaled(new, half, d - half, half, min(e, d - half))
                else:
                    scaled(new, 0, d - half, d + odd - k, min(e, k - odd))
            if done:
                area.put(new, 1, 0, 0)
            yield area
            if done:
                return
            k += s
    return total, gen()


def whole_display(t, W, H, speed, parameter, new, old, area_type, scaler):
    global Area, nearest
    Area, nearest = area_type, scaler
    if 74 <= t <= 77:
        return gate(t, W, H, speed, new, old)
    if 78 <= t <= 81:
        return push(t, W, H, speed, new, old)
    if 101 <= t <= 104:
        return slide(t, W, H, speed, parameter, new, old)
    if t in (111, 112):
        return card(t, W, H, speed, new, old)
    assert 128 <= t <= 131, t
    return turndown(t, W, H, speed, new, old)
