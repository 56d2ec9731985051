// The slot of the platform's audio-file driver: the platform layer fills it at start-up, so that this
// library reaches the system's decoders without knowing them.
#include <atomic>

#include "kernel/errorcodes.h"
#include "media/sound/soundstream.h"

namespace qv {

namespace {

std::atomic<const platformsoundopsinfo *> Installed{nullptr};

const sounddriverinfo NoDriver = {
    [](soundstreaminfo *) { return "Unknown"; },
    [](soundstreaminfo *, int) {},
    [](soundstreaminfo *, void *, int, int *end) {
        *end = 1;
        return 0;
    },
    nullptr,
    [](soundstreaminfo *) {},
};

}  // namespace

void SetPlatformSoundOps(const platformsoundopsinfo *ops) {
    Installed.store(ops, std::memory_order_release);
}

int OpenPlatformSound(soundstreaminfo *s, const char *ospath, const char *adapters) {
    const platformsoundopsinfo *ops = Installed.load(std::memory_order_acquire);
    return ops ? ops->Open(s, ospath, adapters) : ERR_OPENSOUND2;
}

const sounddriverinfo *PlatformSoundDriver() {
    const platformsoundopsinfo *ops = Installed.load(std::memory_order_acquire);
    return ops ? &ops->driver : &NoDriver;
}

void GetConverterInput(soundstreaminfo *s, soundpcmformat *format) {
    const platformsoundopsinfo *ops = Installed.load(std::memory_order_acquire);
    if (s->kind == SOUNDKIND_PLATFORM && ops) {
        ops->GetConverterInput(s, format);
        return;
    }
    *format = {s->bits, s->framesize, s->channels, s->flags};
}

}  // namespace qv
