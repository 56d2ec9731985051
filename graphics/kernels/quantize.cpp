// The palette quantiser: an exact path for pictures with few colours, else a median cut with an inverse
// colour map filled lazily in blocks of histogram cells and optional Floyd-Steinberg error diffusion.
#include "graphics/kernels/quantize.h"

#include <cstddef>
#include <cstring>

#include "graphics/kernels/pixelformat.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// Histogram cells: 5 bits of red, 6 of green, 5 of blue.
constexpr int32_t kRedCells = 32, kGreenCells = 64, kBlueCells = 32;
// 32 x 64 x 32 = 65536 cells, one for each RGB565 value.
constexpr size_t kCells = size_t(kRedCells) * kGreenCells * kBlueCells;
// Weights of the colour distance and the 8-bit width of one cell per axis.
constexpr int32_t kRedWeight = 2, kGreenWeight = 3, kBlueWeight = 1;

// 8-bit red, green and blue of any pixel format as 0x00RRGGBB; narrow channels are shifted up.
uint32_t ReadPixelRGB(const uint8_t *p, int32_t format, int32_t bytesperpixel) {
    uint32_t raw = 0;
    // The copies let a pixel sit at an address not aligned for its word type. Alpha is dropped in
    // the conversion, so pixels that differ only in alpha count as one colour.
    if (bytesperpixel == 2) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        raw = v;
    } else if (bytesperpixel == 3) {
        raw = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    } else if (bytesperpixel == 4) {
        std::memcpy(&raw, p, sizeof raw);
    }
    return PixelToRGB(raw, format, 0);
}

// Returns false, leaving the outputs alone, when the picture has more than limit colours.
bool QuantizeExactly(quantizeinfo *job, int32_t limit) {
    // The list suffices because QuantizePalette caps limit at 256, which also lets every position
    // fit an index byte.
    uint32_t colours[256];
    int32_t count = 0, last = -1;
    bool fits = true;
    const uint8_t *base = static_cast<const uint8_t *>(job->pixels);
    for (int32_t y = 0; y < job->height && fits; y++) {
        const uint8_t *p = base + ptrdiff_t(y) * job->rowlength * job->bytesperpixel;
        for (int32_t x = 0; x < job->width; x++, p += job->bytesperpixel) {
            uint32_t c = ReadPixelRGB(p, job->format, job->bytesperpixel);
            // Runs of one colour skip the linear search; last is the list position of the previous
            // pixel.
            if (last >= 0 && colours[last] == c) continue;
            int32_t i = 0;
            while (i < count && colours[i] != c)
                i++;
            if (i == count) {
                if (count >= limit) {
                    fits = false;
                    break;
                }
                colours[count++] = c;
            }
            last = i;
        }
    }
    // No field of the job has been written up to here, so the median cut can start from the same
    // inputs.
    if (!fits) return false;
    // Second scan: each pixel's position in the list.
    uint8_t *index = job->indexes;
    last = -1;
    for (int32_t y = 0; y < job->height; y++) {
        const uint8_t *p = base + ptrdiff_t(y) * job->rowlength * job->bytesperpixel;
        for (int32_t x = 0; x < job->width; x++, p += job->bytesperpixel) {
            uint32_t c = ReadPixelRGB(p, job->format, job->bytesperpixel);
            // The search needs no bound, since the first scan stored every colour it can meet.
            if (last < 0 || colours[last] != c) {
                last = 0;
                while (colours[last] != c)
                    last++;
            }
            *index++ = uint8_t(last);
        }
    }
    for (int32_t i = 0; i < count; i++) {
        job->palette[i] = colours[i];
        // The comparison uses widened channels: full red in format 4 reads as 0xF80000. When no
        // pixel has the transparent colour, transparentpen keeps the -1 set by QuantizePalette.
        if (job->transparent >= 0 && colours[i] == uint32_t(job->transparent)) job->transparentpen = i;
    }
    *job->colourcount = count + (job->reservepen ? 1 : 0);
    job->success = 1;
    return true;
}

// A block of histogram cells that becomes one palette entry. UpdateColorBox must run after every
// change of the bounds, because MedianCut chooses by the two measures below.
struct box {
    int32_t r0, r1, g0, g1, b0, b1;  // inclusive, in cells
    // The squared, weighted diagonal rather than a product of sides; 0 means a single cell, which
    // cannot be split.
    int32_t volume;
    int64_t colourcount;  // non-empty cells
};

