// GIF files are outside input: opening, fetching frames in and out of order and asking for delays must
// stay inside the canvas and the file's bytes, whatever the bytes are.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/gifreader.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    int32_t width = 0, height = 0, frames = 0;
    qv::OpenGIFReader(qv::OpenMemoryCodecStream(data, size, size), &width, &height, nullptr, 1, 1, 0);
    qv::gifreaderinfo *r = qv::OpenGIFReader(qv::OpenMemoryCodecStream(data, size, size), &width, &height,
                                             &frames, 0, size & 1, 1);
    if (!r) return 0;
    if (width < 1 || height < 1 || frames < 0) abort();
    const int32_t order[] = {0, 1, 2, frames - 1, 1, frames, -1, 0};
    for (int32_t index : order) {
        int32_t transparency = -1;
        uint32_t *frame = qv::GetGIFFrame(r, index, &transparency);
        if (frame && (index < 0 || index >= frames || (transparency != 0 && transparency != 1))) abort();
        qv::FreeMemory(frame);
        qv::GetGIFFrameDelay(r, index);
    }
    qv::CloseGIFReader(r);
    return 0;
}
