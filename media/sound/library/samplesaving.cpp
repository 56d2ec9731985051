// SaveSample: a sample written out as a RIFF WAVE file.
#include <cstdint>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/wavefile.h"

namespace qv {

int SndSaveSample(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    sampleobjectinfo *smp = nullptr;
    if (int error = FindSampleObject(&id, &smp)) return error;
    const char *file = CheckStringArg(vm, 2, nullptr);
    int32_t format = GetStackTop(vm) >= 3 && GetValueType(vm, 3) != VT_NIL ? CheckIntegerArg(vm, 3) : 0;
    // stand-in (kernel/standins.h): no plug-in registers sample savers yet, so only the built-in format is
    // known.
    if (format != 0) return ERR_UNKNOWNSMPOUT;
    const sampleinfo *data = smp->sample;
    wavedatainfo info{data->channels, data->bits, data->frequency, IsSampleBigEndian(data),
                      (data->flags & SAMPLEFLAG_SIGNED) != 0};
    uint64_t bytes = uint64_t(uint32_t(data->frames)) * uint32_t(data->framesize);
    SetErrorString(file);
    return WriteWaveFile(file, nullptr, &info, GetSamplePCM(data), bytes);
}

}  // namespace qv
