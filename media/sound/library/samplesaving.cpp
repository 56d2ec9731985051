// SaveSample: a sample written out as a RIFF WAVE file, or in another format by a sample-saver plug-in.
#include <cstdint>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/hooks.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/wavefile.h"
#include "system/streams/pluginrecord.h"

namespace qv {

namespace {

// The first enabled sample saver that lists the format.
savesamplefunc FindSampleSaver(int32_t format) {
    // The list is walked in order and the first match wins, so an earlier plug-in hides later ones
    // that offer the same format.
    for (loaderentryinfo *node = *GetLoadedPluginList(); node; node = node->next) {
        const plugininfo *plugin = node->plugin;
        if (!(plugin->capabilities & PLUGINCAPS_SAVESAMPLE) || plugin->disabled ||
            !plugin->samplesaverformats || !plugin->SaveSample)
            continue;
        // The format list ends at a record whose three fields are all zero; a record with just one
        // of them set is still an entry.
        for (const saverformatrecord *f = plugin->samplesaverformats; f->flags || f->formatid || f->name; f++)
            if (int32_t(f->formatid) == format) return reinterpret_cast<savesamplefunc>(plugin->SaveSample);
    }
    return nullptr;
}

}  // namespace

int SndSaveSample(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    sampleobjectinfo *smp = nullptr;
    if (int error = FindSampleObject(&id, &smp)) return error;
    const char *file = CheckStringArg(vm, 2, nullptr);
    // An absent or nil format becomes 0, which selects the built-in WAVE writer; other numbers go
    // to the plug-ins.
    int32_t format = GetStackTop(vm) >= 3 && GetValueType(vm, 3) != VT_NIL ? CheckIntegerArg(vm, 3) : 0;
    const sampleinfo *data = smp->sample;
    const bool issigned = (data->flags & SAMPLEFLAG_SIGNED) != 0;
    // Widened before multiplying, so the product of two 32-bit numbers cannot overflow.
    uint64_t bytes = uint64_t(uint32_t(data->frames)) * uint32_t(data->framesize);
    // The file name is set as the error string before either writer runs, so it is in place when
    // one of them fails.
    SetErrorString(file);
    if (format == 0) {
        wavedatainfo info{data->channels, data->bits, data->frequency, IsSampleBigEndian(data), issigned};
        return WriteWaveFile(file, nullptr, &info, GetSamplePCM(data), bytes);
    }
    savesamplefunc saver = FindSampleSaver(format);
    if (!saver) return ERR_UNKNOWNSMPOUT;
    // The second-last field packs two flags: 1 for big-endian and 2 for signed, so signed
    // little-endian data passes 2.
    samplesaveinfo request{GetSamplePCM(data),
                           int32_t(bytes),
                           data->frames,
                           data->channels,
                           data->bits,
                           data->frequency,
                           (IsSampleBigEndian(data) ? 1 : 0) | (issigned ? 2 : 0),
                           format};
    // The plug-in may run script code through the interpreter's table while it reads the data.
    ObjectHold hold(vm, smp);
    // The plug-in reports success as nonzero, the reverse of the command's own convention, so the
    // result is turned round here.
    return saver(file, &request) ? 0 : ERR_SAVESAMPLE;
}

}  // namespace qv
