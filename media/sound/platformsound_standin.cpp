// stand-in (kernel/standins.h): the platform's audio-file driver. Until it exists, the last step of the
// loader chain recognises nothing.
#include "kernel/errorcodes.h"
#include "media/sound/soundstream.h"

namespace qv {

int OpenPlatformSound(soundstreaminfo *, const char *) {
    return ERR_OPENSOUND2;
}

const sounddriverinfo PlatformSoundDriver = {
    [](soundstreaminfo *) { return "Platform audio file"; },
    [](soundstreaminfo *, int) {},
    [](soundstreaminfo *, void *, int, int *end) {
        *end = 1;
        return 0;
    },
    [](soundstreaminfo *) { return 0; },
    [](soundstreaminfo *) {},
};

}  // namespace qv
