#include "media/audio/channels.h"

#include <strings.h>

#include <new>

namespace qv {

audiochannelinfo *AudioChannels = nullptr;
int32_t AudioChannelCount = 8;
audioadapterinfo *AudioAdapter = nullptr;
std::atomic<int32_t> SoundEventFlags[4] = {0, 0, 0, 0};

void ClearChannelSlot(audiochannelinfo *slot) {
    slot->~audiochannelinfo();
    new (slot) audiochannelinfo();
}

void SetSoundEventFlag(const char *name, int32_t on) {
    static const char *const names[4] = {"onmusicend", "onsampleend", "onsampleloop", "onvideoend"};
    for (int i = 0; i < 4; i++)
        if (strcasecmp(name, names[i]) == 0) SoundEventFlags[i].store(on, std::memory_order_relaxed);
}

}  // namespace qv
