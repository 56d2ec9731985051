// RunTransition: validates the target, picks the type, prepares the new (and old) picture, chooses the
// step routine and runs it step by step, one step per display refresh.
#include <algorithm>
#include <cstring>

#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "draw/text/textobjects.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/coordinates.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/displayobject.h"
#include "images/doublebuffer.h"
#include "images/outputselect.h"
#include "images/showbgpic.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "transitions/asynceffect.h"
#include "transitions/effect.h"
#include "transitions/effecttypes.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

const effecttesthooksinfo *TestHooks = nullptr;

bool IsOpaqueBGPic(const bgpicinfo *b) {
    return b && b->transparent == -1 && !b->mask && !b->alpha;
}

// The rectangle's right and bottom edges lie right of and below 0 and its top-left corner inside the
// output; 64-bit, so that huge positions do not wrap.
bool IsOnScreen(const effectinfo *e) {
    return int64_t(e->x) + e->width > 0 && int64_t(e->y) + e->height > 0 && e->x < e->outputwidth &&
           e->y < e->outputheight;
}

// Ends a BGPic run as a finished one: the whole new picture on screen, the buffers hold the new BGPic.
void CompleteBGPicSwitch(effectinfo *e) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->shownbgpic) return;
    bgpicinfo *b = display->shownbgpic;
    bitmapinfo *picture = e->newpicture ? e->newpicture : RenderDisplayBackground(e->context, display, b);
    if (!picture) return;
    const int32_t w = std::min(picture->width, b->width), h = std::min(picture->height, b->height);
    if (display->displaybitmap && b->bitmap) BlitBitMap(b->bitmap, 0, 0, display->displaybitmap, 0, 0, w, h);
    if (display->seconddisplaybitmap && picture != display->seconddisplaybitmap)
        BlitBitMap(picture, 0, 0, display->seconddisplaybitmap, 0, 0, w, h);
    const bool scaled = display->scaled && display->scaledwidth && display->scaledheight;
    PresentBitMapRect(scaled ? display->seconddisplaybitmap : picture, 0, 0, display, 0, 0, w, h,
                      PRESENT_NODEFER | (scaled ? PRESENT_SCALED : 0));
}

int32_t Fail(effectinfo *e, int32_t code) {
    if (displayarrayinfo *d = CurrentDisplay()) d->bgpictransition = 0;
    if (e->switched) CompleteBGPicSwitch(e);
    FreeEffect(e, 0);
    return code;
}

// Step 3: may the effect draw on what is selected as output? 0 to go on (*keep: the selection stays),
// -1 to end at once without effect, else the error.
int32_t CheckOutputTarget(const effectinfo *e, displayarrayinfo *d, int32_t *keep) {
    *keep = 0;
    const int32_t kind = d->outputkind;
    if (kind == OUTPUT_DISPLAY) return 0;
    auto names = [e](const qvidinfo &id) {
        return id.number == e->objectid.number && id.handle == e->objectid.handle;
    };
    // The BGPic drawn into now, in any selection mode (the selection record may be one that ended).
    if (const bgpicinfo *b = SelectedBGPic()) {
        if (e->kind == FXKIND_BGPIC && names(b->header.id)) return 0;
        // An asynchronous layer effect may draw while the shown BGPic takes new layers.
        if (!e->async || !d->layers || b != d->shownbgpic) return ERR_SELECTBG;
        *keep = 1;
        return 0;
    }
    const bgpicinfo *s = d->selection;
    if (e->kind == FXKIND_BRUSH && !d->swdoublebuffer && !d->hwdoublebuffer &&
        (kind == OUTPUT_BRUSH || kind == OUTPUT_MASK || kind == OUTPUT_ALPHACHANNEL) && s &&
        s->selectedtype == SELECT_BRUSH && names(s->header.id))
        return 0;
    if (int32_t error = CheckOutputIsDisplay(d)) return error;
    return d->refreshbatching ? ERR_BEGINREFRESH : -1;
}

