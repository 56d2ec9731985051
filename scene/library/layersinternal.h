// What the files of the layers library share: the style engine's entries, the collision test, the dump,
// and the media operations that anim and video layers need.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct bgpicinfo;

// The style engine's operation behind SetLayerXYFrame installed, and removed with the scratch buffers.
void InstallLayerStyles();
void RemoveLayerStyles(vmstateinfo *vm);
// The stack that queries of layers read: the display's shown BGPic while a brush, anim, mask or alpha
// channel is the output and the layers were on when that began, else the current output with layers on.
// 0 or ERR_NOLAYERS.
int32_t FindQueryStack(bgpicinfo **bgpic);
// GetAttribute's answers about layers installed; removed.
int AddLayerAttributeAnswer();
void RemoveLayerAttributeAnswer();
// GetLayerStyle(layer): pushes the layer's style table. 1 or an error code.
int PushLayerStyle(vmstateinfo *vm);
// Collision(kind, ...): *result 1 when the two images collide. 0 or an error code.
int32_t TestCollision(vmstateinfo *vm, int32_t *result);
// The DumpLayers listing of the stack for item 0 (base), 1 (unscaled) or 2 (current).
void PrintLayerDump(const bgpicinfo *bgpic, int32_t which);
// t[key] = the value on top of the stack, with t just below it; pops the value.
void SetFieldFromTop(vmstateinfo *vm, const char *key);

// What the text keys of one style table read: a copy of the layer's text with its new values (owned),
// whether the text changed, whether a PRINT cursor was given, and the shadow and border switches of
// "fontstyle" (-1: not switched).
struct textlayerinfo;
struct transforminfo;
struct displayoptionsinfo;
struct textlayerreadinfo {
    textlayerinfo *text;
    int32_t itemchanged, cursorgiven;
    int32_t shadow, border;
};
// The keys of a TEXTOUT or PRINT layer (newtype) read for the layer, which may be of another type. 0 or an
// error code (ERR_MISSINGPARAMTR: a layer that was no text layer needs "text"); r->text is then freed by
// FreeTextLayerRead as well.
int32_t ReadTextLayerKeys(vmstateinfo *vm, int t, const qvLayer *layer, int32_t newtype,
                          textlayerreadinfo *r);
void FreeTextLayerRead(textlayerreadinfo *r);
// A text layer of the type made from the read text at x, y, replacing the layer at the stack position.
int32_t RecreateTextLayer(vmstateinfo *vm, int32_t position, int32_t type, const textlayerreadinfo *r,
                          int32_t x, int32_t y, const transforminfo *T, displayoptionsinfo *O);
// The text keys of a text layer's base item, set in the table on top of the stack.
void PushTextLayerKeys(vmstateinfo *vm, const layeriteminfo *base);

// InsertLayer's core: a layer of the type (BRUSH, ANIM, TEXTOBJECT, VIDEO) showing the object at x, y at
// the stack position (0 or beyond the top: on top), hidden or not, refreshed unless norefresh; *out (may
// be NULL) the new layer. 0 or an error code (ERR_INVINSERT for a negative position).
int32_t InsertLayerAt(vmstateinfo *vm, int32_t position, int32_t type, const qvidinfo *id, int32_t x,
                      int32_t y, int32_t norefresh, int32_t hidden, qvLayer **out);

// Move lists (object type OBJECT_MOVELIST): their list registered and their GetAttribute answer, or
// freed; the four commands of the layers table that record and perform them.
inline constexpr int32_t OBJECT_MOVELIST = 51;
int InitLayerMoves();
void FreeLayerMoves(vmstateinfo *vm);
int AddMove(vmstateinfo *vm);
int ClearMove(vmstateinfo *vm);
int DoMove(vmstateinfo *vm);
int NextFrame(vmstateinfo *vm);

// Anim layers (animlayers.cpp): CreateLayer's blank anim of frames frames, filled with colour, with a
// mask or an alpha plane (invisible with clear), shown at x, y and living with its layer; and
// ModifyLayerFrames. 0 or an error code.
int32_t CreateAnimLayer(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height, int32_t frames,
                        uint32_t colour, int32_t mask, int32_t alpha, int32_t clear);
int32_t ChangeAnimLayerFrames(vmstateinfo *vm, qvLayer *layer, int32_t count, int32_t position);
// Video layers: the video library's operations behind them (videolayers.h); ERR_INTERNAL without it.
int32_t InsertVideoLayer(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t position,
                         int32_t hidden);
enum : int32_t {
    VIDEOLAYER_PLAY,
    VIDEOLAYER_STOP,
    VIDEOLAYER_PAUSE,
    VIDEOLAYER_RESUME,
    VIDEOLAYER_SEEK,
    VIDEOLAYER_VOLUME,
};
int32_t VideoLayerOperation(vmstateinfo *vm, qvLayer *layer, int32_t operation, int32_t value);

}  // namespace qv
