// Filters that change the pixels of a bitmap triple in place (or build a drop shadow's alpha plane): each
// picks the 16- or 32-bit kernel by the bitmap's bytes per pixel, prepares its parameters and chains the
// kernels a filter is made of. They work on whole bitmaps from (0, 0) with the size the caller gives,
// which must lie inside the bitmap (else ERR_WRONGUSAGE). 24-bit bitmaps are left as they are by every
// filter but QuantizeBitmap, which still returns 0.
//
// Every operation returns 0 or an error code: ERR_LOCKBMAP when the bitmap cannot be locked, ERR_MEM for
// scratch memory. A filter that fails before its kernel runs leaves the bitmap unchanged, and no scratch
// memory outlives a call.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

// The optional lock of GrayBitmap, InvertBitmap, ConvolveBitmap, ContrastBitmap and the normalisers: a
// lock the caller filled, so that several filters run under one lock; NULL locks and unlocks here.
using optionallock = const bitmaplockinfo *;

// Level 255 fills the rectangle with the 0xRRGGBB colour; lower levels move each pixel towards it.
int32_t TintBitmap(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                   int32_t level);
// Blends the source rectangle into the target at (tx, ty): level 255 copies the source (where its mask is
// set), 0 keeps the target. With a source alpha plane the blend goes through it, scaled by level / 255.
int32_t MixBitmaps(bitmapinfo *target, bitmapinfo *source, bitmapinfo *sourcemask, int32_t tx, int32_t ty,
                   int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t level,
                   bitmapinfo *sourcealpha, int32_t sourcewidth, int32_t sourceheight);
int32_t GrayBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t blackandwhite,
                   optionallock lock);
// Mirrors pixels, mask and alpha: horizontal left to right, else upside down. A NULL bitmap flips the planes.
int32_t FlipBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                    int32_t horizontal);
int32_t InvertBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, optionallock lock);

// Kinds of ConvolveBitmap.
enum : int32_t { FILTER_BLUR = 98, FILTER_EMBOSS = 101, FILTER_EDGE = 103, FILTER_SHARPEN = 115 };
// A NULL bitmap filters only the alpha plane. A negative radius counts as 0; radius 0 takes sigma 1.
int32_t ConvolveBitmap(bitmapinfo *bitmap, int32_t kind, bitmapinfo *alpha, int32_t width, int32_t height,
                       optionallock lock, double radius, double sigma);
int32_t SolarizeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t threshold);
int32_t GammaBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, double red, double green, double blue);
int32_t ContrastBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t sharpen, int32_t count,
                       optionallock lock);
// Factors of 1 keep brightness, saturation and hue.
int32_t ModulateBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, double brightness,
                       double saturation, double hue);
int32_t SepiaBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t threshold);
int32_t CharcoalBitmap(bitmapinfo *bitmap, bitmapinfo *alpha, int32_t width, int32_t height, double radius,
                       double sigma);
int32_t SwirlBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                     double degrees);
int32_t PixelateBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                        int32_t height, int32_t blocksize);
int32_t MonochromeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t dither);
int32_t WaterRippleBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                           int32_t height, double wavelength, double centrex, double centrey,
                           double amplitude, double phase);
int32_t OilPaintBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, double radius);
int32_t QuantizeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t colours, int32_t dither);
// QuantizePalette's job fields in its order; its code (0, or ERR_MEM when it ran out of memory) and the
// number of colours it used.
int32_t QuantizePixels(const void *pixels, int32_t format, int32_t bytesperpixel, int32_t width,
                       int32_t height, int32_t rowlength, uint8_t *indexes, uint32_t *palette,
                       int32_t *colourcount, int32_t transparent, int32_t reservepen, int32_t dither,
                       int32_t *colours);
// Luminance histogram stretch with cuts at 2 % and 99 % of the pixels, or at the given pixel counts.
int32_t NormalizeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, optionallock lock);
int32_t NormalizeBitmapRange(bitmapinfo *bitmap, int32_t width, int32_t height, uint32_t lowcut,
                             uint32_t highcut, optionallock lock);
// A new alpha plane of (width + 2p) x (height + 2p), p the radius truncated: the shape of the alpha source
// (else the mask, else the whole rectangle) at level, blurred; hard makes it opaque. NULL on failure.
bitmapinfo *CreateShadowAlpha(bitmapinfo *alphasource, bitmapinfo *masksource, int32_t x, int32_t y,
                              int32_t width, int32_t height, double radius, double sigma, int32_t level,
                              int32_t hard, int32_t secondblur);

}  // namespace qv
