// The sound fuzz targets: sound files are outside input. The data, with the form's magic bytes put in
// place, is opened through the loader chain as an in-memory file, read to its end in uneven portions,
// sought and read again, and loaded as a sample.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/os/memory.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/soundstream.h"
#include "system/streams/stream.h"

namespace qv {

inline void FuzzSoundFile(const uint8_t *data, size_t size, const char *magic, const char *form) {
    if (size < 12) return;
    std::vector<uint8_t> file(data, data + size);
    std::memcpy(file.data(), magic, 4);
    std::memcpy(file.data() + 8, form, 4);
    memfiledescinfo desc;
    MakeMemoryFileName(&desc, file.data(), file.size());
    const char *name = reinterpret_cast<const char *>(&desc);
    soundstreaminfo *s;
    if (OpenSoundStream(name, "inbuilt", nullptr, 0, 1, &s, nullptr) == 0) {
        if (s->framesize <= 0 || s->frames < 0 || s->datasize < 0) abort();
        std::vector<uint8_t> buffer(size_t(s->framesize) * 128);  // steps run up to 109 frames
        int total = 0;
        for (int step = 1, end = 0; !end; step = step % 97 + 13) {
            int got = ReadSoundStreamFrames(s, buffer.data(), step, &end);
            if (got < 0 || got > step) abort();
            total += got;
            if (!end && got == 0) abort();  // a read that delivers nothing must say it ended
        }
        if (total > s->frames) abort();
        SeekSoundStream(s, s->frames / 2);
        int end;
        ReadSoundStreamFrames(s, buffer.data(), 97, &end);
        CloseSoundStream(s);
    }
    sampleinfo *sample;
    if (LoadSampleData(name, "inbuilt", nullptr, &sample, nullptr, nullptr, nullptr, nullptr) == 0)
        FreeSampleData(sample);
}

}  // namespace qv
