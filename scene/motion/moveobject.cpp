// The moveobject library: a move job glides its object along the path of scene/motion/movepath.h, as a
// sprite, as a layer (inserted on top first when the object is not shown as one), or, with layers off,
// drawn by the job itself over a saved copy of the display's picture.
#include "scene/motion/moveobject.h"

#include <algorithm>

#include "display/events/eventlib.h"
#include "draw/text/textobjects.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/coordinates.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/layerops.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "graphics/sprites.h"
#include "images/animrecord.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/motion/movejob.h"
#include "scene/motion/movepath.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// Runs script moves: a command's arguments become a job, StartMove resolves the coordinates,
// prepares the path and puts the object at its start, and StepMoveJob then advances path, picture
// and animation frame together. The same step function serves three drivers: the loop inside
// StartMove, an asynchronous drawing object, and an effect that embeds the job. The job record
// carries the shared state, including locks on the source object that are held until FreeMoveJob.
// LookUp must come before the path is prepared, because special coordinates depend on the object's
// size.
bgpicinfo *Output() {
    return CurrentOutput();
}

// Sets the due time to a start time plus a delay in milliseconds. A negative delay counts as 0;
// 1500 becomes 1 second and 500000 microseconds.
void DueAfter(moveinfo *m, int32_t milliseconds, const qvos_timeval *from) {
    m->due = *from;
    const qvos_timeval add{uint32_t(std::max(milliseconds, 0) / 1000),
                           uint32_t(std::max(milliseconds, 0) % 1000) * 1000};
    AddTimeVal(&m->due, &add);
}

// An interval still equal to DEFAULTSPEED means that the script left the pace to the animation, so
// the delay stored for the current frame is asked for. Without an animation that case gives 0.
int32_t FrameDelay(const moveinfo *m) {
    if (m->interval != DEFAULTSPEED) return m->interval;
    return m->anim ? GetAnimFrameDelay(m->anim, m->frame) : 0;
}

// Brush and text object pictures are borrowed from their objects, so the bitmaps are freed only
// when the fetch of an animation frame marked them as owned. The pointers are cleared either way,
// and a null bitmap is what makes DrawDirect fetch the next frame.
void FreePicture(moveinfo *m) {
    if (m->ownedpicture) FreeBitMapTriple(m->bitmap, m->mask, m->alpha);
    m->bitmap = m->mask = m->alpha = nullptr;
    m->ownedpicture = 0;
}

}  // namespace

// Gives back what LookUp and SaveMoveBackground took: the lock counts, the list of source locks,
// both work bitmaps, the path table and the picture. It copes with a job that stopped half way
// through StartMove, since a lock pointer is set only where a count was or is about to be raised.
// The record of an embedded job stays, because it is part of its owner.
void FreeMoveJob(void *job, int32_t) {
    auto *m = static_cast<moveinfo *>(job);
    if (m->lock) --*m->lock;
    if (m->sourcelocks) {
        for (int32_t **l = m->sourcelocks; *l; l++)
            --**l;
        FreeMemory(m->sourcelocks);
    }
    FreePixelBitMap(m->work);
    FreePixelBitMap(m->saved);
    FreeMovePath(&m->path);
    FreePicture(m);
    if (!m->embedded) FreeMemory(m);
}

