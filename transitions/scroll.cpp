// The scroll effects: the new picture, or the target layer, glides in from beyond a display edge to its
// place (hiding: from its place out over the edge). The routine moves nothing itself: its state is a move
// job embedded in the effect, stepped once per effect step.
#include <algorithm>

#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/motion/movejob.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/steps.h"

namespace qv {

namespace {

// Where the object starts for each type (where it ends when hiding); KEEP: the effect's own coordinate.
enum : int32_t { KEEP = 1 };

struct scrollstart {
    int32_t x, y;
};

constexpr scrollstart ScrollStarts[] = {
    {LEFTOUT, KEEP},        // 47 SCROLLLEFT, SCROLLWEST
    {RIGHTOUT, KEEP},       // 48 SCROLLRIGHT, SCROLLEAST
    {KEEP, TOPOUT},         // 49 SCROLLTOP, SCROLLNORTH
    {KEEP, BOTTOMOUT},      // 50 SCROLLBOTTOM, SCROLLSOUTH
    {RIGHTOUT, TOPOUT},     // 51 SCROLLNORTHEAST
    {RIGHTOUT, BOTTOMOUT},  // 52 SCROLLSOUTHEAST
    {LEFTOUT, BOTTOMOUT},   // 53 SCROLLSOUTHWEST
    {LEFTOUT, TOPOUT},      // 54 SCROLLNORTHWEST
};
constexpr int32_t FirstScrollType = 47;

moveinfo *JobOf(effectinfo *e) {
    return static_cast<moveinfo *>(e->routinestate);
}

int32_t InitScroll(effectinfo *e) {
    RevealEffectLayer(e);
    if (int32_t error = AllocEffectState(e, sizeof(moveinfo))) return error;
    moveinfo *job = JobOf(e);
    job->vm = e->context;
    job->type = MOVE_PICTURE;
    if (e->layer) {
        job->layer = e->layer;
    } else {
        job->bitmap = e->newpicture, job->mask = e->sourcemask, job->alpha = e->sourcealpha;
    }
    job->width = e->width, job->height = e->height;
    const scrollstart &s = ScrollStarts[std::clamp(e->type - FirstScrollType, 0, 7)];
    int32_t x1 = s.x == KEEP ? e->x : s.x, y1 = s.y == KEEP ? e->y : s.y, x2 = e->x, y2 = e->y;
    if (e->reverse) std::swap(x1, x2), std::swap(y1, y2);
    job->path.x = x1, job->path.y = y1, job->path.x2 = x2, job->path.y2 = y2;
    if (e->parameter == -1) e->parameter = 0;
    job->path.fx = e->parameter;
    // The job maps the named speeds to pixels and refuses the rest.
    job->path.speed = e->speed;
    // A BGPic run on a display with layers draws into the display's bitmap, under the layers.
    const displayarrayinfo *d = CurrentDisplay();
    if (e->kind == FXKIND_BGPIC && d && d->layers) job->extraflags = SAFEBLT_DISPLAYBITMAP;
    e->totalsteps = 0;
    return PrepareMoveJob(job);
}

}  // namespace

int32_t ScrollEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) return InitScroll(e);
    if (e->phase != EFFECTPHASE_STEP) return 0;
    RevealEffectLayer(e);
    if (e->bgpicemu && e->layer && e->layer->current && e->newpicture) {
        // The live picture is composed at the layer's current size (no larger than the picture).
        const int32_t w = e->width, h = e->height;
        e->width = std::min(e->layer->current->drawnwidth, e->newpicture->width);
        e->height = std::min(e->layer->current->drawnheight, e->newpicture->height);
        RefreshLivePictures(e, FXREFRESH_NEW);
        e->width = w, e->height = h;
    }
    moveinfo *job = JobOf(e);
    // The job counts nothing: the effect ends when it reaches its end position.
    return job->step(job, done);
}

void FollowScrollLayer(effectinfo *e) {
    // The job moves the layer record itself: a replaced record must not be drawn through afterwards.
    if (moveinfo *job = JobOf(e); job && e->layer) job->layer = e->layer;
}

void FreeScrollEffect(effectinfo *e, int32_t completed) {
    if (qvLayer *layer = e->layer) {
        bgpicinfo *stack = e->layerstack ? e->layerstack : FindBGPicOfLayer(layer);
        // A finished scroll left the layer there already: only an interrupted one is drawn again.
        RepositionLayer(e->context, stack, layer, nullptr, e->savedlayerx, e->savedlayery, completed, 0,
                        nullptr);
    }
    moveinfo *job = JobOf(e);
    if (!job) return;
    if (job->free)
        job->free(job, completed);
    else
        FreeMoveJob(job, completed);
}

}  // namespace qv