int32_t PrepareBGPic(effectinfo *e, displayarrayinfo *d) {
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(e->context, &e->objectid, &b, 0)) return error;
    if (!IsOpaqueBGPic(b) || !IsOpaqueBGPic(d->shownbgpic)) return ERR_WRONGUSAGE;
    e->startoutput = CurrentOutput();
    bgpicinfo *old = d->shownbgpic;
    int32_t error =
        ShowBGPic(e->context, &e->objectid, e->bgpicx, e->bgpicy, 1, &e->newpicture, &e->oldsnapshot);
    e->switched = d->shownbgpic != old;
    if (error) return error;
    e->ownpicture = 1;
    e->width = e->newpicture->width;
    e->height = e->newpicture->height;
    // Redraws during the effect show the old picture.
    for (bitmapinfo *buffer : {d->displaybitmap, d->seconddisplaybitmap})
        if (buffer)
            BlitEffectClipped(e->oldsnapshot, 0, 0, buffer, 0, 0, e->width, e->height, e->oldsnapshot->width,
                              e->oldsnapshot->height, buffer->width, buffer->height);
    if (TestHooks && TestHooks->afterswitch) return TestHooks->afterswitch(e);
    return 0;
}

// The run goes on as one that shows the top layer, which the engine has just inserted.
int32_t ContinueAsTopLayer(effectinfo *e, displayarrayinfo *d) {
    e->kind = FXKIND_LAYER;
    e->objectid = {CountLayers(CurrentOutput()), nullptr};
    e->insertedlayer = 1;
    return PrepareLayerTarget(e, d);
}

// The object becomes the new top layer, hidden until the first step uncovers it. The layer takes bitmap
// (NULL: it shows the object).
int32_t InsertTargetLayer(effectinfo *e, displayarrayinfo *d, int32_t type, int32_t sx, int32_t sy,
                          bitmapinfo *bitmap) {
    displayoptionsinfo O{};
    GetDefaultDisplayOptions(&O);
    if (int32_t error = InsertObjectLayer(e->context, type, &e->objectid, 0, sx, sy, e->x, e->y, e->width,
                                          e->height, nullptr, &O, bitmap, nullptr, nullptr, -1,
                                          ADDLAYER_HIDDEN | ADDLAYER_CALLERDRAWS))
        return error;
    return ContinueAsTopLayer(e, d);
}

int32_t PrepareTextObject(effectinfo *e, displayarrayinfo *d) {
    textobjectinfo *t = nullptr;
    if (int32_t error = FindTextObject(e->context, &e->objectid, &t, 0)) return error;
    t->lockcount++;
    e->usecount = &t->lockcount;
    e->width = t->width;
    e->height = t->height;
    // An empty text object has nothing to uncover, and the stripes would never end on it.
    if (e->width < 1 || e->height < 1 || !t->bitmap) return ERR_BADDIMENSIONS;
    int32_t placewidth, placeheight;
    LogicalOutputSize(&placewidth, &placeheight);
    e->x = ResolveSpecialX(e->x, t->width, placewidth, 0.0) + t->xoffset;
    e->y = ResolveSpecialY(e->y, t->height, placeheight, 0.0) + t->yoffset;
    if (d->layers) {
        displayoptionsinfo O{};
        GetDefaultDisplayOptions(&O);
        if (int32_t error = InsertTextObjectLayer(
                e->context, &e->objectid, e->x - t->xoffset, e->y - t->yoffset, t->basewidth, t->baseheight,
                e->x, e->y, e->width, e->height, nullptr, &O, -1, ADDLAYER_HIDDEN | ADDLAYER_CALLERDRAWS))
            return error;
        return ContinueAsTopLayer(e, d);
    }
    e->newpicture = t->bitmap;
    e->sourcemask = t->mask;
    e->sourcealpha = t->alpha;
    return 0;
}

int32_t PrepareBrush(effectinfo *e, displayarrayinfo *d) {
    brushinfo *brush = nullptr;
    if (int32_t error = FindBrushRecord(e->context, &e->objectid, &brush, 0)) return error;
    brush->lockcount++;
    e->usecount = &brush->lockcount;
    int32_t placewidth, placeheight;
    LogicalOutputSize(&placewidth, &placeheight);
    e->x = ResolveSpecialX(e->x, brush->width, placewidth, 0.0);
    e->y = ResolveSpecialY(e->y, brush->height, placeheight, 0.0);
    e->width = brush->width;
    e->height = brush->height;
    if (e->width < 1 || e->height < 1 || !brush->bitmap) return ERR_BADDIMENSIONS;
    if (d->layers) return InsertTargetLayer(e, d, LAYER_BRUSH, 0, 0, nullptr);
    e->newpicture = brush->bitmap;
    e->sourcemask = brush->mask;
    e->sourcealpha = brush->alpha;
    return 0;
}

