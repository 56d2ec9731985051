// BMP files are outside input: every depth, compression and palette must stay inside the picture and the
// file's bytes, and RLE data must end, whatever the bytes are.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/bmp.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    int32_t width = -1, height = -1;
    qv::codecstream *s = qv::OpenMemoryCodecStream(data, size, size);
    qv::ReadBMP(s, 1, &width, &height, nullptr);
    qv::CloseCodecStream(s);
    uint32_t *pixels = nullptr;
    s = qv::OpenMemoryCodecStream(data, size, size);
    int error = qv::ReadBMP(s, 0, &width, &height, &pixels);
    qv::CloseCodecStream(s);
    if (error == 0) {
        if (!pixels || width < 1 || height < 1) abort();
        for (int64_t i = 0; i < int64_t(width) * height; i++)
            if (pixels[i] >> 24) abort();
    }
    qv::FreeMemory(pixels);
    return 0;
}
