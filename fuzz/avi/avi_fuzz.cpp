// AVI files are outside input: crafted headers, indexes and frame chunks must fail cleanly and never read
// or write outside the tables and the frame buffer, whatever the order in which frames are asked for.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"
#include "media/anim/avireader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    int32_t width, height, frames;
    qv::avireaderinfo *r =
        qv::OpenAVIReader(qv::OpenMemoryCodecStream(data, size, size), &width, &height, &frames);
    if (!r) return 0;
    if (width < 1 || height < 1 || frames < 1) abort();
    int32_t last = frames < 16 ? frames : 16;
    for (int32_t n = 0; n < last; n++)
        qv::FreeMemory(qv::ReadAVIFrame(r, n));
    // A few out of order, from the input's last bytes: by the index, by rescanning, and past the end.
    for (size_t i = 0; i < 3 && i < size; i++)
        qv::FreeMemory(qv::ReadAVIFrame(r, data[size - 1 - i] % (last + 1)));
    qv::FreeMemory(qv::ReadAVIFrame(r, frames - 1));
    qv::FreeMemory(qv::ReadAVIFrame(r, frames));
    qv::CloseAVIReader(r);
    return 0;
}
