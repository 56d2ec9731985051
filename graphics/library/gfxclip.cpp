// The clip-region and asynchronous-drawing commands.
#include <cstddef>

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/displayvideos.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objecttypes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// Creates, activates and frees clip regions, and steps asynchronous draws. CreateClipRegion puts a
// region into ClipRegionList, and SetClipRegion stores its address in the current output, so
// freeing has to clear such addresses before the memory goes. The drawing commands look up their
// object by id, advance it with AsyncDrawFrame and end it with FinishAsyncDraw or CancelAsyncDraw,
// both of which go through RemoveAsyncDraw.
constexpr int32_t BOX = 14;   // the draw library's constant
constexpr int32_t MASK = 28;  // the shape of a brush's mask
// The safe blit's mask buffer, made with the first masked region.
constexpr size_t BLITMASKBUFFERSIZE = 240000;

// Text starts again at the top left of the columns from x, width wide.
void SetTextArea(displayarrayinfo *display, int32_t x, int32_t width) {
    if (!display) return;
    display->cursorx = x;
    display->cursory = 0;
    display->leftmargin = x;
    // The right margin is the last column inside the area: x 10 and width 100 give 109. The sum is
    // made in 64 bits so that it cannot overflow on the way.
    display->rightmargin = static_cast<int32_t>(int64_t{x} + width - 1);
}

// Releases the record with its mask and data list. The caller must have taken it out of
// ClipRegionList first, as nothing is unlinked here.
void FreeRegion(vmstateinfo *vm, clipregioninfo *region) {
    FreeMaskBitMap(region->mask);
    FreeObjectDataList(vm, region->header.data);
    FreeMemory(region);
}

}  // namespace

// Returns 0 when drawing may go on, also when there is no display; otherwise the error names what
// is selected. For brush and anim outputs an active double buffer is reported before the
// selection.
int CheckDrawableOutput(const displayarrayinfo *display) {
    if (!display) return 0;
    switch (display->outputkind) {
        case OUTPUT_ALPHACHANNEL:
            return ERR_SELECTALPHACHANNEL;
        case OUTPUT_MASK:
            return ERR_SELECTMASK;
        case OUTPUT_BRUSH:
            // An anim's frame is selected as a brush is: the selection's own type names it.
            if (display->swdoublebuffer || display->hwdoublebuffer) return ERR_ENDDOUBLEBUFFER;
            return display->selection && display->selection->selectedtype == ANIM ? ERR_SELECTANIM
                                                                                  : ERR_SELECTBRUSH;
        case OUTPUT_ANIM:
            return display->swdoublebuffer || display->hwdoublebuffer ? ERR_ENDDOUBLEBUFFER : ERR_SELECTANIM;
        default:
            return 0;
    }
}

// With mustexist 0 an unknown id counts as success, which lets CreateClipRegion clear a number
// that may not be in use.
int FreeClipRegionByID(vmstateinfo *vm, const qvidinfo *id, int32_t mustexist) {
    clipregioninfo *region;
    int error = FindClipRegion(id, &region, 0);
    if (error) return mustexist ? error : 0;
    // Every BGPic and output record that has it active lets go of it, not only the current ones: another
    // BGPic would keep a dangling pointer.
    bgpicinfo *output = CurrentOutput();
    if (output && output->clipregion == region) output->clipregion = nullptr;
    PictureStore()->forgetactiveclipregion(region);
    PictureStore()->forgetclipregioninsprites(vm, region);
    if (PictureStore()->isobjectusedbylayer(CLIPREGION, region)) {
        // Layers still draw through it: it stays, answering to no id a script holds.
        region->header.id = {0, region};
        // The record stays in ClipRegionList with its mask intact, so the layers can go on drawing
        // and FreeClipRegions still finds it later.
        region->orphaned = 1;
        return 0;
    }
    // Walking the links rather than the records lets the head of the list be removed like any
    // other entry.
    for (clipregioninfo **link = &ClipRegionList; *link; link = &(*link)->next) {
        if (*link != region) continue;
        *link = region->next;
        break;
    }
    FreeRegion(vm, region);
    return 0;
}

