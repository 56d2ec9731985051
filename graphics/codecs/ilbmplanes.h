// The planar building blocks of IFF pictures and anims: finding chunks, reading raw and ByteRun1 bitplane
// rows, planar-to-chunky conversion, palette and HAM mapping, and ByteRun1 packing.
//
// A picture w pixels wide has rows of ILBMRowBytes(w) bytes per plane, the leftmost pixel in the most
// significant bit. Plane data is held plane-major (plane p, row y at (p x height + y) x rowbytes) for 1 to
// 8 planes and row-interleaved, as in the file (row y, plane p at (y x planes + p) x rowbytes), above.
// A chunky buffer holds one byte per pixel, rows top to bottom: the palette index or HAM code.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

// Whole 16-bit words: ((width + 15) / 16) x 2.
inline int32_t ILBMRowBytes(int32_t width) {
    return (width + 15) / 16 * 2;
}

// Slides a 4-byte window through the stream until it equals id; 1 with the stream just behind it, else 0.
// The search from the current position stops at "BODY" (unless that is the id) or at the end, and then
// runs once more from behind the "FORM" header when the stream had reached its end: chunks after the body
// are found from behind the body, those before it from anywhere.
int FindIFFChunk(codecstream *stream, const char *id);

// Uncompressed body rows, each row's planes then (masking 1) its mask row, which is dropped; 1, or 0 on a
// short read.
int ReadPlanarRows(codecstream *stream, uint8_t *planes, int32_t width, int32_t height, int32_t planecount,
                   int32_t masking);
// ByteRun1 body rows of 1 to 8 planes into the plane-major layout, mask rows decoded and dropped; 1, or 0
// when a literal run comes up short. The end of the data reads as bytes 0xFF, so a short body is completed
// with runs of 0xFF.
int UnpackByteRun1Planes(codecstream *stream, uint8_t *planes, int32_t width, int32_t height,
                         int32_t planecount, int32_t masking);
// One ByteRun1 row of length bytes (NULL out: decoded and dropped); runs are cut at the end of the row.
int UnpackByteRun1Row(codecstream *stream, uint8_t *out, int32_t length);

// 1 to 8 planes: ORs bit p of every pixel from plane p into the chunky bytes (out must be zero-filled;
// outstride bytes between rows). 24 planes (row-interleaved): 4 bytes a pixel, 0, red (planes 0-7, plane 0
// the lowest bit), green (8-15), blue (16-23). Other plane counts write nothing.
void PlanarToChunky(const uint8_t *planes, int32_t width, int32_t height, int32_t planecount,
                    int32_t rowbytes, uint8_t *out, int32_t outstride);

// Chunky to 0x00RRGGBB words through a 256-entry palette.
void MapChunkyPixels(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                     int32_t height);
// Hold-and-modify: every row starts black; a code loads a palette entry (HAM6 0-15, HAM8 0-63) or sets one
// component from its low bits (HAM6: 4 bits << 4, HAM8: 6 bits << 2). HAM6 codes of 64 or more repeat the
// previous colour.
void DecodeHAM6Rows(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                    int32_t height);
void DecodeHAM8Rows(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                    int32_t height);

// The upper bound of PackByteRun1Row's output for length bytes.
inline int32_t ByteRun1Bound(int32_t length) {
    return length + length / 128 + 2;
}
// Packs length (1 or more) bytes with runs of 3 to 128 equal bytes and literals of up to 128; the number of
// bytes written to out.
int32_t PackByteRun1Row(const uint8_t *in, int32_t length, uint8_t *out);

}  // namespace qv
