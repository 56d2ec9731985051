/*
 * Keeps the list of loaded samples and carries out the script commands that load, play, adjust and
 * free them, along with the commands for channels and the audio device. Commands turn script
 * arguments into a sample object or channel index and then hand the work to the audio engine. The
 * device is opened on first need, and a failure stays quiet unless sound is forced. Samples are
 * freed through one routine, which refuses those still in use and stops their channels before
 * their data goes. Setup must run before the commands can be used, and the final cleanup releases
 * samples while the engine is still open.
 */
#include "media/sound/library/soundlib.h"

#include <algorithm>
#include <optional>

#include "display/events/eventlib.h"
#include "graphics/coordinates.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timer.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/engine.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/soundstream.h"

namespace qv {

// Head of the sample list. The list is also indexed, so objects are added and removed through the
// indexed link calls rather than by changing next pointers alone.
sampleobjectinfo *SampleList = nullptr;

namespace {
// Until the video library fills the seam no video plays, so there is no video sound to stop and no video
// volume to set.
void NoDisplayVideos(vmstateinfo *, void *) {}
void NoVideoById(vmstateinfo *, const qvidinfo *) {}
void NoVideoVolume(const qvidinfo *, int32_t, int32_t) {}
constexpr soundvideoopsinfo NoVideoOps = {NoDisplayVideos, NoVideoById, NoVideoVolume};
}  // namespace

// Not null at any time: it starts at the empty operations and the setter puts them back for a null
// argument. Callers therefore use it without a test.
const soundvideoopsinfo *SoundVideoOps = &NoVideoOps;

void SetSoundVideoOps(const soundvideoopsinfo *ops) {
    SoundVideoOps = ops ? ops : &NoVideoOps;
}

// Only bit 0 of AudioReady and AudioFailed is tested. AudioReady is this library's own state and
// is separate from the engine's AudioOpen, which a video can also set.
int32_t NoSound = 0, ForceSoundFlag = 0, AudioReady = 0, AudioFailed = 0, AudioDeviceParam = 0;

void ReadLoaderOptions(vmstateinfo *vm, int n, char *loaders, char *adapters) {
    // With no options argument the buffers keep what the caller put in them. Both must be
    // LOADEROPTIONBYTES long.
    if (GetStackTop(vm) < n) return;
    CheckTableArg(vm, n);
    GetTableFieldString(vm, n, "loader", loaders, LOADEROPTIONBYTES, nullptr);
    GetTableFieldString(vm, n, "adapter", adapters, LOADEROPTIONBYTES, nullptr);
}

namespace {

// The sample of argument n; a missing one is the command's result, for the script's error handler.
int32_t CheckSampleArg(vmstateinfo *vm, int n, sampleobjectinfo **smp) {
    qvidinfo id = GetObjectIDArg(vm, n);
    *smp = nullptr;
    return FindSampleObject(&id, smp);
}

// A channel number of a command (from 1) as the engine's index; out of range: ERR_CHANNELRANGE.
int32_t CheckChannelArg(vmstateinfo *vm, int n, int32_t *index) {
    int32_t channel = CheckIntegerArg(vm, n);
    // Scripts count channels from 1: with 8 channels, 8 becomes index 7, while 0 and 9 are
    // refused.
    if (channel < 1 || channel > AudioChannelCount) return ERR_CHANNELRANGE;
    *index = channel - 1;
    return 0;
}

// ---- Channels and the device ----

int SndIsSound(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    bool yes = (AudioReady & 1) != 0;
    // Tries the engine directly instead of through OpenAudioLazily, so a failure neither sets
    // AudioFailed nor becomes a script error, even when sound is forced. The script just gets
    // false.
    if (!yes && !NoSound && OpenAudioEngine(vm, AudioDeviceParam) == 0) {
        AudioReady = 1;
        AudioFailed = 0;
        yes = true;
    }
    PushBoolean(vm, yes);
    return 1;
}

int SndGetChannels(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, NoSound ? 0 : AudioChannelCount);
    return 1;
}

int SndHaveFreeChannel(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int32_t found = 0;
    if (!NoSound) {
        int error = OpenAudioLazily(vm);
        if (error > 0) return error;
        // The quiet -1 from a failed open skips the loop, and the script gets 0 for no free
        // channel. Kind 7 marks a free channel, and the first one found is returned counted from
        // 1.
        for (int32_t i = 0; error == 0 && i < AudioChannelCount && !found; i++) {
            int32_t kind;
            if (int e = GetChannelOwner(i, &kind, nullptr, nullptr)) return e;
            if (kind == 7) found = i + 1;
        }
    }
    PushNumber(vm, found);
    return 1;
}

// The channel commands answer for whatever the engine plays, a video's sound included, also when only a
// video has opened the engine.
int SndIsChannelPlaying(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!(AudioOpen & 1)) {
        PushBoolean(vm, 0);
        return 1;
    }
    int32_t kind;
    qvidinfo owner{};
    // The range is left to GetChannelOwner, whose error becomes the command's result.
    if (int error = GetChannelOwner(CheckIntegerArg(vm, 1) - 1, &kind, &owner, nullptr)) return error;
    if (kind == 7) {
        PushBoolean(vm, 0);
        return 1;
    }
    // A busy channel gives three results: true, the kind and the owner's id. A free one gives only
    // false.
    PushBoolean(vm, 1);
    PushNumber(vm, kind);
    PushObjectID(vm, &owner);
    return 3;
}

