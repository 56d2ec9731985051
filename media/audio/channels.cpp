/*
 * Holds the channel table, the adapter pointer and the event flags that the script and audio
 * threads share. Lookups go through ChannelSlot, which answers null while the table is closed.
 */
#include "media/audio/channels.h"

#include <strings.h>

#include <new>

#include "media/modules/moduleplayer.h"
#include "media/sound/soundstream.h"

namespace qv {

audiochannelinfo *AudioChannels = nullptr;
int32_t AudioChannelCount = 8;
audioadapterinfo *AudioAdapter = nullptr;
std::atomic<int32_t> SoundEventFlags[4] = {0, 0, 0, 0};

audiochannelinfo *ChannelSlot(int32_t index) {
    return AudioChannels && index >= 0 && index < AudioChannelCount ? &AudioChannels[index] : nullptr;
}

void ClearChannelSlot(audiochannelinfo *slot) {
    // The atomic members rule out plain assignment, so the slot is rebuilt in place from its
    // member defaults. Buffers and converters behind its raw pointers are not freed: release them
    // first.
    slot->~audiochannelinfo();
    new (slot) audiochannelinfo();
}

void SetSoundEventFlag(const char *name, int32_t on) {
    // The order must match the SOUNDEVENT_ values, which index the same flags.
    static const char *const names[4] = {"onmusicend", "onsampleend", "onsampleloop", "onvideoend"};
    for (int i = 0; i < 4; i++)
        if (strcasecmp(name, names[i]) == 0) SoundEventFlags[i].store(on, std::memory_order_relaxed);
}

int32_t ModulePosition(int32_t kind, void *player, int32_t query, int32_t value) {
    if (kind != PLAYERKIND_MODULE || !player || !AudioChannels) return -1;
    auto *state = static_cast<moduleplayerinfo *>(player);
    for (int32_t i = 0; i < AudioChannelCount; i++) {
        audiochannelinfo *slot = &AudioChannels[i];
        // A finished slot may still point at the module but no longer counts as playing it.
        if (slot->module != state || slot->type.load(std::memory_order_relaxed) == CHANNEL_FINISHED) continue;
        switch (query) {
            case 0:
                // Only the low byte is passed on: 260 asks for position 4.
                RequestModulePosition(state, value & 0xff);
                return 0;
            case 1:
                return ModuleRow(state);
            case 2:
                return ModuleSongPosition(state);
            default:
                return -1;
        }
    }
    return -1;
}

}  // namespace qv