// A part of a BGPic: without layers a copy of it is the new picture; with layers it becomes the top
// layer (composed with the BGPic's layers when asked), hidden until the first step.
int32_t PrepareBGPicPart(effectinfo *e, displayarrayinfo *d) {
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(e->context, &e->objectid, &b, 0)) return error;
    b->lockcount++;
    e->usecount = &b->lockcount;
    if (e->partx < 0 || e->party < 0) return ERR_NEGCOORDS;
    // The part is given in the picture's own size, also when a layer-scaled display shows it scaled.
    int32_t width, height;
    LogicalSize(b, &width, &height);
    if (e->partx >= width || e->party >= height) return ERR_COORDSRANGE;
    e->width = int32_t(std::min<int64_t>(e->width, int64_t(width) - e->partx));
    e->height = int32_t(std::min<int64_t>(e->height, int64_t(height) - e->party));
    if (e->width < 1 || e->height < 1 || !b->bitmap) return ERR_BADDIMENSIONS;
    bitmapinfo *part = nullptr;
    if (!d->layers || e->layersoption) {
        if (!(part = AllocPixelBitMap(e->width, e->height, 0, nullptr))) return ERR_BITMAP;
        if (e->layersoption) {
            bitmapinfo *rendered = nullptr;
            int32_t isnew = 0;
            if (int32_t error = RenderBGPicArea(e->context, b, e->partx, e->party, e->width, e->height,
                                                &rendered, &isnew)) {
                FreePixelBitMap(part);
                return error;
            }
            BlitBitMap(rendered, e->partx, e->party, part, 0, 0, e->width, e->height);
            if (isnew) FreePixelBitMap(rendered);
        } else {
            BlitBitMap(b->bitmap, e->partx, e->party, part, 0, 0, e->width, e->height);
        }
    }
    if (!d->layers) {
        e->x = ResolveSpecialX(e->x, e->width, e->outputwidth, 0.0);
        e->y = ResolveSpecialY(e->y, e->height, e->outputheight, 0.0);
        e->newpicture = part;
        e->ownpicture = 1;
        return 0;
    }
    return InsertTargetLayer(e, d, LAYER_BGPICPART, part ? 0 : e->partx, part ? 0 : e->party, part);
}

// Step 9: a transparent source is drawn once over what the display shows, so that the steps copy opaque
// pieces.
int32_t FlattenSource(effectinfo *e) {
    if (e->inlayer || e->kind == FXKIND_BGPIC || (!e->sourcemask && !e->sourcealpha) ||
        IsWholeImageType(e->type) || !IsOnScreen(e))
        return 0;
    bitmapinfo *flat = AllocPixelBitMap(e->width, e->height, 0, nullptr);
    if (!flat) return ERR_BITMAP;
    // Under the picture lies what the display shows without the target layer.
    const int32_t type = e->layer ? e->layer->type : 0;
    if (e->layer) e->layer->type = LAYER_NOOBJECT;
    const int32_t error = SnapshotDisplayArea(e, flat, e->x, e->y, e->width, e->height);
    if (e->layer) e->layer->type = type;
    if (error) {
        FreePixelBitMap(flat);
        return error;
    }
    SafeBlt(e->context, e->newpicture, 0, 0, flat, 0, 0, e->width, e->height, e->width, e->height, e->width,
            e->height, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, e->sourcemask, e->sourcealpha, nullptr);
    if (e->ownmask) FreeMaskBitMap(e->sourcemask);
    if (e->ownalpha) FreeAlphaBitMap(e->sourcealpha);
    if (e->ownpicture) FreePixelBitMap(e->newpicture);
    e->sourcemask = e->sourcealpha = nullptr;
    e->ownmask = e->ownalpha = 0;
    e->newpicture = flat;
    e->ownpicture = 1;
    return 0;
}

int32_t BuildOldPicture(effectinfo *e) {
    if (!NeedsOldPicture(e->type, e->inlayer)) return 0;
    if (e->kind == FXKIND_BGPIC) {
        e->oldpicture = e->oldsnapshot;
        e->oldsnapshot = nullptr;
        return 0;
    }
    if (!(e->oldpicture = AllocPixelBitMap(e->width, e->height, 0, nullptr))) return ERR_BITMAP;
    if (!IsOnScreen(e)) return 0;
    // The outgoing picture leaves the layer out, except where hiding fades or blends it away.
    const int32_t t = e->type, hidden = e->layer ? e->layer->hidden : 0;
    const bool hiding = e->kind == FXKIND_HIDELAYER || e->kind == FXKIND_REMOVELAYER;
    const bool keeps =
        (hiding && (t == 97 || t == 98 || t == 114 || t == 116 || t == 117 || (t >= 134 && t <= 139))) ||
        (t == 115 && !e->inlayer);
    if (e->layer) e->layer->hidden = keeps ? 0 : 1;
    const int32_t error = SnapshotDisplayArea(e, e->oldpicture, e->x, e->y, e->width, e->height);
    if (e->layer) e->layer->hidden = hidden;
    return error;
}

