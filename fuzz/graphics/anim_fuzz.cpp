// ANIM files are outside input: crafted deltas must fail their frame and never read or write outside the
// delta chunk and the bitplanes, in any order of frames and in both deinterlace modes.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/iffanim.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    for (int deinterlace = 0; deinterlace < 2; deinterlace++) {
        int32_t width, height, frames;
        qv::iffanimreaderinfo *a = qv::OpenIFFAnim(qv::OpenMemoryCodecStream(data, size, size), deinterlace,
                                                   &width, &height, &frames, deinterlace);
        if (!a) continue;
        if (width < 1 || height < 1 || frames < 1) abort();
        int32_t last = frames < 12 ? frames : 12;
        for (int32_t n = 0; n <= last; n++) {
            int32_t transparency;
            qv::FreeMemory(qv::GetIFFAnimFrame(a, n, &transparency));
            qv::GetIFFAnimFrameDelay(a, n);
        }
        qv::FreeMemory(qv::GetIFFAnimFrame(a, 2, nullptr));
        qv::FreeMemory(qv::GetIFFAnimFrame(a, frames - 1, nullptr));
        qv::CloseIFFAnim(a);
    }
    return 0;
}
