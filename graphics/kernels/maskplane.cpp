// Mask and alpha-plane loops.
#include "graphics/kernels/maskplane.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelrows::MaskBit;
using kernelrows::PixelAt;

void PutMaskBit(uint8_t *row, int32_t x, bool set) {
    auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (set) {
        row[x >> 3] |= bit;
    } else {
        row[x >> 3] &= static_cast<uint8_t>(~bit);
    }
}

uint8_t ClampByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A mask mode as a truth table: bit (2 * s + t) is the new target bit.
constexpr uint8_t kKeep = 0b1010;
constexpr uint8_t kCombineTables[] = {
    0b1110,  // MASKVISIBLE: t OR s
    0b0010,  // MASKINVISIBLE: t AND NOT s
    0b1100,  // MASKVANILLACOPY: s
    0b0110,  // MASKXOR
    0b1000,  // MASKAND
    0b1110,  // MASKOR
};
// From alpha bytes, s being "alpha is 255": the first two modes copy s (or its inverse) everywhere.
constexpr uint8_t kAlphaTables[] = {
    0b1100,  // MASKVISIBLE: s
    0b0011,  // MASKINVISIBLE: NOT s
    0b1100,  // MASKVANILLACOPY: s
    0b0110,  // MASKXOR
    0b1000,  // MASKAND
    0b1110,  // MASKOR
};

uint8_t ModeTable(const uint8_t (&tables)[6], int32_t mode) {
    return mode >= 0 && mode < 6 ? tables[mode] : kKeep;
}

// Combines source bits, sourcebit(i, j), into the target mask rectangle through a truth table.
template <typename SourceBit>
void CombineIntoMask(uint8_t *target, int32_t targetx, int32_t targety, int32_t targetbytesperrow,
                     int32_t width, int32_t height, uint8_t table, SourceBit sourcebit) {
    if (width <= 0 || height <= 0 || table == kKeep) return;
    for (int32_t j = 0; j < height; j++) {
        uint8_t *row = PixelAt<uint8_t>(target, targetbytesperrow, 0, targety + j);
        for (int32_t i = 0; i < width; i++) {
            int s = sourcebit(i, j) ? 2 : 0, t = MaskBit(row, targetx + i) ? 1 : 0;
            PutMaskBit(row, targetx + i, (table >> (s + t)) & 1);
        }
    }
}

// Whether the rows a source mask reads could share bytes with the target rows written.
bool SourceMayOverlapTarget(const uint8_t *source, int32_t sourcey, int32_t sourcebytesperrow,
                            const uint8_t *target, int32_t targety, int32_t targetbytesperrow,
                            int32_t height) {
    const auto span = [height](const uint8_t *plane, int32_t y, int32_t bytesperrow) {
        const auto base = reinterpret_cast<uintptr_t>(plane);
        const uintptr_t first = base + static_cast<uintptr_t>(ptrdiff_t{y} * bytesperrow);
        const uintptr_t last = first + static_cast<uintptr_t>(ptrdiff_t{height} * bytesperrow);
        return std::pair{std::min(first, last), std::max(first, last)};
    };
    const auto [s0, s1] = span(source, sourcey, sourcebytesperrow);
    const auto [t0, t1] = span(target, targety, targetbytesperrow);
    return s0 < t1 && t0 < s1;
}

// Eight source bits starting at bit q of a row, the first in the most significant bit. Edge bytes of a
// rectangle read only the row's bytes in [first, last] (the others count as clear); whole bytes inside it
// have all their source bits there.
template <bool kEdge>
inline uint32_t SourceBits(const uint8_t *row, int64_t q, int64_t first, int64_t last) {
    const int64_t k = q >> 3;
    const auto shift = static_cast<int32_t>(q & 7);
    if (!kEdge) return ((uint32_t{row[k]} << 8 | (shift ? row[k + 1] : 0)) >> (8 - shift)) & 0xFF;
    const uint32_t hi = k >= first && k <= last ? row[k] : 0;
    const uint32_t lo = shift && k + 1 >= first && k + 1 <= last ? row[k + 1] : 0;
    return ((hi << 8 | lo) >> (8 - shift)) & 0xFF;
}