namespace {

// The work bitmap and the saved copy of the display's picture, at the current output's size.
int32_t SaveMoveBackground(moveinfo *m) {
    // This also runs in the middle of a move when the output has changed size, so the old pair
    // goes first. The pointers are cleared before anything can fail, otherwise FreeMoveJob would
    // free the same bitmaps again.
    FreePixelBitMap(m->work);
    FreePixelBitMap(m->saved);
    m->work = m->saved = nullptr;
    const bgpicinfo *output = Output();
    displayarrayinfo *display = CurrentDisplay();
    if (!output || !display) return ERR_WRONGUSAGE;
    m->outputwidth = output->width, m->outputheight = output->height;
    m->work = AllocPixelBitMap(output->width, output->height, 0, nullptr);
    m->saved = AllocPixelBitMap(output->width, output->height, 0, nullptr);
    if (!m->work || !m->saved) return ERR_BITMAP;
    bitmapinfo *picture = display->drawbitmap ? display->drawbitmap : display->displaybitmap;
    if (picture) BlitBitMap(picture, 0, 0, m->saved, 0, 0, output->width, output->height);
    return 0;
}

// Looks for the job's layer by comparing addresses along the output's list, without reading the
// record, which may already be gone. A job that moves no layer passes.
bool LayerStillThere(const moveinfo *m) {
    if (!m->layer) return true;
    const bgpicinfo *output = Output();
    for (const qvLayer *l = output ? output->layers.first : nullptr; l; l = l->next)
        if (l == m->layer) return true;
    return false;
}

// Draws the object at the path's position over the saved picture; only the union of the old and the new
// rectangle is composed and presented.
int32_t DrawDirect(moveinfo *m) {
    const int32_t x = m->path.x, y = m->path.y;
    // The rectangle covers the old and the new position, cut to the output. Moving a 50 pixel wide
    // object from x 100 to 110 gives left 100 and right 160, so a band of 60 pixels. The sums are
    // 64 bit because a position near the 32-bit limit plus the width would overflow.
    const int64_t left = std::max<int64_t>(0, std::min(m->prevx, x));
    const int64_t top = std::max<int64_t>(0, std::min(m->prevy, y));
    const int64_t right = std::min<int64_t>(int64_t{std::max(m->prevx, x)} + m->width, m->outputwidth);
    const int64_t bottom = std::min<int64_t>(int64_t{std::max(m->prevy, y)} + m->height, m->outputheight);
    // Animation frames are fetched on demand, after FreePicture has dropped the last one. This
    // happens before the test for an empty rectangle, so the frame is fetched even while the
    // object is outside the output.
    if (m->type == MOVE_ANIM && !m->bitmap) {
        int32_t owned = 0;
        if (int32_t error = FetchAnimFrame(m->anim, m->frame, &m->bitmap, &m->mask, &m->alpha, &owned))
            return error;
        m->ownedpicture = owned;
        qvos_timeval now;
        FrameClockNow(&now);
        DueAfter(m, FrameDelay(m), &now);
    }
    if (right <= left || bottom <= top || !m->work || !m->saved) return 0;
    const auto l = int32_t(left), t = int32_t(top), w = int32_t(right - left), h = int32_t(bottom - top);
    const int32_t ow = m->outputwidth, oh = m->outputheight;
    constexpr int32_t kPlain = SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES;
    // The band is first restored from the saved picture, which wipes the object's old position,
    // and then the object is put over it in the work bitmap. The display receives one finished
    // band, so the erased state in between never shows. The output's clip region is applied just
    // to that last blit.
    SafeBlt(m->vm, m->saved, l, t, m->work, l, t, w, h, ow, oh, ow, oh, kPlain, nullptr, nullptr, nullptr);
    if (m->bitmap)
        SafeBlt(m->vm, m->bitmap, 0, 0, m->work, x, y, m->width, m->height, m->width, m->height, ow, oh,
                kPlain, m->mask, m->alpha, nullptr);
    const bgpicinfo *output = Output();
    SafeBlt(m->vm, m->work, l, t, nullptr, l, t, w, h, ow, oh, ow, oh, SAFEBLT_DISPLAYFIRST | m->extraflags,
            nullptr, nullptr, output ? output->clipregion : nullptr);
    return 0;
}

}  // namespace

