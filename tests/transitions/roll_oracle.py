"""The roll and wallpaper effects restated: the angle table asin(1 - 2i / count) + pi / 2 maps curl line
b + i - count + 1 to picture line b + trunc(angle / (2 pi / count)); before the curl the picture lies flat,
past the edge b the area shows what lay under it (the old picture, or nothing when hiding)."""
import math

import numpy as np


def roll_frames(t, W, H, speed, hiding, new, opaque, frame):
    columns = t in (85, 87)
    L = W if columns else H
    count = max(L // 12 if t in (84, 85) else L // 2, 20)
    s = {-3: 1, -1: 2, -2: 5}.get(speed, 1 if speed < 5 else min(speed // 5, 8))
    total = (L // s + (1 if L % s else 0)) if L > 0 else 1
    angles = [math.asin(1 - 2 * i / count) + math.pi / 2 for i in range(count)]
    period = 2 * math.pi / count
    # Lines along the roll direction as rows.
    pic = new.T if columns else new
    op = opaque.T if columns else opaque

    def at(b):
        rgb = pic.copy()
        shown = np.zeros(op.shape, np.uint8)
        curl = [(b + i - count + 1, b + math.trunc(angles[i] / period)) for i in range(count)]
        curl = [(d, src) for d, src in curl if 0 <= d < L and 0 <= src < L]
        first = curl[0][0] if curl else b + 1
        shown[:first] = op[:first]
        for d, src in curl:
            own = op[d].astype(bool)
            rolled = op[src].astype(bool)
            rgb[d] = np.where(rolled, pic[src], pic[d])
            shown[d] = (rolled | own).astype(np.uint8)
        return (rgb.T, shown.T) if columns else (rgb, shown)

    def gen():
        for k in range(1, total + 1):
            b = L - k * s if hiding else k * s
            if hiding and b < 1:
                yield frame(new, np.zeros_like(opaque))
            elif not hiding and b >= L:
                yield frame(new, opaque)
            else:
                yield frame(*at(b))
    return total, gen()