// The combine of CombineIntoMask eight target bits at a time. For each source bit value the truth table
// does one of keep, set, clear or invert to the target bit, that is t AND a XOR x for a pair of byte masks
// (a, x); a source byte selects between the two pairs bit by bit. The rectangle's edge bytes keep their
// bits outside it (there a is all set and x clear). Without a source every source bit is set.
template <bool kSource>
void CombineMaskBytes(const uint8_t *source, int32_t sourcex, int32_t sourcey, int32_t sourcebytesperrow,
                      uint8_t *target, int32_t targetx, int32_t targety, int32_t targetbytesperrow,
                      int32_t width, int32_t height, uint8_t table) {
    const auto ones = [table](int32_t k) { return (table >> k) & 1 ? 0xFFu : 0u; };
    // Index 2 s + t of the table: the new bit for target 0 is x, for target 1 it is a XOR x.
    const uint32_t x0 = ones(0), a0 = ones(1) ^ x0, x1 = ones(2), a1 = ones(3) ^ x1;
    const auto apply = [&](uint8_t *t, uint32_t s, uint32_t inside) {
        const uint32_t a = (s & a1) | (~s & a0), x = (s & x1) | (~s & x0);
        *t = static_cast<uint8_t>((*t & (~inside | a)) ^ (x & inside));
    };
    const int64_t end = int64_t{targetx} + width - 1;  // last target bit
    const int64_t firstbyte = targetx >> 3, lastbyte = end >> 3;
    uint32_t firstmask = 0xFFu >> (targetx & 7);
    const uint32_t lastmask = (0xFFu << (7 - (end & 7))) & 0xFF;
    if (firstbyte == lastbyte) firstmask &= lastmask;
    // Source bit of target bit p: p + shift.
    const int64_t shift = int64_t{sourcex} - targetx;
    const int64_t sourcefirst = sourcex >> 3, sourcelast = (int64_t{sourcex} + width - 1) >> 3;
    for (int32_t j = 0; j < height; j++) {
        uint8_t *row = PixelAt<uint8_t>(target, targetbytesperrow, 0, targety + j);
        const uint8_t *src = kSource ? PixelAt<uint8_t>(source, sourcebytesperrow, 0, sourcey + j) : nullptr;
        const auto bits = [&](int64_t b, auto edge) -> uint32_t {
            if constexpr (!kSource) return 0xFF;
            return SourceBits<decltype(edge)::value>(src, 8 * b + shift, sourcefirst, sourcelast);
        };
        apply(row + firstbyte, bits(firstbyte, std::true_type{}), firstmask);
        if (firstbyte == lastbyte) continue;
        for (int64_t b = firstbyte + 1; b < lastbyte; b++)
            apply(row + b, bits(b, std::false_type{}), 0xFF);
        apply(row + lastbyte, bits(lastbyte, std::true_type{}), lastmask);
    }
}

// Calls op(source byte, target byte) -> new target byte over the job's rectangle.
template <typename Op>
void CombineBytes(const alphacombineinfo *job, Op op) {
    if (job->width <= 0 || job->height <= 0) return;
    for (int32_t j = 0; j < job->height; j++) {
        const uint8_t *src =
            PixelAt<uint8_t>(job->source, job->sourcebytesperrow, job->sourcex, job->sourcey + j);
        uint8_t *dst = PixelAt<uint8_t>(job->target, job->targetbytesperrow, job->targetx, job->targety + j);
        for (int32_t i = 0; i < job->width; i++)
            dst[i] = ClampByte(op(int32_t{src[i]}, int32_t{dst[i]}));
    }
}

template <typename T>
void FillThroughMask(const maskfillinfo *job) {
    if (job->width <= 0 || job->height <= 0) return;
    const T colour = static_cast<T>(job->colour);
    for (int32_t j = 0; j < job->height; j++) {
        const uint8_t *mask = PixelAt<uint8_t>(job->mask, job->maskbytesperrow, 0, job->masky + j);
        T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        for (int32_t i = 0; i < job->width; i++) {
            if (MaskBit(mask, job->maskx + i)) dst[i] = colour;
        }
    }
}

}  // namespace

void MaskToAlphaKernel(const masktoalphainfo *job) {
    if (job->width <= 0 || job->height <= 0) return;
    const uint8_t value = ClampByte(job->value);
    for (int32_t j = 0; j < job->height; j++) {
        const uint8_t *mask = PixelAt<uint8_t>(job->mask, job->maskbytesperrow, 0, job->masky + j);
        uint8_t *alpha = PixelAt<uint8_t>(job->alpha, job->alphabytesperrow, job->alphax, job->alphay + j);
        for (int32_t i = 0; i < job->width; i++) {
            if (MaskBit(mask, job->maskx + i)) alpha[i] = value;
        }
    }
}

void FillAlphaKernel(uint8_t *pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t bytesperrow, int32_t value) {
    if (width <= 0 || height <= 0) return;
    for (int32_t j = 0; j < height; j++)
        std::memset(PixelAt<uint8_t>(pixels, bytesperrow, x, y + j), ClampByte(value),
                    static_cast<size_t>(width));
}

void ScaleAlphaKernel(const uint8_t *source, uint8_t *target, int32_t intensity, int32_t bytesperrow,
                      int32_t rows) {
    if (bytesperrow <= 0 || rows <= 0) return;
    uint8_t table[256];
    for (int32_t v = 0; v < 256; v++)
        table[v] = ClampByte(intensity * v / 255);
    size_t count = static_cast<size_t>(bytesperrow) * static_cast<size_t>(rows);
    for (size_t k = 0; k < count; k++)
        target[k] = table[source[k]];
}

