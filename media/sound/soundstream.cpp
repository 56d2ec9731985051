/*
 * Opens a sound by trying the plug-ins first, then a built-in driver picked from the file's first
 * bytes, then the platform driver, and records the winner in the stream's kind. The other
 * operations dispatch on that kind, so it has to match what was opened until the stream is closed.
 * Kinds 1 to 4 go through a driver table and plug-ins through their function record, while
 * script-fed and module streams have branches of their own or are passed over. The read position
 * and the base time live in the record, and only a full seek recomputes the base time.
 */
#include "media/sound/soundstream.h"

#include <cstdint>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/driverio.h"
#include "system/os/paths.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Bytes the chain reads to identify a file: a tracker module's signature stands at 1080.
constexpr uint32_t PROBESIZE = 1084;

// Call this for plug-in streams only: OpenThroughPlugins is what stores the plug-in record in
// loader.
const soundloaderfuncs *PluginFuncs(soundstreaminfo *s) {
    return SoundLoaderFuncs(static_cast<const plugininfo *>(s->loader));
}

// The driver of a built-in kind (1 to 4); NULL for the others.
const sounddriverinfo *BuiltinDriver(int kind) {
    // A NULL result sends the callers on to their plug-in, custom and module branches.
    switch (kind) {
        case SOUNDKIND_8SVX:
            return &IFF8SVXDriver;
        case SOUNDKIND_16SV:
            return &IFF16SVDriver;
        case SOUNDKIND_WAVE:
            return &WaveDriver;
        case SOUNDKIND_PLATFORM:
            return PlatformSoundDriver();
        default:
            return nullptr;
    }
}

// The first plug-in of the sound chain that takes the file; the stream is then filled as kind 5.
int OpenThroughPlugins(soundstreaminfo *s, const char *name, const char *loaders, const char *adapters,
                       int subsong) {
    AddNamedLoaders(loaders, PLUGINCAPS_SOUND);
    loaderentryinfo **list = GetLoaderList(PLUGINCAPS_SOUND);
    for (loaderentryinfo *node = list ? *list : nullptr; node; node = node->next) {
        plugininfo *plugin = node->plugin;
        if (SkipLoaderEntry(plugin, PLUGINCAPS_SOUND, loaders)) continue;
        soundstreamopeninfo info{};
        info.subsong = subsong;
        // Preset to one, so a plug-in that leaves the count alone reports a single subsong.
        info.subsongs = 1;
        info.adapters = adapters;
        void *handle = SoundLoaderFuncs(plugin)->OpenStream(name, &info);
        // A refusal leaves the stream record untouched, so the next plug-in starts from the same
        // state.
        if (!handle) continue;
        s->kind = SOUNDKIND_PLUGIN;
        s->stream = handle;
        s->loader = plugin;
        s->frames = s->packets = info.frames;
        s->channels = info.channels;
        s->bits = info.bits;
        s->frequency = info.frequency;
        if (s->channels == 2)
            s->framesize = info.bits == 16 ? 4 : 2;
        else
            s->framesize = info.bits == 16 ? 2 : 1;
        // The product is formed in 64 bits and capped: 600,000,000 frames of 4 bytes are
        // 2,400,000,000 bytes, more than an int holds.
        s->datasize = int(int64_t(s->frames) * s->framesize > INT32_MAX ? INT32_MAX
                                                                        : int64_t(s->frames) * s->framesize);
        s->packetbytes = s->framesize;
        s->framesperpacket = 1;
        s->seekable = (info.flags & SOUNDOPEN_SEEKABLE) ? 1 : 0;
        s->subsongs = info.subsongs;
        // The seekable bit has gone into its own field; only the byte order and sign bits may
        // reach the flags that DerivePCMCode reads.
        s->flags = int(info.flags & (SAMPLEFLAG_BIGENDIAN | SAMPLEFLAG_SIGNED));
        return 1;
    }
    return 0;
}

