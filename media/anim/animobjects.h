// The anim library's side of anim objects: making and freeing records, disposal with its delayed free
// for anims that layers still show, copies, and frames decoded from disk anims' readers.
#pragma once
#include <cstdint>

#include "images/animrecord.h"

namespace qv {

// Appends a new anim of width x height (both sizes) taking over frames (count entries, may be NULL for a
// disk anim). An automatic id (non-NULL handle) gets the record's address. 0 or ERR_MEM.
int32_t CreateAnimRecord(qvidinfo *id, int32_t width, int32_t height, animframeinfo *frames, int32_t count,
                         int32_t transparency, int32_t loadalpha, int32_t fromdisk, int32_t deinterlace,
                         animinfo **out);
// Frees everything the anim owns (frames, raw frames to the reader, file name, reader, object data) but
// not the record.
void FreeAnimContents(vmstateinfo *vm, animinfo *anim);
// Frees the anim of id. ERR_MODIFYAANIM when it is the selected output, ERR_LOCKEDOBJ while locked. An
// anim that layers show is only marked: its id becomes {0, its address} and FreePendingAnims frees it once
// no layer shows it. Not found: with report ERR_FINDARRAY / ERR_FINDANIM, else 0.
int32_t DisposeAnim(vmstateinfo *vm, const qvidinfo *id, int32_t report);
void FreePendingAnims(vmstateinfo *vm);
void FreeAllAnims(vmstateinfo *vm);
// A new anim equal to source under *newid (memory frames copied; a disk anim gets a reader of its own on
// the same file). 0, ERR_MEM, a bitmap error or the reader's error; nothing is left on failure.
int32_t CloneAnim(vmstateinfo *vm, animinfo *source, qvidinfo *newid, animinfo **out);
// ModifyAnimFrames and ModifyLayerFrames: count > 0 inserts black frames (fully visible where the anim's
// first frame has a mask or alpha plane), count < 0 removes frames, at the 1-based position (0: at the
// end). The command form (forlayer 0) checks the lock and gives layers a copy first; forlayer finds anims
// kept for layers. 0, ERR_ANIMDISK, ERR_WRONGUSAGE (count 0, a negative position, removing every frame, a
// run past the end), ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA or the lookup's error; a failure
// leaves the anim as it was.
int32_t ResizeAnimFrameList(vmstateinfo *vm, const qvidinfo *id, int32_t count, int32_t position,
                            int32_t forlayer);
// Decodes frame index of a disk anim (see animservicesinfo).
int32_t DecodeDiskAnimFrame(animinfo *anim, int32_t index, int32_t noscale, bitmapinfo **image,
                            bitmapinfo **mask, bitmapinfo **alpha);
// Installs the copy and decoding operations for the lower folders' lookups.
void RegisterAnimServices();

}  // namespace qv
