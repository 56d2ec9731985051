// Music objects: files and modules streamed while they play, the current and paused music, and the stop of a
// channel's owner that the engine hands to the library.
#include <cstring>

#include "display/events/eventlib.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timer.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/soundstream.h"
#include "system/streams/loaderselect.h"
#include "system/system/library.h"

namespace qv {

musicobjectinfo *MusicList = nullptr;
musicobjectinfo *CurrentMusic = nullptr;
musicobjectinfo *PausedMusic = nullptr;

namespace {

musicobjectinfo *CheckMusicArg(vmstateinfo *vm, int n) {
    qvidinfo id = GetObjectIDArg(vm, n);
    musicobjectinfo *music = nullptr;
    if (int error = FindMusicObject(&id, &music)) ThrowErrorAlways(vm, error);
    return music;
}

// The music of argument n, or fallback when the argument is absent (none: ERR_WRONGUSAGE).
int MusicArgOr(vmstateinfo *vm, int n, musicobjectinfo *fallback, musicobjectinfo **out) {
    if (GetStackTop(vm) >= n && GetValueType(vm, n) != VT_NIL) {
        *out = CheckMusicArg(vm, n);
        return 0;
    }
    if (!fallback) return ERR_WRONGUSAGE;
    *out = fallback;
    return 0;
}

void ReadLoaderOptions(vmstateinfo *vm, int n, char *loaders, char *adapters) {
    if (GetStackTop(vm) < n) return;
    CheckTableArg(vm, n);
    GetTableFieldString(vm, n, "loader", loaders, 256, nullptr);
    GetTableFieldString(vm, n, "adapter", adapters, 256, nullptr);
}

int PlayMusicObject(vmstateinfo *vm, musicobjectinfo *music) {
    if (int error = PlayMusicOnChannel(vm, music->playerkind, music->player, &music->header.id, music->times,
                                       music->resumepass, music->volume, music->channel - 1, music)) {
        return error;
    }
    CurrentMusic = music;
    PausedMusic = nullptr;
    music->state = 1;
    return 0;
}

// The start of PlayMusic (options at argument n).
int StartMusicObject(vmstateinfo *vm, musicobjectinfo *music, int n) {
    if ((LegacySingleMusic || !CheckAppletVersion(6, 0)) && CurrentMusic) StopMusicObject(CurrentMusic, 0);
    if (music->state == 1) return ERR_MUSPLAYING;
    if (music->state == 2) return ERR_MUSPAUSED;
    int32_t times = 1, volume = music->volume, channel = 0;
    if (GetStackTop(vm) >= n && GetValueType(vm, n) == VT_TABLE) {
        GetTableFieldInt(vm, n, "volume", &volume, nullptr);
        GetTableFieldInt(vm, n, "times", &times, nullptr);
        GetTableFieldInt(vm, n, "channel", &channel, nullptr);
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
    const char *file = CheckStringArg(vm, 2, nullptr);
    char loaders[256] = "", adapters[256] = "";
    ReadLoaderOptions(vm, 3, loaders, adapters);
    if (!isnil) FreeMusicObject(vm, &id);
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
    musicobjectinfo **tail = &MusicList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = music;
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
    return StartMusicObject(vm, CheckMusicArg(vm, 1), 2);
}

int StopOrPauseMusic(vmstateinfo *vm, int pause) {
    CheckArgs(vm, 0, 1, 0, 0);
    if (SoundIsSilent()) return 0;
    musicobjectinfo *music = nullptr;
    if (int error = MusicArgOr(vm, 1, CurrentMusic, &music)) return error;
    StopMusicObject(music, pause);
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
    musicobjectinfo *music = CheckMusicArg(vm, 1);
    double value = GetNumberOrPercentArg(vm, 2, 64, 0, nullptr);
    music->volume = value <= 0 || value != value ? 0 : value >= 64 ? 64 : static_cast<int32_t>(value);
    if (music->state == 1) SetMusicChannelVolume(music->playerkind, music->player, music->volume, -1);
    return 0;
}

int SndIsMusicPlaying(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushBoolean(vm, CheckMusicArg(vm, 1)->state == 1);
    return 1;
}

int SndIsMusic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *file = CheckStringArg(vm, 1, nullptr);
    char loaders[256] = "", adapters[256] = "";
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
    musicobjectinfo *music = CheckMusicArg(vm, 1);
    int32_t time = CheckIntegerArg(vm, 2);
    if (!music->seekable || music->playerkind != PLAYERKIND_STREAM) return ERR_SEEKFORMAT;
    intptr_t duration = QueryMusicPlayer(MUSICQUERY_DURATION, music->playerkind, music->player);
    if (time < 0 || time >= duration) return ERR_SEEKRANGE;
    int wasplaying = music->state == 1;
    if (wasplaying) StopMusicObject(music, 1);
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
    if (IsModulePlayer(music->playerkind)) {
        ModulePosition(music->playerkind, music->player, 0, n);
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
            if (music->state == 1) StopMusicObject(music, 0);
            FreeMusicPlayer(music->playerkind, music->player);
            music->player = player;
            music->playerkind = kind;
            music->resumepass = 1;
            music->resumeframe = 0;
            music->subsong = n;
        } else {
            StopMusicObject(music, 0);  // from its beginning
        }
    }
    return music->state == 1 ? 0 : StartMusicObject(vm, music, 3);
}

// Waits until the current module's position (query 1 row, 2 song position) has reached value, pumping
// events every 10 ms; ends at once without a current module.
int WaitModulePosition(vmstateinfo *vm, int32_t query) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t value = CheckIntegerArg(vm, 1);
    if (!CurrentMusic) return 0;
    for (;;) {
        int code = 0;
        if (ProcessPendingEvents(vm, 0, &code)) {
            if (code) return code;
            TerminatePending = 1;
            return ERR_USERABORT;
        }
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
    {nullptr, nullptr},
};

// The engine's stop of a channel: a music stops as a whole, as StopMusic does; a sample on this channel
// only. What names no object of ours is emptied by the engine.
void StopChannelOwnerOfLibrary(vmstateinfo *, int32_t index) {
    int32_t kind = 7;
    qvidinfo owner{};
    qvos_mutex *lock = nullptr;
    if (GetChannelOwner(index, &kind, &owner, &lock)) return;
    musicobjectinfo *music = nullptr;
    if (kind == OBJECT_MUSIC && FindMusicObject(&owner, &music) == 0)
        StopMusicObject(music, 0);
    else if (kind != 7)
        EmptyChannel(index);
    UnlockMutex(lock);
}

void EndMusicOfLibrary(void *object) {
    for (musicobjectinfo *m = MusicList; m; m = m->next) {
        if (m != object) continue;
        m->state = 0;
        m->resumepass = 1;
        m->resumeframe = 0;
        if (CurrentMusic == m) CurrentMusic = nullptr;
        return;
    }
}

}  // namespace

