// Music objects: files and modules streamed while they play, the current and paused music, and the stop of a
// channel's owner that the engine hands to the library.
#include <cstring>
#include <memory>
#include <vector>

#include "display/events/eventlib.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/soundstream.h"
#include "system/streams/loaderselect.h"
#include "system/system/library.h"

namespace qv {

musicobjectinfo *MusicList = nullptr;
musicobjectinfo *CurrentMusic = nullptr;
musicobjectinfo *PausedMusic = nullptr;

namespace {

// The music of argument n; a missing one is the command's result, for the script's error handler.
int32_t CheckMusicArg(vmstateinfo *vm, int n, musicobjectinfo **music) {
    qvidinfo id = GetObjectIDArg(vm, n);
    *music = nullptr;
    return FindMusicObject(&id, music);
}

// The music of argument n, or fallback when the argument is absent (none: ERR_WRONGUSAGE).
int MusicArgOr(vmstateinfo *vm, int n, musicobjectinfo *fallback, musicobjectinfo **out) {
    if (GetStackTop(vm) >= n && GetValueType(vm, n) != VT_NIL) {
        return CheckMusicArg(vm, n, out);
    }
    if (!fallback) return ERR_WRONGUSAGE;
    *out = fallback;
    return 0;
}

void AppendMusicObject(musicobjectinfo *music) {
    LinkIndexedObject(ObjectListKey(&MusicList), music);
}

// The poll interval goes when no script-fed music plays any more.
void ReleaseSoundPoll(vmstateinfo *vm) {
    for (musicobjectinfo *m = MusicList; m; m = m->next)
        if (m->scriptfed && m->state == 1) return;
    StopSoundPollTimer(vm, 0);
}

int PlayMusicObject(vmstateinfo *vm, musicobjectinfo *music) {
    if (InFillMusicCallback) return ERR_NOCALLBACK;
    // A script-fed music's restart calls the FillMusicBuffer handler, which must not close it under us.
    ObjectHold hold(vm, music);
    auto *st = music->scriptfed ? static_cast<soundstreaminfo *>(music->player) : nullptr;
    if (st && music->state == 2 && !st->custom.refill) {
        // A resume: the decoder takes two seconds at once, as at the start. What the queue lacks of them is
        // asked for first, or the second would be heard as silence. A music paused after a stop starts
        // afresh instead: its queue is emptied and the two seconds asked for then.
        int ended = 0;
        int32_t queued = CountCustomFrames(st, &ended);
        if (!ended && queued < 2 * st->frequency)
            if (int error = InvokeFillMusicBuffer(vm, nullptr, &music->header.id, 2 * st->frequency - queued,
                                                  st->custom.queued, 1))
                return error;
    }
    if (int error = PlayMusicOnChannel(vm, music->playerkind, music->player, &music->header.id, music->times,
                                       music->resumepass, music->volume, music->channel - 1, music)) {
        return error;
    }
    // The poll interval wakes the event loop to ask for the script's next portion.
    if (music->scriptfed) {
        if (int error = StartSoundPollTimer(vm, 0)) {
            int32_t pass, frame;
            StopMusicPlayer(music->playerkind, music->player, 0, &pass, &frame);
            return error;
        }
    }
    CurrentMusic = music;
    PausedMusic = nullptr;
    music->state = 1;
    return 0;
}

// The start of PlayMusic (options at argument n).
int StartMusicObject(vmstateinfo *vm, musicobjectinfo *music, int n) {
    if ((LegacySingleMusic || !CheckAppletVersion(6, 0)) && CurrentMusic) {
        if (InFillMusicCallback) return ERR_NOCALLBACK;
        StopMusicObject(vm, CurrentMusic, 0);
    }
    if (music->state == 1) return ERR_MUSPLAYING;
    if (music->state == 2) return ERR_MUSPAUSED;
    int32_t times = 1, volume = music->volume, channel = 0;
    if (GetStackTop(vm) >= n && GetValueType(vm, n) == VT_TABLE) {
        // The options' metamethods run script code: the music stays, and what they started is refused.
        ObjectHold hold(vm, music);
        GetTableFieldInt(vm, n, "volume", &volume, nullptr);
        GetTableFieldInt(vm, n, "times", &times, nullptr);
        GetTableFieldInt(vm, n, "channel", &channel, nullptr);
        if (music->state == 1) return ERR_MUSPLAYING;
        if (music->state == 2) return ERR_MUSPAUSED;
    } else if (GetStackTop(vm) >= n && GetValueType(vm, n) != VT_NIL) {
        times = CheckIntegerArg(vm, n);
    }
    if (channel < 0 || channel > AudioChannelCount) return ERR_CHANNELRANGE;
    int32_t oldvolume = music->volume, oldtimes = music->times, oldchannel = music->channel;
    music->volume = volume;
    music->times = times;
    music->channel = channel;
    int error = PlayMusicObject(vm, music);
    if (error) {  // a failing start leaves the music as it was
        music->volume = oldvolume;
        music->times = oldtimes;
        music->channel = oldchannel;
    }
    return error;
}

int SndOpenMusic(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    if (SoundIsSilent()) return 0;
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    char loaders[LOADEROPTIONBYTES] = "", adapters[LOADEROPTIONBYTES] = "";
    ReadLoaderOptions(vm, 3, loaders, adapters);
    if (!isnil)
        if (int error = FreeOlderMusic(vm, &id)) return error;
    if (int error = OpenAudioLazily(vm)) return error > 0 ? error : 0;
    SetErrorString(file);
    PrintProgress("Loading music %s", file, 1);
    int kind = 0, seekable = 0, subsongs = 0;
    void *player = nullptr, *loader = nullptr;
    if (int error =
            OpenMusicPlayer(file, loaders, adapters, 0, &kind, &player, &seekable, &subsongs, &loader)) {
        PrintFailed();
        return error;
    }
    auto *music = static_cast<musicobjectinfo *>(AllocateMemory(sizeof(musicobjectinfo), 1));
    size_t length = strlen(file);
    char *name = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (!music || !name) {
        FreeMemory(music);
        FreeMemory(name);
        FreeMusicPlayer(kind, player);
        PrintFailed();
        return ERR_MEM;
    }
    memcpy(name, file, length + 1);
    music->header.type = OBJECT_MUSIC;
    music->header.id = isnil ? qvidinfo{0, music} : id;
    music->filename = name;
    music->player = player;
    music->playerkind = kind;
    music->volume = 64;
    music->times = 1;
    music->resumepass = 1;
    music->seekable = seekable;
    music->subsongs = subsongs;
    music->subsong = 1;
    music->loader = loader;
    memcpy(music->adapters, adapters, sizeof music->adapters);
    AppendMusicObject(music);
    PrintDone();
    return isnil ? PushObjectID(vm, &music->header.id) : 0;
}

int SndCloseMusic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (SoundIsSilent()) return 0;
    qvidinfo id = GetObjectIDArg(vm, 1);
    return FreeMusicObject(vm, &id);
}

int SndPlayMusic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    if (SoundIsSilent()) return 0;
    musicobjectinfo *music = nullptr;
    if (int error = CheckMusicArg(vm, 1, &music)) return error;
    return StartMusicObject(vm, music, 2);
}

