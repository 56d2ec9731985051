// Mouse pointers: the standard pointers and custom ones made from brushes and sprites, which a display
// shows one at a time.
#include <algorithm>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayvideos.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/outputselection.h"
#include "graphics/pointerdispatch.h"
#include "graphics/sprites.h"
#include "graphics/transform/transform.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

// Head of the list of pointers in order of creation. It also holds pointers that scripts have
// freed but something still shows; these have freed set, and a search for usable pointers has to
// skip them.
pointerinfo *PointerList = nullptr;

namespace {

// Must equal the POINTER constant in the script constant table: CreatePointer compares the
// script's type argument with it and also stores it as the record's type.
constexpr int32_t POINTER = 36;
constexpr int32_t STDPTR_SIZE = 16;  // the platform's standard pointer size

// The picture a custom pointer is made from, as the script named it.
struct pointerpictureinfo {
    // Borrowed from the brush or sprite, which keeps owning them. MakeCustomPointer copies or
    // exports the pixels, so a pointer doesn't depend on its source afterwards.
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t width, height;
    int32_t hotx, hoty;  // negative: the middle
};

// Decides which form a custom pointer takes: bitmap copies when this is true, a platform image
// when it is false.
bool RecordsPointer() {
    return VideoRecording && VideoRecording->recordspointer;
}

// A display shows it, or the recording draws its copies.
bool IsShown(const pointerinfo *pointer) {
    if (IsPointerOnDisplay(pointer)) return true;
    // The test for a null copybitmap matters: without it, a pointer that has no copies would match
    // a recording whose pointer bitmap is null and would count as shown.
    return VideoRecording && pointer->copybitmap && VideoRecording->pointer.bitmap == pointer->copybitmap;
}

// Walks the links instead of the records, so removing the first pointer needs no special case. The
// record itself is left for the caller to free.
void Unlink(pointerinfo *pointer) {
    for (pointerinfo **link = &PointerList; *link; link = &(*link)->next) {
        if (*link != pointer) continue;
        *link = pointer->next;
        return;
    }
}

// Frees what the record owns but not the record, so CreatePointer can also use it on its local
// one. Fields that were not filled are null.
void FreePointerData(vmstateinfo *vm, pointerinfo *pointer) {
    FreePointerImage(pointer->image);
    FreePixelBitMap(pointer->copybitmap);
    FreeMaskBitMap(pointer->copymask);
    FreeAlphaBitMap(pointer->copyalpha);
    FreeObjectDataList(vm, pointer->header.data);
}

void FreePointerRecord(vmstateinfo *vm, pointerinfo *pointer) {
    FreePointerData(vm, pointer);
    FreeMemory(pointer);
}

// Arguments 3 on: a sprite, its frame and the hot spot, or a brush and the hot spot.
int ReadPointerPicture(vmstateinfo *vm, int32_t type, pointerpictureinfo *picture) {
    qvidinfo id = GetObjectIDArg(vm, 3);
    int hotspot = 4;
    if (type == SPRITE) {
        spriteinfo *sprite;
        if (int error = FindSprite(&id, &sprite, 0)) return error;
        int32_t frame = GetOptionalIntegerArg(vm, 4, 1);
        // Scripts count frames from 1 and GetSpriteFrame counts from 0, so frame 3 is fetched as
        // index 2.
        if (frame < 1 || frame > sprite->framecount) return ERR_ANIMFRAME;
        GetSpriteFrame(sprite, frame - 1, &picture->bitmap, &picture->mask, &picture->alpha);
        picture->width = sprite->width, picture->height = sprite->height;
        hotspot = 5;
    } else {
        brushinfo *brush;
        if (int error = FindBrush(vm, &id, &brush, 0)) return error;
        picture->bitmap = brush->bitmap, picture->mask = brush->mask, picture->alpha = brush->alpha;
        picture->width = brush->width, picture->height = brush->height;
    }
    picture->hotx = GetOptionalIntegerArg(vm, hotspot, -1);
    picture->hoty = GetOptionalIntegerArg(vm, hotspot + 1, -1);
    return 0;
}

// The platform's pointer image of the picture, or its copies while a recording draws the pointer.
int MakeCustomPointer(const pointerpictureinfo &picture, pointerinfo *pointer) {
    pointer->width = picture.width, pointer->height = picture.height;
    // This path ends here, without a platform image and without using the hot spot. If the copy
    // fails, CreatePointer frees whatever was made.
    if (RecordsPointer())
        return CopyBitmapArea(picture.bitmap, picture.mask, picture.alpha, 0, 0, picture.width,
                              picture.height, 0, 0, nullptr, nullptr, &pointer->copybitmap,
                              &pointer->copymask, &pointer->copyalpha);
    // A negative hot spot means the middle and one that is too large is pulled back to the last
    // pixel: with a width of 32, -1 gives 16 and 40 gives 31.
    int32_t hotx = picture.hotx < 0 ? picture.width / 2 : std::min(picture.hotx, picture.width - 1);
    int32_t hoty = picture.hoty < 0 ? picture.height / 2 : std::min(picture.hoty, picture.height - 1);
    // The mask or alpha channel travels in the alpha bytes.
    uint32_t *pixels = ExportBitMapARGB(picture.bitmap, 0, 0, picture.width, picture.height, picture.mask,
                                        picture.alpha, -1, 1, 0);
    if (!pixels) return ERR_MEM;
    // Width and height are passed by address, so the size kept in the record is the one left there
    // by this call. The exported pixels are freed whether or not it succeeds.
    int error = CreatePointerImage(pixels, hotx, hoty, &pointer->image, &pointer->width, &pointer->height);
    FreeMemory(pixels);
    return error ? ERR_POINTERIMG : 0;
}

int SetHidden(int32_t hidden) {
    if (RecordsPointer()) {
        VideoRecording->pointerhidden = hidden;
        return 0;
    }
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return 0;
    // Stored even while the display is closed; the platform is told just when it is open.
    display->pointerhidden = hidden;
    if (display->state == DISPSTATE_OPEN) SetPointerVisibility(display, !hidden);
    return 0;
}

}  // namespace