// The palette as parallel arrays. Searches stop at count, so a pen stored at index count is never
// picked as the nearest colour.
struct colourmap {
    int32_t count;
    int32_t red[256], green[256], blue[256];
};

// The working records of the median cut, freed together.
struct workspace {
    uint16_t *cells = nullptr;  // counts, then palette index + 1 once mapped
    colourmap *map = nullptr;
    int32_t *limits = nullptr;  // error limits for -255..255 at index e + 255
    int16_t *errors = nullptr;  // (width + 2) x 3 carried errors of the row above

    // Also runs on the early return of QuantizeMedianCut, so a partly successful set of
    // allocations is released.
    ~workspace() {
        FreeMemory(cells);
        FreeMemory(map);
        FreeMemory(limits);
        FreeMemory(errors);
    }
    // Blue varies fastest, then green, then red; the arguments are cell numbers, not 8-bit
    // channels.
    uint16_t &Cell(int32_t r, int32_t g, int32_t b) const {
        return cells[(size_t(r) * kGreenCells + size_t(g)) * kBlueCells + size_t(b)];
    }
};

// Fixes one axis (0 red, 1 green, 2 blue) at a single plane, keeps the box's range on the other
// two and stops at the first non-zero cell.
bool PlaneHasCells(const workspace &w, const box &b, int32_t axis, int32_t at) {
    int32_t r0 = axis == 0 ? at : b.r0, r1 = axis == 0 ? at : b.r1;
    int32_t g0 = axis == 1 ? at : b.g0, g1 = axis == 1 ? at : b.g1;
    int32_t b0 = axis == 2 ? at : b.b0, b1 = axis == 2 ? at : b.b1;
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t g = g0; g <= g1; g++)
            for (int32_t c = b0; c <= b1; c++)
                if (w.Cell(r, g, c)) return true;
    return false;
}

// Shrinks the box to the planes that hold colours, axis by axis, then measures it.
void UpdateColorBox(const workspace &w, box &b) {
    int32_t *mins[3] = {&b.r0, &b.g0, &b.b0}, *maxs[3] = {&b.r1, &b.g1, &b.b1};
    // Each axis scans only what the earlier axes left. A box without colours finds no plane and
    // keeps its bounds.
    for (int32_t axis = 0; axis < 3; axis++) {
        int32_t &lo = *mins[axis], &hi = *maxs[axis];
        if (hi > lo) {
            for (int32_t at = lo; at <= hi; at++)
                if (PlaneHasCells(w, b, axis, at)) {
                    lo = at;
                    break;
                }
        }
        if (hi > lo) {
            for (int32_t at = hi; at >= lo; at--)
                if (PlaneHasCells(w, b, axis, at)) {
                    hi = at;
                    break;
                }
        }
    }
    // The factors are cell width times colour weight: 8 x 2 for red, 4 x 3 for green, 8 x 1 for
    // blue. MedianCut uses the same ones to find the longest side.
    int32_t dr = (b.r1 - b.r0) * 16, dg = (b.g1 - b.g0) * 12, db = (b.b1 - b.b0) * 8;
    b.volume = dr * dr + dg * dg + db * db;
    b.colourcount = 0;
    for (int32_t r = b.r0; r <= b.r1; r++)
        for (int32_t g = b.g0; g <= b.g1; g++)
            for (int32_t c = b.b0; c <= b.b1; c++)
                if (w.Cell(r, g, c)) b.colourcount++;
}