// Moves the path first, shows the object there, and advances the animation frame last. A sprite or
// a directly drawn animation therefore shows a newly chosen frame with the next step, while a
// layer changes its frame at once. When the path reports its end, the object is still shown at the
// end point before the caller sees done.
int StepMoveJob(void *job, int32_t *done) {
    auto *m = static_cast<moveinfo *>(job);
    *done = 0;
    StepMovePath(&m->path, done);
    const int32_t x = m->path.x, y = m->path.y;
    int32_t error = 0;
    if (m->type == MOVE_SPRITE) {
        // The job counts frames from 0, while sprites and layers count them from 1, hence the + 1
        // here and in the layer's frame change below.
        error = ShowSprite(m->vm, &m->id, x, y, m->frame + 1);
    } else if (m->layer || m->type == MOVE_LAYER) {
        if (m->layer) RepositionLayer(m->vm, Output(), m->layer, nullptr, x, y, 0, 0, nullptr);
    } else {
        error = DrawDirect(m);
    }
    if (m->framechanged) {
        qvos_timeval from = m->due;
        DueAfter(m, FrameDelay(m), &from);
        m->framechanged = 0;
    }
    // DrawDirect above needs the previous position to erase the object, so it is replaced only
    // after drawing.
    m->prevx = x, m->prevy = y;
    if (m->framecount > 0) {
        qvos_timeval now;
        FrameClockNow(&now);
        if (CompareTimeVal(&m->due, &now) < 0) {
            // At most one frame is advanced per step, however late the step comes, and the last
            // frame wraps to the first: with 4 frames the order is 0, 1, 2, 3, 0.
            m->frame = m->frame + 1 >= m->framecount ? 0 : m->frame + 1;
            m->due = now;
            if (m->layer) {
                // The frame change makes a new record in the old one's place; the layer was moved above
                // (x, y read as coordinates here would take the band near 100000 as relative).
                bgpicinfo *output = Output();
                // The index is taken while the old record is still in the list. After the frame
                // change the same index leads to the new record, which the job must hold from then
                // on.
                const int32_t n = GetLayerIndex(output, m->layer);
                if (int32_t frameerror =
                        SetLayerXYFrame(m->vm, m->layer, POSITION_KEEP, POSITION_KEEP, m->frame + 1, 0))
                    error = error ? error : frameerror;
                if (qvLayer *made = GetLayerByIndex(output, n)) m->layer = made, m->id.number = n;
            }
            FreePicture(m);
            m->framechanged = 1;
        }
    }
    return error;
}

