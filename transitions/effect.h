// The transition engine: one effect changes a rectangle of the current display (or of a layer) from one
// picture to another in steps. The commands of the transitionfx library fill a request record and call
// RunTransition; a step routine per effect family draws each step (transitions/steps.h).
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct qvLayer;
struct bgpicinfo;

// Kinds of target (object types).
enum : int32_t {
    FXKIND_BGPIC = 1,
    FXKIND_BRUSH = 3,
    FXKIND_TEXTOBJECT = 8,
    FXKIND_BGPICPART = 13,
    FXKIND_LAYER = 22,
    FXKIND_HIDELAYER = 25,
    FXKIND_REMOVELAYER = 26,
};

// Effect types the engine itself names; the whole list is the library's constant table.
enum : int32_t {
    FXTYPE_HSTRIPES = 0,
    FXTYPE_BARS = 28,
    FXTYPE_QUARTERS = 29,
    FXTYPE_RANDOMALIAS = 113,  // no routine: it means "random" like RANDOMEFFECT
    FXTYPE_COUNT = 140,        // 0..139 have routines
    FXTYPE_RANDOM = 140,
    FXPARAM_RANDOM = -1,
};

enum : int32_t { EFFECTPHASE_INIT = 0, EFFECTPHASE_STEP = 1, EFFECTPHASE_SEEK = 2 };

// A "not given" BGPic position.
inline constexpr int32_t FXPOSITION_NOTGIVEN = 200000;

struct effectinfo;
// Phase 0 is called with done NULL; phases 1 and 2 with it. 0 or an error code (only phase 0 fails).
using effectstepfunc = int32_t (*)(effectinfo *effect, int32_t *done);
// Releases what the step routine allocated besides its state block.
using effectfreefunc = void (*)(effectinfo *effect, int32_t completed);

// One running effect (and, zeroed and filled by a command, the request it is copied from).
struct effectinfo {
    vmstateinfo *context;
    qvLayer *layer;
    bitmapinfo *targetbitmap;  // NULL: the current output
    effectstepfunc steproutine;
    effectfreefunc freeroutine;
    int32_t kind;  // FXKIND_*
    int32_t type;
    qvidinfo objectid;
    int32_t x, y;
    int32_t speed, initialspeed;
    int32_t parameter;
    int32_t width, height;
    int32_t outputwidth, outputheight;
    int32_t undotype, undolevel;
    bitmapinfo *newpicture, *oldpicture, *oldsnapshot;
    bitmapinfo *sourcemask, *sourcealpha;
    int32_t layerprepared;
    int32_t savedpartx, savedparty;
    int32_t savedlayerx, savedlayery;
    bgpicinfo *startoutput;
    int32_t ownpicture, ownmask, ownalpha;
    int32_t partx, party;
    int32_t layersoption;
    int32_t reverse;
    int32_t blitflags;
    int32_t scaleddisplay;
    int32_t async;
    int32_t restart;
    int32_t stoppedbyresize;
    int32_t inlayer;
    int32_t realtimelayers;
    int32_t hideatend, deleteatend;
    int32_t *usecount;
    int32_t bgpicx, bgpicy;
    int32_t bgpicemu;
    bgpicinfo *emulatedbgpic;
    int32_t emulatedlocked;  // the emulated BGPic's lock count holds one for the run
    void *routinestate;
    bitmapinfo *asyncmask, *asyncalpha;
    int32_t phase;
    int32_t currentstep, totalsteps;
    int32_t quiet;
    int32_t reinitialised;
    int32_t initfailed;  // a re-initialisation after a layer change failed: no state to step with
    int32_t finished;
    int32_t fadedlayer, fadelevel;
    int32_t noborderfade;
    int32_t usedisplaybuffer;
    int32_t forcedasync;
    int32_t scrolltype;
    int32_t recording;
    int32_t emulatedwidth, emulatedheight;
    int32_t switched;       // a BGPic run has made the new BGPic the shown one
    int32_t insertedlayer;  // the engine made the target layer of a brush, text object or BGPic part
    bgpicinfo *layerstack;  // the BGPic whose stack holds the target layer
};

// Reads the option table at index into the request: sets type 140, speed -1, parameter -1, undo level 1,
// then the keys that are present.
void ReadTransitionOptions(vmstateinfo *vm, int32_t index, effectinfo *request);

// Runs one effect. 0, an error code, or 1 when an asynchronous object's handle was pushed. The caller runs
// the request again while its restart flag comes back set.
int32_t RunTransition(effectinfo *request);

void FinishEffect(effectinfo *effect, int32_t completed);
void FreeEffect(effectinfo *effect, int32_t completed);

// Test seams, NULL each: afterswitch runs after a BGPic run switched the display (a non-zero result fails
// the run there); afterstep after each step of a synchronous run, before the wait for the refresh.
struct effecttesthooksinfo {
    int32_t (*afterswitch)(effectinfo *effect);
    void (*afterstep)(const effectinfo *effect);
};
// The table must outlive its installation; NULL uninstalls.
void SetEffectTestHooks(const effecttesthooksinfo *hooks);

}  // namespace qv
