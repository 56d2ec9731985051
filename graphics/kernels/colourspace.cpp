// Contrast through the HSV value and hue/saturation/lightness modulation through HSL.
#include <cmath>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/colourfilter.h"

namespace qv {
namespace {

using kernelchannels::Clamp255;
using kernelchannels::rgb;

rgb ContrastColor(rgb c, int32_t strength) {
    double r = c.r, g = c.g, b = c.b;
    double max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
    double h = 0.0, s = 0.0, v = 0.0;
    // Black keeps zero saturation and value, which also avoids dividing by a zero max.
    if (max != 0.0) {
        double chroma = max - min;
        s = chroma / max;
        v = max / 255.0;
        if (chroma != 0.0) {
            // Hue in sixths of a turn, measured from the largest channel: red at 0, green at 2,
            // blue at 4. On a tie red wins over green and green over blue.
            double t =
                r == max ? (g - b) / chroma : (g == max ? (b - r) / chroma + 2.0 : (r - g) / chroma + 4.0);
            h = t / 6.0;
            // Only a red maximum with more blue than green gets below zero.
            if (h < 0.0) h += 1.0;
        }
    }
    // 0, 0.5 and 1 lie on the curve and stay put. With strength 1, v = 0.25 has a curve value of
    // about 0.146 and moves half-way, to about 0.198. Larger strengths can overshoot, hence the
    // clamp that follows.
    v += strength * 0.5 * ((std::sin((v - 0.5) * M_PI) + 1.0) * 0.5 - v);
    v = std::fmin(1.0, std::fmax(0.0, v));
    double value = v * 255.0;
    if (s == 0.0) return {Clamp255(value), Clamp255(value), Clamp255(value)};
    double x = (h - std::floor(h)) * 6.0, sector = std::floor(x), f = x - sector;
    // p is the lowest channel, q falls and t rises across the sector. Each row of the table below
    // is one sixth of the colour circle, starting at red.
    double p = (1.0 - s) * value, q = (1.0 - s * f) * value, t = (1.0 - s * (1.0 - f)) * value;
    double out[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                        {p, q, value}, {t, p, value}, {value, p, q}};
    const double *o = out[int32_t(sector) % 6];
    return {Clamp255(o[0]), Clamp255(o[1]), Clamp255(o[2])};
}

// Brings x into 0..1 by whole turns.
double Wrap(double x) {
    return x - std::floor(x);
}

// One channel as a function of hue: it climbs from p to q over the first sixth of a turn, holds q
// up to a half, falls back by two thirds and rests at p.
double HueChannel(double p, double q, double x) {
    x = Wrap(x);
    if (x < 1.0 / 6.0) return p + (q - p) * 6.0 * x;
    if (x < 0.5) return q;
    if (x < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - x) * 6.0;
    return p;
}

struct hsl {
    double h, s, l;
};

hsl RGBToHSL(rgb c) {
    double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    double max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
    hsl out{0.0, 0.0, (max + min) / 2.0};
    // Greys leave here, so d is above zero below, and so are both saturation denominators.
    if (max == min) return out;
    double d = max - min;
    out.s = out.l < 0.5 ? d / (max + min) : d / (2.0 - max - min);
    // The d / 2 terms cancel in the differences below, so db - dg is (g - b) / 6d. For 255, 128, 0
    // that gives a hue of about 0.084, close to 30 degrees.
    double dr = ((max - r) / 6.0 + d / 2.0) / d, dg = ((max - g) / 6.0 + d / 2.0) / d,
           db = ((max - b) / 6.0 + d / 2.0) / d;
    if (r == max) {
        out.h = db - dg;
    } else if (g == max) {
        out.h = 1.0 / 3.0 + dr - db;
    } else {
        out.h = 2.0 / 3.0 + dg - dr;
    }
    if (out.h < 0.0) out.h += 1.0;
    if (out.h > 1.0) out.h -= 1.0;
    return out;
}

rgb ModulateColor(rgb c, int32_t brightness, int32_t saturation, int32_t hue) {
    hsl in = RGBToHSL(c);
    // The turn is reduced first, so that hues a whole circle apart give the same result to the last bit.
    double h = Wrap(in.h + Wrap((hue / 100.0 - 1.0) / 2.0));
    // Percentages above 100 can push s or l past 1. Neither is held here; the limit is applied to
    // the finished channels.
    double s = in.s * saturation / 100.0, l = in.l * brightness / 100.0;
    if (s == 0.0) {
        int32_t v = Clamp255(l * 255.0);
        return {v, v, v};
    }
    // q is the high and p the low channel level, with l as their mean. Red and blue read the same
    // curve a third of a turn to either side of green.
    double q = l <= 0.5 ? l * (1.0 + s) : l + s - l * s, p = 2.0 * l - q;
    return {Clamp255(HueChannel(p, q, h + 1.0 / 3.0) * 255.0), Clamp255(HueChannel(p, q, h) * 255.0),
            Clamp255(HueChannel(p, q, h - 1.0 / 3.0) * 255.0)};
}

}  // namespace

void ContrastPixels32(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t strength) {
    kernelchannels::ForEachColour<uint32_t>(pixels, width, height, rowlength, format,
                                            [strength](rgb c) { return ContrastColor(c, strength); });
}

void ContrastPixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t strength) {
    kernelchannels::ForEachColour<uint16_t>(pixels, width, height, rowlength, format,
                                            [strength](rgb c) { return ContrastColor(c, strength); });
}

void ModulatePixels32(const modulateinfo *job) {
    kernelchannels::ForEachColour<uint32_t>(
        job->pixels, job->width, job->height, job->rowlength, job->format,
        [job](rgb c) { return ModulateColor(c, job->brightness, job->saturation, job->hue); });
}

void ModulatePixels16(const modulateinfo *job) {
    kernelchannels::ForEachColour<uint16_t>(
        job->pixels, job->width, job->height, job->rowlength, job->format,
        [job](rgb c) { return ModulateColor(c, job->brightness, job->saturation, job->hue); });
}

}  // namespace qv
