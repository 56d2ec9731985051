// Masks from a colour key, and colour replacement by a list of pairs.
#include <cstddef>

#include "graphics/kernels/pixelkernels.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelrows::PixelAt;

// Each mask byte is gathered from eight pixels and stored whole.
template <typename T, typename Visible>
void MaskFromPixels(const T *pixels, uint8_t *mask, int32_t width, int32_t height, int32_t maskbytesperrow,
                    int32_t stride, Visible visible) {
    if (width <= 0) return;
    for (int32_t y = 0; y < height; y++) {
        const T *row = PixelAt<T>(pixels, stride, 0, y);
        uint8_t *out = mask + static_cast<ptrdiff_t>(y) * maskbytesperrow;
        for (int32_t x = 0; x < width; x += 8) {
            uint32_t byte = 0;
            // The leftmost pixel of the group takes the top bit. Positions past width stay 0 in a
            // row's last byte: with width 10, byte 1 holds pixels 8 and 9 in bits 0x80 and 0x40.
            for (int32_t i = 0; i < 8 && x + i < width; i++)
                if (visible(row[x + i])) byte |= 0x80u >> i;
            out[x >> 3] = static_cast<uint8_t>(byte);
        }
    }
}

// pairs is a flat list of from and to values, ended by a from of -1, so 0xFFFFFFFF cannot be named
// as a colour to replace.
template <typename T, typename Matches>
void Replace(int32_t width, int32_t height, const int32_t *pairs, T *pixels, int32_t stride,
             Matches matches) {
    if (!pairs || pairs[0] == -1) return;
    for (int32_t y = 0; y < height; y++) {
        T *row = PixelAt<T>(pixels, stride, 0, y);
        for (int32_t x = 0; x < width; x++) {
            T value = row[x];
            // A match does not end the search, and later pairs see the value already replaced.
            // With the list 1, 2, 2, 3, -1 a pixel of 1 ends as 3, so the order of the pairs
            // matters.
            for (const int32_t *p = pairs; p[0] != -1; p += 2)
                if (matches(value, static_cast<uint32_t>(p[0]))) value = static_cast<T>(p[1]);
            row[x] = value;
        }
    }
}

}  // namespace

void MaskFromColorKey(const uint32_t *pixels, uint8_t *mask, int32_t width, int32_t height,
                      int32_t maskbytesperrow, uint32_t key, int32_t stride, uint32_t comparemask) {
    // Only the pixel is masked: a key with bits outside comparemask equals no pixel, and every
    // pixel's bit is set.
    MaskFromPixels(pixels, mask, width, height, maskbytesperrow, stride,
                   [key, comparemask](uint32_t p) { return (p & comparemask) != key; });
}

void MaskFromColorKey16(const uint16_t *pixels, uint8_t *mask, int32_t width, int32_t height,
                        int32_t maskbytesperrow, uint32_t key, int32_t stride) {
    MaskFromPixels(pixels, mask, width, height, maskbytesperrow, stride,
                   [key](uint16_t p) { return p != (key & 0xFFFF); });
}

void ReplaceColors32(int32_t width, int32_t height, const int32_t *pairs, uint32_t *pixels, int32_t stride,
                     uint32_t comparemask) {
    // As with the key, from is compared unmasked. The new value replaces the whole pixel, bits
    // outside comparemask included.
    Replace(width, height, pairs, pixels, stride,
            [comparemask](uint32_t v, uint32_t from) { return (v & comparemask) == from; });
}

void ReplaceColors16(int32_t width, int32_t height, const int32_t *pairs, uint16_t *pixels, int32_t stride) {
    // The end of the list is tested on all 32 bits before this cut, so 0x0000FFFF still names the
    // pixel 0xFFFF.
    Replace(width, height, pairs, pixels, stride,
            [](uint16_t v, uint32_t from) { return v == (from & 0xFFFF); });
}

}  // namespace qv
