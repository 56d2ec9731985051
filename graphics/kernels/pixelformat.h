// Pixel format codes, their sizes, and single-pixel conversions.
//
// A 16- or 32-bit pixel is a word read in host byte order. A 24-bit pixel value is its three memory bytes
// with the first byte most significant, so format 8 reads 0xRRGGBB and format 9 reads 0xBBGGRR.
// Colours are 0xAARRGGBB words (format 10).
#pragma once
#include <cstdint>

namespace qv {

enum : int32_t {
    PIXFMT_RGB555 = 0,   // red bits 10-14, green 5-9, blue 0-4
    PIXFMT_BGR555 = 1,   // blue bits 10-14, green 5-9, red 0-4
    PIXFMT_RGB555X = 2,  // format 0 with the two bytes exchanged
    PIXFMT_BGR555X = 3,  // format 1 with the two bytes exchanged
    PIXFMT_RGB565 = 4,   // red bits 11-15, green 5-10, blue 0-4: the 16-bit working format
    PIXFMT_BGR565 = 5,   // blue bits 11-15, green 5-10, red 0-4
    PIXFMT_RGB565X = 6,  // format 4 with the two bytes exchanged
    PIXFMT_BGR565X = 7,  // format 5 with the two bytes exchanged
    PIXFMT_RGB888 = 8,   // bytes R, G, B
    PIXFMT_BGR888 = 9,   // bytes B, G, R
    PIXFMT_ARGB32 = 10,  // word 0xAARRGGBB: the working format of the kernels and of ARGB arrays
    PIXFMT_BGRA32 = 11,  // word 0xBBGGRRAA (bytes A, R, G, B): the default of software buffers
    PIXFMT_RGBA32 = 12,  // word 0xRRGGBBAA (bytes A, B, G, R)
    PIXFMT_ABGR32 = 13,  // word 0xAABBGGRR (bytes R, G, B, A)
    PIXFMT_ALPHA8 = 14,  // 8-bit alpha plane (reported by locks only)
    PIXFMT_MASK1 = 15,   // 1-bit mask plane, leftmost pixel in the most significant bit (locks only)
};

// Bits per pixel: 15, 16, 24 or 32 for codes 0-13, else 0.
constexpr int32_t GetFormatDepth(int32_t format) {
    if (format < 0 || format > PIXFMT_ABGR32) return 0;
    if (format <= PIXFMT_BGR555X) return 15;
    if (format <= PIXFMT_BGR565X) return 16;
    if (format <= PIXFMT_BGR888) return 24;
    return 32;
}

// 2, 3 or 4 for codes 0-13, else 0.
constexpr int32_t GetFormatBytesPerPixel(int32_t format) {
    int32_t depth = GetFormatDepth(format);
    return depth == 0 ? 0 : (depth + 7) / 8;
}

constexpr uint16_t SwapPixel16(uint32_t v) {
    return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

constexpr uint32_t SwapPixel32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// A 16-bit pixel of format 0-7 as RGB565; a 5-bit green widens with a zero low bit. Other formats pass
// unchanged, as format 4 does.
constexpr uint16_t Pixel16ToRGB565(int32_t format, uint16_t pixel) {
    uint32_t p = pixel;
    switch (format) {
        case PIXFMT_RGB555X:
        case PIXFMT_BGR555X:
        case PIXFMT_RGB565X:
        case PIXFMT_BGR565X:
            p = SwapPixel16(p);
            break;
        default:
            break;
    }
    switch (format) {
        case PIXFMT_RGB555:
        case PIXFMT_RGB555X:
            return static_cast<uint16_t>(((p >> 10) & 31) << 11 | ((p >> 5) & 31) << 6 | (p & 31));
        case PIXFMT_BGR555:
        case PIXFMT_BGR555X:
            return static_cast<uint16_t>((p & 31) << 11 | ((p >> 5) & 31) << 6 | ((p >> 10) & 31));
        case PIXFMT_BGR565:
        case PIXFMT_BGR565X:
            return static_cast<uint16_t>((p & 31) << 11 | (p & 0x7E0) | (p >> 11));
        default:
            return static_cast<uint16_t>(p);
    }
}

// An RGB565 pixel in format 0-7; 5-5-5 formats keep the top 5 bits of green. Other formats pass unchanged.
constexpr uint16_t RGB565ToPixel16(int32_t format, uint16_t pixel) {
    uint32_t r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31, p = pixel;
    switch (format) {
        case PIXFMT_RGB555:
        case PIXFMT_RGB555X:
            p = r << 10 | (g >> 1) << 5 | b;
            break;
        case PIXFMT_BGR555:
        case PIXFMT_BGR555X:
            p = b << 10 | (g >> 1) << 5 | r;
            break;
        case PIXFMT_BGR565:
        case PIXFMT_BGR565X:
            p = b << 11 | g << 5 | r;
            break;
        default:
            break;
    }
    switch (format) {
        case PIXFMT_RGB555X:
        case PIXFMT_BGR555X:
        case PIXFMT_RGB565X:
        case PIXFMT_BGR565X:
            return SwapPixel16(p);
        default:
            return static_cast<uint16_t>(p);
    }
}

// Pixel value of format 0-13 from 0xAARRGGBB. 5-bit channels keep the top 5 bits, 6-bit green the top 6.
// The alpha byte reaches 32-bit formats only with keepalpha; other formats give 0.
constexpr uint32_t RGBToPixel(uint32_t colour, int32_t format, int32_t keepalpha) {
    uint32_t a = keepalpha ? colour >> 24 : 0, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF,
             b = colour & 0xFF;
    if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565X) {
        return RGB565ToPixel16(format, static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
    }
    switch (format) {
        case PIXFMT_RGB888:
            return r << 16 | g << 8 | b;
        case PIXFMT_BGR888:
            return b << 16 | g << 8 | r;
        case PIXFMT_ARGB32:
            return a << 24 | r << 16 | g << 8 | b;
        case PIXFMT_BGRA32:
            return b << 24 | g << 16 | r << 8 | a;
        case PIXFMT_RGBA32:
            return r << 24 | g << 16 | b << 8 | a;
        case PIXFMT_ABGR32:
            return a << 24 | b << 16 | g << 8 | r;
        default:
            return 0;
    }
}

// 0xRRGGBB of a pixel of format 0-13 (0 for other codes); 5- and 6-bit channels come back with zero low
// bits. With keepalpha the alpha byte of a 32-bit format is placed on top.
constexpr uint32_t PixelToRGB(uint32_t pixel, int32_t format, int32_t keepalpha) {
    uint32_t a = 0, r = 0, g = 0, b = 0;
    if (format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565X) {
        uint32_t p = Pixel16ToRGB565(format, static_cast<uint16_t>(pixel));
        return ((p >> 11) & 31) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3;
    }
    switch (format) {
        case PIXFMT_RGB888:
            return pixel & 0xFFFFFF;
        case PIXFMT_BGR888:
            r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
            break;
        case PIXFMT_ARGB32:
            a = pixel >> 24, r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            break;
        case PIXFMT_BGRA32:
            b = pixel >> 24, g = (pixel >> 16) & 0xFF, r = (pixel >> 8) & 0xFF, a = pixel & 0xFF;
            break;
        case PIXFMT_RGBA32:
            r = pixel >> 24, g = (pixel >> 16) & 0xFF, b = (pixel >> 8) & 0xFF, a = pixel & 0xFF;
            break;
        case PIXFMT_ABGR32:
            a = pixel >> 24, b = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, r = pixel & 0xFF;
            break;
        default:
            return 0;
    }
    return (keepalpha ? a << 24 : 0) | r << 16 | g << 8 | b;
}

// Canonical 0xRRGGBB into a 32-bit format and back: 11 is the word 0xBBGGRR00, 12 0xRRGGBB00, 13 0x00BBGGRR,
// each dropping the alpha byte both ways; format 10 and codes outside 11-13 pass unchanged.
constexpr uint32_t ARGBToPixel32(int32_t format, uint32_t value) {
    return format >= PIXFMT_BGRA32 && format <= PIXFMT_ABGR32 ? RGBToPixel(value, format, 0) : value;
}

constexpr uint32_t Pixel32ToARGB(int32_t format, uint32_t pixel) {
    return format >= PIXFMT_BGRA32 && format <= PIXFMT_ABGR32 ? PixelToRGB(pixel, format, 0) : pixel;
}

}  // namespace qv