int FindPointer(const qvidinfo *id, pointerinfo **found) {
    for (pointerinfo *p = PointerList; p; p = p->next) {
        // Handle and number must both match: an automatic id has number 0 and its record's
        // address, a numbered one has a null handle.
        if (p->freed || p->header.id.handle != id->handle || p->header.id.number != id->number) continue;
        *found = p;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDPOINTER;
}

int FreePointerByID(vmstateinfo *vm, const qvidinfo *id, int32_t mustexist) {
    pointerinfo *pointer;
    int error = FindPointer(id, &pointer);
    if (error) return mustexist ? error : 0;
    // A pointer in use can't be destroyed yet. Its id is changed to its own address, which frees
    // the number for a new pointer at once.
    if (IsShown(pointer)) {
        // Still shown: it goes at the next SetPointer.
        pointer->header.id = {0, pointer};
        pointer->freed = 1;
        return 0;
    }
    Unlink(pointer);
    FreePointerRecord(vm, pointer);
    return 0;
}

void ReleasePointerImagesOfList() {
    for (pointerinfo *p = PointerList; p; p = p->next) {
        FreePointerImage(p->image);
        // Cleared so that FreePointerData doesn't free the same image again later.
        p->image = nullptr;
    }
}

void FreePointers(vmstateinfo *vm) {
    while (pointerinfo *pointer = PointerList) {
        PointerList = pointer->next;
        // The display and the recording must let go of the pointer before its record and bitmaps
        // are freed, or they would keep addresses of released memory.
        ForgetDisplayPointer(pointer);
        if (VideoRecording && pointer->copybitmap && VideoRecording->pointer.bitmap == pointer->copybitmap)
            VideoRecording->pointer = {};
        FreePointerRecord(vm, pointer);
    }
}

int CreatePointer(vmstateinfo *vm) {
    CheckArgs(vm, 3, -1, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t type = CheckIntegerArg(vm, 2);
    if (!isnil) {
        qvidinfo old{number, nullptr};
        // Makes room for the new pointer under the same number. The 0 means that it is no error
        // when no such pointer exists.
        FreePointerByID(vm, &old, 0);
    }
    // Made aside and listed only once everything succeeded.
    pointerinfo made{};
    if (type == POINTER) {
        made.kind = CheckIntegerArg(vm, 3);
        // Scripts can't ask for STDPTR_CUSTOM here; that kind is set by the brush and sprite
        // branch.
        if (made.kind != STDPTR_SYSTEM && made.kind != STDPTR_BUSY) return ERR_WRONGUSAGE;
        made.width = made.height = STDPTR_SIZE;
    } else if (type == BRUSH || type == SPRITE) {
        pointerpictureinfo picture{};
        if (int error = ReadPointerPicture(vm, type, &picture)) return error;
        made.kind = STDPTR_CUSTOM;
        if (int error = MakeCustomPointer(picture, &made)) {
            FreePointerData(vm, &made);
            return error;
        }
    } else {
        return ERR_WRONGUSAGE;
    }
    auto *pointer = static_cast<pointerinfo *>(NewListedObject(reinterpret_cast<void **>(&PointerList),
                                                               sizeof(pointerinfo), POINTER, number, isnil));
    if (!pointer) {
        FreePointerData(vm, &made);
        return ERR_MEM;
    }
    // NewListedObject has already filled in the type, the id and the link. They are carried over
    // first because the assignment below overwrites the whole record.
    made.header = pointer->header;
    made.next = pointer->next;
    *pointer = made;
    return ReturnNewObject(vm, pointer, isnil);
}

int SetPointer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    pointerinfo *pointer;
    if (int error = FindPointer(&id, &pointer)) return error;
    if (RecordsPointer()) {
        videorecordinginfo *recording = VideoRecording;
        if (pointer->kind == STDPTR_CUSTOM)
            recording->pointer = {pointer->copybitmap, pointer->copymask, pointer->copyalpha};
        else
            recording->pointer =
                pointer->kind == STDPTR_BUSY ? recording->busypointer : recording->systempointer;
    } else if (displayarrayinfo *display = CurrentDisplay()) {
        display->pointer = pointer;
        // Setting a pointer also makes it visible again after HidePointer.
        display->pointerhidden = 0;
        if (display->state == DISPSTATE_OPEN) InstallDisplayPointer(display, pointer->image, pointer->kind);
    }
    // Pointers freed while shown go once nothing shows them.
    for (pointerinfo *p = PointerList, *next; p; p = next) {
        // Read before p may be freed. The sweep comes after the switch above, so the pointer that
        // was just replaced can go in the same call.
        next = p->next;
        if (!p->freed || IsShown(p)) continue;
        Unlink(p);
        FreePointerRecord(vm, p);
    }
    return 0;
}

int FreePointer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return FreePointerByID(vm, &id, 1);
}

