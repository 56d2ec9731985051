// An audio-adapter plug-in installing itself as the output of the audio engine.
#include <cstddef>
#include <cstring>

#include "applet/declared.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "system/streams/pluginrecord.h"

namespace qv {

namespace {

constexpr uint32_t AUDIOADAPTER_LOCKED = 1;
constexpr uint32_t AUDIOADAPTER_UPDATE = 2;

// Applies the tag items with this tag to *value (the last one wins).
void ApplyTag(const audiotaginfo *tags, uint32_t tag, int32_t *value) {
    for (const audiotaginfo *t = tags; t && t->tag; t++)
        if (t->tag == tag) *value = int32_t(t->value);
}

// The installed adapter as the engine calls it: the record's five slots after the engine's own fields.
audioadapterinfo AudioAdapterTable;
plugininfo *AudioAdapterPlugin;
static_assert(offsetof(audioadapterinfo, SetChannelAttributes) - offsetof(audioadapterinfo, OpenAudio) ==
              offsetof(plugininfo, SetChannelAttributes) - offsetof(plugininfo, OpenAudio));

}  // namespace

int32_t SetAudioAdapter(plugininfo *plugin, uint32_t flags, const audiotaginfo *tags) {
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & PLUGINCAPS_AUDIOADAPTER)) return ERR_WRONGUSAGE;
    audioadapterinfo *adapter = &AudioAdapterTable;
    if ((flags & AUDIOADAPTER_UPDATE) && AudioAdapter == adapter && AudioAdapterPlugin == plugin) {
        ApplyTag(tags, 1, &adapter->buffersize);
        plugin->audiobuffersize = adapter->buffersize;
        return 0;
    }
    if (!PluginActivationPhase || (AudioAdapter && (AudioAdapter->flags & AUDIOADAPTER_LOCKED)))
        return ERR_SETADAPTER;
    *adapter = audioadapterinfo{};
    std::memcpy(reinterpret_cast<char *>(adapter) + offsetof(audioadapterinfo, OpenAudio), &plugin->OpenAudio,
                offsetof(audioadapterinfo, SetChannelAttributes) + sizeof(void *) -
                    offsetof(audioadapterinfo, OpenAudio));
    adapter->foreign = plugin->convention == 2;
    adapter->flags = flags;
    adapter->buffersize = 2048;
    adapter->channels = AudioChannelCount;
    ApplyTag(tags, 1, &adapter->buffersize);
    ApplyTag(tags, 2, &adapter->channels);
    // No channels: the registration is undone and the built-in output stays.
    if (adapter->channels <= 0) {
        *adapter = audioadapterinfo{};
        AudioAdapter = nullptr;
        AudioAdapterPlugin = nullptr;
        return ERR_SETADAPTER;
    }
    plugin->audioflags = flags;
    plugin->audiobuffersize = adapter->buffersize;
    plugin->audiochannels = adapter->channels;
    AudioAdapter = adapter;
    AudioAdapterPlugin = plugin;
    return 0;
}

}  // namespace qv
