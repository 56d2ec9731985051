// Test pictures for the image operations: software triples filled with seeded random pixels, read back as
// 0xAARRGGBB words (the fourth byte of the format dropped), mask bits and alpha bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"
#include "kernel/os/memory.h"

namespace qv {

struct pictureinfo {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    std::vector<uint8_t> mask;     // 0 or 1, empty: none
    std::vector<uint8_t> alpha;    // empty: none
    bool operator==(const pictureinfo &) const = default;
};

inline void WritePixels(bitmapinfo *bitmap, const std::vector<uint32_t> &rgb) {
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    for (int32_t j = 0; j < bitmap->height; j++)
        for (int32_t i = 0; i < bitmap->width; i++) {
            uint32_t v = RGBToPixel(rgb[size_t(j) * bitmap->width + i], lock.pixelformat, 0);
            auto *p =
                static_cast<uint8_t *>(lock.pixels) + (size_t(j) * lock.rowstride + i) * lock.bytesperpixel;
            if (lock.bytesperpixel == 4) {
                *reinterpret_cast<uint32_t *>(p) = v;
            } else if (lock.bytesperpixel == 2) {
                *reinterpret_cast<uint16_t *>(p) = uint16_t(v);
            } else {
                p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
            }
        }
    UnlockBitMapPixels(&lock);
}

inline std::vector<uint32_t> ReadPixels(bitmapinfo *bitmap) {
    std::vector<uint32_t> out;
    bitmaplockinfo lock{};
    if (!bitmap || !LockBitMapPixels(bitmap, LOCKF_READ, &lock)) return out;
    for (int32_t j = 0; j < bitmap->height; j++)
        for (int32_t i = 0; i < bitmap->width; i++)
            out.push_back(ReadLockedPixel(&lock, i, j));
    UnlockBitMapPixels(&lock);
    return out;
}

// Mask bits (0 or 1) or alpha bytes, row by row.
inline std::vector<uint8_t> ReadPlane(const bitmapinfo *plane, bool bits) {
    std::vector<uint8_t> out;
    planeinfo p = GetPlane(plane);
    if (!p.pixels) return out;
    for (int32_t j = 0; j < plane->height; j++) {
        const uint8_t *row = p.pixels + size_t(j) * p.bytesperrow;
        for (int32_t i = 0; i < plane->width; i++)
            out.push_back(bits ? (row[i / 8] >> (7 - i % 8)) & 1 : row[i]);
    }
    return out;
}
inline std::vector<uint8_t> ReadMask(const bitmapinfo *mask) {
    return ReadPlane(mask, true);
}
inline std::vector<uint8_t> ReadAlpha(const bitmapinfo *alpha) {
    return ReadPlane(alpha, false);
}

inline pictureinfo ReadTriple(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha) {
    pictureinfo p;
    const bitmapinfo *any = bitmap ? bitmap : mask ? mask : alpha;
    if (any) p.width = any->width, p.height = any->height;
    p.pixels = ReadPixels(bitmap);
    p.mask = ReadMask(mask);
    p.alpha = ReadAlpha(alpha);
    return p;
}

// Pixels that the mask or alpha plane leaves uncovered, and how many of them are not black (0): a
// transform must not leave what the memory held before there. Without a mask or alpha every pixel counts
// as covered.
struct uncoveredinfo {
    int32_t uncovered = 0, dirty = 0;
};
inline uncoveredinfo CountUncovered(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha) {
    uncoveredinfo u;
    const std::vector<uint32_t> pixels = ReadPixels(bitmap);
    const std::vector<uint8_t> cover = alpha ? ReadAlpha(alpha) : ReadMask(mask);
    for (size_t i = 0; i < pixels.size() && i < cover.size(); i++) {
        if (cover[i]) continue;
        u.uncovered++;
        u.dirty += pixels[i] != 0;
    }
    return u;
}

// A software triple; its objects are freed with it.
struct testtriple {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    testtriple() = default;
    testtriple(const testtriple &) = delete;
    testtriple &operator=(const testtriple &) = delete;
    ~testtriple() {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
    }
    pictureinfo Read() const { return ReadTriple(bitmap, mask, alpha); }
};

// Random pixels, and a random mask or alpha plane when asked for.
inline void MakeRandomTriple(testtriple *t, int32_t width, int32_t height, bool mask, bool alpha,
                             uint32_t seed) {
    std::mt19937 random(seed);
    t->bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    std::vector<uint32_t> rgb(size_t(width) * height);
    for (uint32_t &v : rgb)
        v = random() & 0xFFFFFF;
    WritePixels(t->bitmap, rgb);
    if (mask) {
        t->mask = AllocMaskBitMap(t->bitmap, width, height, 1, nullptr, 0);
        planeinfo p = GetPlane(t->mask);
        for (int32_t j = 0; j < height; j++)
            for (int32_t i = 0; i < width; i++)
                if (random() & 1) p.pixels[size_t(j) * p.bytesperrow + i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    if (alpha) {
        t->alpha = AllocAlphaBitMap(width, height, 1, nullptr, 0);
        planeinfo p = GetPlane(t->alpha);
        for (int32_t j = 0; j < height; j++)
            for (int32_t i = 0; i < width; i++)
                p.pixels[size_t(j) * p.bytesperrow + i] = uint8_t(random());
    }
}

// The picture as RGBA bytes for Pillow: the mask (as 0 or 255) or the alpha plane in the fourth byte.
inline std::string ToRGBA(const pictureinfo &p) {
    std::string bytes;
    for (size_t i = 0; i < p.pixels.size(); i++) {
        uint32_t v = p.pixels[i];
        uint8_t a = !p.alpha.empty() ? p.alpha[i] : !p.mask.empty() ? uint8_t(p.mask[i] * 255) : 255;
        bytes += {char(v >> 16), char(v >> 8), char(v), char(a)};
    }
    return bytes;
}

// Runs op with the n-th allocation failing, for n = 0, 1, ... until it succeeds untouched by the failure;
// the sanitizer's leak check sees whatever a failing path forgot. Kernels that skip their work when their
// own scratch memory runs out report nothing: silent allows such a success.
template <typename Op>
void FailEachAllocation(Op op, bool silent = false) {
    for (long n = 0; n < 200; n++) {
        FailAllocationAfter(n);
        const int32_t error = op();
        const bool fired = FailAllocationAfter(-1) < 0;
        if (!fired) {
            EXPECT_EQ(error, 0);
            EXPECT_GT(n, 0) << "the operation allocates";
            return;
        }
        if (!silent) {
            EXPECT_NE(error, 0) << "allocation " << n << " failed unnoticed";
        }
    }
    ADD_FAILURE() << "never succeeded";
}

}  // namespace qv
