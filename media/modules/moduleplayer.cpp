// Building the module player state from a module file held in memory.
#include "media/modules/moduleplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qv {

namespace {

constexpr int kMinOutputRate = 1000;  // below this a tick could last less than one internal sample
constexpr int kMaxOutputRate = 384000;
constexpr size_t kNotesPerPattern = size_t(MODULE_ROWS) * MODULE_VOICES;
constexpr size_t kUnpackedPatternSize = kNotesPerPattern * sizeof(modulenoteinfo);  // 3072
constexpr int kFixedOne = 16384;                                                    // 14 fraction bits

size_t FixedPartSize() {
    return (sizeof(moduleplayerinfo) + alignof(modulenoteinfo) - 1) / alignof(modulenoteinfo) *
           alignof(modulenoteinfo);
}

int Word(const uint8_t *p) {
    return p[0] << 8 | p[1];
}

void BuildSample(modulesampleinfo *s, const uint8_t *header, uint8_t *data, size_t length, size_t *running) {
    std::memcpy(s->name, header, sizeof(s->name));
    int64_t bytes = int64_t(Word(header + 22)) * 2;
    s->finetune = header[24] & 15;
    s->volume = header[25];
    int64_t loopstart = int64_t(Word(header + 26)) * 2;
    int64_t looplength = int64_t(Word(header + 28)) * 2;

    // A sample that runs past the end of the file is cut there; its loop is cut to what is left, so that
    // the renderer never reads past the module's bytes.
    int64_t have = *running < length ? int64_t(length - *running) : 0;
    int64_t cut = std::min(bytes, have);
    s->data = cut > 0 ? reinterpret_cast<int8_t *>(data + *running) : nullptr;
    int64_t start = std::min(loopstart, cut);
    int64_t end = std::min(loopstart + looplength, cut);
    s->length = int(cut * kFixedOne);  // at most 131070 x 16384, below 2^31
    s->loopstart = int(start * kFixedOne);
    s->looplength = int((end - start) * kFixedOne);
    s->loopend = int(end * kFixedOne);
    *running += size_t(bytes);
}

}  // namespace

size_t InitModulePlayer(moduleplayerinfo *state, uint8_t *data, size_t length, int outputrate) {
    if (data == nullptr || length < size_t(MODULE_HEADERSIZE) || outputrate < kMinOutputRate ||
        outputrate > kMaxOutputRate) {
        return 0;
    }
    const uint8_t *order = data + 952;
    int patterncount = 1 + *std::max_element(order, order + MODULE_ORDERS);
    size_t patternbytes = size_t(patterncount) * MODULE_PATTERNSIZE;
    if (length < size_t(MODULE_HEADERSIZE) + patternbytes) return 0;
    size_t size = FixedPartSize() + size_t(patterncount) * kUnpackedPatternSize;
    if (state == nullptr) return size;

    std::memset(static_cast<void *>(state), 0, size);
    moduleplayerinfo *m = new (state) moduleplayerinfo{};
    m->patterncount = uint16_t(patterncount);
    m->patterns = reinterpret_cast<modulenoteinfo *>(reinterpret_cast<char *>(m) + FixedPartSize());
    m->voices[0].position = -1;
    m->voices[1].pan = m->voices[2].pan = 255;
    m->mastervolume = 256;
    m->internalrate = 2 * outputrate;
    m->flags = MODULE_FLAG_FILTER;

    // First-order low-pass at 4 kHz by the bilinear transform.
    double k = std::atan(4000.0 * M_PI / outputrate);
    double a = (1.0 - k) / (1.0 + k);
    m->filtera = float(a);
    m->filterb = float((1.0 - a) / 2.0);

    std::memcpy(m->title, data, sizeof(m->title));
    // The order table has 128 entries: a longer song length from the file plays those.
    m->songlength = std::min<uint16_t>(data[950], MODULE_ORDERS);
    std::memcpy(m->order, order, MODULE_ORDERS);

    const uint8_t *in = data + MODULE_HEADERSIZE;
    modulenoteinfo *out = m->patterns;
    for (size_t i = 0; i < size_t(patterncount) * kNotesPerPattern; i++, in += 4, out++) {
        out->period = (in[0] & 0x0F) << 8 | in[1];
        out->sample = (in[0] & 0xF0) | in[2] >> 4;
        out->effect = in[2] & 0x0F;
        out->parameter = in[3];
        out->x = in[3] >> 4;
        out->y = in[3] & 0x0F;
    }

    size_t running = size_t(MODULE_HEADERSIZE) + patternbytes;
    for (int i = 0; i < MODULE_SAMPLES; i++)
        BuildSample(&m->samples[i], data + 20 + 30 * i, data, length, &running);

    m->speed = 6;
    m->tempo = 125;
    m->samplespertick = m->internalrate / 50;
    m->breakrow = m->jumpposition = m->loopjump = -1;
    m->moduledata = data;
    m->modulelength = length;
    return 1;
}

}  // namespace qv