int SndStopChannel(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!(AudioOpen & 1)) return 0;
    int32_t index = 0;
    if (int error = CheckChannelArg(vm, 1, &index)) return error;
    return StopChannelOwner(vm, index);
}

int SndSetChannelVolume(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    if (!(AudioOpen & 1)) return 0;
    int32_t index = 0;
    if (int error = CheckChannelArg(vm, 1, &index)) return error;
    double value = GetNumberOrPercentArg(vm, 2, 64, 0, nullptr);
    // The NaN test is needed because NaN fails both comparisons and would reach the cast.
    // Fractions are cut off, so 32.9 becomes 32.
    int32_t volume = value <= 0 || value != value ? 0 : value >= 64 ? 64 : static_cast<int32_t>(value);
    int32_t kind;
    qvidinfo owner{};
    qvos_mutex *lock = nullptr;
    // On success the owner's lock comes back with the answer and is released only at the end of
    // the function, so a return added in between would leave it locked.
    if (int error = GetChannelOwner(index, &kind, &owner, &lock)) return error;
    sampleobjectinfo *smp = nullptr;
    // Kind 2 is a sample and 33 is music, matching the SAMPLE and MUSIC constants. The volume is
    // stored in the object, where later plays pick it up, but the engine is changed for this one
    // channel only. If the owner's object is not found, nothing is changed.
    if (kind == 2 && FindSampleObject(&owner, &smp) == 0) {
        smp->volume = volume;
        SetSampleAttributes(smp->sample, -1, volume, -1, index);
    } else if (musicobjectinfo *music = nullptr; kind == 33 && FindMusicObject(&owner, &music) == 0) {
        music->volume = volume;
        SetMusicChannelVolume(music->playerkind, music->player, volume, index);
    } else if (kind == OBJECT_VIDEO) {
        SoundVideoOps->ApplyVideoVolume(&owner, volume, index);
    }
    UnlockMutex(lock);
    return 0;
}

int SndOpenAudio(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    if (NoSound || (AudioReady & 1)) return 0;
    int error = OpenAudioLazily(vm);
    return error > 0 ? error : 0;
}

// Every sample but those a running command holds or a plug-in has locked in place.
void FreeAllSamples(vmstateinfo *vm) {
    for (sampleobjectinfo *s = SampleList, *next; s; s = next) {
        // The next pointer is read first, since freeing the sample also frees the memory that
        // holds it. Refusals are ignored, which is how samples in use stay in the list.
        next = s->next;
        qvidinfo id = s->header.id;
        FreeSampleObject(vm, &id);
    }
}

int SndCloseAudio(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // A command that plays or reads a sample runs the script code that got here, or a plug-in writes one in
    // place: it keeps them all.
    for (sampleobjectinfo *s = SampleList; s; s = s->next)
        if (SampleInUse(vm, s)) return ERR_LOCKEDOBJ;
    // By now no sample is in use, so a refusal above has left everything playing. Videos and
    // channels stop before the samples are freed.
    SoundVideoOps->StopDisplayVideos(vm, nullptr);
    StopAllChannels(vm);
    FreeAllSamples(vm);
    // The engine itself is not closed here. Clearing the flag makes the next command that needs
    // sound go through OpenAudioEngine again.
    AudioReady = 0;
    return 0;
}