// Splits one box in two until wanted boxes exist or none can be divided, and returns the number
// made. The caller supplies room for wanted boxes.
int32_t MedianCut(const workspace &w, box *boxes, int32_t wanted) {
    boxes[0] = {0, kRedCells - 1, 0, kGreenCells - 1, 0, kBlueCells - 1, 0, 0};
    UpdateColorBox(w, boxes[0]);
    int32_t count = 1;
    while (count < wanted) {
        // Early on split the most populous box, later the largest; the earliest box wins ties.
        box *chosen = nullptr;
        // Starting at 0 with a strict comparison leaves out single-cell and empty boxes here, so
        // the loop may end with fewer boxes than wanted.
        int64_t best = 0;
        for (int32_t i = 0; i < count; i++) {
            int64_t v =
                count * 2 <= wanted ? (boxes[i].volume > 0 ? boxes[i].colourcount : 0) : boxes[i].volume;
            if (v > best) best = v, chosen = &boxes[i];
        }
        if (!chosen) break;
        box &b2 = boxes[count++];
        b2 = *chosen;
        int32_t wr = (chosen->r1 - chosen->r0) * 16, wg = (chosen->g1 - chosen->g0) * 12,
                wb = (chosen->b1 - chosen->b0) * 8;
        // Blue must beat both other sides and red must beat green, so green wins its ties. The
        // chosen side is longer than one cell, because a volume above 0 means some side is.
        if (wb > wr && wb > wg) {
            // Cuts at the midpoint of the range: blue 4 to 9 gives 4 to 6 and 7 to 9. After
            // shrinking, both end planes hold colours, so neither half is empty.
            int32_t middle = (chosen->b0 + chosen->b1) / 2;
            chosen->b1 = middle, b2.b0 = middle + 1;
        } else if (wr > wg) {
            int32_t middle = (chosen->r0 + chosen->r1) / 2;
            chosen->r1 = middle, b2.r0 = middle + 1;
        } else {
            int32_t middle = (chosen->g0 + chosen->g1) / 2;
            chosen->g1 = middle, b2.g0 = middle + 1;
        }
        UpdateColorBox(w, *chosen);
        UpdateColorBox(w, b2);
    }
    return count;
}

// The population-weighted mean of the cell centres of each box; white for an empty box.
void BoxColours(const workspace &w, const box *boxes, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        const box &b = boxes[i];
        // The weighted sums can pass 32 bits. Adding total / 2 rounds to nearest: three pixels at
        // centre 4 and one at 12 give (24 + 2) / 4 = 6.
        int64_t total = 0, rs = 0, gs = 0, bs = 0;
        for (int32_t r = b.r0; r <= b.r1; r++)
            for (int32_t g = b.g0; g <= b.g1; g++)
                for (int32_t c = b.b0; c <= b.b1; c++) {
                    int64_t n = w.Cell(r, g, c);
                    total += n, rs += n * (r * 8 + 4), gs += n * (g * 4 + 2), bs += n * (c * 8 + 4);
                }
        bool empty = total == 0;
        w.map->red[i] = empty ? 255 : int32_t((rs + total / 2) / total);
        w.map->green[i] = empty ? 255 : int32_t((gs + total / 2) / total);
        w.map->blue[i] = empty ? 255 : int32_t((bs + total / 2) / total);
    }
    w.map->count = count;
}

// Least and greatest weighted squared distance from a colour component to the interval [lo, hi].
void AxisDistances(int32_t x, int32_t lo, int32_t hi, int32_t centre, int32_t weight, int32_t &least,
                   int32_t &greatest) {
    // The results are added to least and greatest, so the caller zeroes both and calls once per
    // axis to get a full squared distance.
    auto sq = [weight](int32_t d) { return d * weight * d * weight; };
    if (x < lo) {
        least += sq(x - lo), greatest += sq(x - hi);
    } else if (x > hi) {
        least += sq(x - hi), greatest += sq(x - lo);
    } else {
        // Inside the interval the least distance is 0 and the farther end sets the greatest: red
        // 10 in 4 to 28 with weight 2 adds (18 x 2) squared = 1296.
        greatest += x <= centre ? sq(x - hi) : sq(x - lo);
    }
}

