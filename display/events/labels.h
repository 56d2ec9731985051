// Label events: rectangles and keys that make CheckEvent and WaitEvent enter a label of the script as a
// Gosub instead of calling a function. Script thread only.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct eventmessageinfo;

enum : int32_t {
    ONBUTTONOVER = 1,
    ONBUTTONCLICK = 2,
    ONKEYDOWN = 3,
    ONBUTTONRIGHTCLICK = 5,
    CLOSEWINDOW = 10,
    ONBUTTONCLICKALL = 11,
    ONKEYDOWNALL = 14,
};

struct oldeventinfo {
    oldeventinfo *next;
    int32_t kind;
    int32_t id;
    int32_t x1, y1, x2, y2;  // display coordinates, corners inclusive
    char *key;               // kind 3: the key's name or character
    int32_t enabled;
};

extern oldeventinfo *OldEventList;
extern int32_t LabelEventCode;  // the id behind the last ALL label
extern int32_t LabelKeyCode;    // the key code of the last key label
// The record whose hover label runs; cleared when that record is freed.
extern oldeventinfo *MouseOnLabelEvent;

// The dispatcher's stages: the queued events that match a record (stage 7) and the hover labels (stage
// 9). -1 with the jump set up (message kind 11), 0 when nothing matched.
int LabelQueueStage(vmstateinfo *vm, eventmessageinfo *m);
int LabelHoverStage(vmstateinfo *vm, eventmessageinfo *m);
// Frees every record (library shutdown, ClearEvents).
void FreeLabelEvents();

int EvtCreateButton(vmstateinfo *vm);
int EvtCreateKeyDown(vmstateinfo *vm);
int EvtRemoveButton(vmstateinfo *vm);
int EvtRemoveKeyDown(vmstateinfo *vm);
int EvtModifyButton(vmstateinfo *vm);
int EvtModifyKeyDown(vmstateinfo *vm);
int EvtEnableEvent(vmstateinfo *vm);
int EvtDisableEvent(vmstateinfo *vm);
int EvtClearEvents(vmstateinfo *vm);
int EvtGetEventCode(vmstateinfo *vm);
int EvtWhileMouseOn(vmstateinfo *vm);
int EvtBreakWhileMouseOn(vmstateinfo *vm);

}  // namespace qv