int SndForceSound(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    ForceSoundFlag = CheckIntegerArg(vm, 1);
    return 0;
}

int SndSetMasterVolume(vmstateinfo *) {
    return 0;
}

// ---- Samples ----

int SndLoadSample(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    if (SoundIsSilent()) return 0;
    if (int error = OpenAudioLazily(vm)) return error > 0 ? error : 0;
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    char loaders[LOADEROPTIONBYTES] = "", adapters[LOADEROPTIONBYTES] = "";
    ReadLoaderOptions(vm, 3, loaders, adapters);
    // The older sample is freed before the file is read, so a load that fails afterwards leaves
    // the id empty.
    if (!isnil)
        if (int error = FreeOlderSample(vm, &id)) return error;
    SetErrorString(file);
    PrintProgress("Loading sample %s", file, 1);
    sampleinfo *data = nullptr;
    int32_t bytes = 0, frequency = 0, code = 0;
    void *loader = nullptr;
    // Each way out from here on has to end the progress line started above, with either
    // PrintFailed or PrintDone.
    if (int error = LoadSampleData(file, loaders, adapters, &data, &bytes, &frequency, &code, &loader)) {
        PrintFailed();
        return error;
    }
    auto *smp = static_cast<sampleobjectinfo *>(AllocateMemory(sizeof(sampleobjectinfo), 1));
    if (!smp) {
        FreeSampleData(data);
        PrintFailed();
        return ERR_MEM;
    }
    smp->header.type = OBJECT_SAMPLE;
    // A nil id makes the object's own address its handle, and that id is then returned to the
    // script.
    smp->header.id = isnil ? qvidinfo{0, smp} : id;
    smp->sample = data;
    smp->volume = 64;
    smp->panning = 128;
    smp->frequency = frequency;
    smp->pcmcode = code;
    // Length is in bytes, not frames, as it is for samples made by script.
    smp->length = bytes;
    smp->loader = loader;
    LinkIndexedObject(ObjectListKey(&SampleList), smp);
    PrintDone();
    return isnil ? PushObjectID(vm, &smp->header.id) : 0;
}

int SndFreeSample(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (SoundIsSilent()) return 0;
    qvidinfo id = GetObjectIDArg(vm, 1);
    return FreeSampleObject(vm, &id);
}

int SndIsSample(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *file = GetFileNameArg(vm, 1, 0, nullptr);
    char loaders[LOADEROPTIONBYTES] = "", adapters[LOADEROPTIONBYTES] = "";
    ReadLoaderOptions(vm, 2, loaders, adapters);
    PushBoolean(vm, IsSoundFile(file, loaders, adapters));
    return 1;
}

// Releases the channels a PlaySample call prepared but did not start.
void ReleasePreparedChannels() {
    for (int32_t i = 0; AudioChannels && i < AudioChannelCount; i++)
        if (AudioChannels[i].type.load() == CHANNEL_SAMPLEREADY)
            StopSampleChannels(AudioChannels[i].sample, i);
}

// A panning from a script: the position constants LEFT, CENTER and RIGHT stand for 0, 128 and 255; any other
// value is clamped to 0..255.
int32_t ScriptPanning(int32_t panning) {
    switch (panning) {
        case LEFT:
            return 0;
        case CENTER:
            return 128;
        case RIGHT:
            return 255;
        default:
            return std::clamp(panning, 0, 255);
    }
}

