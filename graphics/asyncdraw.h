// Asynchronous drawing objects: a long visual operation (a transition effect, a moving object, an anim)
// that the script advances one frame at a time. The core keeps them in one list and reaches their owners
// only through the callbacks.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;

inline constexpr int32_t ASYNCDRAW = 37;
enum : int32_t { ADF_FX = 0, ADF_MOVEOBJECT = 1, ADF_ANIM = 2 };

// Query messages: 2 frame count, 3 current frame, 4 go to the frame stored at the argument, 5 a frame was
// reached by a jump, 6 store the object being drawn at the argument, 7 store the effect's BGPic, 8 brackets
// a frame drawn into a selected BGPic (1 before, NULL after), 9 whether the object may end now (0, or the
// error that refuses its end).
enum : int32_t {
    ADQ_FRAMES = 2,
    ADQ_CURFRAME = 3,
    ADQ_GOTO = 4,
    ADQ_JUMPED = 5,
    ADQ_DRAWNOBJECT = 6,
    ADQ_BGPIC = 7,
    ADQ_BRACKET = 8,
    ADQ_MAYEND = 9,
};

using asyncframefunc = int (*)(void *userdata, int32_t *done);
using asyncfinishfunc = void (*)(void *userdata, int32_t done);
using asyncfreefunc = void (*)(void *userdata, int32_t completed);
using asyncqueryfunc = intptr_t (*)(int32_t message, void *argument, void *userdata);

struct asyncdrawinfo {
    objectheaderinfo header;
    asyncdrawinfo *next;
    displayarrayinfo *display;
    int32_t kind;
    int32_t done;
    asyncframefunc frame;
    void *ownerdata;
    asyncfinishfunc finish;
    asyncfreefunc free;
    asyncqueryfunc query;  // may be NULL
    void *userdata;
};

// Creation order.
extern asyncdrawinfo *AsyncDrawList;

// Appends a new object with an automatic id on the current display: 0 or ERR_MEM.
int AddAsyncDraw(int32_t kind, asyncframefunc frame, void *ownerdata, asyncfinishfunc finish,
                 asyncfreefunc free, asyncqueryfunc query, void *userdata, asyncdrawinfo **object);
// finish: completes it at once and removes it (0, or the error of ADQ_MAYEND, which leaves it as it is).
// Else draws the next frame: 0 or the frame's error.
int DrawAsyncFrame(vmstateinfo *vm, asyncdrawinfo *object, int32_t finish);
// The area of the layer the object draws (ADQ_DRAWNOBJECT), with its border and shadow, added to the
// display's dirty list: a frame drawn into a selected BGPic comes on screen when the selection ends.
void AddDrawnLayerArea(vmstateinfo *vm, asyncdrawinfo *object, displayarrayinfo *display);
// Unlinks and frees the object with that id, telling its owner whether it completed. None: a numeric id
// is recorded for the caller's ERR_FINDASYNCDRAW message.
void RemoveAsyncDraw(vmstateinfo *vm, const qvidinfo *id, int32_t completed);
// 0, ERR_FINDARRAY for an automatic id or ERR_FINDASYNCDRAW with the number.
int FindAsyncDraw(const qvidinfo *id, asyncdrawinfo **object);
// Every object, as not completed.
void FreeAsyncDraws(vmstateinfo *vm);
int HasAsyncDrawOnDisplay(const displayarrayinfo *display);
void *FindAsyncFxBGPic();
// Tells every object of a change of a drawn object (0: the layer record argument is replaced by the one
// linked before it; 1: its content changed): 0, or the first object's error, after which no other is told.
int NotifyAsyncDraws(int32_t message, void *argument);
int IsUsedByAsyncDraw(const void *object);
// 0 when the object may end now, else the error its owner refuses the end with (ADQ_MAYEND).
int32_t CheckAsyncDrawEnd(const asyncdrawinfo *object);
// The answer to a counting query (ADQ_FRAMES, ADQ_CURFRAME), -1 without a query callback.
int32_t QueryAsyncDraw(const asyncdrawinfo *object, int32_t message);

}  // namespace qv