void CombineAlphaKernel(const alphacombineinfo *job) {
    const int32_t v = job->value;
    switch (job->mode) {
        case ALPHACOMBINE_SET:
            CombineBytes(job, [](int32_t s, int32_t t) { return s ? s : t; });
            break;
        case ALPHACOMBINE_INVERT:
            CombineBytes(job, [](int32_t s, int32_t t) { return s ? 255 - s : t; });
            break;
        case ALPHACOMBINE_OPAQUE:
            CombineBytes(job, [](int32_t s, int32_t t) { return s ? 255 : t; });
            break;
        case ALPHACOMBINE_SCALE:
            CombineBytes(job, [v](int32_t s, int32_t t) { return s ? v * s / 255 : t; });
            break;
        case ALPHACOMBINE_CUT:
            CombineBytes(job, [](int32_t s, int32_t t) { return s && t ? 255 - s : t; });
            break;
        case ALPHACOMBINE_VALUE:
            CombineBytes(job, [v](int32_t s, int32_t t) { return s ? v : t; });
            break;
        case ALPHACOMBINE_BOTH:
            CombineBytes(job, [](int32_t s, int32_t t) { return s && t ? s : 0; });
            break;
        case ALPHACOMBINE_FULL:
            CombineBytes(job, [](int32_t s, int32_t t) { return s == 255 ? 255 : t; });
            break;
        case ALPHACOMBINE_COVERAGE:
            CombineBytes(job, [](int32_t s, int32_t t) {
                if (s == 0) return t;
                return s == 255 ? 255 : std::min(255, (t * (255 - s) + 255 * s + 127) / 255);
            });
            break;
        default:
            CombineBytes(job, [](int32_t s, int32_t) { return s; });
            break;
    }
}

void AlphaToMaskKernel(const uint8_t *alpha, uint8_t *mask, int32_t alphabytesperrow, int32_t maskbytesperrow,
                       int32_t mode, const alphatomaskinfo *rect) {
    CombineIntoMask(mask, rect->maskx, rect->masky, maskbytesperrow, rect->width, rect->height,
                    ModeTable(kAlphaTables, mode), [&](int32_t i, int32_t j) {
                        return *PixelAt<uint8_t>(alpha, alphabytesperrow, rect->alphax + i,
                                                 rect->alphay + j) == 255;
                    });
}

void CombineMaskKernel(const uint8_t *source, int32_t sourcex, int32_t sourcey, int32_t sourcebytesperrow,
                       uint8_t *target, int32_t targetx, int32_t targety, int32_t targetbytesperrow,
                       int32_t width, int32_t height, int32_t mode) {
    const uint8_t table = ModeTable(kCombineTables, mode);
    if (width <= 0 || height <= 0 || table == kKeep) return;
    if (source && SourceMayOverlapTarget(source, sourcey, sourcebytesperrow, target, targety,
                                         targetbytesperrow, height)) {
        // Bit by bit from the left, as the modes are defined: a source overlapping its own target reads the
        // bits already combined.
        CombineIntoMask(
            target, targetx, targety, targetbytesperrow, width, height, table, [&](int32_t i, int32_t j) {
                return MaskBit(PixelAt<uint8_t>(source, sourcebytesperrow, 0, sourcey + j), sourcex + i);
            });
        return;
    }
    (source ? CombineMaskBytes<true> : CombineMaskBytes<false>)(source, sourcex, sourcey, sourcebytesperrow,
                                                                target, targetx, targety, targetbytesperrow,
                                                                width, height, table);
}

void FillThroughMask32(const maskfillinfo *job) {
    FillThroughMask<uint32_t>(job);
}
void FillThroughMask16(const maskfillinfo *job) {
    FillThroughMask<uint16_t>(job);
}

void ClipMaskKernel(const clipmaskinfo *job) {
    if (job->width <= 0 || job->height <= 0) return;
    for (int32_t j = 0; j < job->height; j++) {
        const uint8_t *clip =
            PixelAt<uint8_t>(job->clipmask, job->clipmaskbytesperrow, 0, job->targety - job->clipy + j);
        const int32_t clipx = job->targetx - job->clipx;
        if (job->sourcealpha) {
            const uint8_t *src = PixelAt<uint8_t>(job->sourcealpha, job->sourcealphabytesperrow, job->sourcex,
                                                  job->sourcey + j);
            uint8_t *out =
                PixelAt<uint8_t>(job->output, job->alphabytesperrow, job->sourcex, job->sourcey + j);
            for (int32_t i = 0; i < job->width; i++)
                out[i] = MaskBit(clip, clipx + i) ? src[i] : 0;
        } else {
            const uint8_t *src =
                job->sourcemask ? PixelAt<uint8_t>(job->sourcemask, job->maskbytesperrow, 0, job->sourcey + j)
                                : nullptr;
            uint8_t *out = PixelAt<uint8_t>(job->output, job->maskbytesperrow, 0, job->sourcey + j);
            for (int32_t i = 0; i < job->width; i++) {
                bool bit = MaskBit(clip, clipx + i) && (!src || MaskBit(src, job->sourcex + i));
                PutMaskBit(out, job->sourcex + i, bit);
            }
        }
    }
}

}  // namespace qv