int StopOrPauseMusic(vmstateinfo *vm, int pause) {
    CheckArgs(vm, 0, 1, 0, 0);
    if (SoundIsSilent()) return 0;
    musicobjectinfo *music = nullptr;
    if (int error = MusicArgOr(vm, 1, CurrentMusic, &music)) return error;
    if (InFillMusicCallback) return ERR_NOCALLBACK;
    StopMusicObject(vm, music, pause);
    return 0;
}

int SndStopMusic(vmstateinfo *vm) {
    return StopOrPauseMusic(vm, 0);
}

int SndPauseMusic(vmstateinfo *vm) {
    return StopOrPauseMusic(vm, 1);
}

int SndResumeMusic(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    if (SoundIsSilent()) return 0;
    musicobjectinfo *music = nullptr;
    if (int error = MusicArgOr(vm, 1, PausedMusic, &music)) return error;
    if (music->state != 2) return ERR_MUSNOTPAUSED;
    return PlayMusicObject(vm, music);
}

int SndSetMusicVolume(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    if (SoundIsSilent()) return 0;
    musicobjectinfo *music = nullptr;
    if (int error = CheckMusicArg(vm, 1, &music)) return error;
    double value = GetNumberOrPercentArg(vm, 2, 64, 0, nullptr);
    music->volume = value <= 0 || value != value ? 0 : value >= 64 ? 64 : static_cast<int32_t>(value);
    if (music->state == 1) SetMusicChannelVolume(music->playerkind, music->player, music->volume, -1);
    return 0;
}

