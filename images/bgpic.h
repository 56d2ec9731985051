// The background-picture (BGPic) store: the list of BGPics, how they are made, found and freed, the
// copy-on-write that keeps layers showing an old picture while the script changes or frees it, the
// queries with which every object library asks whether a layer uses one of its objects, the bitmaps of a
// BGPic made from a decoded picture and a fill, scaling, and the display's two background buffers. The
// record is bgpicinfo (records/display.h). Script thread only.
#pragma once
#include <cstdint>

#include "records/display.h"

namespace qv {

struct vmstateinfo;
struct qvLayer;
struct videoinfo;

extern bgpicinfo *BGPicList;

// Flags of FindBGPic.
enum : int32_t { FINDBGPIC_MODIFY = 1, FINDBGPIC_FREED = 2, FINDBGPIC_NOCOPY = 4 };

// Installs the store's answers in the graphics core (graphics/displayrecords.h).
void InstallBGPicStore();

// ---- Store ----
// Appends a zeroed record whose three sets are the triple and whose three sizes are width x height; an
// automatic id (non-NULL handle) gets the record's address as handle. The record takes over everything it
// is given (the fill's texture bitmap too). 0 or ERR_MEM (nothing is taken then).
int32_t AddBGPic(qvidinfo *id, int32_t kind, int32_t width, int32_t height, int32_t rowlength,
                 imagesourceinfo *source, bitmapinfo *bitmap, uint32_t *palette, int32_t transparent,
                 bitmapinfo *mask, bitmapinfo *alpha, const fillstyleinfo *fill, bgpicinfo **out);
// FINDBGPIC_MODIFY: the caller will change the picture (ERR_LOCKEDOBJ while locked or held; layers that
// show it move to a copy unless FINDBGPIC_NOCOPY); FINDBGPIC_FREED: freed records count too. ERR_FINDARRAY
// for an automatic id, ERR_FINDBGPIC with the number.
int32_t FindBGPic(vmstateinfo *vm, const qvidinfo *id, bgpicinfo **out, int32_t flags);
// ERR_MODIFYABGPIC when it is the current output, ERR_LOCKEDOBJ (locked or held; without reportmissing
// also a number another command is making a BGPic under); a BGPic shown or used by layers stays as an
// anonymous freed record, its number free at once. Missing: 0, or with reportmissing FindBGPic's error.
int32_t DeleteBGPic(vmstateinfo *vm, const qvidinfo *id, int32_t reportmissing);
// Everything the record owns, not the record.
void FreeBGPicData(vmstateinfo *vm, bgpicinfo *bgpic, int32_t layerflag);
// The event library installs how a BGPic's buttons are freed (each through its own free, so that nothing
// keeps pointing at them); NULL while it is not started.
void SetBGPicButtonFreer(void (*freer)(vmstateinfo *vm, bgpicinfo *bgpic));
// The bitmaps of the base and current sets that are not also in a set further down; those sets then
// point at the next set down.
void FreeBGPicScaledBitmaps(bgpicinfo *bgpic);
// The current set's bitmaps that are not also the base or master ones freed; the base set becomes current.
void ResetBGPicToBase(bgpicinfo *bgpic);
// Frees the freed records that no display shows and no layer uses.
void FreeOrphanedBGPics(vmstateinfo *vm);
// Library shutdown.
void FreeAllBGPics(vmstateinfo *vm);
void GetBGPicSize(const bgpicinfo *bgpic, int32_t *width, int32_t *height);
// 1 when a display shows it.
int32_t IsBGPicShown(const bgpicinfo *bgpic);
// The BGPic the current display's output selection draws into (as layers, or into its picture in any
// mode), or NULL.
const bgpicinfo *SelectedBGPic();

// ---- Copy-on-write and queries ----
// Makes a copy of object under *newid (an automatic id) for the layers that show it. 0 or an error.
using layercopyfunc = int32_t (*)(vmstateinfo *vm, void *object, qvidinfo *newid);
// When a layer shows the object (IsObjectUsedByLayer, graphics/layerops.h), a copy is made, every layer
// that shows it is pointed at the copy and its handle is reported (NULL when no layer shows the object);
// the caller marks the copy freed.
int32_t DetachObjectFromLayers(vmstateinfo *vm, int32_t type, const qvidinfo *id, layercopyfunc copy,
                               void *object, void **newhandle);
// The copy function of BGPics: a full copy appended under *newid.
int32_t CopyBGPicForLayers(vmstateinfo *vm, void *bgpic, qvidinfo *newid);
bgpicinfo *FindBGPicOfLayer(const qvLayer *layer);
int32_t CountAllLayers();
// The display whose shown BGPic has a layer showing the video, or NULL.
displayarrayinfo *FindVideoLayerDisplay(const void *video);
// Removes the video's own sprite-list entry from the BGPic that holds it.
void DetachVideoFromBGPics(const videoinfo *video);
// The shown BGPic's sprites drawn through the region lose it; their area is shown again.
void ForgetClipRegionInSprites(vmstateinfo *vm, const clipregioninfo *region);
int32_t IsRectUnderSprites(const bgpicinfo *bgpic, int32_t x, int32_t y, int32_t width, int32_t height);

// ---- Bitmaps ----
// With pixels: the bitmap and, from the transparent colour, a mask; composed over the fill (if any) into
// an opaque bitmap when the picture has a mask or *alpha. Without pixels: the fill alone. *alpha is taken
// over. 0, ERR_BITMAP or the errors of making the bitmaps.
int32_t CreateImageBitmaps(vmstateinfo *vm, const uint32_t *pixels, fillstyleinfo *fill, int32_t transparent,
                           int32_t width, int32_t height, int32_t rowlength, bitmapinfo **bitmap,
                           bitmapinfo **mask, bitmapinfo **alpha);
// Whether the fill paints every pixel 0: without pixels CreateImageBitmaps then leaves the fresh memory
// as it came.
bool FillPaintsBlack(const fillstyleinfo *fill);
// Makes the bitmaps of records that hold only an image source (made before the first display opened).
int32_t CreatePendingBGPicBitmaps(vmstateinfo *vm);
// The picture at a new size: kind 1 rendered again (from its source, or the fill alone), kind 0 the
// master set scaled. Outs are new objects.
int32_t RenderBGPicAtSize(vmstateinfo *vm, int32_t kind, bitmapinfo *bitmap, bitmapinfo *mask,
                          bitmapinfo *alpha, imagesourceinfo *source, int32_t width, int32_t height,
                          fillstyleinfo *fill, int32_t newwidth, int32_t newheight, int32_t smooth,
                          bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha);
// A BGPic made of a fill takes a new one: it is stored (another texture brush drops the cached texture)
// and painted again over the current, base and master bitmaps. 0 or the error of finding the texture
// brush.
int32_t RefillBGPic(vmstateinfo *vm, bgpicinfo *bgpic, const fillstyleinfo *fill);
// KEEPASPRAT in width or height follows the base size's ratio; the new picture becomes base and current.
int32_t ResizeBGPic(vmstateinfo *vm, bgpicinfo *bgpic, int32_t width, int32_t height, int32_t smooth);

// ---- Display buffers ----
// Frees and makes again the display's background and composition buffers at the BGPic's current size
// and copies the picture in; then the display adapter's ChangeBufferSize. 0, ERR_BITMAP or the adapter's.
// blank: the caller knows the picture holds only 0 (made from fresh memory, nothing drawn since), so the
// buffers start cleared and nothing is copied.
int32_t AllocDisplayBuffers(displayarrayinfo *display, bgpicinfo *bgpic, int32_t blank = 0);
// The bitmap to redraw from: the background buffer for a BGPic without layers and sprites, else the
// composition buffer with everything composed.
bitmapinfo *RenderDisplayBackground(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic);
// Layer scaling: the current set becomes the picture at the display's scale size.
int32_t ScaleBGPicToDisplay(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, int32_t realloc);
// After the display's size changed: its scale factors, and for an auto-scaled BGPic with mask or alpha
// those planes at the scale size (new objects, NULL when none).
int32_t ApplyDisplayScaleToBGPic(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic,
                                 bitmapinfo **mask, bitmapinfo **alpha);
// The rectangle composed with its layers: into the display's composition buffer for the shown BGPic of an
// unscaled current display (*isnew 0), else into a new bitmap of the base size (*isnew 1).
int32_t RenderBGPicArea(vmstateinfo *vm, bgpicinfo *bgpic, int32_t x, int32_t y, int32_t width,
                        int32_t height, bitmapinfo **out, int32_t *isnew);
// x and y (200000 when not given) from a table {x, y} that is the last argument at index; given
// positive values scaled by the display's scale factor.
void ReadBGPicPosition(vmstateinfo *vm, int32_t index, displayarrayinfo *display, int32_t *x, int32_t *y);

// ---- Output records ----
// Fills an output record: with clear it is zeroed first; type BGPIC, the id when given, the selected
// type, object and frame, and the triple and size in all three sets.
void InitOutputRecord(bgpicinfo *record, int32_t type, void *object, int32_t frame, const qvidinfo *id,
                      bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                      int32_t clear);
// The display's output kept while video frames are drawn to the display itself.
struct outputstateinfo {
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t kind, hwtarget;
};
// Keeps the output in *state (NULL: not kept) and points it at the display itself; Restore puts it back.
void SaveOutputState(displayarrayinfo *display, outputstateinfo *state);
void RestoreOutputState(displayarrayinfo *display, const outputstateinfo *state);

}  // namespace qv
