// The anim library's commands: loading, making, copying, scaling and editing anims, a frame into a brush,
// a frame on the display, and a frame as the drawing target.
#include "media/anim/library/animcommands.h"

#include <utility>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/kernels/channels.h"
#include "graphics/transform/transform.h"
#include "images/brush.h"
#include "images/displayobject.h"
#include "images/fills.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/animload.h"
#include "media/anim/animobjects.h"
#include "media/anim/animplayback.h"
#include "media/anim/animreader.h"
#include "media/anim/animstreams.h"
#include "records/display.h"

namespace qv {

namespace {

// The anim of id for a change: not while it is the drawing target, not while a playback holds it; the
// layers that show it get their copy first.
int32_t FindAnimToChange(vmstateinfo *vm, const qvidinfo *id, animinfo **anim) {
    // The plain lookup comes first so that the drawing target is refused before the
    // FINDANIM_MODIFY lookup does its work for a change. With only the second lookup, a refused
    // change could already have had side effects.
    if (int32_t error = FindAnim(vm, id, anim, 0)) return error;
    if (SelectedAnim() == *anim) return ERR_MODIFYAANIM;
    // This lookup writes the pointer again, and it is the one callers must use. Its own refusals,
    // such as an anim held by a playback, go back as the error.
    return FindAnim(vm, id, anim, FINDANIM_MODIFY);
}

// An explicit id of a new anim frees the anim it names first.
int32_t FreeReplacedAnim(vmstateinfo *vm, const qvidinfo &id) {
    // An id with a handle does not name an older anim by number, so there is nothing to free and
    // the result is 0.
    return id.handle ? 0 : DisposeAnim(vm, &id, 0);
}

// PlayAnim(id[, x, y, options or speed, times])
int PlayAnim(vmstateinfo *vm) {
    CheckArgs(vm, 1, 5, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    animplayoptionsinfo o;
    o.x = GetOptionalIntegerArg(vm, 2, 0), o.y = GetOptionalIntegerArg(vm, 3, 0);
    // The table form needs exactly four arguments. With a fifth one, or with a number in fourth
    // place, speed and times are read by position instead. The stack index of the table is passed
    // on in optindex, so the playback can read further fields from it.
    if (GetStackTop(vm) == 4 && GetValueType(vm, 4) == VT_TABLE) {
        GetTableFieldInt(vm, 4, "speed", &o.speed, nullptr);
        GetTableFieldInt(vm, 4, "times", &o.times, nullptr);
        GetTableFieldInt(vm, 4, "async", &o.async, nullptr);
        o.optindex = 4;
    } else {
        o.speed = GetOptionalIntegerArg(vm, 4, 0), o.times = GetOptionalIntegerArg(vm, 5, 1);
    }
    // Playing the anim that is being drawn into ends the drawing.
    animinfo *a = nullptr;
    // A failed lookup is not reported here: it only skips this step, and RunAnimPlayback still
    // gets the same id. Testing the lookup first also keeps a null anim from matching when nothing
    // is selected.
    if (FindAnim(vm, &id, &a, 0) == 0 && SelectedAnim() == a)
        if (int32_t error = EndOutputSelection(vm, CurrentDisplay(), 0)) return error;
    return RunAnimPlayback(vm, &id, o);
}

// PlayAnimDisk(file[, x, y, display options, speed, transparency, times]): a disk anim of the file,
// played to its end and freed.
int PlayAnimDisk(vmstateinfo *vm) {
    CheckArgs(vm, 1, 7, 0, 0);
    const char *file = GetFileNameArg(vm, 1, 0, nullptr);
    animplayoptionsinfo o;
    o.x = GetOptionalIntegerArg(vm, 2, 0), o.y = GetOptionalIntegerArg(vm, 3, 0);
    if (GetStackTop(vm) == 4 && GetValueType(vm, 4) == VT_TABLE) o.optindex = 4;
    o.speed = GetOptionalIntegerArg(vm, 5, 0), o.times = GetOptionalIntegerArg(vm, 7, 1);
    animloadinfo lo;
    // Here and in the option checks of this library, -1 stands for no transparent colour.
    lo.transparency = GetOptionalIntegerArg(vm, 6, -1);
    lo.fromdisk = 1;
    // The address of this local variable serves as the handle. It is not null and no other live
    // object shares it, so the temporary anim does not take a number a script may be using. It
    // only holds while this function runs, so the anim has to be disposed of before the return.
    qvidinfo id{0, &id};
    if (int32_t error = LoadAnimObject(vm, ANIMREQUEST_DISK, &id, file, lo)) return error;
    // The playback's result is kept while the anim is freed, so the anim goes after a failed
    // playback as well as after a complete one.
    const int32_t error = RunAnimPlayback(vm, &id, o);
    DisposeAnim(vm, &id, 0);
    return error;
}

// FreeAnim(id)
int FreeAnim(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    return DisposeAnim(vm, &id, 1);
}

// ScaleAnim(id, width, height[, smooth]): sizes in pixels or percent of the display's.
int ScaleAnim(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    animinfo *a = nullptr;
    if (int32_t error = FindAnimToChange(vm, &id, &a)) return error;
    const displayarrayinfo *display = CurrentDisplay();
    int fraction = 0;
    // Percentages refer to the current display, or to the anim itself when there is none: 50% on a
    // display 1920 pixels wide asks for 960, whatever the anim's width. The result is brought into
    // the 32-bit range before it becomes an integer.
    int32_t width = kernelchannels::TruncClamp(
        GetNumberOrPercentArg(vm, 2, display ? display->width : a->width, 1, &fraction), INT32_MIN,
        INT32_MAX);
    int32_t height = kernelchannels::TruncClamp(
        GetNumberOrPercentArg(vm, 3, display ? display->height : a->height, 1, &fraction), INT32_MIN,
        INT32_MAX);
    const int32_t smooth = GetOptionalIntegerArg(vm, 4, 0);
    // This may still change both sizes, so it has to run before they are compared with the present
    // ones.
    if (int32_t error = ApplyKeepAspectRatio(a->width, a->height, &width, &height)) return error;
    // An unchanged size ends the command before anything is touched, so the stored smooth setting
    // stays as it was too.
    if (width == a->width && height == a->height) return 0;
    // Only anims held in memory have their frames scaled here. A disk anim just gets the new
    // width, height and smooth setting below, and keeps its source size.
    if (!a->fromdisk) {
        // Every frame is scaled before any old one goes: a failure leaves the anim as it was.
        const size_t bytes = sizeof(animframeinfo) * size_t(a->framecount);
        auto *scaled = static_cast<animframeinfo *>(AllocateMemory(bytes, 1));
        if (!scaled) return ERR_MEM;
        int32_t error = 0, made = 0;
        // The increment still runs after the frame that failed, so made counts that frame as well.
        // An error at index 2 leaves made at 3, and the cleanup goes through entries 0 to 2,
        // including whatever the failed call had stored.
        for (; made < a->framecount && !error; made++) {
            const animframeinfo &f = a->frames[made];
            scaled[made].delay = f.delay;
            error =
                ScaleBitmaps(f.image, f.mask, f.alpha, 0, 0, nullptr, a->width, a->height, width, height,
                             smooth, nullptr, &scaled[made].image, &scaled[made].mask, &scaled[made].alpha);
        }
        if (error) {
            for (int32_t i = 0; i < made; i++)
                FreeBitMapTriple(scaled[i].image, scaled[i].mask, scaled[i].alpha);
            FreeMemory(scaled);
            return error;
        }
        // Nothing can fail from here on, so the old pictures can go. Their delays were copied into
        // the new list, which replaces the old one whole.
        for (int32_t i = 0; i < a->framecount; i++)
            FreeBitMapTriple(a->frames[i].image, a->frames[i].mask, a->frames[i].alpha);
        FreeMemory(a->frames);
        a->frames = scaled;
        // The source size describes the stored frames, so it has to follow them when they are
        // replaced.
        a->sourcewidth = width, a->sourceheight = height;
    }
    a->width = width, a->height = height;
    a->smoothscale = smooth;
    return 0;
}

// LoadAnimFrame(brush id, frame, file[, options or transparency])
int LoadAnimFrame(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    int32_t frame = CheckIntegerArg(vm, 2);
    const char *file = GetFileNameArg(vm, 3, 0, nullptr);
    animloadinfo o;
    if (int32_t error = ReadAnimLoadOptions(vm, 4, ANIMREQUEST_ANIM, &o)) return error;
    // With loadtransparency the transparency has to come from the file, so it cannot be combined
    // with loading alpha or with a colour given by the caller.
    if (o.loadtransparency && (o.loadalpha || o.transparency != -1)) return ERR_WRONGUSAGE;
    // A brush with an explicit number is deleted once the options are accepted and before the file
    // is opened. A later error therefore leaves that number without its old brush.
    if (!id.handle)
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    animreaderinfo *reader = nullptr;
    int32_t width = 0, height = 0, count = 0, hasalpha = 0;
    const void *loader = nullptr;
    // An empty name means that the option was not given, and is passed as a null pointer.
    if (int32_t error = OpenAnimReader(file, o.loader[0] ? o.loader : nullptr,
                                       o.adapter[0] ? o.adapter : nullptr, o.deinterlace, o.loadtransparency,
                                       &reader, &width, &height, &count, &hasalpha, &loader))
        return error;
    // The reader is open from here on, so errors are collected in this variable instead of
    // returned. Each later step is skipped once it is set, and all paths meet at the release of
    // the pixels and the reader.
    int32_t error = 0;
    if (o.loadalpha && !hasalpha) {
        SetErrorString(file);
        error = ERR_NOALPHA;
    }
    // Frame -1 asks for the last one: with 12 frames it becomes 12, and is read as index 11. The
    // range check comes afterwards, so a file reporting no frames still ends in ERR_ANIMFRAME.
    if (frame == -1) frame = count;
    if (!error && (frame < 1 || frame > count)) error = ERR_ANIMFRAME;
    uint32_t *pixels = nullptr;
    if (!error && !(pixels = LoadReaderFrame(reader, frame - 1, o.loadalpha, &hasalpha)))
        error = ERR_LOADFRAME;
    // Loading the frame may update hasalpha, so this test has to follow it. The loadalpha test
    // above goes by what opening the file reported.
    if (!error && o.loadtransparency && !hasalpha) {
        SetErrorString(file);
        error = ERR_NOTRANSPARENCY;
    }
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (!error)
        error = CreateBitMapFromARGB(pixels, o.transparency, width, height, width * 4,
                                     hasalpha || o.loadalpha ? ARGBF_ALPHA : 0, &bitmap, &mask, &alpha);
    // The pixels are released before the reader that supplied them. They are no longer needed, as
    // the bitmaps have been made by now, and the pointer is null if an earlier step failed.
    FreeReaderFrame(reader, pixels);
    CloseAnimReader(reader);
    if (error) return error;
    brushinfo *brush = nullptr;
    // The bitmaps belong to this function until AddBrush succeeds, so a failure has to free them
    // here.
    if ((error = AddBrush(&id, BRUSHKIND_RASTER, width, height, width, 0, nullptr, bitmap, o.transparency,
                          mask, alpha, nullptr, &brush))) {
        FreeBitMapTriple(bitmap, mask, alpha);
        return error;
    }
    brush->loader = loader;
    return PushNewId(vm, id);
}

// LoadAnim(id, file[, options or transparency])
int LoadAnim(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    animloadinfo o;
    if (int32_t error = ReadAnimLoadOptions(vm, 3, ANIMREQUEST_ANIM, &o)) return error;
    if (int32_t error = LoadAnimObject(vm, ANIMREQUEST_ANIM, &id, file, o)) return error;
    return PushNewId(vm, id);
}

// IsAnim(file[, options]): 1 when an anim loader reads the file (a GIF of one frame is a picture).
int IsAnim(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *file = GetFileNameArg(vm, 1, 0, nullptr);
    // Both names start empty, and an empty one is passed to the probe as null, the same as a call
    // without options.
    char loader[256] = "", adapter[256] = "";
    if (GetStackTop(vm) >= 2) {
        CheckTableArg(vm, 2);
        GetTableFieldString(vm, 2, "loader", loader, sizeof loader, nullptr);
        GetTableFieldString(vm, 2, "adapter", adapter, sizeof adapter, nullptr);
    }
    PushNumber(vm, ProbeAnimFile(file, loader[0] ? loader : nullptr, adapter[0] ? adapter : nullptr));
    return 1;
}

// CreateAnim(id, brush, width, height, frames, frames per row[, x, y])
int CreateAnim(vmstateinfo *vm) {
    CheckArgs(vm, 6, 8, 0, 0);
    animsourceinfo s{};
    s.id = ReadNewId(vm, 1);
    s.sourceid = GetObjectIDArg(vm, 2);
    s.sourcetype = BRUSH;
    s.requester = ANIMREQUEST_ANIM;
    s.framewidth = CheckIntegerArg(vm, 3), s.frameheight = CheckIntegerArg(vm, 4);
    s.frames = CheckIntegerArg(vm, 5), s.perrow = CheckIntegerArg(vm, 6);
    s.x = GetOptionalIntegerArg(vm, 7, 0), s.y = GetOptionalIntegerArg(vm, 8, 0);
    s.cutmode = 7;
    s.transparency = -1;
    // All arguments have been read by now, so a wrong one ends the command while the anim with
    // this id still exists. A failure in BuildAnim comes too late for that.
    if (int32_t error = FreeReplacedAnim(vm, s.id)) return error;
    if (int32_t error = BuildAnim(vm, &s)) return error;
    return PushNewId(vm, s.id);
}

// CopyAnim(source, new id)
int CopyAnim(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const qvidinfo sourceid = GetObjectIDArg(vm, 1);
    animinfo *source = nullptr;
    if (int32_t error = FindAnim(vm, &sourceid, &source, 0)) return error;
    qvidinfo id = ReadNewId(vm, 2);
    // Copying an anim onto its own number, as in CopyAnim(3, 3), must be refused: the next step
    // would free the source, and CloneAnim would then read from a freed anim.
    if (!id.handle && !sourceid.handle && id.number == sourceid.number) return ERR_WRONGUSAGE;
    if (int32_t error = FreeReplacedAnim(vm, id)) return error;
    if (int32_t error = CloneAnim(vm, source, &id, nullptr)) return error;
    return PushNewId(vm, id);
}

// GetAnimFrame(brush id, frame, anim id): a copy of the frame at the anim's size in a new brush.
int GetAnimFrame(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    const int32_t frame = CheckIntegerArg(vm, 2);
    const qvidinfo animid = GetObjectIDArg(vm, 3);
    animinfo *a = nullptr;
    if (int32_t error = FindAnim(vm, &animid, &a, 0)) return error;
    // Frames count from 1 for scripts and from 0 in the calls below: in an anim of 10 frames, 1 to
    // 10 are valid and become 0 to 9. This check comes before the old brush is deleted, so a bad
    // frame number leaves that brush alone.
    if (frame < 1 || frame > a->framecount) return ERR_ANIMFRAME;
    if (!id.handle)
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t owned = 0;
    if (int32_t error = FetchAnimFrame(a, frame - 1, &image, &mask, &alpha, &owned, 0)) return error;
    // When owned stays 0, the pictures still belong to the anim. The brush needs its own, so it
    // gets copies; otherwise both objects would free the same bitmaps.
    if (!owned) {
        bitmapinfo *b = nullptr, *m = nullptr, *al = nullptr;
        if (int32_t error = CopyBitmapArea(image, mask, alpha, 0, 0, a->width, a->height, 0, 0, nullptr,
                                           nullptr, &b, &m, &al))
            return error;
        image = b, mask = m, alpha = al;
    }
    // Whichever way they came, the pictures are this function's own at this point, and a failed
    // AddBrush leaves it to free them.
    if (int32_t error = AddBrush(&id, BRUSHKIND_RASTER, a->width, a->height, a->width, 0, nullptr, image,
                                 a->transparency, mask, alpha, nullptr, nullptr)) {
        FreeBitMapTriple(image, mask, alpha);
        return error;
    }
    return PushNewId(vm, id);
}

// DisplayAnimFrame(id, x, y, frame[, options])
int DisplayAnimFrame(vmstateinfo *vm) {
    CheckArgs(vm, 4, 5, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    const int32_t frame = CheckIntegerArg(vm, 4);
    // The frame is turned into a zero-based index without a range check here, so frame 0 is passed
    // on as -1.
    return DisplayObject(vm, SHOW_ANIM, &id, nullptr, frame - 1, 0, 0, x, y, 0, 0, 0, 5, 0);
}

// ModifyAnimFrames(id, count[, position])
int ModifyAnimFrames(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t count = CheckIntegerArg(vm, 2), position = GetOptionalIntegerArg(vm, 3, 0);
    animinfo *a = nullptr;
    // Only the drawing target is refused here. A failed lookup is left to ResizeAnimFrameList,
    // which gets the same id.
    if (FindAnim(vm, &id, &a, 0) == 0 && SelectedAnim() == a) return ERR_MODIFYAANIM;
    return ResizeAnimFrameList(vm, &id, count, position, 0);
}

// SelectAnim(id, frame[, selection mode, combination mode])
int SelectAnim(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    // The frame number goes on as given, without the subtraction of 1 that DisplayAnimFrame makes.
    return SelectOutputTarget(vm, SELECT_ANIM, &id, OUTPUT_BRUSH, CheckIntegerArg(vm, 2),
                              GetOptionalIntegerArg(vm, 3, 0), GetOptionalIntegerArg(vm, 4, 0));
}

// SetAnimFrameDelay(id, frame, delay in milliseconds)
int SetAnimFrameDelay(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t frame = CheckIntegerArg(vm, 2), delay = CheckIntegerArg(vm, 3);
    if (delay < 0) return ERR_WRONGUSAGE;
    animinfo *a = nullptr;
    // This is the plain lookup and not FindAnimToChange, so the drawing target is not refused: a
    // delay leaves the pictures alone.
    if (int32_t error = FindAnim(vm, &id, &a, 0)) return error;
    if (frame < 1 || frame > a->framecount) return ERR_ANIMFRAME;
    a->frames[frame - 1].delay = delay;
    return 0;
}

// The writing options of a table at index (absent: the defaults).
int32_t ReadSaveOptions(vmstateinfo *vm, int index, animsaveinfo *o) {
    // A missing or nil argument leaves the caller's structure as it was set up, and skips the
    // checks below.
    if (GetStackTop(vm) < index || GetValueType(vm, index) == VT_NIL) return 0;
    CheckTableArg(vm, index);
    // The first entry spells out std::pair and so fixes the type for the whole list. The target of
    // a new option must have the same integer type as the others, or the list no longer compiles.
    for (auto [key, value] : {std::pair{"dither", &o->dither},
                              {"colors", &o->colors},
                              {"optimize", &o->optimize},
                              {"quality", &o->quality},
                              {"fps", &o->fps},
                              {"usealpha", &o->usealpha},
                              {"delay", &o->delay},
                              {"x", &o->x},
                              {"y", &o->y}})
        GetTableFieldInt(vm, index, key, value, nullptr);
    GetTableFieldColor(vm, index, "transparency", &o->transparency, nullptr);
    // A frame can carry either an alpha channel or one transparent colour, not both.
    if (o->usealpha && o->transparency != -1) return ERR_MASKNALPHA;
    // The format is not known here, so the limit applies to all of them: 2 and 256 pass, 1 and 257
    // are refused.
    if (o->colors < 2 || o->colors > 256) return ERR_WRONGUSAGE;
    return 0;
}

// SaveAnim(id, file[, format, options])
int SaveAnim(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const char *file = CheckStringArg(vm, 2, nullptr);
    const int32_t format = GetOptionalIntegerArg(vm, 3, ANMFMT_GIF);
    animsaveinfo o;
    if (int32_t error = ReadSaveOptions(vm, 4, &o)) return error;
    animinfo *a = nullptr;
    if (int32_t error = FindAnim(vm, &id, &a, 0)) return error;
    // A saver plug-in may run script code through the interpreter's table between the frames.
    ObjectHold hold(vm, a);
    // The hold lasts until this function returns, and so covers the whole saving.
    return SaveAnimFile(a, file, format, o);
}

// ERR_LOCKEDOBJ when the stream of id is taking a frame: a saver plug-in ran the script code that got here.
int32_t CheckStreamNotHeld(vmstateinfo *vm, const qvidinfo &id) {
    animstreaminfo *stream = nullptr;
    // An id without a stream gives 0, so a new stream can begin under an unused id, and closing an
    // unknown one gets its error from CloseAnimStream.
    return FindAnimStream(&id, &stream) == 0 ? CheckObjectHeld(vm, stream) : 0;
}

// BeginAnimStream(id, file, width, height[, format, options])
int BeginAnimStreamCommand(vmstateinfo *vm) {
    CheckArgs(vm, 4, 6, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    const char *file = CheckStringArg(vm, 2, nullptr);
    const int32_t width = CheckIntegerArg(vm, 3), height = CheckIntegerArg(vm, 4);
    const int32_t format = GetOptionalIntegerArg(vm, 5, ANMFMT_GIF);
    animsaveinfo o;
    if (int32_t error = ReadSaveOptions(vm, 6, &o)) return error;
    // This must come before BeginAnimStream, so that script code run by a saver plug-in cannot
    // start a stream under the id of the one still taking a frame.
    if (int32_t error = CheckStreamNotHeld(vm, id)) return error;
    if (int32_t error = BeginAnimStream(file, &id, width, height, format, o)) return error;
    return PushNewId(vm, id);
}

// WriteAnimFrame(stream, brush[, options])
int WriteAnimFrame(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1), brushid = GetObjectIDArg(vm, 2);
    animsaveinfo o;
    if (int32_t error = ReadSaveOptions(vm, 3, &o)) return error;
    animstreaminfo *stream = nullptr;
    if (int32_t error = FindAnimStream(&id, &stream)) return error;
    // ReadSaveOptions sees only the options of this call. The alpha setting was chosen when the
    // stream began, so its conflict with a transparent colour for this frame has to be tested
    // separately.
    if (stream->usealpha && o.transparency != -1) return ERR_MASKNALPHA;
    brushinfo *brush = nullptr;
    if (int32_t error = FindBrush(vm, &brushid, &brush, 0)) return error;
    // A saver plug-in may run script code through the interpreter's table while it takes the frame.
    ObjectHold streamhold(vm, stream), brushhold(vm, brush);
    return WriteAnimStreamFrame(stream, brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height,
                                o);
}

// FinishAnimStream(stream)
int FinishAnimStream(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    // Closing the stream from script code that runs during WriteAnimStreamFrame would take it away
    // while that call still uses it, so a held stream is refused first.
    if (int32_t error = CheckStreamNotHeld(vm, id)) return error;
    return CloseAnimStream(&id);
}

}  // namespace

// In registration order.
const commandinfo AnimCommands[] = {
    {"PlayAnim", PlayAnim},
    {"FreeAnim", FreeAnim},
    {"ScaleAnim", ScaleAnim},
    {"PlayAnimDisk", PlayAnimDisk},
    {"LoadAnimFrame", LoadAnimFrame},
    {"LoadAnim", LoadAnim},
    {"IsAnim", IsAnim},
    {"CreateAnim", CreateAnim},
    {"CopyAnim", CopyAnim},
    {"GetAnimFrame", GetAnimFrame},
    {"DisplayAnimFrame", DisplayAnimFrame},
    {"ModifyAnimFrames", ModifyAnimFrames},
    {"SelectAnim", SelectAnim},
    {"SaveAnim", SaveAnim},
    {"BeginAnimStream", BeginAnimStreamCommand},
    {"WriteAnimFrame", WriteAnimFrame},
    {"FinishAnimStream", FinishAnimStream},
    {"SetAnimFrameDelay", SetAnimFrameDelay},
    {nullptr, nullptr},
};

}  // namespace qv