int SndIsMusicPlaying(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    musicobjectinfo *music = nullptr;
    if (int error = CheckMusicArg(vm, 1, &music)) return error;
    PushBoolean(vm, music->state == 1);
    return 1;
}

int SndIsMusic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *file = GetFileNameArg(vm, 1, 0, nullptr);
    char loaders[LOADEROPTIONBYTES] = "", adapters[LOADEROPTIONBYTES] = "";
    ReadLoaderOptions(vm, 2, loaders, adapters);
    const char *format = "Unknown";
    int yes = IsMusicFile(file, loaders, adapters, &format);
    PushBoolean(vm, yes);
    PushString(vm, yes && format ? format : "Unknown");
    return 2;
}

int SndSeekMusic(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    if (SoundIsSilent()) return 0;
    musicobjectinfo *music = nullptr;
    if (int error = CheckMusicArg(vm, 1, &music)) return error;
    int32_t time = CheckIntegerArg(vm, 2);
    if (!music->seekable || music->playerkind != PLAYERKIND_STREAM) return ERR_SEEKFORMAT;
    intptr_t duration = QueryMusicPlayer(MUSICQUERY_DURATION, music->playerkind, music->player);
    if (time < 0 || time >= duration) return ERR_SEEKRANGE;
    int wasplaying = music->state == 1;
    if (wasplaying && InFillMusicCallback) return ERR_NOCALLBACK;
    if (wasplaying) StopMusicObject(vm, music, 1);
    SeekMusicStream(static_cast<soundstreaminfo *>(music->player), time);
    return wasplaying ? PlayMusicObject(vm, music) : 0;
}

// A position of the current music when it is a module (ModulePosition query 1 row, 2 song position); -1
// otherwise.
int PushModulePosition(vmstateinfo *vm, int32_t query) {
    CheckArgs(vm, 0, 0, 0, 0);
    int32_t position = -1;
    if (CurrentMusic && IsModulePlayer(CurrentMusic->playerkind))
        position = ModulePosition(CurrentMusic->playerkind, CurrentMusic->player, query, 0);
    PushNumber(vm, position);
    return 1;
}

int SndPlaySubsong(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    int32_t n = CheckIntegerArg(vm, 1);
    musicobjectinfo *music = nullptr;
    if (int error = MusicArgOr(vm, 2, CurrentMusic, &music)) return error;
    if (InFillMusicCallback) return ERR_NOCALLBACK;
    auto *module = IsModulePlayer(music->playerkind) ? static_cast<moduleplayerinfo *>(music->player) : nullptr;
    if (module) {
        // A playing module moves at its next frames; a stopped one starts there: the request waits in the
        // player state for the first frames its start renders.
        if (music->state == 1)
            ModulePosition(music->playerkind, music->player, 0, n);
        else if (music->state == 0)
            RequestModulePosition(module, n);
    } else {
        // Below 1 there is no subsong to open.
        if (n < 1 || n > music->subsongs) return ERR_WRONGUSAGE;
        if (n != music->subsong) {
            int kind = 0, seekable = 0, subsongs = 0;
            void *player = nullptr, *loader = nullptr;
            // The loader that opened the music opens its other subsongs too.
            if (int error = OpenMusicPlayer(music->filename, GetLoaderName(music->loader), music->adapters,
                                            n - 1, &kind, &player, &seekable, &subsongs, &loader))
                return error;
            if (music->state == 1) StopMusicObject(vm, music, 0);
            FreeMusicPlayer(music->playerkind, music->player);
            music->player = player;
            music->playerkind = kind;
            music->resumepass = 1;
            music->resumeframe = 0;
            music->subsong = n;
        } else {
            StopMusicObject(vm, music, 0);  // from its beginning
        }
    }
    if (music->state == 1) return 0;
    int error = StartMusicObject(vm, music, 3);
    if (error && module) CancelModulePosition(module);  // a failing start leaves the module where it was
    return error;
}

