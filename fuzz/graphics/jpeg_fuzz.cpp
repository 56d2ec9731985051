// JPEG files are outside input: probing and decoding with every orientation must stay inside the picture
// and end with a picture or an error, whatever the bytes are.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    int32_t orientation = int32_t(size % 10);
    int32_t probewidth = -1, probeheight = -1, width = -1, height = -1;
    qv::codecstream *s = qv::OpenMemoryCodecStream(data, size, size);
    int probed = qv::DecodeJPEG(s, 1, orientation, &probewidth, &probeheight, nullptr);
    qv::CloseCodecStream(s);
    uint32_t *pixels = nullptr;
    s = qv::OpenMemoryCodecStream(data, size, size);
    int error = qv::DecodeJPEG(s, 0, orientation, &width, &height, &pixels);
    qv::CloseCodecStream(s);
    if (error == 0) {
        if (!pixels || probed != 0 || width != probewidth || height != probeheight) abort();
        // Every pixel is readable and has alpha 0.
        for (int64_t i = 0; i < int64_t(width) * height; i++)
            if (pixels[i] >> 24) abort();
    }
    qv::FreeMemory(pixels);
    return 0;
}
