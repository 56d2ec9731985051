// Music players: a sound stream the audio engine reads while it plays, or a tracker module's player
// state; and the probes behind the script's IsSample and IsMusic.
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/errorslots.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/soundstream.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

int64_t DurationMs(const soundstreaminfo *s) {
    if (s->frequency <= 0 || s->frames < 0) return 0;
    return int64_t(s->frames) * 1000 / s->frequency;
}

int64_t Ms(const qvos_timeval &t) {
    return int64_t(t.seconds) * 1000 + t.microseconds / 1000;
}

int64_t PositionMs(const soundstreaminfo *s) {
    if (!s->starttime.seconds && !s->starttime.microseconds) return Ms(s->basetime);
    // The engine stores start times from the media clock, so the position never jumps with the wall clock.
    // Whole milliseconds of the microseconds played, as a pause counts them: a pause never reads less.
    qvos_timeval now;
    GetMediaTime(&now);
    int64_t played = ((int64_t(now.seconds) - s->starttime.seconds) * 1000000 +
                      (int64_t(now.microseconds) - s->starttime.microseconds)) /
                     1000;
    if (played < 0) played = 0;
    int64_t position = played + Ms(s->basetime), duration = DurationMs(s);
    if (duration <= 0) return position;
    // After its last round the music stands at its end until the engine reaps it: the clock runs on
    // meanwhile, but no next round begins.
    if (s->passes > 0 && (s->playedms + played >= s->passes * duration ||
                          (position >= duration && s->playedms / duration + 1 >= s->passes)))
        return duration;
    return position % duration;
}

int BitRate(const soundstreaminfo *s) {
    if (s->bitrate) return s->bitrate;
    if (!s->datasize || !s->framesize || !s->bits) return 0;
    int64_t rate = int64_t(s->framesize) * s->frequency / 1024 * 8;
    return rate > INT32_MAX ? INT32_MAX : rate < 0 ? 0 : int(rate);
}

int Clamp(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : int(v);
}

}  // namespace

int OpenMusicPlayer(const char *name, const char *loaders, const char *adapters, int subsong, int *kind,
                    void **player, int *seekable, int *subsongs, void **loader) {
    soundstreaminfo *s;
    int error = OpenSoundStream(name, loaders, adapters, subsong, 1, &s, loader);
    if (error) return error;
    if (s->kind == SOUNDKIND_MODULE) {
        // A module plays from memory: the whole file, then the player state built from it at 48000 Hz. The
        // state keeps the image (sample data is played from it in place), and a rewind builds it anew.
        void *image = nullptr;
        int64_t length = 0;
        error =
            LoadFileToMemory(nullptr, nullptr, static_cast<streaminfo *>(s->stream), 1, 0, &image, &length);
        CloseSoundStream(s);
        if (error) return error;
        auto *data = static_cast<uint8_t *>(image);
        size_t size = InitModulePlayer(nullptr, data, static_cast<size_t>(length), 48000);
        auto *state = size ? static_cast<moduleplayerinfo *>(AllocateMemory(size, 0)) : nullptr;
        if (!state) {
            FreeMemory(image);
            return ERR_MEM;
        }
        InitModulePlayer(state, data, static_cast<size_t>(length), 48000);
        *kind = PLAYERKIND_MODULE;
        *player = state;
        if (seekable) *seekable = 0;
        if (subsongs) *subsongs = 1;
        return 0;
    }
    *kind = PLAYERKIND_STREAM;
    *player = s;
    if (seekable) *seekable = s->seekable;
    if (subsongs) *subsongs = s->subsongs;
    return 0;
}

void FreeMusicPlayer(int kind, void *player) {
    if (kind == PLAYERKIND_STREAM) CloseSoundStream(static_cast<soundstreaminfo *>(player));
    if (kind == PLAYERKIND_MODULE && player) {
        auto *state = static_cast<moduleplayerinfo *>(player);
        FreeMemory(state->moduledata);
        FreeMemory(state);
    }
}

int IsModulePlayer(int kind) {
    return kind == PLAYERKIND_MODULE;
}

intptr_t QueryMusicPlayer(int query, int kind, void *player) {
    if (kind == PLAYERKIND_MODULE) {
        switch (query) {
            case MUSICQUERY_FORMAT:
                return reinterpret_cast<intptr_t>("Protracker");
            case MUSICQUERY_PCMCODE:
                return PCM_S16_STEREO;
            case MUSICQUERY_FREQUENCY:
                return 48000;
            default:
                return -1;
        }
    }
    if (kind != PLAYERKIND_STREAM) return -1;
    auto *s = static_cast<soundstreaminfo *>(player);
    switch (query) {
        case MUSICQUERY_DURATION:
            return Clamp(DurationMs(s));
        case MUSICQUERY_POSITION:
            return Clamp(PositionMs(s));
        case MUSICQUERY_FORMAT:
            return reinterpret_cast<intptr_t>(GetSoundStreamFormatName(s));
        case MUSICQUERY_PCMCODE:
            return DerivePCMCode(s->bits, s->channels, s->flags);
        case MUSICQUERY_FREQUENCY:
            return s->frequency;
        case MUSICQUERY_BITRATE:
            return BitRate(s);
        case MUSICQUERY_CUSTOM:
            return reinterpret_cast<intptr_t>(&s->custom);
        default:
            return -1;
    }
}

int IsSoundFile(const char *name, const char *loaders, const char *adapters) {
    soundstreaminfo *s;
    if (OpenSoundStream(name, loaders, adapters, 0, 0, &s, nullptr)) return 0;
    int pcm = s->datasize && s->framesize && s->bits;
    CloseSoundStream(s);
    return pcm;
}

int IsMusicFile(const char *name, const char *loaders, const char *adapters, const char **format) {
    soundstreaminfo *s;
    if (OpenSoundStream(name, loaders, adapters, 0, 1, &s, nullptr)) {
        *format = "Unknown";
        return 0;
    }
    // The name outlives the stream: the drivers' and the module's names are constants; a plug-in's is its
    // own to keep.
    *format = GetSoundStreamFormatName(s);
    CloseSoundStream(s);
    return 1;
}

}  // namespace qv