// ---- Script-fed music ----

int SndCreateMusic(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    int32_t frequency = CheckIntegerArg(vm, 2);
    int32_t code = ScriptFormatToPCMCode(CheckIntegerArg(vm, 3));
    if (InFillMusicCallback) return ERR_NOCALLBACK;
    if (GlobalEventHandlers[GEVT_FILLMUSICBUFFER].function == -1) return ERR_NOFMBHANDLER;
    if (code < 0) return ERR_WRONGUSAGE;
    if (frequency < 256) return ERR_LOWFREQ;
    if (SoundIsSilent()) return 0;
    if (!isnil)
        if (int error = FreeOlderMusic(vm, &id)) return error;
    if (int error = OpenAudioLazily(vm)) return error > 0 ? error : 0;
    int kind = 0;
    void *player = nullptr;
    if (int error = CreateCustomSoundStream(vm, frequency, code, &kind, &player)) return error;
    auto *music = static_cast<musicobjectinfo *>(AllocateMemory(sizeof(musicobjectinfo), 1));
    if (!music) {
        FreeMusicPlayer(kind, player);
        return ERR_MEM;
    }
    music->header.type = OBJECT_MUSIC;
    music->header.id = isnil ? qvidinfo{0, music} : id;
    music->player = player;
    music->playerkind = kind;
    music->volume = 64;
    music->times = 1;
    music->resumepass = 1;
    music->subsong = music->subsongs = 1;
    music->scriptfed = 1;
    AppendMusicObject(music);
    // Two seconds are queued before the music can play; the handler must not close it meanwhile.
    ObjectHold hold(vm, music);
    if (int error = InvokeFillMusicBuffer(vm, nullptr, &music->header.id, 2 * frequency, 0, 1)) return error;
    return isnil ? PushObjectID(vm, &music->header.id) : 0;
}

