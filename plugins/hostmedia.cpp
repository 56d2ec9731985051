// The host tables of sample data and requesters: plug-ins edit a sample's sound through a lock, and open
// the player's requesters, which a requester adapter serves when it offers them.
#include <cstring>

#include "display/library/pluginhooks.h"
#include "display/requesterwrappers.h"
#include "graphics/displayrecords.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"
#include "plugins/hosttables.h"

namespace qv {

namespace {

struct samplelockinfo {
    qvidinfo id;  // the sample is looked up again at the unlock: the script may have freed it meanwhile
    void *copy;   // NULL: the plug-in works on the sample's own data, which stays until the unlock
    // What the copy was made of: only that sample, still of the copy's length, takes it at the unlock.
    const sampleinfo *sample;
    size_t bytes;
};

size_t SampleBytes(const sampleinfo *sample) {
    return size_t(sample->framesize) * size_t(sample->frames > 0 ? sample->frames : 0);
}

void *LockSampleForPlugin(const pluginidinfo *id, int32_t direct, void *, pluginsampleaccess *record) {
    const qvidinfo qid{id->number, id->handle};
    int32_t code = 0, length = 0, frequency = 0;
    sampleinfo *sample = nullptr;
    if (!LookupSampleObject(&qid, &code, &sample, &length, &frequency) || IsSampleDataPlaying(sample))
        return nullptr;
    auto *lock = static_cast<samplelockinfo *>(AllocateMemory(sizeof(samplelockinfo), 1));
    if (!lock) return nullptr;
    lock->id = qid;
    const size_t bytes = SampleBytes(sample);
    lock->sample = sample;
    lock->bytes = bytes;
    if (!direct) {
        lock->copy = AllocateMemory(bytes ? bytes : 1, 0);
        if (!lock->copy) {
            FreeMemory(lock);
            return nullptr;
        }
        if (bytes) std::memcpy(lock->copy, sample->data, bytes);
    }
    record->data = direct ? sample->data : lock->copy;
    record->length = int32_t(bytes);
    record->frames = sample->frames;
    record->channels = sample->channels;
    record->bits = sample->bits;
    record->frequency = sample->frequency;
    record->flags = (IsSampleBigEndian(sample) ? 1u : 0u) | (code >= PCM_S8_MONO ? 2u : 0u);
    // The plug-in may run script code while it writes: the sample is neither freed nor replaced meanwhile.
    sampleobjectinfo *smp = nullptr;
    if (direct && FindSampleObject(&qid, &smp) == 0) smp->lockcount++;
    return lock;
}

void UnLockSampleForPlugin(void *handle) {
    auto *lock = static_cast<samplelockinfo *>(handle);
    if (!lock) return;
    sampleobjectinfo *smp = nullptr;
    const bool found = FindSampleObject(&lock->id, &smp) == 0;
    if (!lock->copy) {
        if (found && smp->lockcount > 0) smp->lockcount--;
    } else if (found && smp->sample == lock->sample && SampleBytes(smp->sample) == lock->bytes &&
               !smp->lockcount && !IsSampleDataPlaying(smp->sample)) {
        ReplaceSampleData(smp->sample, lock->copy, smp->sample->frames, smp->sample->frequency);
    } else {
        // A sample freed, replaced, resized or playing since the lock, or one another plug-in works on in
        // place, keeps what it has: the edited copy is dropped.
        FreeMemory(lock->copy);
    }
    FreeMemory(lock);
}

// The tag items of both are 16 bytes: a 32-bit tag and a 64-bit value.
static_assert(sizeof(audiotaginfo) == sizeof(plugintagitem));
int32_t SetAudioAdapterForPlugin(plugininfo *plugin, uint32_t flags, const plugintagitem *tags) {
    return SetAudioAdapter(plugin, flags, reinterpret_cast<const audiotaginfo *>(tags));
}

int32_t SystemRequestForPlugin(const char *title, const char *body, const char *buttons) {
    int32_t choice = 0;
    ShowSystemRequester(PluginHostVM, CurrentDisplay(), title, body, buttons, 0, 1, &choice);
    return choice;
}

// folder, a separator and name in buffer; false (buffer emptied) when any of it does not fit.
bool JoinWhole(char *buffer, size_t size, const char *folder, const char *name) {
    if (CopyString(buffer, size, folder) && JoinPath(buffer, "", size) && AppendString(buffer, size, name))
        return true;
    buffer[0] = 0;
    return false;
}

// The chosen folder joined with the chosen file; 0 when the buffer is too small for all of it.
int32_t FileRequestForPlugin(const char *title, char *buffer, int32_t size) {
    if (size < 1) return 0;
    buffer[0] = 0;
    filerequestresultinfo result;
    const int32_t error =
        ShowFileRequester(PluginHostVM, CurrentDisplay(), title, "#?", 0, nullptr, nullptr, 1, &result);
    int32_t chosen = 0;
    if (error == 0 && result.success && result.names && result.names[0])
        chosen = JoinWhole(buffer, size_t(size), result.folder ? result.folder : "", result.names);
    FreeFileRequestResult(&result);
    return chosen;
}

int32_t PathRequestForPlugin(const char *title, char *buffer, int32_t size) {
    if (size < 1) return 0;
    buffer[0] = 0;
    char *path = nullptr;
    ShowPathRequester(PluginHostVM, CurrentDisplay(), title, 0, nullptr, 1, &path);
    const bool fits = path && CopyString(buffer, size_t(size), path);
    if (!fits) buffer[0] = 0;
    FreeMemory(path);
    return fits ? 1 : 0;
}

}  // namespace

const audiobaseinfo AudioBaseTable = {LockSampleForPlugin, UnLockSampleForPlugin, SetAudioAdapterForPlugin};

const requesterbaseinfo RequesterBaseTable = {SystemRequestForPlugin, FileRequestForPlugin,
                                              PathRequestForPlugin, SetRequesterAdapter};

}  // namespace qv
