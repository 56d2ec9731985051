// Converting planar YUV 4:2:0 video frames (BT.601 studio range) into a display buffer's pixel format, at
// the frame's size or scaled by nearest neighbour in the same pass. No state, no allocation: any thread may
// call them on buffers it owns.
#pragma once
#include <cstdint>

namespace qv {

// The luma sample of pixel (x, y) is byte x of Y row y; its chroma samples are byte x / 2 of U and V row
// y / 2.
struct yuvframeinfo {
    const uint8_t *const *planes;       // Y, U, V
    const int32_t *planerowlengths;     // bytes per row of Y, U, V
    void *output;                       // first output pixel
    int32_t sourcewidth, sourceheight;  // luma samples
    int32_t targetwidth, targetheight;  // the source size for ConvertYUV420
    int32_t targetrowlength;            // pixels
    int32_t format;                     // output pixel format 0-13
    int32_t bytesperpixel;              // 2, 3 or 4
};

// Red, green and blue of one sample triple, 0-255 each, as 0x00RRGGBB.
uint32_t YUVToRGB(int32_t y, int32_t u, int32_t v);

// Output family by bytes per pixel: 4 packs formats 11-13 as such and any other code as 10 (alpha byte 0),
// 3 packs format 9 as B, G, R bytes and any other code as R, G, B, 2 packs formats 0-7 (others as 4).
void ConvertYUV420(const yuvframeinfo *frame);
// Output family by the format alone (0-7, 8-9, 10-13; other codes write nothing). Column k samples luma
// column (k x step) >> 16 with step = (source width / target width) x 65536 in single precision; rows
// follow a single-precision accumulator of source height / target height.
void ConvertYUV420Scaled(const yuvframeinfo *frame);

}  // namespace qv