// The sample stays held until the command ends: the options of a later pair can run script code too.
int PlayOnePair(vmstateinfo *vm, int n, std::optional<ObjectHold> *hold) {
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, n, &smp)) return error;
    hold->emplace(vm, smp);
    // The defaults come from the sample object. Options replace them for this play only and are
    // not written back.
    int32_t time = -1, times = 1, volume = smp->volume, panning = smp->panning, pitch = smp->frequency;
    int32_t channel = 0;
    if (GetValueType(vm, n + 1) == VT_TABLE) {
        // One flag a key: the reader leaves it alone for an absent key.
        int hastime = 0, hastimes = 0;
        GetTableFieldInt(vm, n + 1, "time", &time, &hastime);
        // A given time must be positive, because -1 is used internally for no time.
        if (hastime && time <= 0) return ERR_WRONGUSAGE;
        if (!hastime) time = -1;
        GetTableFieldInt(vm, n + 1, "times", &times, &hastimes);
        // A times entry overrides time: with time = 500 and times = 3 the sample is played by
        // count and the time is dropped.
        if (hastimes) time = -1;
        GetTableFieldInt(vm, n + 1, "volume", &volume, nullptr);
        GetTableFieldInt(vm, n + 1, "panning", &panning, nullptr);
        GetTableFieldInt(vm, n + 1, "pitch", &pitch, nullptr);
        GetTableFieldInt(vm, n + 1, "channel", &channel, nullptr);
        volume = std::clamp(volume, 0, 64);
        panning = ScriptPanning(panning);
    } else if (GetStackTop(vm) > n && GetValueType(vm, n + 1) != VT_NIL) {
        // A plain second value instead of a table is the number of times to play.
        times = CheckIntegerArg(vm, n + 1);
    }
    // Checked after the options, so it covers both a pitch from the table and the sample's own
    // frequency.
    if (pitch < 256) return ERR_LOWFREQ;
    // Channels go from 1 to 0-based here. The default 0 becomes -1, meaning that the script named
    // no channel.
    return PlaySampleOnChannel(vm, smp->sample, &smp->header.id, pitch, volume, panning, time, times,
                               channel - 1);
}

int SndPlaySample(vmstateinfo *vm) {
    CheckArgs(vm, 1, 0, 0, 0);
    if (SoundIsSilent()) return 0;
    int top = GetStackTop(vm);
    if (top > 8) return ERR_WRONGUSAGE;  // four pairs at most
    std::optional<ObjectHold> holds[4];
    // Arguments come in pairs, so n runs 1, 3, 5, 7 and n / 2 gives hold slots 0 to 3. The holds
    // last until the function returns.
    for (int n = 1; n <= top; n += 2) {
        if (int error = PlayOnePair(vm, n, &holds[n / 2])) {
            // Prepared slots are not finished ones: nothing would ever free them.
            ReleasePreparedChannels();
            return error;
        }
    }
    // The pairs were only prepared so far. Starting them in one call at the end lets them begin
    // together, and an error in a later pair means that none is heard.
    StartPreparedSamples();
    return 0;
}

int SndStopSample(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!(AudioReady & 1)) return 0;
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, 1, &smp)) return error;
    // The -1 stands for no particular channel, so the sample stops wherever it plays.
    StopSampleChannels(smp->sample, -1);
    return 0;
}

int SndIsSamplePlaying(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!(AudioReady & 1)) {
        PushBoolean(vm, 0);
        return 1;
    }
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, 1, &smp)) return error;
    PushBoolean(vm, IsSampleOnChannel(smp->sample));
    return 1;
}

int SndWaitSampleEnd(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!(AudioReady & 1)) return 0;
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, 1, &smp)) return error;
    sampleinfo *sample = smp->sample;
    while (IsSampleOnChannel(sample)) {
        // Events are handled on each round, so a quit or an event error ends the wait early. The
        // sleep below keeps the loop from spinning.
        if (int error = PumpWhileWaiting(vm)) return error;
        SleepThread(10);
    }
    return 0;
}

int SndSetVolume(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    if (!(AudioReady & 1)) return 0;
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, 1, &smp)) return error;
    double value = GetNumberOrPercentArg(vm, 2, 64, 0, nullptr);
    if (value == -1) return ERR_LOWFREQ;
    // Limited to 0..64, with NaN treated as 0 because it would slip past both limits.
    smp->volume = value <= 0 || value != value ? 0 : value >= 64 ? 64 : static_cast<int32_t>(value);
    // The first -1 leaves the pitch as it is, and the last one addresses no single channel.
    SetSampleAttributes(smp->sample, -1, smp->volume, smp->panning, -1);
    return 0;
}

int SndSetPitch(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    if (!(AudioReady & 1)) return 0;
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, 1, &smp)) return error;
    int32_t pitch = CheckIntegerArg(vm, 2);
    if (pitch < 256) return ERR_LOWFREQ;
    // Stored in the object as well as sent to the engine, so the next PlaySample without a pitch
    // option uses it.
    smp->frequency = pitch;
    SetSampleAttributes(smp->sample, pitch, smp->volume, smp->panning, -1);
    return 0;
}