// The kind the file's first bytes name; the file stream stays open when one was found.
int Identify(streaminfo *file) {
    uint8_t head[PROBESIZE];
    uint32_t got = ReadStreamBytes(file, head, PROBESIZE);
    // The length test comes first because a short file leaves the rest of head unset.
    if (got >= 12 && !std::memcmp(head, "FORM", 4)) {
        if (!std::memcmp(head + 8, "8SVX", 4)) return SOUNDKIND_8SVX;
        if (!std::memcmp(head + 8, "16SV", 4)) return SOUNDKIND_16SV;
    }
    if (got >= 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4))
        return SOUNDKIND_WAVE;
    // The signature fills bytes 1080 to 1083, so only a full read of 1084 bytes can contain it.
    if (got == PROBESIZE && !std::memcmp(head + 1080, "M.K.", 4)) return SOUNDKIND_MODULE;
    return SOUNDKIND_NONE;
}

// Frees the record alone, so an open file must be closed before the call. A NULL name leaves the
// error string as it is.
int Fail(soundstreaminfo *s, int error, const char *name) {
    if (name) SetErrorString(name);
    FreeMemory(s);
    return error;
}

}  // namespace

int OpenSoundStream(const char *name, const char *loaders, const char *adapters, int subsong, int music,
                    soundstreaminfo **out, void **loader) {
    auto *s = static_cast<soundstreaminfo *>(AllocateMemory(sizeof(soundstreaminfo), 1));
    if (!s) return ERR_MEM;
    s->seekable = 1;
    s->subsongs = 1;
    s->music = music;
    void *found = nullptr;
    // Plug-ins run before the built-in step, so a plug-in that takes a file wins even over a
    // format the drivers know. When neither step applies, the kind stays SOUNDKIND_NONE and the
    // platform step below gets its turn.
    if (!OpenThroughPlugins(s, name, loaders, adapters, subsong) && IsLoaderSelected(loaders, "inbuilt", 1)) {
        streaminfo *file = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS, adapters);
        if (!file) return Fail(s, ERR_READFILE, name);
        s->stream = file;
        s->kind = Identify(file);
        if (s->kind == SOUNDKIND_NONE) {
            // The platform step opens the file again by its path, so this stream is closed first.
            CloseSoundFile(s);
        } else if (s->kind == SOUNDKIND_MODULE) {
            // No driver runs for a module: its file stays open in the stream, and CloseSoundStream
            // closes it.
            s->seekable = 0;
        } else if (!BuiltinDriver(s->kind)->Open(s)) {
            // The driver closed the file; what it filled in is forgotten.
            std::memset(s, 0, sizeof *s);
            s->seekable = 1;
            s->subsongs = 1;
            s->music = music;
        }
    } else if (s->kind == SOUNDKIND_PLUGIN) {
        found = s->loader;
    }
    // Reached with the file closed and the record back at its starting values, whether no
    // signature matched or a driver refused the contents.
    if (s->kind == SOUNDKIND_NONE) {
        if (!IsLoaderSelected(loaders, "native", 1)) return Fail(s, ERR_OPENSOUND2, name);
        char ospath[1024];
        if (!PreparePath(name, ospath, sizeof ospath, 1)) return Fail(s, ERR_OPENSOUND2, name);
        int error = OpenPlatformSound(s, ospath, adapters);
        // Only these two errors carry a file name; for others the error string is left alone.
        if (error) return Fail(s, error, error == ERR_OPENSOUND2 || error == ERR_READFILE ? name : nullptr);
        s->kind = SOUNDKIND_PLATFORM;
        found = NativeLoaderHandle();
    }
    // Done last, when whichever opener succeeded has filled in the format. A module still has 0
    // bits here and so gets -1.
    s->pcmcode = DerivePCMCode(s->bits, s->channels, s->flags);
    *out = s;
    if (loader) *loader = found;
    return 0;
}

