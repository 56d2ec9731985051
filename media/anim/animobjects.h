// The anim library's side of anim objects: making and freeing records, disposal with its delayed free
// for anims that layers still show, copies, and frames decoded from disk anims' readers.
#pragma once
#include <cstdint>

#include "images/animrecord.h"

namespace qv {

// The anim whose frame the current display draws into (SelectAnim), or NULL.
const animinfo *SelectedAnim();
// A frame of width x height filled with colour; with mask a mask plane, with alpha an alpha plane, both
// fully visible, or fully invisible with clear. 0, ERR_BITMAP, ERR_ALLOCMASK or ERR_ALLOCALPHA; nothing
// is left made on failure.
int32_t MakeBlankFrame(int32_t width, int32_t height, uint32_t colour, int32_t mask, int32_t alpha,
                       int32_t clear, animframeinfo *frame);
// Shows frame 1 of the anim at x, y on the current output as a layer, with the display options at script
// argument optindex (0: none). 0 or the display routine's error.
int32_t InsertAnimLayer(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t optindex);
// Frees everything the anim owns (frames, raw frames to the reader, file name, reader, object data) but
// not the record.
void FreeAnimContents(vmstateinfo *vm, animinfo *anim);
// Frees the anim of id. ERR_MODIFYAANIM when it is the selected output, ERR_LOCKEDOBJ while locked or held
// by a running command (kernel/holds.h). An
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
// Once the first display is open: the raw frames of anims made before it become bitmaps and masks, and
// the readers they came from are closed. 0 or the first bitmap error.
int32_t RealizeAnimFrames();
// Decodes frame index of a disk anim (see animservicesinfo).
int32_t DecodeDiskAnimFrame(animinfo *anim, int32_t index, int32_t noscale, bitmapinfo **image,
                            bitmapinfo **mask, bitmapinfo **alpha);
// Installs the copy and decoding operations for the lower folders' lookups.
void RegisterAnimServices();

}  // namespace qv
