// ILBM files are outside input: every plane count, compression, mask and palette rule must stay inside
// the picture and the file's bytes, whatever the bytes are.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/ilbm.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

// Decodes the same bytes under five option sets, then makes one call without picture outputs, each
// on a freshly opened stream. An error code is an accepted result; success without pixels or with
// an empty size aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    struct {
        int override, pen, mode;
    } runs[] = {{0, -1, 0}, {0, 0x00FF00, 0}, {0, -1, 1}, {0, -1, 2}, {1, -1, 1}};
    // Mode 1 sets the first of the two flags after the pen, mode 2 the second, so no run sets
    // both.
    for (auto run : runs) {
        int32_t override[256];
        // Entries 0 to 2 become 0, 0x102030 and 0x204060.
        for (int i = 0; i < 256; i++)
            override[i] = i < 3 ? 0x102030 * i : -1;
        int32_t transparency, width = 0, height = 0;
        uint32_t *pixels = nullptr, *palette = nullptr;
        qv::codecstream *s = qv::OpenMemoryCodecStream(data, size, size);
        int error = qv::ReadILBM(s, 0, run.override ? override : nullptr, run.pen, run.mode == 1,
                                 run.mode == 2, &transparency, &width, &height, &pixels, &palette);
        qv::CloseCodecStream(s);
        if (error == 0 && (!pixels || width < 1 || height < 1)) abort();
        // Reached after a failed decode too, so both pointers must start as null.
        qv::FreeMemory(pixels);
        qv::FreeMemory(palette);
    }
    int32_t width, height;
    qv::codecstream *s = qv::OpenMemoryCodecStream(data, size, size);
    qv::ReadILBM(s, 1, nullptr, -1, 0, 0, nullptr, &width, &height, nullptr, nullptr);
    qv::CloseCodecStream(s);
    return 0;
}
