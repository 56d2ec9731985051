// The brush store: the list of brushes (graphics/brushrecord.h), how they are made from ready parts, from
// nothing, from pixels and from other brushes, found with their access rules, and freed; the copy-on-write
// that keeps layers showing an old picture while the script changes or frees a brush; pending brushes made
// before the first display opened; and hardware brushes following their display through a reopen.
// Errors are returned, never raised. Script thread only.
#pragma once
#include <cstdint>

#include "graphics/brushrecord.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;

// Installs FindBrush in the graphics core; NULL-safe to call again.
void InstallBrushStore();
void UninstallBrushStore();

// FindBrush with every rule of the store (graphics/brushrecord.h).
int32_t FindBrushRecord(vmstateinfo *vm, const qvidinfo *id, brushinfo **brush, int32_t flags);
// ERR_MODIFYABR when the brush with that id is the current drawing target (selected itself, or its mask
// or alpha channel).
int32_t CheckBrushNotOutput(const qvidinfo *id);

// Appends a record built from ready parts and takes them over; an automatic id (non-NULL handle) gets the
// record's address as handle, written back into *id. 0 or ERR_MEM (the caller still owns the parts then).
int32_t AddBrush(qvidinfo *id, int32_t kind, int32_t width, int32_t height, int32_t rowlength,
                 int32_t transformed, imagesourceinfo *source, bitmapinfo *bitmap, int32_t transparent,
                 bitmapinfo *mask, bitmapinfo *alpha, const qvidinfo *displayid, brushinfo **out);
// Frees the brush by id. A brush that layers show stays as an anonymous freed record and its number is
// free at once. Missing: 0 with raise 0 (a number still sets the error number), else FindBrush's error.
// ERR_LOCKEDOBJ for a brush held by another running command, or, with raise 0 (a command freeing the old
// brush of an id it makes anew), for a number another command is making a brush under.
int32_t DeleteBrush(vmstateinfo *vm, const qvidinfo *id, int32_t raise);
// Frees every freed record that no layer shows any more.
void FreeOrphanedBrushes(vmstateinfo *vm);
// Library shutdown: every record.
void FreeAllBrushes(vmstateinfo *vm);
// Called with every record the store frees, locked or not, while its bitmaps are still there; one hook,
// NULL for none. Whoever holds a brush's pixels past its record lets go of them there.
using brushfreehook = void (*)(brushinfo *brush);
void SetBrushFreeHook(brushfreehook hook);

// A copy of the brush under *newid (automatic ids written back), as a hardware bitmap for the display when
// asked and offered. 0 or an error code; nothing is left made on failure.
int32_t DuplicateBrush(vmstateinfo *vm, const brushinfo *source, qvidinfo *newid, int32_t hardware,
                       int32_t smoothscale, displayarrayinfo *display, brushinfo **out);
// DuplicateBrush in software: the copy that layers keep.
int32_t CopyBrushForLayers(vmstateinfo *vm, void *brush, qvidinfo *newid);

// Flags of CreateBlankBrush.
enum : int32_t {
    BLANK_MASK = 1,
    BLANK_ALPHA = 2,
    BLANK_CLEAR = 4,   // mask and alpha start invisible
    BLANK_NOFILL = 8,  // the bitmap is not filled with the colour
    BLANK_HARDWARE = 16,
    BLANK_SMOOTH = 32,
};
// The placeholder transparent colour of brushes that got a mask without a colour.
inline constexpr int32_t BLANK_TRANSPARENT = 0xAFC0DE;
// A new brush of one colour. 0, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA or ERR_MEM.
int32_t CreateBlankBrush(qvidinfo *id, int32_t width, int32_t height, uint32_t colour, int32_t flags,
                         displayarrayinfo *display, brushinfo **out);

// The rectangle of a picture (rows fullwidth pixels long) and of its alpha plane. When it is the whole
// picture the inputs come back as they are; else *outpixels is a new array (FreeMemory) and *outalpha a
// new plane when there was one. 0, ERR_MEM or ERR_ALLOCALPHA.
int32_t CropARGBPixels(const uint32_t *pixels, bitmapinfo *alpha, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t fullwidth, int32_t fullheight, const uint32_t **outpixels,
                       bitmapinfo **outalpha);

// A new array (FreeMemory) of width x height pixels (rows rowlength apart) with the alpha plane's bytes as
// their alpha bytes: what a video bitmap takes. NULL when out of memory.
uint32_t *MergeAlphaPlane(const uint32_t *pixels, int32_t rowlength, bitmapinfo *alpha, int32_t width,
                          int32_t height);

// Gives every pending brush (made in the preload phase) its bitmaps. With defer, brushes wanting a
// hardware bitmap of an adapter that makes bitmaps for displays wait for a later call.
int32_t CreatePendingBrushBitmaps(vmstateinfo *vm, int32_t defer);
// The display is freed for good: its hardware brushes go.
void FreeDisplayHardwareBrushes(vmstateinfo *vm, displayarrayinfo *display);
// The display's window closes to reopen: its hardware brushes keep their pixels in memory.
int32_t SaveHardwareBrushes(displayarrayinfo *display);
// The window reopened: brushes with kept pixels get bitmaps again, in software when the display offers
// no hardware bitmaps any more.
int32_t RestoreHardwareBrushes(displayarrayinfo *display);

// The bitmap, mask and alpha of a plain software raster brush: 1, or 0 for hardware, vector, pending or
// missing brushes.
int32_t GetBrushBitmaps(vmstateinfo *vm, const qvidinfo *id, bitmapinfo **bitmap, bitmapinfo **mask,
                        bitmapinfo **alpha, int32_t *width, int32_t *height);

}  // namespace qv