namespace {

// The link between a running asynchronous move and the rest of the program. It hands out the layer
// being moved, or null for a sprite or a directly drawn object, and keeps the layer pointer valid
// when a record is replaced. The asynchronous job depends on this, as LayerStillThere is called
// just by the synchronous loop.
intptr_t MoveJobQuery(int32_t message, void *argument, void *userdata) {
    auto *m = static_cast<moveinfo *>(userdata);
    if (message == ADQ_DRAWNOBJECT && argument) {
        *static_cast<void **>(argument) = m->layer;
    } else if (message == 0 && argument && argument == m->layer) {
        // The record is being replaced by the one linked before it, which the job moves from now on.
        m->layer = static_cast<qvLayer *>(argument)->prev;
    }
    return 0;
}

// Turns a script speed into pixels per step: the named speeds give 5, 10 and 15, another positive
// number is taken as it is, and the rest is refused. The path code divides by this value, so 0
// must not get through.
int32_t MapSpeed(int32_t speed, int32_t *pixels) {
    switch (speed) {
        case SLOWSPEED:
            *pixels = 5;
            return 0;
        case NORMALSPEED:
            *pixels = 10;
            return 0;
        case FASTSPEED:
            *pixels = 15;
            return 0;
        default:
            if (speed <= 0) return ERR_WRONGUSAGE;
            *pixels = speed;
            return 0;
    }
}

// Gives the time between frames in milliseconds. A plain number counts in units of 20 ms, so 5
// gives 100 ms, worked out in 64 bits and held at INT32_MAX. For anything but a sprite
// DEFAULTSPEED is passed on unchanged, which FrameDelay reads as the animation's own timing.
int32_t MapFrameInterval(int32_t animspeed, int32_t type) {
    switch (animspeed) {
        case DEFAULTSPEED:
            return type == MOVE_SPRITE ? 60 : DEFAULTSPEED;
        case NORMALSPEED:
            return 60;
        case FASTSPEED:
            return 0;
        case SLOWSPEED:
            return 160;
        default:
            return animspeed >= 0 ? int32_t(std::min<int64_t>(int64_t{animspeed} * 20, INT32_MAX)) : 0;
    }
}

// The object looked up and locked; its size, picture and frame count. ox, oy: a text object's overhang.
int32_t LookUp(vmstateinfo *vm, moveinfo *m, int32_t *ox, int32_t *oy) {
    switch (m->type) {
        case MOVE_BRUSH: {
            brushinfo *brush = nullptr;
            if (int32_t error = FindBrush(vm, &m->id, &brush, 0)) return error;
            m->width = brush->width, m->height = brush->height;
            m->bitmap = brush->bitmap, m->mask = brush->mask, m->alpha = brush->alpha;
            m->lock = &brush->lockcount;
            break;
        }
        // No picture is set here, unlike for brushes and text objects: DrawDirect fetches the
        // frames one at a time if the job has to draw them itself.
        case MOVE_ANIM: {
            animinfo *anim = nullptr;
            if (int32_t error = FindAnim(vm, &m->id, &anim, 0)) return error;
            m->anim = anim, m->width = anim->width, m->height = anim->height;
            m->framecount = anim->framecount, m->tempframes = anim->fromdisk;
            m->lock = &anim->lockcount;
            break;
        }
        case MOVE_TEXTOBJECT: {
            textobjectinfo *object = nullptr;
            if (int32_t error = FindTextObject(vm, &m->id, &object, 0)) return error;
            m->width = object->width, m->height = object->height;
            m->bitmap = object->bitmap, m->mask = object->mask, m->alpha = object->alpha;
            *ox = object->xoffset, *oy = object->yoffset;
            m->lock = &object->lockcount;
            break;
        }
        // A layer has no lock to take, so it can vanish during the move. That is why the
        // synchronous loop checks for it before each step.
        case MOVE_LAYER: {
            const displayarrayinfo *display = CurrentDisplay();
            if (!display || !display->layers) return ERR_NOLAYERS;
            m->layer = Output() ? GetLayerByIndex(Output(), m->id.number) : nullptr;
            if (!m->layer) return ERR_LAYERRANGE;
            m->width = m->layer->base->basewidth, m->height = m->layer->base->baseheight;
            break;
        }
        case MOVE_SPRITE: {
            spriteinfo *sprite = nullptr;
            if (int32_t error = FindSprite(&m->id, &sprite, 0)) return error;
            m->width = sprite->width, m->height = sprite->height, m->framecount = sprite->framecount;
            m->lock = &sprite->lockcount;
            int32_t n = 0;
            while (sprite->sources && sprite->sources[n])
                n++;
            // A sprite's sources are locked along with the sprite. The list has one entry more
            // than there are sources, for the null that ends it.
            if (n) {
                m->sourcelocks =
                    static_cast<int32_t **>(AllocateMemory(sizeof(int32_t *) * size_t(n + 1), 1));
                if (!m->sourcelocks) {
                    // The count has not been raised yet, so the pointer must go, or FreeMoveJob
                    // would lower a lock that was never taken.
                    m->lock = nullptr;
                    return ERR_MEM;
                }
                for (int32_t i = 0; i < n; i++)
                    m->sourcelocks[i] = &sprite->sources[i]->lockcount;
            }
            break;
        }
        default:
            return ERR_WRONGUSAGE;
    }
    // The counts are raised only here, once nothing more can fail, so an error return above leaves
    // them as they were.
    if (m->lock) ++*m->lock;
    if (m->sourcelocks)
        for (int32_t **l = m->sourcelocks; *l; l++)
            ++**l;
    return 0;
}

// A coordinate of a layer within 4999 of 100000: relative to the layer's position.
int32_t LayerRelative(int32_t value, int32_t current) {
    // For a layer at x 200, 100010 gives 210 and 99990 gives 190, while 100000 keeps 200. Values
    // outside the band are absolute or special coordinates and pass through.
    if (value < 95001 || value > 104999) return value;
    return TruncateSaturated(double(value) - double(POSITION_KEEP) + current);
}

// With layers on: the object's lowest layer, or a new top layer showing it; the job becomes a layer move.
int32_t PlaceAsLayer(vmstateinfo *vm, moveinfo *m, int32_t ox, int32_t oy) {
    bgpicinfo *output = Output();
    if (!output) return ERR_LAYERRANGE;
    qvLayer *found = nullptr;
    for (qvLayer *l = output->layers.first; l && !found; l = l->next)
        if (l->type == m->type && l->sourceid.number == m->id.number && l->sourceid.handle == m->id.handle)
            found = l;
    if (!found) {
        transforminfo T;
        displayoptionsinfo O;
        GetDefaultTransform(&T);
        GetDefaultDisplayOptions(&O);
        // The path's start already includes the text object's overhang, which is taken off again
        // for the insertion: a start of 100 with an overhang of -3 is 97 in the path and 100 here.
        const int32_t x = m->path.x, y = m->path.y;
        int32_t error = 0;
        if (m->type == MOVE_TEXTOBJECT) {
            error = InsertTextObjectLayer(vm, &m->id, x - ox, y - oy, m->width, m->height, x - ox, y - oy,
                                          m->width, m->height, &T, &O, -1, ADDLAYER_CALLERDRAWS);
        } else if (m->type == MOVE_ANIM) {
            showcallerinfo caller{};
            caller.T = &T;
            caller.O = &O;
            error = DisplayObject(vm, SHOW_ANIM, &m->id, nullptr, 0, 0, 0, x, y, 0, 0, 0, 0, 0, &caller);
        } else {
            error = InsertObjectLayer(vm, LAYER_BRUSH, &m->id, 0, 0, 0, x, y, m->width, m->height, &T, &O,
                                      nullptr, nullptr, nullptr, -1, ADDLAYER_CALLERDRAWS);
        }
        if (error) return error;
        // The new layer has gone on top, so its index equals the number of layers.
        found = GetLayerByIndex(output, CountLayers(output));
        if (!found) return ERR_LAYERRANGE;
    }
    // From here StepMoveJob takes the layer branch. The lock, the animation and the frame count
    // from LookUp stay in the job, so the source object remains locked and an animation keeps
    // playing in its layer.
    m->type = MOVE_LAYER;
    m->layer = found;
    m->id = qvidinfo{GetLayerIndex(output, found), nullptr};
    return 0;
}

// Validates, looks the object up, prepares the path, places the object and runs the move. 0 (no result),
// 1 (the asynchronous object's handle pushed) or an error code; the job is freed unless it runs on.
int StartMove(vmstateinfo *vm, moveinfo *m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t speed,
              int32_t animspeed) {
    // An embedded job belongs to its effect, which frees it.
    auto end = [m](int32_t error) {
        if (!m->embedded) FreeMoveJob(m, 0);
        return error;
    };
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return end(ERR_WRONGUSAGE);
    // An embedded job skips these checks and also the lookup below: its effect has to supply the
    // type, size and picture itself.
    if (!m->embedded) {
        if (int32_t error = CheckOutputIsDisplay(display)) return end(error);
        if (display->refreshbatching) return end(ERR_BEGINREFRESH);
    }
    if (m->type == MOVE_SPRITE && (display->layers || (Output() && Output()->layers.first)))
        return end(ERR_LAYERSOFF);
    int32_t pixels = 0;
    if (int32_t error = MapSpeed(speed, &pixels)) return end(error);
    // Two copies are needed because the path changes speed as it goes, reversing or slowing it,
    // while nominalspeed stays the measure for the overshoots and the slowing distance.
    m->path.speed = m->path.nominalspeed = pixels;
    m->interval = MapFrameInterval(animspeed, m->type);
    int32_t ox = 0, oy = 0;
    if (!m->embedded)
        if (int32_t error = LookUp(vm, m, &ox, &oy)) return end(error);
    // Relative values must be made absolute before the special coordinates are resolved, and both
    // ends refer to the layer's position before the move.
    if (m->type == MOVE_LAYER) {
        x1 = LayerRelative(x1, m->layer->base->x), x2 = LayerRelative(x2, m->layer->base->x);
        y1 = LayerRelative(y1, m->layer->base->y), y2 = LayerRelative(y2, m->layer->base->y);
    }
    const double ax = m->layer ? m->layer->T.anchorx : 0, ay = m->layer ? m->layer->T.anchory : 0;
    m->path.x = TruncateSaturated(double(ResolveSpecialX(x1, m->width, 0, ax)) + ox);
    m->path.y = TruncateSaturated(double(ResolveSpecialY(y1, m->height, 0, ay)) + oy);
    m->path.x2 = TruncateSaturated(double(ResolveSpecialX(x2, m->width, 0, ax)) + ox);
    m->path.y2 = TruncateSaturated(double(ResolveSpecialY(y2, m->height, 0, ay)) + oy);
    // A move without length ends at once with success and shows nothing. An effect still needs a
    // path to step along, so its start is put 10 pixels up and to the left.
    if (m->path.x == m->path.x2 && m->path.y == m->path.y2) {
        if (!m->embedded) return end(0);
        m->path.x = TruncateSaturated(double(m->path.x) - 10),
        m->path.y = TruncateSaturated(double(m->path.y) - 10);
    }
    // The first step has no earlier position, so the start stands in for it and the first band
    // reaches from the start to the first new point.
    m->prevx = m->path.x, m->prevy = m->path.y;
    // A wave's height is a share of the output's, in the units the path is in.
    int32_t placewidth, placeheight;
    LogicalOutputSize(&placewidth, &placeheight);
    if (int32_t error = PrepareMovePath(&m->path, placeheight)) return end(error);
    m->display = display;
    if (m->layer && Output()) m->id.number = GetLayerIndex(Output(), m->layer);
    if (m->type == MOVE_SPRITE) {
        if (int32_t error = ShowSprite(vm, &m->id, m->path.x, m->path.y, 1)) return end(error);
    } else if (display->layers && !m->layer && !m->embedded) {
        if (int32_t error = PlaceAsLayer(vm, m, ox, oy)) return end(error);
        // The layer may be an existing one that stands elsewhere, so it is brought to the start of
        // the path in either case.
        RepositionLayer(vm, Output(), m->layer, nullptr, m->path.x, m->path.y, 0, 0, nullptr);
    } else if (m->layer) {
        RepositionLayer(vm, Output(), m->layer, nullptr, m->path.x, m->path.y, 0, 0, nullptr);
    } else if (int32_t error = SaveMoveBackground(m)) {
        return end(error);
    }
    qvos_timeval now;
    FrameClockNow(&now);
    DueAfter(m, FrameDelay(m), &now);
    // The effect calls step and free itself, so neither the asynchronous list nor the loop below
    // is used.
    if (m->embedded) {
        m->step = StepMoveJob, m->free = FreeMoveJob;
        return 0;
    }
    // Once added, the job belongs to the asynchronous object, which frees it through FreeMoveJob;
    // it must not go through end any more. If adding fails, it is still ours to free.
    if (m->async) {
        asyncdrawinfo *object = nullptr;
        if (AddAsyncDraw(ADF_MOVEOBJECT, StepMoveJob, nullptr, nullptr, FreeMoveJob, MoveJobQuery, m,
                         &object))
            return end(ERR_MEM);
        return PushObjectID(vm, &object->header.id);
    }
    // Synchronous: events between the steps; a callback may remove the layer or close the display, which
    // ends the move (the record is compared, never followed).
    for (int32_t done = 0; !done;) {
        int code = 0;
        if (ProcessPendingEvents(vm, 0, &code)) return end(code);
        if (CurrentDisplay() != m->display || !LayerStillThere(m)) break;
        const bgpicinfo *output = Output();
        // Only a job that draws itself has a work bitmap. If a callback has resized the output,
        // both copies no longer match it and are made anew before the next step.
        if (m->work && output && (output->width != m->outputwidth || output->height != m->outputheight) &&
            !m->display->scaled && !m->display->layers)
            if (int32_t error = SaveMoveBackground(m)) return end(error);
        if (int32_t error = StepMoveJob(m, &done)) return end(error);
        // Holds the loop to one step per display refresh, which makes the speed a number of pixels
        // per refresh.
        WaitCurrentDisplayRefresh(vm, 0);
    }
    return end(0);
}

// The arguments of a Move command into a new job, then StartMove.
int ReadMoveArgs(vmstateinfo *vm, int32_t type) {
    // Animations and sprites take the frame speed as an additional seventh argument, which shifts
    // the effect from the seventh to the eighth place.
    const bool animates = type == MOVE_ANIM || type == MOVE_SPRITE;
    CheckArgs(vm, 5, animates ? 8 : 7, 0, 0);
    qvidinfo id{};
    if (type == MOVE_LAYER && GetValueType(vm, 1) == VT_STRING) {
        const char *name = GetStringValue(vm, 1);
        id.number = Output() ? FindLayerByName(Output(), name) : 0;
        if (!id.number) {
            SetErrorString(name);
            return ERR_FINDLAYER;
        }
    } else {
        id = GetObjectIDArg(vm, 1);
    }
    int32_t c[4];
    for (int i = 0; i < 4; i++)
        c[i] = TruncateSaturated(CheckNumberArg(vm, i + 2));
    int32_t fx = 0, speed = NORMALSPEED, animspeed = NORMALSPEED, async = 0;
    // A table counts as the options only when it is the sixth and last argument. It is also the
    // one way to ask for an asynchronous move, as the positional form leaves async at 0.
    if (GetStackTop(vm) == 6 && GetValueType(vm, 6) == VT_TABLE) {
        GetTableFieldInt(vm, 6, "fx", &fx, nullptr);
        GetTableFieldInt(vm, 6, "speed", &speed, nullptr);
        GetTableFieldInt(vm, 6, "animspeed", &animspeed, nullptr);
        GetTableFieldInt(vm, 6, "async", &async, nullptr);
    } else {
        speed = GetOptionalIntegerArg(vm, 6, NORMALSPEED);
        if (animates) {
            animspeed = GetOptionalIntegerArg(vm, 7, NORMALSPEED);
            fx = GetOptionalIntegerArg(vm, 8, 0);
        } else {
            fx = GetOptionalIntegerArg(vm, 7, 0);
        }
    }
    // Allocated after the arguments have been read, so the return for an unknown layer name has
    // nothing to free. StartMove takes over the job and frees it on its error returns.
    auto *m = static_cast<moveinfo *>(AllocateMemory(sizeof(moveinfo), 1));
    if (!m) return ERR_MEM;
    m->vm = vm, m->type = type, m->id = id, m->async = async;
    // An effect number outside the known range becomes a plain straight move instead of an error.
    m->path.fx = fx < MOVEFX_NONE || fx > MOVEFX_UPPERCURVE ? MOVEFX_NONE : fx;
    return StartMove(vm, m, c[0], c[1], c[2], c[3], speed, animspeed);
}

int MoveBrush(vmstateinfo *vm) {
    return ReadMoveArgs(vm, MOVE_BRUSH);
}
int MoveAnim(vmstateinfo *vm) {
    return ReadMoveArgs(vm, MOVE_ANIM);
}
int MoveTextObject(vmstateinfo *vm) {
    return ReadMoveArgs(vm, MOVE_TEXTOBJECT);
}
int MoveLayer(vmstateinfo *vm) {
    return ReadMoveArgs(vm, MOVE_LAYER);
}
int MoveSprite(vmstateinfo *vm) {
    return ReadMoveArgs(vm, MOVE_SPRITE);
}

// Both registration calls in InitMoveObjectLibrary read this table; the pair of nulls ends it.
constexpr commandinfo MoveCommands[] = {
    {"MoveBrush", MoveBrush}, {"MoveAnim", MoveAnim},     {"MoveTextObject", MoveTextObject},
    {"MoveLayer", MoveLayer}, {"MoveSprite", MoveSprite}, {nullptr, nullptr},
};

constexpr constantinfo MoveConstants[] = {
    {"BOUNCE", nullptr, MOVEFX_BOUNCE},         {"SMOOTHOUT", nullptr, MOVEFX_SMOOTHOUT},
    {"DAMPED", nullptr, MOVEFX_DAMPED},         {"SINE", nullptr, MOVEFX_SINE},
    {"BIGSINE", nullptr, MOVEFX_BIGSINE},       {"LOWERCURVE", nullptr, MOVEFX_LOWERCURVE},
    {"UPPERCURVE", nullptr, MOVEFX_UPPERCURVE}, {nullptr, nullptr, 0},
};

}  // namespace

// The entry for effects that carry a job inside their own record. The caller fills in the points,
// and a speed as a script would give it, in the path; StartMove gets them by value and then
// overwrites the same fields with resolved pixels. Frames run at the normal 60 ms. On an error
// nothing is freed here, so the effect must still release the job.
int32_t PrepareMoveJob(moveinfo *job) {
    job->embedded = 1;
    return StartMove(job->vm, job, job->path.x, job->path.y, job->path.x2, job->path.y2, job->path.speed,
                     NORMALSPEED);
}

int InitMoveObjectLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, MoveCommands, 0);
    if (RegisterCommandTable(MoveCommands, "moveobject")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<MoveConstants>);
    return 0;
}

}  // namespace qv
