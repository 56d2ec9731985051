// PNG files are outside input: probing and decoding must stay inside the picture and end with a picture or
// an error; what decodes writes back and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/codecs/picturelimit.h"
#include "graphics/codecs/png.h"
#include "kernel/os/memory.h"

namespace {

int KeepOpen(void *) {
    return 0;
}

// Writes the picture into memory and reads it back: the same size, alpha flag and pixels.
void RoundTrip(const uint32_t *pixels, int32_t width, int32_t height, int32_t alpha) {
    qv::codecstream *memory = qv::OpenMemoryCodecStream(nullptr, 0, size_t(1) << 28);
    // The writer closes its stream: hand it a second record over the same memory that keeps it open.
    static qv::codecstreamops ops;
    ops = *memory->ops;
    ops.close = KeepOpen;
    auto *view = static_cast<qv::codecstream *>(qv::AllocateMemory(sizeof(qv::codecstream), 1));
    view->ops = &ops;
    view->handle = memory->handle;
    qv::pngwriteinfo job = {nullptr, pixels, width * 4, width, height, alpha, -1};
    if (qv::WritePNGStream(view, &job) != 0) abort();
    size_t size = 0;
    const uint8_t *bytes = qv::GetMemoryCodecBytes(memory, &size);
    qv::codecstream *in = qv::OpenMemoryCodecStream(bytes, size, size);
    int32_t w = -1, h = -1, a = -1;
    uint32_t *back = nullptr;
    if (qv::ReadPNG(in, 0, &w, &h, &back, &a) != 0 || w != width || h != height || a != alpha) abort();
    if (memcmp(back, pixels, size_t(width) * size_t(height) * 4) != 0) abort();
    qv::FreeMemory(back);
    qv::CloseCodecStream(in);
    qv::CloseCodecStream(memory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    int32_t width = -1, height = -1, alpha = -1, pw = -1, ph = -1, pa = -1;
    uint32_t *pixels = nullptr;
    qv::codecstream *s = qv::OpenMemoryCodecStream(data, size, size);
    int probed = qv::ReadPNG(s, 1, &pw, &ph, nullptr, &pa);
    qv::CloseCodecStream(s);
    s = qv::OpenMemoryCodecStream(data, size, size);
    int error = qv::ReadPNG(s, 0, &width, &height, &pixels, &alpha);
    qv::CloseCodecStream(s);
    if (error) return 0;
    if (!pixels || probed || pw != width || ph != height || pa != alpha) abort();
    RoundTrip(pixels, width, height, alpha);
    qv::FreeMemory(pixels);
    return 0;
}