void SetDirectDrawing(effectinfo *e, displayarrayinfo *d) {
    e->targetbitmap = nullptr;
    e->blitflags = SAFEBLT_DISPLAYFIRST;
    e->scaleddisplay = 0;
    if (d->scaled) {
        e->scaleddisplay = d->scaledwidth && d->scaledheight;
        if (e->scaleddisplay) e->blitflags |= SAFEBLT_NOPRESENT;
    }
    // The adapter composes the layers itself: steps draw into the background buffer and show it.
    const int32_t t = e->type;
    if (d->adaptertransitions) {
        e->blitflags = SAFEBLT_DISPLAYFIRST | SAFEBLT_NOPRESENT;
        e->usedisplaybuffer = 1;
    } else if ((t >= 101 && t <= 104) || t == 118 || (t >= 124 && t <= 127)) {
        // A recording takes whole frames: the steps of these types must not reach the screen piecewise.
        e->recording = VideoRecording != nullptr;
        if (e->recording) {
            e->blitflags = SAFEBLT_DISPLAYFIRST | SAFEBLT_NOPRESENT;
            e->usedisplaybuffer = 1;
        }
    }
    if (e->kind == FXKIND_BGPIC && d->layers) e->blitflags |= SAFEBLT_DISPLAYBITMAP;
}

void OutputSize(int32_t *w, int32_t *h) {
    bgpicinfo *out = CurrentOutput();
    *w = out ? out->width : 0;
    *h = out ? out->height : 0;
}

// A resize stopped the run: the layer goes back to how it was before it.
void PutLayerBack(effectinfo *e) {
    bgpicinfo *stack = FindBGPicOfLayer(e->layer);
    if (e->insertedlayer) {
        if (e->inlayer) {
            e->deleteatend = 1;
        } else {
            DeleteLayer(e->context, stack, e->layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
            e->layer = nullptr;
        }
    } else if (e->scrolltype) {
        RepositionLayer(e->context, stack, e->layer, nullptr, e->savedlayerx, e->savedlayery, 0, 0, nullptr);
    } else if (!e->inlayer) {
        e->layer->hidden = e->kind == FXKIND_LAYER ? 1 : 0;
        RepositionLayer(e->context, stack, e->layer, nullptr, 100000, 100000, 0, 0, nullptr);
    } else {
        e->hideatend = 1;
    }
}

int32_t RunSynchronously(effectinfo *e, effectinfo *request, displayarrayinfo *d) {
    vmstateinfo *vm = e->context;
    int32_t w0, h0;
    OutputSize(&w0, &h0);
    if (e->kind == FXKIND_BGPIC) d->bgpictransition = 1;
    for (;;) {
        int code = 0;
        if (ProcessPendingEvents(vm, 2, &code)) {
            if (code) {
                d->bgpictransition = 0;
                return Fail(e, code);
            }
            break;
        }
        int32_t w, h;
        OutputSize(&w, &h);
        if (w != w0 || h != h0) {
            if (!d->scaled) {
                e->stoppedbyresize = 1;
                if (e->kind != FXKIND_BGPIC) request->restart = 1;
                if (d->layerscaled && e->layer) {
                    PutLayerBack(e);
                } else if (request->restart && e->layer && e->insertedlayer) {
                    PutLayerBack(e);  // the run begun again shows the object as a layer of its own
                }
                break;
            }
            w0 = w, h0 = h;
        }
        int32_t done = 0;
        e->steproutine(e, &done);
        if (TestHooks && TestHooks->afterstep) TestHooks->afterstep(e);
        WaitCurrentDisplayRefresh(vm, 0);
        if (done) {
            FinishEffect(e, 1);
            break;
        }
    }
    d->bgpictransition = 0;
    if (!e->stoppedbyresize && e->kind == FXKIND_BGPIC) CompleteBGPicSwitch(e);
    FreeEffect(e, 1);
    return 0;
}

// The effect becomes an async-draw object: its handle goes to the script; with forced async (a playing
// video layer) the command draws its frames to the end itself and returns nothing.
int32_t RunAsynchronously(effectinfo *e) {
    vmstateinfo *vm = e->context;
    asyncdrawinfo *object = nullptr;
    if (int error = AddAsyncDraw(ADF_FX, DrawAsyncEffectFrame, nullptr, FinishAsyncEffect, FreeAsyncEffect,
                                 HandleAsyncEffectMessage, e, &object))
        return Fail(e, error);
    if (!e->forcedasync) {
        PushLightUserData(vm, object);
        return 1;
    }
    const qvidinfo id = object->header.id;
    for (;;) {
        int code = 0;
        if (ProcessPendingEvents(vm, 2, &code)) {
            // Asked to stop: the object stays registered; an error removes it (and frees the effect) first.
            if (code) RemoveAsyncDraw(vm, &id, 0);
            return code;
        }
        const int32_t finish = object->done;
        const int error = DrawAsyncFrame(vm, object, finish);
        if (finish) return 0;
        if (error) {
            RemoveAsyncDraw(vm, &id, 0);
            return error;
        }
        if (TestHooks && TestHooks->afterstep) TestHooks->afterstep(e);
        WaitCurrentDisplayRefresh(vm, 0);
    }
}

}  // namespace

