// Pictures pasted from the clipboard are outside input: the platform decoder must end with a picture or an
// error, the probe must agree with the decode, and the separate alpha plane must hold what the merged
// decode puts into the top bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/os/memory.h"
#include "platform/desktop/nativeimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t limit = 1 << 16;
    int32_t pw = -1, ph = -1, pa = -1, w = -1, h = -1, a = -1, w2 = -1, h2 = -1, a2 = -1;
    uint32_t *pixels = nullptr, *separate = nullptr;
    uint8_t *plane = nullptr;
    int probed = qv::DecodeNativeImageFromMemory(data, size, 1, nullptr, &pw, &ph, &pa, nullptr, limit);
    int error = qv::DecodeNativeImageFromMemory(data, size, 0, &pixels, &w, &h, &a, nullptr, limit);
    if (error) return 0;
    if (qv::DecodeNativeImageFromMemory(data, size, 0, &separate, &w2, &h2, &a2, &plane, limit) != 0) abort();
    if (!pixels || w < 1 || h < 1 || int64_t(w) * h > limit || w2 != w || h2 != h || a2 != a) abort();
    if (probed == 0 && (pw != w || ph != h || pa != a)) abort();
    if ((plane != nullptr) != (a != 0)) abort();
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        uint32_t top = a ? uint32_t(plane[i]) << 24 : 0;
        if (pixels[i] != ((separate[i] & 0xFFFFFF) | top) || (separate[i] >> 24) != 0) abort();
    }
    qv::FreeNativeImage(pixels);
    qv::FreeNativeImage(separate);
    qv::FreeMemory(plane);
    return 0;
}
