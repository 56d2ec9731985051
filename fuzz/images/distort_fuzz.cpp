// The distortion engine's numbers come from applets: any kind, count and value (NaN, infinities, huge and
// tiny numbers) must be refused or rendered inside the output, never read outside the source.
//
// Input: kind selector, count (0-16), flags (bit 0 smooth, bit 1 mask, bit 2 alpha plane), width and
// height (1-16), then per number a tag byte: below 128 a small value (the next byte as a signed number plus
// tag / 128), below 192 the next 8 bytes as a double, else one of the special values. The remaining bytes
// fill the pixels and planes, repeated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "graphics/drawjob.h"
#include "graphics/planes.h"
#include "graphics/transform/distort.h"
#include "kernel/errorcodes.h"

namespace {

// Renders cost up to twenty source areas per output pixel: keep each run short.
constexpr int64_t kMaxFuzzOutputPixels = 4096;

struct reader {
    const uint8_t *data;
    size_t size, pos = 0;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

double Number(reader *r) {
    static const double special[8] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      1e308,
                                      -1e308,
                                      5e-324,
                                      0.0,
                                      4294967296.0};
    uint8_t tag = r->Byte();
    if (tag < 128) return static_cast<int8_t>(r->Byte()) + tag / 128.0;
    if (tag < 192) {
        uint8_t bytes[8];
        for (uint8_t &b : bytes)
            b = r->Byte();
        double v;
        std::memcpy(&v, bytes, 8);
        return v;
    }
    return special[tag & 7];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qv;
    reader r{data, size};
    static const int32_t kinds[5] = {DISTORT_PERSPECTIVE, DISTORT_ARC, DISTORT_POLAR, DISTORT_BARREL, 5};
    const int32_t kind = kinds[r.Byte() % 5];
    const int32_t count = r.Byte() % 17;
    const uint8_t flags = r.Byte();
    const int32_t width = r.Byte() % 16 + 1, height = r.Byte() % 16 + 1;
    double args[kMaxDistortArgs];
    for (int32_t i = 0; i < count; i++)
        args[i] = Number(&r);

    distortjobinfo job{};
    job.kind = kind, job.argcount = count, job.args = args, job.smooth = flags & 1;
    job.source.width = width, job.source.height = height;
    SetupDistortion(&job);
    if (!job.error) {
        if (job.outwidth < 1 || job.outheight < 1) abort();
        if (int64_t{job.outx} + job.outwidth > INT32_MAX || int64_t{job.outy} + job.outheight > INT32_MAX)
            abort();
    }
    FreeDistortion(&job);
    if (job.error || int64_t{job.outwidth} * job.outheight > kMaxFuzzOutputPixels) return 0;

    bitmapinfo *bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    bitmapinfo *mask = flags & 2 ? AllocMaskBitMap(nullptr, width, height, 1, nullptr, 0) : nullptr;
    bitmapinfo *alpha = !mask && flags & 4 ? AllocAlphaBitMap(width, height, 1, nullptr, 0) : nullptr;
    const uint8_t *fill = r.pos < size ? data + r.pos : data;
    const size_t fillsize = r.pos < size ? size - r.pos : size;
    size_t cursor = 0;
    auto next = [&] { return fillsize ? fill[cursor++ % fillsize] : uint8_t{0}; };
    {
        scopedlock lock(bitmap, 0);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                StorePixel(lock.info, x, y,
                           uint32_t{next()} << 24 | uint32_t{next()} << 16 | next() << 8 | next());
    }
    for (bitmapinfo *plane : {mask, alpha}) {
        planeinfo p = GetPlane(plane);
        for (int32_t y = 0; p.pixels && y < p.height; y++)
            for (int32_t x = 0; x < p.bytesperrow; x++)
                p.pixels[y * p.bytesperrow + x] = next();
    }
    bitmapinfo *outbitmap = nullptr, *outmask = nullptr, *outalpha = nullptr;
    int32_t outwidth = 0, outheight = 0;
    int32_t error = DistortBitmaps(bitmap, mask, alpha, width, height, kind, count, args, flags & 1,
                                   &outbitmap, &outmask, &outalpha, &outwidth, &outheight);
    if (error == 0) {
        if (!outbitmap || (outmask == nullptr) == (outalpha == nullptr)) abort();
        if (outwidth != job.outwidth || outheight != job.outheight) abort();
    } else if (error != ERR_WRONGUSAGE || outbitmap) {
        abort();
    }
    FreePixelBitMap(outbitmap);
    FreeMaskBitMap(outmask);
    FreeAlphaBitMap(outalpha);
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
    return 0;
}