// The script's values of a "pcm" portion, truncated and kept to their low 8 or 16 bits, as PCM of the
// stream's code.
void ReadPortionValues(vmstateinfo *vm, int t, const soundstreaminfo *st, int32_t count, uint8_t *out) {
    const int64_t values = int64_t(count) * st->channels;
    for (int64_t i = 0; i < values; i++) {
        GetTableIndexRaw(vm, t, static_cast<int32_t>(i));
        // A missing or non-numeric element counts as 0.
        double number = GetValueType(vm, -1) == VT_NUMBER ? GetNumberValue(vm, -1) : 0;
        SetStackTop(vm, -2);
        auto v = static_cast<uint32_t>(NumberIntegerView(number));
        if (st->bits == 8) {
            out[i] = static_cast<uint8_t>(v & 0xff);
        } else {
            out[2 * i] = static_cast<uint8_t>(v & 0xff);
            out[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
        }
    }
}

int SndFillMusicBuffer(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    musicobjectinfo *music = nullptr;
    if (int error = CheckMusicArg(vm, 1, &music)) return error;
    const char *source = CheckStringArg(vm, 2, nullptr);
    int32_t count = CheckIntegerArg(vm, 3);
    if (!InFillMusicCallback) return ERR_NOMUSICCB;
    if (!music->scriptfed || count < 0) return ERR_WRONGUSAGE;
    // The options' metamethods run script code while the stream is in hand.
    ObjectHold hold(vm, music);
    auto *st = static_cast<soundstreaminfo *>(music->player);
    const bool options = GetStackTop(vm) >= 4 && GetValueType(vm, 4) == VT_TABLE;
    const bool end = std::strcmp(source, "end") == 0;
    int mode;
    qvidinfo sampleid{};
    if (end) {
        mode = -1;
    } else if (std::strcmp(source, "pcm") == 0) {
        if (!options || PushTableField(vm, 4, "data") == 0) return ERR_WRONGUSAGE;
        bool table = GetValueType(vm, -1) == VT_TABLE;
        SetStackTop(vm, -2);
        if (!table) return ERR_WRONGUSAGE;
        mode = CONVERT_BUFFER;
    } else if (std::strcmp(source, "mute") == 0) {
        mode = CONVERT_BUFFER;
    } else if (std::strcmp(source, "sample") == 0) {
        int found = 0;
        if (options) GetTableFieldID(vm, 4, "id", &sampleid, &found);
        if (!found) return ERR_WRONGUSAGE;
        mode = CONVERT_SAMPLEFREE;
    } else {
        return ERR_WRONGUSAGE;
    }
    // A portion of no frames would read as the end marker.
    if (!end && count == 0) return 0;
    if (int64_t(count) * st->framesize > INT32_MAX) return ERR_MEM;
    // Freed also when the options raise.
    std::unique_ptr<custombufferinfo, void (*)(void *)> buffer(NewCustomBuffer(st, end ? 0 : count),
                                                               FreeMemory);
    custombufferinfo *node = buffer.get();
    if (!node) return ERR_MEM;
    if (!end) {
        pcmlayoutinfo to = PCMCodeLayout(st->pcmcode, node->data, count);
        int error;
        if (mode == CONVERT_BUFFER) {
            std::vector<uint8_t> values(size_t(count) * size_t(st->framesize),
                                        st->pcmcode <= PCM_U8_STEREO ? 128 : 0);
            if (source[0] == 'p') {
                PushTableField(vm, 4, "data");
                ReadPortionValues(vm, GetStackTop(vm), st, count, values.data());
                SetStackTop(vm, -2);
            }
            pcmlayoutinfo from = PCMCodeLayout(st->pcmcode, values.data(), count);
            error = ConvertSampleFrames(vm, 4, CONVERT_BUFFER, nullptr, &from, &to, count, options);
        } else {
            error = ConvertSampleFrames(vm, 4, CONVERT_SAMPLEFREE, &sampleid, nullptr, &to, count, options);
        }
        if (error) return error;
    }
    QueueCustomBuffer(st, buffer.release());
    return 0;
}

int SndFlushMusicBuffer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    musicobjectinfo *music = nullptr;
    if (int error = CheckMusicArg(vm, 1, &music)) return error;
    if (!music->scriptfed || music->state != 1) return ERR_WRONGUSAGE;
    if (InFillMusicCallback) return ERR_NOCALLBACK;
    // The stop marks the stream, so that the start empties its queue and asks for two seconds afresh.
    StopMusicObject(vm, music, 0);
    SetStackTop(vm, 1);
    return StartMusicObject(vm, music, 2);
}

// Waits until the current module's position (query 1 row, 2 song position) has reached value, pumping
// events every 10 ms; ends at once without a current module.
int WaitModulePosition(vmstateinfo *vm, int32_t query) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t value = CheckIntegerArg(vm, 1);
    if (!CurrentMusic) return 0;
    for (;;) {
        if (int error = PumpWhileWaiting(vm)) return error;
        // A music that is no module, or no longer plays, never reaches a position.
        if (!CurrentMusic) return 0;
        int32_t at = ModulePosition(CurrentMusic->playerkind, CurrentMusic->player, query, 0);
        if (at < 0 || at >= value) return 0;
        SleepThread(10);
    }
}

int SndWaitPatternPosition(vmstateinfo *vm) {
    return WaitModulePosition(vm, 1);
}

int SndWaitSongPosition(vmstateinfo *vm) {
    return WaitModulePosition(vm, 2);
}

int SndGetPatternPosition(vmstateinfo *vm) {
    return PushModulePosition(vm, 1);
}

int SndGetSongPosition(vmstateinfo *vm) {
    return PushModulePosition(vm, 2);
}