void StopMusicObject(musicobjectinfo *music, int pause) {
    int32_t pass = 1, frame = 0;
    StopMusicPlayer(music->playerkind, music->player, pause, &pass, &frame);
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
}

int FindMusicObject(const qvidinfo *id, musicobjectinfo **out) {
    for (musicobjectinfo *m = MusicList; m; m = m->next) {
        if (m->header.id.number == id->number && m->header.id.handle == id->handle) {
            *out = m;
            return 0;
        }
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDMUSIC;
}

int FreeMusicObject(vmstateinfo *vm, const qvidinfo *id) {
    for (musicobjectinfo **link = &MusicList; *link; link = &(*link)->next) {
        musicobjectinfo *m = *link;
        if (m->header.id.number != id->number || m->header.id.handle != id->handle) continue;
        // Also when not playing: an ended music's channel may not have been reaped yet.
        StopMusicObject(m, 0);
        *link = m->next;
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

void FreeAllMusic(vmstateinfo *vm) {
    while (MusicList) {
        qvidinfo id = MusicList->header.id;
        FreeMusicObject(vm, &id);
    }
}

int InitMusicCommands(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, MUSIC_COMMANDS, 0);
    if (RegisterCommandTable(MUSIC_COMMANDS, "sound")) return ERR_MEM;
    if (RegisterObjectList(reinterpret_cast<void **>(&MusicList))) return ERR_MEM;
    StopChannelOwnerHook = StopChannelOwnerOfLibrary;
    EndMusicPlaybackHook = EndMusicOfLibrary;
    return 0;
}

void RemoveMusicHooks() {
    StopChannelOwnerHook = nullptr;
    EndMusicPlaybackHook = nullptr;
}

}  // namespace qv