int SndSetPanning(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    if (!(AudioReady & 1)) return 0;
    sampleobjectinfo *smp = nullptr;
    if (int error = CheckSampleArg(vm, 1, &smp)) return error;
    int32_t panning = CheckIntegerArg(vm, 2);
    if (panning == -1) return ERR_LOWFREQ;
    // Values beyond the range are limited, so 300 is stored as 255; the position constants are
    // translated first.
    smp->panning = ScriptPanning(panning);
    SetSampleAttributes(smp->sample, -1, smp->volume, smp->panning, -1);
    return 0;
}

// The same table is registered for scripts and as the "sound" command table. The null pair at the
// end marks where it stops.
constexpr commandinfo SOUND_COMMANDS[] = {
    {"FreeSample", SndFreeSample},
    {"LoadSample", SndLoadSample},
    {"IsSound", SndIsSound},
    {"IsSamplePlaying", SndIsSamplePlaying},
    {"SetVolume", SndSetVolume},
    {"SetPitch", SndSetPitch},
    {"SetPanning", SndSetPanning},
    {"StopSample", SndStopSample},
    {"PlaySample", SndPlaySample},
    {"SetMasterVolume", SndSetMasterVolume},
    {"IsSample", SndIsSample},
    {"IsChannelPlaying", SndIsChannelPlaying},
    {"HaveFreeChannel", SndHaveFreeChannel},
    {"StopChannel", SndStopChannel},
    {"GetChannels", SndGetChannels},
    {"SetChannelVolume", SndSetChannelVolume},
    {"OpenAudio", SndOpenAudio},
    {"CloseAudio", SndCloseAudio},
    {"ForceSound", SndForceSound},
    {"CreateSample", SndCreateSample},
    {"GetSampleData", SndGetSampleData},
    {"CopySample", SndCopySample},
    {"SaveSample", SndSaveSample},
    {"WaitSampleEnd", SndWaitSampleEnd},
    {"MixSample", SndMixSample},
    {"InsertSample", SndInsertSample},
    {nullptr, nullptr},
};

// SAMPLE and MUSIC must stay equal to the kinds that IsChannelPlaying returns, since scripts
// compare against them. SMPFMT_WAVE is the 0 that SaveSample treats as its built-in format.
constexpr constantinfo SOUND_CONSTANTS[] = {
    {"MONO8", nullptr, 0},  {"MONO16", nullptr, 1}, {"STEREO8", nullptr, 2},     {"STEREO16", nullptr, 3},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33}, {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

}  // namespace

int PumpWhileWaiting(vmstateinfo *vm) {
    int code = 0;
    // A zero result means the wait may go on. Otherwise a nonzero code is an error to return, and
    // a zero code means the user quit.
    if (!ProcessPendingEvents(vm, 0, &code)) return 0;
    if (code) return code;
    // A quit: the interpreter stops after this command.
    TerminatePending = 1;
    return ERR_USERABORT;
}

int OpenAudioLazily(vmstateinfo *vm) {
    if (AudioReady & 1) return 0;
    int error = OpenAudioEngine(vm, AudioDeviceParam);
    if (error == 0) {
        AudioReady = 1;
        AudioFailed = 0;
        return 0;
    }
    // A failure is recorded until an open succeeds, and CreateSample then gives up without trying
    // again. Callers get 0 when open, the engine's error when sound is forced, and otherwise -1,
    // which they treat as quiet silence.
    AudioFailed = 1;
    return ForceSoundFlag ? error : -1;
}

int FindSampleObject(const qvidinfo *id, sampleobjectinfo **out) {
    if (sampleobjectinfo *s = FindObjectInList(&SampleList, OBJECT_SAMPLE, id)) {
        *out = s;
        return 0;
    }
    // A handle and a number fail with different errors; only a number can be put into the message.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDSAMPLE;
}

bool SampleInUse(vmstateinfo *vm, const sampleobjectinfo *s) {
    // Two separate claims count: the lock count of plug-ins that access the data in place, and the
    // holds of commands still running.
    return s->lockcount || IsObjectHeld(vm, s);
}