void SetEffectTestHooks(const effecttesthooksinfo *hooks) {
    TestHooks = hooks;
}

void ReadTransitionOptions(vmstateinfo *vm, int32_t index, effectinfo *r) {
    r->type = FXTYPE_RANDOM;
    r->speed = -1;
    r->parameter = FXPARAM_RANDOM;
    r->undolevel = 1;
    struct keyrow {
        const char *key;
        int32_t effectinfo::*field;
    };
    static constexpr keyrow keys[] = {
        {"type", &effectinfo::type},
        {"speed", &effectinfo::speed},
        {"parameter", &effectinfo::parameter},
        {"undolevel", &effectinfo::undolevel},
        {"dx", &effectinfo::x},
        {"dy", &effectinfo::y},
        {"layers", &effectinfo::layersoption},
        {"forcerealtimelayers", &effectinfo::realtimelayers},
        {"async", &effectinfo::async},
        {"noborderfade", &effectinfo::noborderfade},
    };
    for (const keyrow &k : keys)
        GetTableFieldInt(vm, index, k.key, &(r->*k.field), nullptr);
}

int32_t RunTransition(effectinfo *request) {
    // Checked before anything changes: a BGPic run would otherwise switch the display first.
    if (request->type < 0 || request->type > FXTYPE_RANDOM) return ERR_WRONGUSAGE;
    displayarrayinfo *d = CurrentDisplay();
    if (!d || !d->shownbgpic) return ERR_WRONGUSAGE;
    auto *e = static_cast<effectinfo *>(AllocateMemory(sizeof(effectinfo), 1));
    if (!e) return ERR_MEM;
    *e = *request;
    e->initialspeed = e->speed;
    e->restart = 0;
    // The emulated BGPic is drawn from at every step: it may not be freed while the run lasts.
    e->emulatedlocked = 0;
    if (e->bgpicemu && e->emulatedbgpic) {
        e->emulatedbgpic->lockcount++;
        e->emulatedlocked = 1;
    }
    if (e->type == FXTYPE_RANDOMALIAS) e->type = FXTYPE_RANDOM;

    if (DoubleBuffering(d)) {
        if (int32_t error = EndDoubleBufferMode(e->context, d)) return Fail(e, error);
    }
    int32_t keep = 0;
    const int32_t check = CheckOutputTarget(e, d, &keep);
    if (check < 0) {
        FreeEffect(e, 0);
        return 0;
    }
    if (check) return Fail(e, check);
    const bool wholedisplay = e->kind == FXKIND_BGPIC || (e->kind == FXKIND_LAYER && e->bgpicemu);
    if (e->type == FXTYPE_RANDOM) e->type = PickRandomEffectType(wholedisplay);
    if (!wholedisplay && IsDisplayOnlyType(e->type)) e->type = FXTYPE_HSTRIPES;
    if (d->outputkind != OUTPUT_DISPLAY && !keep) {
        if (int32_t error = EndOutputSelection(e->context, d, 0)) return Fail(e, error);
    }
    if (e->reverse) e->type = ReversalPartner(e->type);
    OutputSize(&e->outputwidth, &e->outputheight);

    int32_t error = 0;
    switch (e->kind) {
        case FXKIND_BGPIC: {
            bgpicinfo *b = nullptr;
            if ((error = FindBGPic(e->context, &e->objectid, &b, 0))) break;
            // An empty picture never ends a stripe effect: refused before the display changes.
            if (b->width < 1 || b->height < 1) {
                error = ERR_BADDIMENSIONS;
                break;
            }
            error = PrepareBGPic(e, d);
            break;
        }
        case FXKIND_BRUSH:
            error = PrepareBrush(e, d);
            break;
        case FXKIND_TEXTOBJECT:
            error = PrepareTextObject(e, d);
            break;
        case FXKIND_BGPICPART:
            error = PrepareBGPicPart(e, d);
            break;
        case FXKIND_LAYER:
        case FXKIND_HIDELAYER:
        case FXKIND_REMOVELAYER:
            error = PrepareLayerTarget(e, d);
            break;
        default:
            error = ERR_WRONGUSAGE;
            break;
    }
    if (!error && (e->width < 1 || e->height < 1)) error = ERR_BADDIMENSIONS;
    if (error) return Fail(e, error);
    if ((error = FlattenSource(e)) || (error = BuildOldPicture(e))) return Fail(e, error);
    OutputSize(&e->outputwidth, &e->outputheight);
    SetDirectDrawing(e, d);
    if ((error = FindEffectRoutine(e->type, &e->steproutine, &e->freeroutine))) return Fail(e, error);
    e->phase = EFFECTPHASE_INIT;
    if ((error = e->steproutine(e, nullptr))) return Fail(e, error);
    e->phase = EFFECTPHASE_STEP;
    // A BGPic run switches the display at its end, which only the synchronous run does.
    if (e->async && e->kind != FXKIND_BGPIC) return RunAsynchronously(e);
    return RunSynchronously(e, request, d);
}