void FreeClipRegions(vmstateinfo *vm) {
    while (clipregioninfo *region = ClipRegionList) {
        ClipRegionList = region->next;
        // Here a region in use is not kept as an orphan: the layer items lose their pointer first,
        // then the memory goes.
        PictureStore()->forgetclipregioninlayers(region);
        FreeRegion(vm, region);
    }
}

int CreateClipRegion(vmstateinfo *vm) {
    CheckArgs(vm, 2, -1, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t type = CheckIntegerArg(vm, 2);
    // The old region goes before the new shape is checked, so an error further down leaves the
    // number without a region.
    if (!isnil) {
        qvidinfo old{number, nullptr};
        if (int error = FreeClipRegionByID(vm, &old, 0)) return error;
    }
    int32_t x, y, width, height;
    bitmapinfo *mask = nullptr;  // the brush's: the region gets its own copy below
    if (type == MASK) {
        qvidinfo brushid = GetObjectIDArg(vm, 3);
        x = CheckIntegerArg(vm, 4), y = CheckIntegerArg(vm, 5);
        brushinfo *brush;
        if (int error = FindBrush(vm, &brushid, &brush, 0)) return error;
        if (!brush->mask) return ERR_NOMASKBRUSH;
        mask = brush->mask;
        width = brush->width, height = brush->height;
    } else if (type == BOX) {
        x = CheckIntegerArg(vm, 3), y = CheckIntegerArg(vm, 4);
        width = CheckIntegerArg(vm, 5), height = CheckIntegerArg(vm, 6);
    } else {
        return ERR_WRONGUSAGE;
    }
    // Against the output's full size (in the units positions are given in), never an active region.
    int32_t outwidth, outheight;
    LogicalOutputSize(&outwidth, &outheight);
    x = ResolveSpecialX(x, width, outwidth ? outwidth : 1, 0);
    y = ResolveSpecialY(y, height, outheight ? outheight : 1, 0);
    // The rectangle must reach past the output's left and top edges: x -50 with width 50 ends at 0
    // and is refused, with width 51 it passes.
    if (int64_t(x) + width <= 0 || int64_t(y) + height <= 0) return ERR_WRONGUSAGE;
    // Before this call mask is the brush's and must not be freed here; after it, mask is the
    // region's own copy, which the error paths below have to free.
    if (int error = NormalizeClipRect(&x, &y, &width, &height, &mask, 1, 0)) return error;
    if (mask && ReserveBlitMaskBuffer(BLITMASKBUFFERSIZE)) {
        FreeMaskBitMap(mask);
        return ERR_MEM;
    }
    auto *region = static_cast<clipregioninfo *>(NewListedObject(
        reinterpret_cast<void **>(&ClipRegionList), sizeof(clipregioninfo), CLIPREGION, number, isnil));
    if (!region) {
        FreeMaskBitMap(mask);
        return ERR_MEM;
    }
    region->x = x;
    region->y = y;
    region->width = width;
    region->height = height;
    // The region owns the copy from here on, and FreeRegion releases it. Without a mask the row
    // size is 0.
    region->mask = mask;
    region->maskbytesperrow = mask ? GetPlane(mask).bytesperrow : 0;
    return ReturnNewObject(vm, region, isnil);
}

int SetClipRegion(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (display && (display->outputkind == OUTPUT_MASK || display->outputkind == OUTPUT_ALPHACHANNEL))
        return ERR_WRONGUSAGE;
    bgpicinfo *output = CurrentOutput();
    int32_t outwidth, outheight;
    LogicalOutputSize(&outwidth, &outheight);
    qvidinfo id = GetObjectIDArg(vm, 1);
    // Number 0 or -1 switches clipping off and gives text the full width again. The handle is
    // tested as well, because an id that carries a handle can have number 0.
    if (!id.handle && (id.number == -1 || id.number == 0)) {
        if (output) output->clipregion = nullptr;
        SetTextArea(display, 0, outwidth);
        return 0;
    }
    clipregioninfo *region;
    if (int error = FindClipRegion(&id, &region, 0)) return error;
    // The region may have been made for a larger output, so it is checked again: x 600 with width
    // 100 ends at 700 and fails on an output 640 wide.
    if (!output || int64_t(region->x) + region->width > outwidth ||
        int64_t(region->y) + region->height > outheight)
        return ERR_WRONGCLIPREG;
    // The address is stored, not a copy, so the region must outlive its use here or be cleared as
    // FreeClipRegionByID does.
    output->clipregion = region;
    SetTextArea(display, region->x, region->width);
    return 0;
}

int FreeClipRegion(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return FreeClipRegionByID(vm, &id, 1);
}

int AsyncDrawFrame(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (int error = CheckDrawableOutput(display)) return error;
    qvidinfo id = GetObjectIDArg(vm, 1);
    asyncdrawinfo *object;
    if (int error = FindAsyncDraw(&id, &object)) return error;
    if (object->display != display) return ERR_ADFWRONGDISP;
    if (GetValueType(vm, 2) <= VT_NIL) {
        // Read before drawing, so the script learns whether the draw had already finished when
        // this call began.
        int32_t done = object->done;
        if (int error = DrawAsyncFrame(vm, object, done)) return error;
        PushNumber(vm, done);
        return 1;
    }
    if (display && !display->layers) return ERR_NOLAYERS;
    int32_t frame = CheckIntegerArg(vm, 2);
    if (frame < 0) frame = 0;
    int32_t current = QueryAsyncDraw(object, ADQ_CURFRAME), count = QueryAsyncDraw(object, ADQ_FRAMES);
    // With 10 frames and the draw done, frame 11 or 0 makes the closing call and pushes 1. If it
    // is not done, 11 is an error and 0 means the next frame.
    if ((frame > count || frame == 0) && object->done) {
        if (int error = DrawAsyncFrame(vm, object, 1)) return error;
        PushNumber(vm, 1);
        return 1;
    }
    if (frame > count) return ERR_ANIMFRAME;
    int32_t result = 0;
    // The current frame is judged first: frame 0 before anything was drawn names it and draws nothing.
    if (frame == current) {
        PushNumber(vm, 0);
        return 1;
    }
    // With frame 4 current, 5 or 0 is an ordinary step, while 9 or 2 is a jump. A step pushes 0
    // even when it draws the last frame.
    if (frame == current + 1 || frame == 0) {
        if (int error = DrawAsyncFrame(vm, object, 0)) return error;
    } else {
        if (object->query) {
            if (int error = int(object->query(ADQ_GOTO, &frame, object->userdata))) return error;
            // After a jump on a BGPic the drawn area is recorded for the display; on other outputs
            // the object itself is told that it jumped.
            if (display && display->outputkind == OUTPUT_BGPIC) {
                AddDrawnLayerArea(vm, object, display);
            } else {
                object->query(ADQ_JUMPED, nullptr, object->userdata);
            }
        }
        // Set anew on each jump: of 10 frames, going to 10 marks the draw done, and going back to
        // 3 clears that.
        object->done = frame == count;
        result = object->done;
    }
    PushNumber(vm, result);
    return 1;
}

// Removes the draw without the end check or the finish callback that FinishAsyncDraw runs, and
// passes 0 as its done state even if it had finished.
int CancelAsyncDraw(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    asyncdrawinfo *object;
    if (int error = FindAsyncDraw(&id, &object)) return error;
    RemoveAsyncDraw(vm, &id, 0);
    return 0;
}

int FinishAsyncDraw(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    asyncdrawinfo *object;
    if (int error = FindAsyncDraw(&id, &object)) return error;
    // A refusal here leaves the object in place, with finish not yet called.
    if (int32_t error = CheckAsyncDrawEnd(object)) return error;
    // Kept in a local so that the callback and the removal get the same value, whatever the
    // callback changes.
    int32_t done = object->done;
    if (object->finish) object->finish(object->userdata, done);
    RemoveAsyncDraw(vm, &id, done);
    return 0;
}

}  // namespace qv
