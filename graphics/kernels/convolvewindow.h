// Weighted windows over edge-padded copies, shared by the convolution kernels (not part of their
// interface).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/kernels/channels.h"
#include "kernel/os/memory.h"

namespace qv::kernelwindow {

// Channels of one element as 0-255 values, and back: colours of 32- or 16-bit pixels, or alpha bytes.
template <typename T>
struct colourcodec {
    int32_t format;
    static constexpr int32_t kChannels = 3;
    void Read(T p, int32_t *c) const {
        kernelchannels::rgb v = kernelchannels::ReadColour<T>(p, format);
        c[0] = v.r, c[1] = v.g, c[2] = v.b;
    }
    T Write(const int32_t *c) const { return kernelchannels::WriteColour<T>({c[0], c[1], c[2]}, format); }
};

struct codec8 {
    static constexpr int32_t kChannels = 1;
    void Read(uint8_t p, int32_t *c) const { c[0] = p; }
    uint8_t Write(const int32_t *c) const { return static_cast<uint8_t>(c[0]); }
};

// Output (x, y) = sum over r < rows, c < cols of padded[y + row0 + r][x + col0 + c] x weights[r cols + c],
// from a copy padded for a kernel width of padwidth.
struct window {
    int32_t padwidth;
    int32_t rows, cols;
    int32_t row0, col0;
    const double *weights;
};

template <typename T>
using padfunction = T *(*)(const T *, int32_t, int32_t, int32_t, int32_t, T *, int32_t *);

// Whether a padded copy for a kernel width of n would be far larger than the plane itself (a kernel much
// wider than the picture).
inline bool PadsFarBeyond(int32_t width, int32_t height, int32_t n) {
    return (int64_t(width) + n) * (int64_t(height) + n) > 4 * int64_t(width) * height + (int64_t(1) << 20);
}

// A plain copy of the plane, rows of width elements; nothing when memory runs out.
template <typename T>
T *CopyPlane(const T *plane, int32_t width, int32_t height, int32_t rowlength) {
    auto *copy = static_cast<T *>(AllocateMemory(size_t(width) * size_t(height) * sizeof(T), 0));
    if (!copy) return nullptr;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            copy[ptrdiff_t(y) * width + x] = plane[ptrdiff_t(y) * rowlength + x];
    return copy;
}

inline int32_t ClampIndex(int64_t i, int32_t size) {
    return i < 0 ? 0 : i >= size ? size - 1 : int32_t(i);
}

// One pass: output (x, y) sums the window's weights times the elements that row(y, r) (a row's first
// element) and column(x, c) (an index into it) pick for the window's row r and column c.
template <typename T, typename Codec, typename Row, typename Column>
void FilterPass(T *plane, int32_t width, int32_t height, int32_t rowlength, const window &w, Codec codec,
                Row row, Column column) {
    for (int32_t y = 0; y < height; y++) {
        T *out = plane + ptrdiff_t(y) * rowlength;
        for (int32_t x = 0; x < width; x++) {
            double sum[Codec::kChannels] = {};
            const double *weight = w.weights;
            for (int32_t r = 0; r < w.rows; r++) {
                const T *in = row(y, r);
                for (int32_t c = 0; c < w.cols; c++, weight++) {
                    int32_t v[Codec::kChannels];
                    codec.Read(in[column(x, c)], v);
                    for (int32_t k = 0; k < Codec::kChannels; k++)
                        sum[k] += v[k] * *weight;
                }
            }
            int32_t result[Codec::kChannels];
            for (int32_t k = 0; k < Codec::kChannels; k++)
                result[k] = kernelchannels::Clamp255(sum[k]);
            out[x] = codec.Write(result);
        }
    }
}

// Each pass reads a fresh padded copy of the plane as the previous pass left it; one copy serves all
// passes. A padded copy far larger than the plane is read instead from a plain copy at clamped places
// (padded (row, column) is plain (clamp(row - half), clamp(column - half))), which gives the same values.
// Nothing changes when the copy cannot be allocated.
template <typename T, typename Codec>
void FilterPlane(T *plane, int32_t width, int32_t height, int32_t rowlength, std::span<const window> passes,
                 Codec codec, padfunction<T> pad) {
    T *copy = nullptr;
    int32_t stride = 0;
    for (const window &w : passes) {
        if (PadsFarBeyond(width, height, w.padwidth)) {
            const T *plain = CopyPlane(plane, width, height, rowlength);
            if (!plain) break;
            const int32_t half = w.padwidth / 2;
            FilterPass(
                plane, width, height, rowlength, w, codec,
                [&](int32_t y, int32_t r) {
                    return plain + ptrdiff_t(ClampIndex(int64_t(y) + w.row0 + r - half, height)) * width;
                },
                [&](int32_t x, int32_t c) { return ClampIndex(int64_t(x) + w.col0 + c - half, width); });
            FreeMemory(const_cast<T *>(plain));
            continue;
        }
        T *padded = pad(plane, width, height, rowlength, w.padwidth, copy, &stride);
        if (!padded) break;
        copy = padded;
        FilterPass(
            plane, width, height, rowlength, w, codec,
            [&](int32_t y, int32_t r) { return copy + ptrdiff_t(y + w.row0 + r) * stride + w.col0; },
            [](int32_t x, int32_t c) { return x + c; });
    }
    FreeMemory(copy);
}

}  // namespace qv::kernelwindow