// Maps every cell of the 4 x 8 x 4 block holding cell (r, g, b) to its nearest palette colour.
void FillInverseMapCell(const workspace &w, int32_t r, int32_t g, int32_t b) {
    const colourmap &m = *w.map;
    // Clearing the low bits finds the block's first cell: (13, 21, 6) lies in the block at (12,
    // 16, 4), whose first cell centre is (100, 66, 36).
    int32_t r0 = r & ~3, g0 = g & ~7, b0 = b & ~3;
    int32_t minr = r0 * 8 + 4, ming = g0 * 4 + 2, minb = b0 * 8 + 4;
    int32_t least[256], candidates[256], nearest = 0x7FFFFFFF, kept = 0;
    for (int32_t i = 0; i < m.count; i++) {
        int32_t lo = 0, hi = 0;
        AxisDistances(m.red[i], minr, minr + 24, r0 * 8 + 16, kRedWeight, lo, hi);
        AxisDistances(m.green[i], ming, ming + 28, g0 * 4 + 16, kGreenWeight, lo, hi);
        AxisDistances(m.blue[i], minb, minb + 24, b0 * 8 + 16, kBlueWeight, lo, hi);
        least[i] = lo;
        // Some colour is within nearest of every cell in the block. A colour whose least distance
        // exceeds that can win no cell, so the second loop drops it; at least one always remains.
        if (hi < nearest) nearest = hi;
    }
    for (int32_t i = 0; i < m.count; i++)
        if (least[i] <= nearest) candidates[kept++] = i;
    for (int32_t ir = 0; ir < 4; ir++)
        for (int32_t ig = 0; ig < 8; ig++)
            for (int32_t ib = 0; ib < 4; ib++) {
                int32_t cr = minr + ir * 8, cg = ming + ig * 4, cb = minb + ib * 8, best = 0x7FFFFFFF,
                        chosen = 0;
                for (int32_t k = 0; k < kept; k++) {
                    int32_t i = candidates[k];
                    int32_t dr = (cr - m.red[i]) * kRedWeight, dg = (cg - m.green[i]) * kGreenWeight,
                            db = (cb - m.blue[i]) * kBlueWeight;
                    int32_t d = dr * dr + dg * dg + db * db;
                    // The strict comparison gives ties to the lowest palette index.
                    if (d < best) best = d, chosen = i;
                }
                w.Cell(r0 + ir, g0 + ig, b0 + ib) = uint16_t(chosen + 1);
            }
}

// Palette index of a colour through the lazily filled inverse map.
int32_t LookUp(const workspace &w, int32_t r, int32_t g, int32_t b) {
    // The reference matters: filling the block writes this very cell, and the return reads the new
    // value. Zero means not mapped yet, which is why indexes are stored plus 1.
    uint16_t &cell = w.Cell(r >> 3, g >> 2, b >> 3);
    if (cell == 0) FillInverseMapCell(w, r >> 3, g >> 2, b >> 3);
    return cell - 1;
}

// Writes one index per pixel without row gaps. When dithering, slot x + 1 of errors holds the
// error for column x in sixteenths; a row reads that slot before overwriting slot x, so one buffer
// serves both rows.
void MapPixels(quantizeinfo *job, const workspace &w, int32_t pen) {
    const uint8_t *base = static_cast<const uint8_t *>(job->pixels);
    uint8_t *index = job->indexes;
    bool transparent = job->transparent >= 0;
    int16_t *errors = w.errors;
    const int32_t *limit = w.limits + 255;
    for (int32_t y = 0; y < job->height; y++) {
        const uint8_t *p = base + ptrdiff_t(y) * job->rowlength * job->bytesperpixel;
        int32_t carried[3] = {}, pending[3] = {}, below[3] = {};
        for (int32_t x = 0; x < job->width; x++, p += job->bytesperpixel) {
            uint32_t c = ReadPixelRGB(p, job->format, job->bytesperpixel);
            if (transparent && c == uint32_t(job->transparent)) {
                *index++ = uint8_t(pen);
                if (job->dither) std::memset(&errors[x * 3], 0, 3 * sizeof(int16_t));
                continue;
            }
            int32_t v[3] = {int32_t(c >> 16), int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF)};
            if (job->dither) {
                for (int32_t k = 0; k < 3; k++) {
                    // Adding 8 before the shift rounds the sixteenths: 70 carried from the left
                    // and 20 from above give 98 >> 4 = 6. The clamp keeps e within the limits
                    // table.
                    int32_t e = (carried[k] + errors[(x + 1) * 3 + k] + 8) >> 4;
                    e = e < -255 ? -255 : (e > 255 ? 255 : e);
                    int32_t value = v[k] + limit[e];
                    v[k] = value < 0 ? 0 : (value > 255 ? 255 : value);
                }
            }
            int32_t i = LookUp(w, v[0], v[1], v[2]);
            *index++ = uint8_t(i);
            if (job->dither) {
                const int32_t chosen[3] = {w.map->red[i], w.map->green[i], w.map->blue[i]};
                for (int32_t k = 0; k < 3; k++) {
                    int32_t error = v[k] - chosen[k];
                    // Shares the error as 3 below left, 5 below and 1 below right, with 7 going to
                    // the next pixel. Pending collects the sum for the column below until its last
                    // share arrives one pixel later.
                    errors[x * 3 + k] = int16_t(pending[k] + 3 * error);
                    pending[k] = below[k] + 5 * error;
                    below[k] = error;
                    carried[k] = 7 * error;
                }
            }
        }
        if (job->dither) {
            // The last column has no right neighbour to complete its sum, so it is stored after
            // the loop.
            for (int32_t k = 0; k < 3; k++)
                errors[job->width * 3 + k] = int16_t(pending[k]);
        }
    }
}