int FreeSampleObject(vmstateinfo *vm, const qvidinfo *id) {
    if (sampleobjectinfo *s = FindObjectInList(&SampleList, OBJECT_SAMPLE, id)) {
        if (SampleInUse(vm, s)) return ERR_LOCKEDOBJ;
        // Unlinked first so that lookups no longer find it. The channels must stop before the data
        // is freed, because they read from it while playing.
        UnlinkIndexedObject(ObjectListKey(&SampleList), s);
        StopSampleChannels(s->sample, -1);
        FreeSampleData(s->sample);
        FreeObjectDataList(vm, s->header.data);
        FreeMemory(s);
        return 0;
    }
    sampleobjectinfo *none;
    // Nothing matched above, so this lookup fails as well and supplies the right error for a
    // handle or a number.
    return FindSampleObject(id, &none);
}

int FreeOlderSample(vmstateinfo *vm, const qvidinfo *id) {
    // An id can be held even when no sample has it yet, as MixSample does while its options run
    // script code, so the id is checked apart from the object.
    if (IsObjectIdHeld(vm, OBJECT_SAMPLE, *id)) return ERR_LOCKEDOBJ;
    int error = FreeSampleObject(vm, id);
    // Having no older sample is the normal case and counts as success. Only a locked one stops the
    // caller from reusing the id.
    return error == ERR_LOCKEDOBJ ? error : 0;
}

int LookupSampleObject(const qvidinfo *id, int32_t *pcmcode, sampleinfo **sample, int32_t *length,
                       int32_t *frequency) {
    sampleobjectinfo *smp = nullptr;
    // Success is 1 here, unlike the error codes elsewhere, and on 0 the outputs are left
    // untouched.
    if (FindSampleObject(id, &smp)) return 0;
    *pcmcode = smp->pcmcode;
    *sample = smp->sample;
    *length = smp->length;
    *frequency = smp->frequency;
    return 1;
}

int IsSampleDataPlaying(sampleinfo *sample) {
    return (AudioReady & 1) && IsSampleOnChannel(sample);
}

int InitSoundLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, SOUND_COMMANDS, 0);
    if (RegisterCommandTable(SOUND_COMMANDS, "sound")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<SOUND_CONSTANTS>);
    // The list has to be registered and indexed before the first sample is linked, as adding and
    // removing rely on the index.
    if (RegisterObjectList(ObjectListKey(&SampleList)) || IndexObjectList(ObjectListKey(&SampleList)))
        return ERR_MEM;
    if (int error = AddSampleAttributes()) return error;
    if (int error = InitMusicCommands(vm)) return error;
    return CreateSoundLocks();
}

void StopAllAudio(vmstateinfo *vm) {
    SoundVideoOps->StopDisplayVideos(vm, nullptr);
    StopAllChannels(vm);
}

void FreeAllSounds(vmstateinfo *vm) {
    RemoveAttributeAnswer(OBJECT_SAMPLE);
    RemoveAttributeAnswer(OBJECT_MUSIC);
    FreeAllMusic(vm);
    // At the end plug-ins that never unlocked a sample keep it no longer.
    for (sampleobjectinfo *s = SampleList; s; s = s->next)
        s->lockcount = 0;
    // The lock counts were cleared above because the free routine would otherwise skip those
    // samples. It also stops channels, so it runs before the engine is closed.
    FreeAllSamples(vm);
    CloseAudioEngine();
    RemoveMusicHooks();
    AudioReady = AudioFailed = 0;
}

// Returns 1 for a tag it has applied and 0 for one it does not know, so the caller can tell the
// two apart.
int SetSoundTag(vmstateinfo *, int tag, int value) {
    switch (tag) {
        case 2:
            NoSound = value;
            return 1;
        case 3:
            AudioDeviceParam = value;
            return 1;
        case 12:
            SetSoundEventFlag("onsampleloop", value);
            return 1;
        case 13:
            SetSoundEventFlag("onsampleend", value);
            return 1;
        case 18:
            SetSoundEventFlag("onmusicend", value);
            return 1;
        case 23:
            SetSoundEventFlag("onvideoend", value);
            return 1;
        case 33:
            ForceSoundFlag = value;
            return 1;
        default:
            return 0;
    }
}

}  // namespace qv