static void UnlockEmulatedBGPic(effectinfo *e) {
    if (!e->emulatedlocked) return;
    e->emulatedbgpic->lockcount--;
    e->emulatedlocked = 0;
}

void FinishEffect(effectinfo *e, int32_t completed) {
    if (e->layerprepared) {
        RestoreEffectLayer(e);
        e->layerprepared = 0;
    }
    if (e->usecount) {
        --*e->usecount;
        e->usecount = nullptr;
    }
    UnlockEmulatedBGPic(e);
    qvLayer *layer = e->layer;
    bgpicinfo *stack = layer ? FindBGPicOfLayer(layer) : nullptr;
    if (layer && e->kind == FXKIND_REMOVELAYER) {
        if (completed && layer->border.on) {
            layer->border.fade = 0;
            layer->hidden = 1;
            RefreshLayer(e->context, stack, layer, 0);
        }
        DeleteLayer(e->context, stack, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
        e->layer = nullptr;
    } else if (layer && e->kind == FXKIND_HIDELAYER) {
        layer->hidden = 1;
        if (completed && layer->border.on) {
            layer->border.fade = 0;
            RefreshLayer(e->context, stack, layer, 0);
        }
    } else if (layer && completed && e->fadedlayer) {
        // The last step's fade stops short of full opacity: the shown layer's border and shadow are
        // drawn whole once more.
        layer->border.fade = layer->shadow.fade = 0;
        if (layer->shadow.on) FreeLayerShadowCache(layer);
        RefreshLayer(e->context, stack, layer, 0);
    }
    e->finished = 1;
}

void FreeEffect(effectinfo *e, int32_t completed) {
    if (e->usecount) --*e->usecount;
    UnlockEmulatedBGPic(e);
    if (e->layer) e->layer->effecttarget = 0;
    if (e->layerprepared) RestoreEffectLayer(e);
    if (e->routinestate) {
        if (e->freeroutine) e->freeroutine(e, completed);
        FreeMemory(e->routinestate);
    }
    if (e->ownpicture) FreePixelBitMap(e->newpicture);
    if (e->ownmask) FreeMaskBitMap(e->sourcemask);
    if (e->ownalpha) FreeAlphaBitMap(e->sourcealpha);
    FreePixelBitMap(e->oldpicture);
    FreePixelBitMap(e->oldsnapshot);
    FreeMaskBitMap(e->asyncmask);
    FreeAlphaBitMap(e->asyncalpha);
    if (qvLayer *layer = e->layer) {
        if (e->reverse) {
            if (layer->shadow.on)
                FreeLayerShadowCache(layer);
            else
                FreeLayerFilterCache(layer);
        }
        layer->shadow.fade = layer->border.fade = 0;
        if (!completed && e->kind == FXKIND_LAYER && !e->finished) {
            layer->hidden = 1;
            RefreshLayer(e->context, FindBGPicOfLayer(layer), layer, 0);
        }
    }
    FreeMemory(e);
}

}  // namespace qv