void QuantizeMedianCut(quantizeinfo *job, int32_t wanted) {
    job->success = 0;
    bool transparent = job->transparent >= 0;
    // With an extra pen the boxes stop at 255, so that pen's index still fits a byte and the
    // 256-entry tables.
    if (wanted > ((transparent || job->reservepen) ? 255 : 256))
        wanted = (transparent || job->reservepen) ? 255 : 256;
    *job->colourcount = wanted;
    workspace w;
    w.map = static_cast<colourmap *>(AllocateMemory(sizeof(colourmap), 1));
    w.cells = static_cast<uint16_t *>(AllocateMemory(kCells * sizeof(uint16_t), 1));
    w.limits = static_cast<int32_t *>(AllocateMemory(511 * sizeof(int32_t), 0));
    w.errors = static_cast<int16_t *>(AllocateMemory((size_t(job->width) + 2) * 3 * sizeof(int16_t), 1));
    if (!w.map || !w.cells || !w.limits || !w.errors) return;
    // Errors pass unchanged up to 16, at half slope up to 48, and stop at 32.
    for (int32_t e = 0; e <= 255; e++) {
        // An error of 30 becomes 16 + 7 = 23, and 47 becomes 31, which meets the flat part at 48
        // without a jump. The mirrored entry keeps the curve symmetric.
        int32_t l = e < 16 ? e : (e < 48 ? 16 + (e - 16) / 2 : 32);
        w.limits[255 + e] = l, w.limits[255 - e] = -l;
    }
    const uint8_t *base = static_cast<const uint8_t *>(job->pixels);
    for (int32_t y = 0; y < job->height; y++) {
        const uint8_t *p = base + ptrdiff_t(y) * job->rowlength * job->bytesperpixel;
        for (int32_t x = 0; x < job->width; x++, p += job->bytesperpixel) {
            uint32_t c = ReadPixelRGB(p, job->format, job->bytesperpixel);
            if (transparent && c == uint32_t(job->transparent)) continue;
            uint16_t &cell = w.Cell(int32_t(c >> 19), int32_t(c >> 10 & 63), int32_t(c >> 3 & 31));
            // Stops at the top of 16 bits; wrapping to 0 would make a very common colour look
            // absent.
            if (cell < 65535) cell++;
        }
    }
    box boxes[256];
    int32_t count = MedianCut(w, boxes, wanted);
    BoxColours(w, boxes, count);
    // The same array now turns from histogram into inverse map. Leftover counts would be taken for
    // palette indexes, so it is cleared after BoxColours has used them and before MapPixels.
    std::memset(w.cells, 0, kCells * sizeof(uint16_t));
    MapPixels(job, w, count);
    int32_t total = count;
    if (transparent) {
        uint32_t t = uint32_t(job->transparent);
        // Stored only after mapping and without raising the map's count, so opaque pixels cannot
        // be given this pen.
        w.map->red[count] = int32_t(t >> 16 & 0xFF), w.map->green[count] = int32_t(t >> 8 & 0xFF);
        w.map->blue[count] = int32_t(t & 0xFF);
        job->transparentpen = count;
        total++;
    } else if (job->reservepen) {
        total++;  // the zeroed map makes the spare pen black
    }
    for (int32_t i = 0; i < total; i++)
        job->palette[i] =
            uint32_t(w.map->red[i]) << 16 | uint32_t(w.map->green[i]) << 8 | uint32_t(w.map->blue[i]);
    *job->colourcount = total;
    job->success = 1;
}

}  // namespace

void QuantizePalette(quantizeinfo *job) {
    job->transparentpen = -1;
    job->success = 0;
    // On entry colourcount holds the number of colours asked for; on success it is replaced by the
    // number of palette entries.
    int32_t wanted = *job->colourcount;
    wanted = wanted < 1 ? 1 : (wanted > 256 ? 256 : wanted);
    if (job->width < 0 || job->height < 0) return;
    if (QuantizeExactly(job, wanted - (job->reservepen ? 1 : 0))) return;
    QuantizeMedianCut(job, wanted);
}

}  // namespace qv