void CloseSoundStream(soundstreaminfo *s) {
    if (!s) return;
    // The kind decides who owns the underlying handle, so it is released by the matching branch
    // before the record that holds it is freed.
    if (const sounddriverinfo *driver = BuiltinDriver(s->kind)) {
        driver->Close(s);
    } else if (s->kind == SOUNDKIND_PLUGIN) {
        PluginFuncs(s)->CloseStream(s->stream);
    } else if (s->kind == SOUNDKIND_CUSTOM) {
        // The queue is emptied while its mutex still exists; the mutex goes second.
        EmptyCustomQueue(s);
        FreeMutex(s->custom.mutex);
    } else if (s->kind == SOUNDKIND_MODULE) {
        CloseSoundFile(s);
    }
    FreeMemory(s->deinterleave);
    FreeMemory(s);
}

const char *GetSoundStreamFormatName(soundstreaminfo *s) {
    if (const sounddriverinfo *driver = BuiltinDriver(s->kind)) return driver->FormatName(s);
    switch (s->kind) {
        case SOUNDKIND_PLUGIN:
            return PluginFuncs(s)->GetFormatName(s->stream);
        case SOUNDKIND_CUSTOM:
            return "Custom stream";
        case SOUNDKIND_MODULE:
            return "Protracker";
        default:
            return nullptr;
    }
}

void MoveSoundStream(soundstreaminfo *s, int frame) {
    if (const sounddriverinfo *driver = BuiltinDriver(s->kind)) {
        driver->Seek(s, frame);
    } else if (s->kind == SOUNDKIND_PLUGIN && (frame == 0 || s->seekable)) {
        PluginFuncs(s)->SeekStream(s->stream, frame);
        s->position = frame;
    }
}

void SeekSoundStream(soundstreaminfo *s, int frame) {
    MoveSoundStream(s, frame);
    // Whole seconds and microseconds of frame / frequency, the fraction truncated.
    if (s->frequency > 0 && frame >= 0) {
        s->basetime.seconds = uint32_t(frame / s->frequency);
        // At 44100 Hz, frame 66150 gives 1 second and a remainder of 22050, hence 500000
        // microseconds. The multiplication reaches 22,050,000,000, so it needs 64 bits.
        s->basetime.microseconds = uint32_t(int64_t(frame % s->frequency) * 1000000 / s->frequency);
    } else {
        s->basetime = {};
    }
    s->starttime = {};
}

int ReadSoundStreamFrames(soundstreaminfo *s, void *buffer, int frames, int *end) {
    int endflag = 0, delivered = 0;
    if (frames < 0) frames = 0;
    // Built-in drivers receive the record itself, so the position and last-read fields are updated
    // here only for the plug-in and custom branches. A module matches no branch and delivers 0
    // frames without the end flag.
    if (const sounddriverinfo *driver = BuiltinDriver(s->kind)) {
        delivered = driver->Read(s, buffer, frames, &endflag);
    } else if (s->kind == SOUNDKIND_PLUGIN) {
        soundstreamreadinfo read{buffer, frames, 0, 0};
        PluginFuncs(s)->StreamSamples(s->stream, &read);
        // A plug-in cannot deliver more than was asked for, whatever it reports.
        delivered = read.delivered < 0 ? 0 : read.delivered > frames ? frames : read.delivered;
        endflag = read.end ? 1 : 0;
        s->position += delivered;
        // Uses the clamped count, so the byte total never exceeds the space the caller asked to
        // have filled.
        s->lastreadbytes = delivered * s->framesize;
        s->lastreadcount = delivered;
    } else if (s->kind == SOUNDKIND_CUSTOM) {
        delivered = ReadCustomSoundFrames(s, buffer, frames, &endflag);
        s->position += delivered;
        s->lastreadbytes = delivered * s->framesize;
        s->lastreadcount = delivered;
    }
    if (end) *end = endflag;
    return delivered;
}

}  // namespace qv