int HidePointer(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return SetHidden(1);
}

int ShowPointer(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    return SetHidden(0);
}

int MovePointer(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t x = CheckIntegerArg(vm, 1), y = CheckIntegerArg(vm, 2);
    if (VideoRecording) return 0;
    displayarrayinfo *display = CurrentDisplay();
    const pointerinfo *current = display ? static_cast<const pointerinfo *>(display->pointer) : nullptr;
    // The pointer's size goes into resolving special positions such as CENTER; a display without a
    // pointer set counts as having one of the standard size.
    x = ResolveSpecialX(x, current ? current->width : STDPTR_SIZE, 0, 0);
    y = ResolveSpecialY(y, current ? current->height : STDPTR_SIZE, 0, 0);
    if (!display || display->state != DISPSTATE_OPEN) return 0;
    // Script positions are in the display's own pixels; the window may be scaled.
    double scalex = display->scalex > 0 ? display->scalex : 1.0;
    double scaley = display->scaley > 0 ? display->scaley : 1.0;
    // With a horizontal scale of 2, script position 100 becomes 200 in the window. A scale of zero
    // or less counts as 1.
    WarpDisplayPointer(display, NumberIntegerView(x * scalex), NumberIntegerView(y * scaley));
    return 0;
}

// Reports the display's own flag; without a display the pointer counts as not hidden.
int32_t IsPointerHidden(const displayarrayinfo *display) {
    return display ? display->pointerhidden : 0;
}

}  // namespace qv