constexpr commandinfo MUSIC_COMMANDS[] = {
    {"OpenMusic", SndOpenMusic},
    {"LoadModule", SndOpenMusic},
    {"CloseMusic", SndCloseMusic},
    {"FreeModule", SndCloseMusic},
    {"PlayMusic", SndPlayMusic},
    {"PlayModule", SndPlayMusic},
    {"StopMusic", SndStopMusic},
    {"StopModule", SndStopMusic},
    {"PauseMusic", SndPauseMusic},
    {"PauseModule", SndPauseMusic},
    {"ResumeMusic", SndResumeMusic},
    {"ResumeModule", SndResumeMusic},
    {"IsMusic", SndIsMusic},
    {"IsModule", SndIsMusic},
    {"IsMusicPlaying", SndIsMusicPlaying},
    {"SetMusicVolume", SndSetMusicVolume},
    {"SeekMusic", SndSeekMusic},
    {"GetPatternPosition", SndGetPatternPosition},
    {"GetSongPosition", SndGetSongPosition},
    {"PlaySubsong", SndPlaySubsong},
    {"WaitPatternPosition", SndWaitPatternPosition},
    {"WaitSongPosition", SndWaitSongPosition},
    {"CreateMusic", SndCreateMusic},
    {"FillMusicBuffer", SndFillMusicBuffer},
    {"FlushMusicBuffer", SndFlushMusicBuffer},
    {nullptr, nullptr},
};

// The engine's stop of a channel: a music stops as a whole, as StopMusic does; a sample on this channel
// only. What names no object of ours is emptied by the engine. A music is not stopped from within a
// FillMusicBuffer handler: ERR_NOCALLBACK, and its channel goes on.
int32_t StopChannelOwnerOfLibrary(vmstateinfo *vm, int32_t index) {
    int32_t kind = 7;
    qvidinfo owner{};
    qvos_mutex *lock = nullptr;
    if (GetChannelOwner(index, &kind, &owner, &lock)) return 0;
    musicobjectinfo *music = nullptr;
    int32_t error = 0;
    if (kind == OBJECT_MUSIC && FindMusicObject(&owner, &music) == 0) {
        if (InFillMusicCallback)
            error = ERR_NOCALLBACK;
        else
            StopMusicObject(vm, music, 0);
    } else if (kind == OBJECT_VIDEO) {
        SoundVideoOps->StopVideoById(vm, &owner);
        // Whatever the video side left on the channel (its bus or adapter channel) is freed here, so that
        // the channel can be taken and the table closed without a video still feeding it.
        if (AudioChannels[index].type.load(std::memory_order_acquire) != CHANNEL_FREE) EmptyChannel(index);
    } else if (kind != 7) {
        EmptyChannel(index);
    }
    UnlockMutex(lock);
    return error;
}

// The state of a music that no longer plays: paused where the player stopped, or stopped from its start.
void SetMusicStopped(vmstateinfo *vm, musicobjectinfo *music, int pause, int32_t pass, int32_t frame) {
    if (pause) {
        music->resumepass = pass;
        music->resumeframe = frame;
        PausedMusic = music;
        music->state = 2;
    } else {
        music->resumepass = 1;
        music->resumeframe = 0;
        music->channel = 0;
        if (PausedMusic == music) PausedMusic = nullptr;
        music->state = 0;
    }
    if (CurrentMusic == music) CurrentMusic = nullptr;
    if (music->scriptfed) ReleaseSoundPoll(vm);
}

// The engine's end of a music carries no interpreter: the one the commands were registered with.
vmstateinfo *MusicHookVM = nullptr;

void EndMusicOfLibrary(void *object) {
    for (musicobjectinfo *m = MusicList; m; m = m->next) {
        if (m != object) continue;
        SetMusicStopped(MusicHookVM, m, 0, 1, 0);
        return;
    }
}

}  // namespace

