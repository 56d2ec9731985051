// Music channels: a stream double-buffered in halves of one second, kept fed by a worker thread (the
// adapter's server thread or the built-in output's decoder thread), and tracker modules rendered on demand.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "kernel/os/thread.h"
#include "kernel/vm/foreign.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/soundstream.h"

namespace qv {

namespace {

// The length of one pass; 0 when the stream does not know it.
int64_t PassMilliseconds(const soundstreaminfo *st) {
    return st->frequency > 0 && st->frames > 0 ? int64_t(st->frames) * 1000 / st->frequency : 0;
}

// What a music starting at its position in the given pass has played before, over all passes: a pause
// counts the pass heard from it.
int32_t PlayedMilliseconds(const soundstreaminfo *st, int32_t pass) {
    if (st->frequency <= 0) return 0;
    int64_t played =
        int64_t(st->position) * 1000 / st->frequency + (pass > 1 ? pass - 1 : 0) * PassMilliseconds(st);
    return static_cast<int32_t>(std::min<int64_t>(played, INT32_MAX));
}

int32_t AdapterPCMCode(const soundstreaminfo *st) {
    return st->pcmcode >= 0 ? st->pcmcode : DerivePCMCode(st->bits, st->channels, st->flags);
}

// ---- Adapter output ----

// Fills one half (frequency frames) completely: a pass that ends inside it is wrapped once when another
// pass follows; what the stream does not give is silence of its format.
void FillServerHalf(audiochannelinfo *s) {
    soundstreaminfo *st = s->stream;
    int32_t frequency = st->frequency, fs = st->framesize;
    auto *half = static_cast<uint8_t *>(s->musicbuffer) + size_t(s->fillhalf) * frequency * fs;
    int32_t end = 0;
    int32_t got = ReadSoundStreamFrames(st, half, frequency, &end);
    if (got < frequency || end) {
        bool last = s->pass == s->passes || st->frames < 0;
        if (!last) {
            MoveSoundStream(st, 0);
            int32_t more = ReadSoundStreamFrames(st, half + size_t(got) * fs, frequency - got, nullptr);
            // A pass that gives nothing from its start would be wrapped for ever without a sound: it ends
            // the music instead.
            last = more == 0 && got < frequency;
            got += more;
            s->pass++;
        }
        std::memset(half + size_t(got) * fs, StreamSilenceByte(st), size_t(frequency - got) * fs);
        if (last) {
            s->serverended = 1;
            s->lasthalfframes.store(got > 0 ? got : 1, std::memory_order_relaxed);
        }
    }
    s->fillhalf ^= 1;
    s->halvesfilled.fetch_add(1, std::memory_order_release);
}

// Stops the server thread and frees what the adapter channel made.
void EndServerThread(audiochannelinfo *s) {
    if (s->serverthread) {
        LockMutex(s->musicmutex);
        SignalThreadQuit(s->serverthread);
        SetSignal(s->wakesignal);
        UnlockMutex(s->musicmutex);
        FreeThread(s->serverthread);
        s->serverthread = nullptr;
    }
    FreeMutex(s->musicmutex);
    s->musicmutex = nullptr;
    FreeMemory(s->musicbuffer);
    s->musicbuffer = nullptr;
}

int32_t StartAdapterStream(audiochannelinfo *s) {
    soundstreaminfo *st = s->stream;
    st->playedms = PlayedMilliseconds(st, s->pass);
    int32_t frequency = st->frequency, fs = st->framesize;
    s->musicbuffer = AllocateMemory(size_t(2) * frequency * fs, 0);
    if (!s->musicbuffer) return ERR_MEM;
    MoveSoundStream(st, st->position);
    // Half 0 is filled as the server fills the others, so that it is complete too.
    s->fillhalf = 0;
    FillServerHalf(s);
    s->halvesasked.store(1, std::memory_order_relaxed);
    s->framesleft = frequency;
    s->playinghalf = 0;
    if (int32_t last = s->lasthalfframes.load(std::memory_order_relaxed)) {
        // The first read reached the end of the last pass: half 0 is the last half.
        s->framesleft = last;
        s->lasthalf = 1;
    }
    s->musicmutex = CreateMutex();
    if (!s->musicmutex) {
        EndServerThread(s);
        return ERR_SEMAPHORE;
    }
    s->serverthread = CreateThread("Quarvelle audio adapter server", AudioAdapterServerThread, s, 100);
    if (!s->serverthread) {
        EndServerThread(s);
        return ERR_THREAD;
    }
    // Half 1 counts as asked for before the adapter may pull: the callback must not switch to it before
    // the server thread has filled it.
    if (!s->serverended) s->halvesasked.store(2, std::memory_order_relaxed);
    s->type.store(CHANNEL_MUSIC, std::memory_order_release);
    try {
        s->adapterchannel =
            CallPluginCallback(AudioAdapter->AllocAudioChannel, AudioAdapter->handle, AdapterPCMCode(st),
                               frequency, s->volume, FillChannelBuffer, 0, s, 0);
    } catch (...) {
        EndServerThread(s);  // an adapter's error leaves no server behind
        throw;
    }
    if (!s->adapterchannel) {
        EndServerThread(s);
        return ERR_ALLOCCHANNEL;
    }
    LockMutex(s->musicmutex);
    if (!s->serverended) SetSignal(s->wakesignal);
    UnlockMutex(s->musicmutex);
    return 0;
}

// ---- Built-in output ----

void EndDecoderThread(audiochannelinfo *s) {
    if (s->decoderthread) {
        QuitMusicDecoder(s);
        JoinThread(s->decoderthread);
        s->decoderthread = nullptr;
    }
    FreeMusicDecoderLock(s->decoderlock);
    s->decoderlock = nullptr;
}

void FreeNativeBuffers(audiochannelinfo *s) {
    FreeMemory(s->packetbuffer);
    s->packetbuffer = nullptr;
    FreeMemory(s->renderbuffer);
    s->renderbuffer = nullptr;
}

// Position bookkeeping of a stop: a pause keeps where the music continues, a stop rewinds it.
void StoreStopPosition(audiochannelinfo *s, soundstreaminfo *st, int32_t pause, int32_t *pass,
                       int32_t *frame) {
    *pass = s->pass;
    qvos_timeval start = LoadTimeVal(&st->starttime);
    int64_t duration = PassMilliseconds(st);
    if (pause && (start.seconds || start.microseconds)) {
        qvos_timeval now;
        GetMediaTime(&now);
        int64_t elapsed = ((int64_t(now.seconds) - start.seconds) * 1000000 +
                           (int64_t(now.microseconds) - start.microseconds)) /
                          1000;
        if (elapsed < 0) elapsed = 0;
        int64_t played = st->playedms + elapsed;
        st->playedms = static_cast<int32_t>(played > INT32_MAX ? INT32_MAX : played);
        int64_t base = elapsed + int64_t(st->basetime.seconds) * 1000 + st->basetime.microseconds / 1000;
        // A pause after the last round (its end not reaped yet) keeps the music at its end, as it read.
        if (duration > 0 && s->passes > 0 && played >= s->passes * duration)
            base = duration;
        else if (duration > 0)
            base %= duration;
        st->basetime.seconds = static_cast<uint32_t>(base / 1000);
        st->basetime.microseconds = static_cast<uint32_t>(base % 1000 * 1000);
    }
    // The worker threads count passes as they wrap the stream, a second or more ahead of what is heard (at
    // once, when a seek left less than that of the pass): a pause tells the pass heard, also one that comes
    // before the output has begun the music. A clock past the end of the last pass (the end not reaped yet)
    // leaves it the last one, or the music would never end.
    if (pause && duration > 0) {
        *pass = static_cast<int32_t>(st->playedms / duration + 1);
        if (s->passes > 0 && *pass > s->passes) *pass = s->passes;
    }
    if (pause) {
        st->position = static_cast<int32_t>(int64_t(st->frequency) * st->basetime.seconds +
                                            int64_t(st->frequency) * st->basetime.microseconds / 1000000);
        *frame = st->position;
    } else {
        st->position = 0;
        st->basetime = {};
    }
    StoreTimeVal(&st->starttime, {0, 0});
}

}  // namespace

int32_t StartNativeMusicChannel(soundstreaminfo *st, int32_t index) {
    audiochannelinfo *s = ChannelSlot(index);
    if (!s || !MixerIsOpen()) return ERR_RENDERCALLBACK;
    // A file the platform driver decodes is described by what its reads deliver, not by the file.
    soundpcmformat input;
    GetConverterInput(st, &input);
    pcmformatinfo format{input.bits, input.framesize, input.channels, input.flags};
    pcmstreamformat description;
    SetupPCMStreamFormat(&description, st->frequency, &format);
    s->converter = NewAudioConverter(&description, MixerRate());
    if (!s->converter) return ERR_AUDIOCONVERTER;
    st->playedms = PlayedMilliseconds(st, s->pass);
    int32_t fpp = st->framesperpacket > 0 ? st->framesperpacket : 1;
    s->packetsperhalf = st->frequency / fpp > 0 ? st->frequency / fpp : 1;
    // A script-fed stream has no length: it never fits one half, its reads tell its end.
    s->singlehalf =
        st->packets >= 0 && s->packetsperhalf >= st->packets - st->position / fpp && s->pass == s->passes;
    int32_t error = 0;
    size_t halfbytes = size_t(s->packetsperhalf) * st->packetbytes;
    s->packetbuffer = static_cast<uint8_t *>(AllocateMemory(2 * halfbytes, 0));
    if (!s->packetbuffer) error = ERR_MEM;
    if (!error) {
        MoveSoundStream(st, st->position);
        int32_t got = ReadSoundStreamFrames(st, s->packetbuffer, s->packetsperhalf * fpp, nullptr);
        s->packetsinhalf = got / fpp;
        s->bytesinhalf = got * input.framesize;
        s->renderhalf.store(1, std::memory_order_relaxed);
        s->decoderhalf.store(0, std::memory_order_relaxed);
        if (s->singlehalf) {
            s->endstate.store(1, std::memory_order_relaxed);
        } else {
            s->decoderlock = CreateMusicDecoderLock();
            if (s->decoderlock) s->decoderthread = CreatePriorityThread(MusicDecoderThread, s, 100);
            if (!s->decoderthread) error = ERR_THREAD;
        }
    }
    if (!error) {
        SetStreamInputVolume(index, s->volume);
        error = InstallChannelBus(index);
    }
    if (error) {
        EndDecoderThread(s);
        DisposeAudioConverter(s->converter);
        s->converter = nullptr;
        FreeNativeBuffers(s);
    }
    return error;
}

void MusicDecoderThread(void *argument) {
    auto *s = static_cast<audiochannelinfo *>(argument);
    soundstreaminfo *st = s->stream;
    int32_t fpp = st->framesperpacket > 0 ? st->framesperpacket : 1;
    soundpcmformat input;
    GetConverterInput(st, &input);
    int32_t pph = s->packetsperhalf, fs = input.framesize;
    size_t halfbytes = size_t(pph) * st->packetbytes;
    while (WaitMusicDecoderRequest(s)) {
        if (s->endstate.load(std::memory_order_relaxed)) continue;
        bool bounded = st->packets >= 0;
        int32_t remaining = bounded ? st->packets - st->position / fpp : pph;
        int32_t n = remaining < pph ? (remaining > 0 ? remaining : 0) : pph;
        int32_t which = s->decoderhalf.load(std::memory_order_relaxed);
        uint8_t *target = s->packetbuffer + (which == 0 ? halfbytes : 0);
        int32_t end = 0;
        int32_t got = ReadSoundStreamFrames(st, target, n * fpp, &end);
        // The pass ends inside this half when its length runs out, and also when the stream gives less
        // than it still owes: a container's length may count frames that never decode.
        bool passended = bounded ? n < pph || got < n * fpp : end != 0;
        bool last = passended;
        if (passended && bounded && s->pass != s->passes) {
            s->pass++;
            MoveSoundStream(st, 0);
            int32_t more = ReadSoundStreamFrames(st, target + size_t(got) * fs, pph * fpp - got, nullptr);
            got += more;
            // A pass that gives nothing from its start would be wrapped for ever without a sound: it ends
            // the music instead.
            last = more == 0;
        }
        s->packetsinhalf = got / fpp;
        s->bytesinhalf = got * fs;
        if (last) s->endstate.store(1, std::memory_order_relaxed);
        s->decoderhalf.store(which ^ 1, std::memory_order_release);
    }
}

void AudioAdapterServerThread(void *argument) {
    qvos_threadinfo *record = GetThreadFromArg(argument);
    InitThread();
    auto *s = static_cast<audiochannelinfo *>(GetThreadUserData(record));
    s->wakesignal = CreateSignal();
    if (!s->wakesignal) {
        ReportThreadResult(record, ERR_MEM);
        WaitThreadEnd(record);
        return;
    }
    ReportThreadStarted(record);
    for (;;) {
        LockMutex(s->musicmutex);
        WaitSignal(s->wakesignal, s->musicmutex);
        UnlockMutex(s->musicmutex);
        if (CheckThreadQuit(record)) break;
        if (!s->serverended) FillServerHalf(s);
    }
    WaitThreadEnd(record);
    FreeSignal(s->wakesignal);
    s->wakesignal = nullptr;
}

int32_t PlayMusicOnChannel(vmstateinfo *vm, int32_t kind, void *player, const qvidinfo *owner, int32_t passes,
                           int32_t pass, int32_t volume, int32_t channel, void *music) {
    audiochannelinfo *s;
    int32_t index = channel;
    if (kind == PLAYERKIND_MODULE) {
        if (int32_t error = AllocateChannel(vm, CHANNEL_MUSICSETUP, owner, &index, &s)) return error;
        s->module = static_cast<moduleplayerinfo *>(player);
        s->volume = volume;
        s->musicobject = music;
        s->type.store(CHANNEL_MODULE, std::memory_order_release);
        int32_t error = 0;
        if (AudioAdapter) {
            try {
                s->adapterchannel =
                    CallPluginCallback(AudioAdapter->AllocAudioChannel, AudioAdapter->handle, PCM_S16_STEREO,
                                       48000, volume, FillChannelBuffer, 0, s, 0);
            } catch (...) {
                ClearChannelSlot(s);
                throw;
            }
            if (!s->adapterchannel) error = ERR_ALLOCCHANNEL;
        } else {
            error = StartStreamChannel(index);
        }
        if (error) ClearChannelSlot(s);
        return error;
    }
    auto *st = static_cast<soundstreaminfo *>(player);
    soundpcmformat input;
    GetConverterInput(st, &input);
    if (st->frequency <= 0 || input.framesize <= 0) return ERR_WRONGUSAGE;
    if (st->kind == SOUNDKIND_CUSTOM && st->custom.refill) {
        st->custom.refill = 0;
        EmptyCustomQueue(st);
        if (int32_t error = InvokeFillMusicBuffer(vm, nullptr, owner, 2 * st->frequency, 0, 1)) return error;
    }
    if (int32_t error = AllocateChannel(vm, CHANNEL_MUSICSETUP, owner, &index, &s)) return error;
    s->stream = st;
    s->volume = volume;
    s->passes = passes;
    st->passes = passes;
    s->pass = pass;
    s->passstart.store(1, std::memory_order_relaxed);
    s->musicobject = music;
    int32_t error;
    if (AudioAdapter) {
        error = StartAdapterStream(s);
    } else {
        s->type.store(CHANNEL_MUSIC, std::memory_order_release);
        error = StartNativeMusicChannel(st, index);
    }
    if (error) ClearChannelSlot(s);
    return error;
}

void StopMusicChannel(soundstreaminfo *st, int32_t index, int32_t pause, int32_t *pass, int32_t *frame) {
    if (!AudioAdapter) {
        StopNativeMusicChannel(st, index, pause, pass, frame);
        return;
    }
    audiochannelinfo *s = ChannelSlot(index);
    if (!s) return;
    if (s->adapterchannel)
        CallPluginCallback(AudioAdapter->FreeAudioChannel, AudioAdapter->handle, s->adapterchannel);
    EndServerThread(s);
    StoreStopPosition(s, st, pause, pass, frame);
    ClearChannelSlot(s);
}

void StopNativeMusicChannel(soundstreaminfo *st, int32_t index, int32_t pause, int32_t *pass,
                            int32_t *frame) {
    audiochannelinfo *s = ChannelSlot(index);
    if (!s) return;
    FreeVideoAudioChannel(s, index);
    EndDecoderThread(s);
    StoreStopPosition(s, st, pause, pass, frame);
    FreeNativeBuffers(s);
    ClearChannelSlot(s);
}

void StopStreamMusic(soundstreaminfo *st, int32_t pause, int32_t *pass, int32_t *frame) {
    FlushChannelEvents(1);
    LockMutex(AudioChannelLock);
    for (int32_t i = 0; AudioChannels && i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        int32_t type = s->type.load(std::memory_order_acquire);
        // A channel the render side let go of but housekeeping has not reaped yet still points at the
        // stream and its music: it goes now, before either is freed under it.
        if (s->stream != st || type == CHANNEL_FREE) continue;
        StopMusicChannel(st, i, pause, pass, frame);
        break;
    }
    UnlockMutex(AudioChannelLock);
    if (!pause && st->kind == SOUNDKIND_CUSTOM) {
        st->custom.refill = 1;
        st->custom.queued = 0;
    }
}

void StopMusicPlayer(int32_t kind, void *player, int32_t pause, int32_t *pass, int32_t *frame) {
    if (kind == PLAYERKIND_STREAM) {
        StopStreamMusic(static_cast<soundstreaminfo *>(player), pause, pass, frame);
        return;
    }
    FlushChannelEvents(1);
    LockMutex(AudioChannelLock);
    bool found = false;
    for (int32_t i = 0; AudioChannels && i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        int32_t type = s->type.load(std::memory_order_acquire);
        if (s->module != player || type == CHANNEL_FINISHED || type == CHANNEL_FREE) continue;
        if (AudioAdapter) {
            if (s->adapterchannel)
                CallPluginCallback(AudioAdapter->FreeAudioChannel, AudioAdapter->handle, s->adapterchannel);
            ClearChannelSlot(s);
        } else {
            FreeMusicChannel(player, i);
        }
        found = true;
        break;
    }
    UnlockMutex(AudioChannelLock);
    if (found && !pause) RewindMusicPlayer(kind, player);
}

void RewindMusicPlayer(int32_t kind, void *player) {
    if (kind == PLAYERKIND_STREAM) {
        SeekSoundStream(static_cast<soundstreaminfo *>(player), 0);
    } else if (kind == PLAYERKIND_MODULE && player) {
        auto *m = static_cast<moduleplayerinfo *>(player);
        InitModulePlayer(m, m->moduledata, m->modulelength, m->internalrate / 2);
    }
}

void SetMusicChannelVolume(int32_t kind, void *player, int32_t volume, int32_t channel) {
    LockMutex(AudioChannelLock);
    int32_t index = channel;
    for (int32_t i = 0; index == -1 && AudioChannels && i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        int32_t type = s->type.load(std::memory_order_acquire);
        bool mine = kind == PLAYERKIND_STREAM ? s->stream == player : s->module == player;
        if (mine && type != CHANNEL_FINISHED && type != CHANNEL_FREE) index = i;
    }
    if (audiochannelinfo *s = ChannelSlot(index)) {
        if (volume != -1) s->volume = volume;
        if (!AudioAdapter) {
            SetMixerInputVolume(index, volume);
        } else if (volume != -1 && s->adapterchannel) {
            audiotaginfo tags[2] = {{AUDIOTAG_VOLUME, 0, volume}, {0, 0, 0}};
            CallPluginCallback(AudioAdapter->SetChannelAttributes, AudioAdapter->handle, s->adapterchannel,
                               tags);
        }
    }
    UnlockMutex(AudioChannelLock);
}

void SeekMusicStream(soundstreaminfo *st, int32_t milliseconds) {
    int64_t frame = int64_t(milliseconds) * st->frequency / 1000;
    SeekSoundStream(st, static_cast<int32_t>(frame > INT32_MAX ? INT32_MAX : frame < 0 ? 0 : frame));
}

}  // namespace qv