void StopMusicObject(vmstateinfo *vm, musicobjectinfo *music, int pause) {
    // A paused music holds no channel to report where it stands: a second pause keeps where it resumes.
    const bool paused = music->state == 2, playing = music->state == 1;
    int32_t pass = paused ? music->resumepass : 1, frame = paused ? music->resumeframe : 0;
    StopMusicPlayer(music->playerkind, music->player, pause, &pass, &frame);
    // A paused music, or a stopped one that SeekMusic moved, holds no channel that a stop could rewind: it
    // starts from the beginning again.
    if (!pause && !playing) RewindMusicPlayer(music->playerkind, music->player);
    SetMusicStopped(vm, music, pause, pass, frame);
}

int FindMusicObject(const qvidinfo *id, musicobjectinfo **out) {
    if (musicobjectinfo *m = FindObjectInList(&MusicList, OBJECT_MUSIC, id)) {
        *out = m;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDMUSIC;
}

int FreeMusicObject(vmstateinfo *vm, const qvidinfo *id) {
    if (musicobjectinfo *m = FindObjectInList(&MusicList, OBJECT_MUSIC, id)) {
        // Held: the music being created or restarted is in the handler's hands as a playing one is.
        bool held = IsObjectHeld(vm, m);
        if ((m->state == 1 || held) && InFillMusicCallback) return ERR_NOCALLBACK;
        if (held) return ERR_LOCKEDOBJ;
        // Also when not playing: an ended music's channel may not have been reaped yet.
        StopMusicObject(vm, m, 0);
        UnlinkIndexedObject(ObjectListKey(&MusicList), m);
        if (CurrentMusic == m) CurrentMusic = nullptr;
        if (PausedMusic == m) PausedMusic = nullptr;
        FreeMusicPlayer(m->playerkind, m->player);
        FreeObjectDataList(vm, m->header.data);
        FreeMemory(m->filename);
        FreeMemory(m);
        return 0;
    }
    musicobjectinfo *none;
    return FindMusicObject(id, &none);
}

// Every music but those a running command holds (or, inside the handler, that play).
void FreeAllMusic(vmstateinfo *vm) {
    for (musicobjectinfo *m = MusicList, *next; m; m = next) {
        next = m->next;
        qvidinfo id = m->header.id;
        FreeMusicObject(vm, &id);
    }
}

int FreeOlderMusic(vmstateinfo *vm, const qvidinfo *id) {
    int error = FreeMusicObject(vm, id);
    return error == ERR_LOCKEDOBJ || error == ERR_NOCALLBACK ? error : 0;
}

int32_t FindMusicNeedingData(qvidinfo *id, int32_t *total) {
    for (musicobjectinfo *m = MusicList; m; m = m->next) {
        if (!m->scriptfed || m->state != 1) continue;
        auto *st = static_cast<soundstreaminfo *>(m->player);
        // Behind the end marker nothing more is played: the script has ended the feed.
        int ended;
        int32_t queued = CountCustomFrames(st, &ended);
        if (ended || queued >= st->frequency) continue;
        // A handler that queued nothing since it was last asked is asked again on the next pass of the
        // 20 ms sound poll, not at once: else the event loop would call it without end.
        const uint64_t now = GetMonotonicMicros();
        if (m->fillasked && m->fillaskedtotal == st->custom.queued && now - m->fillaskedat < 20000) continue;
        m->fillasked = 1, m->fillaskedat = now, m->fillaskedtotal = st->custom.queued;
        *id = m->header.id;
        *total = st->custom.queued;
        return st->frequency - queued;
    }
    return 0;
}

int InitMusicCommands(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, MUSIC_COMMANDS, 0);
    MusicHookVM = vm;
    if (RegisterCommandTable(MUSIC_COMMANDS, "sound")) return ERR_MEM;
    if (RegisterObjectList(ObjectListKey(&MusicList)) || IndexObjectList(ObjectListKey(&MusicList)))
        return ERR_MEM;
    StopChannelOwnerHook = StopChannelOwnerOfLibrary;
    EndMusicPlaybackHook = EndMusicOfLibrary;
    FindMusicNeedingDataHook = FindMusicNeedingData;
    return 0;
}

void RemoveMusicHooks() {
    StopChannelOwnerHook = nullptr;
    EndMusicPlaybackHook = nullptr;
    MusicHookVM = nullptr;
    FindMusicNeedingDataHook = nullptr;
}

}  // namespace qv
